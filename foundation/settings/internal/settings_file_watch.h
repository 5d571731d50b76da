#pragma once

// Which of a few files may have changed since they were last examined, told by the kernel's
// notices (inotify) about each file and about every folder on its path, so that a
// re-examination that finds nothing noticed needs no look-up of the files at all.
//
// A file is reported as maybe changed when:
//   - a notice named it in its folder (created, deleted, moved in or out, its attributes
//     changed), came from the file itself (written, closed after writing, attributes, link
//     count, deleted, moved), or named the next folder on its path in the folder above it;
//   - the notices cannot cover it: a symbolic link on its path, a file system whose files
//     may change without a notice here (network, fuse and other kinds than the local ones
//     listed in the source), a watch or the notice queue that could not be had;
//   - the queue overflowed, a watch was dropped, the watches were made again, or this
//     process is a child forked after they were made (the parent's queue is not read);
//   - more than a second has passed since the files were last all reported, which covers
//     what makes no notice at all (a mount over a folder of the path, a write through a
//     shared mapping).
// After a notice that changes what a path leads to, the watches are made again at the next
// collection, which then reports every file.
//
// Threads: one caller at a time (the registry simulator's lock).
//
// Example:
//   SettingsFileWatch watch;
//   std::vector<bool> maybe = watch.Collect({"/var/opt/ORVClient/orvclient.config"});
//   if (maybe[0]) ExamineTheFile();

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::settings {

class SettingsFileWatch {
 public:
  SettingsFileWatch();
  ~SettingsFileWatch();
  SettingsFileWatch(const SettingsFileWatch&) = delete;
  SettingsFileWatch& operator=(const SettingsFileWatch&) = delete;

  // For each of the absolute paths (the same ones, in the same order, at every call; other
  // paths make the watches again), whether that file may have changed since the previous
  // call. The first call, and any call after Forget, reports every file.
  std::vector<bool> Collect(const std::vector<std::string>& paths);
  // Drops the watches; the next collection makes them again.
  void Forget();

  // Off: every collection reports every file, as without notices.
  static void UseNotices(bool on);

 private:
  struct Interest {
    std::size_t file;
    std::string name;  // the entry of the folder that matters; empty: every notice
  };
  void Arm(const std::vector<std::string>& paths);
  bool ArmPath(std::size_t file, const std::string& path);
  bool Watch(const std::string& path, uint32_t mask, std::size_t file, const std::string& name);
  // Reads the queue; false when it must be made again.
  bool Drain(std::vector<bool>& noticed);

  int fd_ = -1;
  pid_t owner_ = 0;  // the process that made the watches
  std::vector<std::string> paths_;
  std::vector<bool> covered_;
  std::unordered_map<int, std::vector<Interest>> interests_;
  int64_t lastFullNs_ = 0;
};

}  // namespace orv::settings
