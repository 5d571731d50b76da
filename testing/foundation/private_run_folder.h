#pragma once
// A /run of the test's own (test code only). While a PrivateRunFolder lives, the calling
// thread of the test process, and every program it starts from then on, sees the given
// folder as /run, in a mount namespace of its own: what the system's tools keep there
// (`ip netns add` its namespaces' names in /run/netns, mount(8) its table in /run/mount)
// lands in the test's folder, and the machine's /run stays as it was. Needs root: Made() is
// false otherwise, with the system's reason in Why().
//
//   PrivateRunFolder run(dir.File("run"));
//   ORV_REQUIRE_PEER(run.Made(), "a /run of the test's own (root): " + run.Why());
//   RunCommand("ip netns add orvt1");   // its name in dir/run/netns

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

class PrivateRunFolder {
 public:
  explicit PrivateRunFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
      why_ = std::strerror(errno);
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  // Before the folder is removed, however the test ends: the machine's /run in view again.
  ~PrivateRunFolder() {
    if (mounted_)
      ::umount2("/run", MNT_DETACH);
  }
  PrivateRunFolder(const PrivateRunFolder&) = delete;
  PrivateRunFolder& operator=(const PrivateRunFolder&) = delete;

  bool Made() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  std::string why_;
  bool mounted_ = false;
};
