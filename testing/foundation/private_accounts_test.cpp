// Accounts of the test's own: useradd changes only what the test sees, and the test's folder
// receives the account files written, never the rest of /etc.
#include "testing/foundation/private_accounts.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "testing/foundation/test_support.h"

namespace {

// What useradd and userdel write in /etc: the account files, their backups and the lock.
bool AnAccountFile(const std::string& name) {
  static const std::set<std::string> names = {"passwd", "group",  "shadow",   "gshadow",
                                              "subuid", "subgid", ".pwd.lock"};
  return names.count(name) != 0 ||
         (name.ends_with("-") && names.count(name.substr(0, name.size() - 1)) != 0);
}

TEST(PrivateAccounts, AnAccountMadeChangesOnlyTheTestsViewAndOnlyAccountFilesAreCopied) {
  ORV_REQUIRE_PEER(::geteuid() == 0, "root, for accounts of the test's own");
  ORV_REQUIRE_TOOL("useradd", "userdel", "getent");
  TempFolder dir;
  const std::string machineRelease = ReadFile("/etc/os-release");
  const std::string name = "orvpa" + std::to_string(::getpid() % 100000);
  {
    PrivateAccounts accounts(dir.File("accounts"));
    ASSERT_TRUE(accounts.Made()) << accounts.Why();
    ASSERT_EQ(RunCommand("useradd -M -l -s /bin/sh " + name), 0);
    EXPECT_NE(CommandOutput("getent passwd " + name).find(name + ":"), std::string::npos);
    // The rest of /etc is the machine's, read where it is.
    EXPECT_EQ(ReadFile("/etc/os-release"), machineRelease);
    std::vector<std::string> copied;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
      if (!entry.is_directory() && !AnAccountFile(entry.path().filename().string()))
        copied.push_back(entry.path().string());
    }
    EXPECT_TRUE(copied.empty()) << copied.size() << " files besides the account files, first "
                                << copied.front();
    EXPECT_EQ(RunCommand("userdel " + name), 0);
  }
  // Gone with the accounts: the machine's own files never saw the user.
  EXPECT_EQ(ReadFile("/etc/passwd").find("\n" + name + ":"), std::string::npos);
}

}  // namespace
