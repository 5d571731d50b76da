// Password database lookups against getent(1) on this machine, and the password file of a
// fixture: a malformed line anywhere fails the whole list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/system/password_database.h"
#include "testing/foundation/test_support.h"

namespace orv::system {

using namespace orv::base;

namespace {

TEST(PasswordDatabase, LookupsAgreeWithGetent) {
  std::string own = CheckedOutput("id -un");
  own.pop_back();
  EXPECT_EQ(UserIdToName(getuid()), own);
  EXPECT_EQ(UserNameToId(own), static_cast<std::int64_t>(getuid()));
  std::string line = CheckedOutput("getent passwd 0");
  EXPECT_EQ(UserIdToName(0) + ":", line.substr(0, line.find(':') + 1));
}

TEST(PasswordDatabase, IdsWithoutAnEntry) {
  for (std::int64_t id : {std::int64_t{-1}, std::int64_t{4294967296}, std::int64_t{4294967294}})
    EXPECT_THROW(UserIdToName(id), NoSuchObject) << id;
  for (const char* name : {"", "roo", "root ", "orvt-no-such-account"})
    EXPECT_THROW(UserNameToId(name), NoSuchObject) << name;
  EXPECT_THROW(UserNameToId(std::string("root\0x", 6)), NoSuchObject);
}

TEST(PasswordDatabase, MalformedLineFailsTheWholeList) {
  TempFolder dir;
  std::string path = dir.File("passwd");
  WriteFile(path, "root:x:0:0:root:/root:/bin/sh\nbroken:x:5\nlast:x:7:7::/:/bin/sh");
  SetPasswordFile(path);
  EXPECT_THROW(GetLocalUserList(), PasswordFileError);
  EXPECT_THROW(GetLocalUserList(), PasswordFileError);  // and again: no partial list kept
  WriteFile(path, "root:x:0:0:root:/root:/bin/sh\n\nlast:x:4294967295:7::/:/bin/sh");
  std::vector<LocalUser> users = GetLocalUserList();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].name, "last");
  EXPECT_EQ(users[1].uid, 4294967295);
  SetPasswordFile("");
}

}  // namespace

}  // namespace orv::system
