#pragma once
// Accounts of the test's own (test code only). While a PrivateAccounts lives, the calling
// thread of the test process, and every program it starts from then on, sees copies of /etc
// and of /home made in the given folder, in a mount namespace of its own: useradd and userdel
// change the copies alone, so the machine's account files, the backups they leave ("passwd-",
// "shadow-", "subuid-" ...) and its /home stay as they were. The account goes with the copies;
// nothing needs removing afterwards. Needs root: Made() is false otherwise, with the system's
// reason in Why().
//
//   PrivateAccounts accounts(dir.File("accounts"));
//   ORV_REQUIRE_PEER(accounts.Made(), "accounts of the test's own (root): " + accounts.Why());
//   RunCommand("useradd -m -l -s /bin/sh orvt1");   // its home in dir/accounts/home
//
// useradd's "-l" leaves the machine's login records (/var/log/lastlog, /var/log/faillog) alone.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "testing/foundation/test_support.h"

class PrivateAccounts {
 public:
  explicit PrivateAccounts(const std::string& folder) {
    const std::string etc = folder + "/etc", home = folder + "/home";
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
      why_ = std::strerror(errno);
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    if (RunCommand("cp -a /etc " + ShellQuote(etc)) != 0) {
      why_ = "the copy of /etc failed";
      return;
    }
    if (::mkdir(home.c_str(), 0755) != 0 ||
        ::mount(etc.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    etcMounted_ = true;
    if (::mount(home.c_str(), "/home", nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    homeMounted_ = true;
  }
  // Before the folder under the copies is removed, however the test ends.
  ~PrivateAccounts() {
    if (homeMounted_)
      ::umount2("/home", MNT_DETACH);
    if (etcMounted_)
      ::umount2("/etc", MNT_DETACH);
  }
  PrivateAccounts(const PrivateAccounts&) = delete;
  PrivateAccounts& operator=(const PrivateAccounts&) = delete;

  bool Made() const { return homeMounted_; }
  const std::string& Why() const { return why_; }

 private:
  std::string why_;
  bool etcMounted_ = false;
  bool homeMounted_ = false;
};
