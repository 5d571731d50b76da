#pragma once
// A folder of the test's own in place of fixed folders, for one program the test starts:
// the places a program writes to whatever TMPDIR says (the X server's compiled keymap in
// /var/lib/xkb or /tmp, xvantel's question files in /tmp). Made before fork; Apply() in the
// child, before exec, puts the program in a mount namespace of its own (and a user namespace
// when not root, where the machine allows one) where each place shows the folder. Where no
// namespace can be made, the program runs as it is; a place that does not exist stays so.
// Where the folder lies below a place (the test's folder in /tmp), the folder of that place
// that holds it stays in view at its path, so the program still finds the test's files.
//
//   FolderInPlaces own(folder.File("tmp"), {"/tmp"});   // makes the folder
//   pid_t pid = fork();
//   if (pid == 0) { own.Apply(); execve(...); }

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class FolderInPlaces {
 public:
  FolderInPlaces(std::string folder, std::vector<std::string> places)
      : folder_(std::move(folder)),
        places_(std::move(places)),
        uidMap_(std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1"),
        gidMap_(std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1") {
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(folder_ + ": " + std::strerror(errno));
    folder_ = Canonical(folder_);
    for (const std::string& place : places_) {
      const std::string canonical = Canonical(place);
      if (canonical.empty() || folder_.rfind(canonical + "/", 0) != 0)
        continue;
      const std::string below = folder_.substr(canonical.size() + 1);
      const std::string top = below.substr(0, below.find('/'));
      if (::mkdir((folder_ + "/" + top).c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(folder_ + "/" + top + ": " + std::strerror(errno));
      kept_.push_back({canonical + "/" + top, folder_ + "/" + top});
    }
  }

  // In the child between fork and exec, system calls alone: whether every place that
  // exists shows the folder.
  bool Apply() const {
    const bool root = geteuid() == 0;
    if (::unshare(CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER)) != 0)
      return false;
    if (!root &&
        !(Write("/proc/self/setgroups", "deny") && Write("/proc/self/uid_map", uidMap_.c_str()) &&
          Write("/proc/self/gid_map", gidMap_.c_str())))
      return false;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return false;
    for (const Kept& k : kept_)
      if (::mount(k.source.c_str(), k.mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    bool shown = true;
    for (const std::string& place : places_)
      if (::mount(folder_.c_str(), place.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        shown = shown && errno == ENOENT;
    return shown;
  }

  const std::string& Folder() const { return folder_; }

 private:
  // The folder below a place that holds the test's folder, bound into the folder at its name.
  struct Kept {
    std::string source, mountPoint;
  };

  static std::string Canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
      return std::string();
    std::string text(resolved);
    std::free(resolved);
    return text;
  }

  static bool Write(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      return false;
    const ssize_t length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    return written;
  }

  std::string folder_;
  std::vector<std::string> places_;
  std::vector<Kept> kept_;
  std::string uidMap_, gidMap_;
};
