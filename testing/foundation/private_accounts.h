#pragma once
// Accounts of the test's own (test code only). While a PrivateAccounts lives, the calling
// thread of the test process, and every program it starts from then on, sees /etc with the
// changes made to it kept in the given folder, and a /home of that folder, in a mount
// namespace of its own: useradd and userdel change copies alone, so the machine's account
// files, the backups they leave ("passwd-", "shadow-", "subuid-" ...) and its /home stay as
// they were. Only the files written are copied (an overlay over /etc whose changes are a
// memory file system in the folder): the rest of /etc, an installed agent's files among them,
// is read where it is and never copied into the folder. Mounts inside /etc (a container's
// /etc/hosts or /etc/resolv.conf) stay in view. The account goes with the changes; nothing
// needs removing afterwards. Needs root: Made() is false otherwise, with the system's reason in
// Why().
//
//   PrivateAccounts accounts(dir.File("accounts"));
//   ORV_REQUIRE_PEER(accounts.Made(), "accounts of the test's own (root): " + accounts.Why());
//   RunCommand("useradd -m -l -s /bin/sh orvt1");   // its home in dir/accounts/home
//
// useradd's "-l" leaves the machine's login records (/var/log/lastlog, /var/log/faillog) alone.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/foundation/test_support.h"

class PrivateAccounts {
 public:
  explicit PrivateAccounts(const std::string& folder) {
    const std::string changes = folder + "/etc-changes", home = folder + "/home";
    if (!MakeFolder(folder))
      return;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    if (!MakeFolder(changes))
      return;
    if (::mount("tmpfs", changes.c_str(), "tmpfs", 0, "mode=0755") != 0) {
      why_ = std::string("a memory file system for the changes: ") + std::strerror(errno);
      return;
    }
    changesMounted_ = true;
    if (!MakeFolder(changes + "/upper") || !MakeFolder(changes + "/work") || !MakeFolder(home))
      return;
    // The mounts inside /etc, held open to be put back over the overlay.
    std::vector<std::pair<std::string, int>> inside;
    for (const std::string& point : MountsInsideEtc()) {
      const int held = ::open(point.c_str(), O_PATH | O_CLOEXEC);
      if (held >= 0)
        inside.emplace_back(point, held);
    }
    const std::string options =
        "lowerdir=/etc,upperdir=" + changes + "/upper,workdir=" + changes + "/work";
    if (::mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0) {
      why_ = std::string("an overlay over /etc: ") + std::strerror(errno);
    } else {
      etcMounted_ = true;
      for (const auto& [point, held] : inside) {
        const std::string source = "/proc/self/fd/" + std::to_string(held);
        if (::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0 && why_.empty())
          why_ = point + ": " + std::strerror(errno);
      }
    }
    for (const auto& entry : inside)
      ::close(entry.second);
    if (!why_.empty())
      return;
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
    if (changesMounted_)
      ::umount2(changesPoint_.c_str(), MNT_DETACH);
  }
  PrivateAccounts(const PrivateAccounts&) = delete;
  PrivateAccounts& operator=(const PrivateAccounts&) = delete;

  bool Made() const { return homeMounted_; }
  const std::string& Why() const { return why_; }

 private:
  bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
      if (path.ends_with("/etc-changes"))
        changesPoint_ = path;
      return true;
    }
    why_ = path + ": " + std::strerror(errno);
    return false;
  }
  // The mount points below /etc, parents first, as /proc/self/mountinfo lists them (its
  // octal escapes undone).
  static std::vector<std::string> MountsInsideEtc() {
    std::vector<std::string> points;
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      std::string plain;
      for (std::size_t i = 0; i < point.size(); ++i) {
        if (point[i] == '\\' && i + 3 < point.size()) {
          plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
          i += 3;
        } else {
          plain += point[i];
        }
      }
      if (plain.starts_with("/etc/"))
        points.push_back(plain);
    }
    return points;
  }

  std::string why_;
  std::string changesPoint_;
  bool changesMounted_ = false;
  bool etcMounted_ = false;
  bool homeMounted_ = false;
};
