// Password database lookups against getent(1) on this machine, and the password file of a
// fixture: a malformed line anywhere fails the whole list; the parser's rules, a case each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/files/file_errors.h"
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
  EXPECT_THROW(GetLocalUserList(), EtcPasswdParseError);
  EXPECT_THROW(GetLocalUserList(), EtcPasswdParseError);  // and again: no partial list kept
  WriteFile(path, "root:x:0:0:root:/root:/bin/sh\n\nlast:x:4294967295:7::/:/bin/sh");
  std::vector<LocalUser> users = GetLocalUserList();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].name, "last");
  EXPECT_EQ(users[1].uid, 4294967295);
  SetPasswordFile(dir.File("missing"));
  EXPECT_THROW(GetLocalUserList(), files::FileNotFoundError);
  SetPasswordFile(dir.Path());
  EXPECT_THROW(GetLocalUserList(), files::FileIOError);  // a folder: EISDIR on reading
  SetPasswordFile("");
}

// Each account as name|uid|gid|comment|home|shell.
std::string Accounts(const std::vector<LocalUser>& accounts) {
  std::string text;
  for (const LocalUser& a : accounts)
    text += a.name + "|" + std::to_string(a.uid) + "|" + std::to_string(a.gid) + "|" + a.comment +
            "|" + a.homeDirectory + "|" + a.shell + ";";
  return text;
}

enum class Fails { kNo, kParse, kNotANumeral, kTooLarge };

TEST(PasswordText, ARuleEachCase) {
  using namespace std::string_literals;
  struct Case {
    const char* rule;
    std::string text;
    Fails fails;
    std::string accounts;
  };
  const std::string piece(2047, 'x');
  const Case cases[] = {
      {"nothing", "", Fails::kNo, ""},
      {"seven fields", "a:x:1:2:C o:/home/a:/bin/sh\n", Fails::kNo, "a|1|2|C o|/home/a|/bin/sh;"},
      {"the last line without a line break", "a:x:1:1::/:sh", Fails::kNo, "a|1|1||/|sh;"},
      {"an empty line is passed over", "\n\na:x:1:1::/:sh\n\n", Fails::kNo, "a|1|1||/|sh;"},
      {"a line of one field is passed over", "# accounts\na:x:1:1::/:sh\nend", Fails::kNo,
       "a|1|1||/|sh;"},
      {"an empty name is field 1", ":x:7:7:::\n", Fails::kNo, "|7|7|||;"},
      {"ids of 32 bits", "a:x:4294967295:4294967295:::\n", Fails::kNo,
       "a|4294967295|4294967295|||;"},
      {"leading zeros", "a:x:007:010:::\n", Fails::kNo, "a|7|10|||;"},
      {"no trimming: the last field ends at the line break", "a:x:1:1:: /:sh \r\n", Fails::kNo,
       "a|1|1|| /|sh \r;"},
      {"two fields", "a:b\n", Fails::kParse, ""},
      {"six fields", "a:x:1:1::/\n", Fails::kParse, ""},
      {"eight fields", "a:x:1:1::/:sh:more\n", Fails::kParse, ""},
      {"a bad line after good ones fails the whole text", "a:x:1:1:::\nb:c\n", Fails::kParse, ""},
      {"a NUL in the line", "a\0b:x:1:1::/:sh\n"s, Fails::kParse, ""},
      {"a group id that is no numeral", "u1:x:1:abc:::\n", Fails::kNotANumeral, ""},
      {"a user id that is no numeral", "u1:x:abc:1:::\n", Fails::kNotANumeral, ""},
      {"an empty user id", "u1:x::1:::\n", Fails::kNotANumeral, ""},
      {"an empty group id", "u1:x:1::::\n", Fails::kNotANumeral, ""},
      {"a signed id", "u1:x:-1:1:::\n", Fails::kNotANumeral, ""},
      {"a blank in an id", "u1:x:1: 1:::\n", Fails::kNotANumeral, ""},
      {"a user id beyond 32 bits", "u1:x:4294967296:1:::\n", Fails::kTooLarge, ""},
      {"a group id beyond 32 bits", "u1:x:1:4294967296:::\n", Fails::kTooLarge, ""},
      // fgets into 2048 bytes: 2047 at most, then the rest as a line of its own.
      {"a long line comes in pieces", piece + "a:x:1:1:::\n", Fails::kNo, "a|1|1|||;"},
      {"a long comment is pieces of one field", std::string(5000, '#') + "\na:x:1:1:::", Fails::kNo,
       "a|1|1|||;"},
      {"a piece of a long account is a malformed line",
       "a:x:1:1:" + std::string(3000, 'c') + ":/:sh\n", Fails::kParse, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::function<void()> parse = [&] { ParsePasswordText(c.text); };
    switch (c.fails) {
      case Fails::kNo:
        EXPECT_EQ(Accounts(ParsePasswordText(c.text)), c.accounts);
        break;
      case Fails::kParse:
        EXPECT_THROW(parse(), EtcPasswdParseError);
        break;
      case Fails::kNotANumeral:
        EXPECT_THROW(parse(), NotANumeral);
        break;
      case Fails::kTooLarge:
        EXPECT_THROW(parse(), NumeralTooLarge);
        break;
    }
  }
}

// Under a local 8-bit encoding that is not UTF-8 each text field is read in it: a name, a
// comment, a home folder and a shell past 0x7F come out as their characters in UTF-8.
TEST(PasswordText, TextFieldsAreReadInTheLocalEncoding) {
  const IANANamedTextEncoding latin1("ISO-8859-1");
  UnixPlatform::SetLocal8BitEncoding(&latin1);
  const std::string accounts =
      Accounts(ParsePasswordText("caf\xe9:x:5:6:Ren\xe9:/home/caf\xe9:/bin/\xff\n"));
  UnixPlatform::SetLocal8BitEncoding(nullptr);
  EXPECT_EQ(accounts, "caf\xc3\xa9|5|6|Ren\xc3\xa9|/home/caf\xc3\xa9|/bin/\xc3\xbf;");
}

TEST(PasswordText, Fields) {
  const std::pair<std::string, std::vector<std::string>> rows[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a::b\n", {"a", "", "b"}},
      {":", {"", ""}},
      {"a:b\nc", {"a", "b"}},  // cut at the last line break of the last field
      {"a\nb:c", {"a\nb", "c"}},
  };
  for (const auto& [line, fields] : rows)
    EXPECT_EQ(TokenizeLine(line), fields) << line;
}

TEST(PasswordText, TheParseErrorSaysWhat) {
  EtcPasswdParseError e;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.Message().begin()), e.Message().Length()),
            "Error parsing /etc/passwd");
}

}  // namespace

}  // namespace orv::system
