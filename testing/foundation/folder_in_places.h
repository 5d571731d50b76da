#pragma once
// A folder of the test's own in place of fixed folders, for one program the test starts:
// the places a program writes to whatever TMPDIR says (the X server's compiled keymap in
// /var/lib/xkb or /tmp, xvantel's question files in /tmp). Made before fork; Apply() in the
// child, before exec, puts the program in a mount namespace of its own (and a user namespace
// when not root, where the machine allows one) where each place shows the folder. Where no
// namespace can be made, the program runs as it is; a place that does not exist stays so.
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
    bool shown = true;
    for (const std::string& place : places_)
      if (::mount(folder_.c_str(), place.c_str(), nullptr, MS_BIND, nullptr) != 0)
        shown = shown && errno == ENOENT;
    return shown;
  }

  const std::string& Folder() const { return folder_; }

 private:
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
  std::string uidMap_, gidMap_;
};
