#pragma once
// What a running process holds of the kernel's, read from /proc: its threads, and the
// inotify watches of its notice queues. For tests of programs that must run on one thread
// and watch nothing.
//
//   EXPECT_EQ(ThreadsOf(pid), 1u);
//   EXPECT_EQ(InotifyWatchesOf(pid), 0u);

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The entries of a folder, "." and ".." left out.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

inline std::size_t ThreadsOf(pid_t pid) {
  return FolderEntries("/proc/" + std::to_string(pid) + "/task").size();
}

// One for each "inotify wd:" line of an inotify descriptor's fdinfo; a queue without watches
// counts as one.
inline std::size_t InotifyWatchesOf(pid_t pid) {
  std::size_t watches = 0;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : FolderEntries(fds)) {
    char target[256] = {};
    if (readlink((fds + "/" + fd).c_str(), target, sizeof target - 1) <= 0 ||
        std::strcmp(target, "anon_inode:inotify") != 0)
      continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    std::stringstream info;
    info << in.rdbuf();
    const std::string text = info.str();
    std::size_t here = 0;
    for (std::size_t at = text.find("inotify wd:"); at != std::string::npos;
         at = text.find("inotify wd:", at + 1))
      ++here;
    watches += here > 0 ? here : 1;
  }
  return watches;
}
