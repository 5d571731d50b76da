#pragma once

// DiskLooks: whether a site's message files changed on disk (MessageFile::FileChanged),
// asking the disk only where something may have changed since the last look. Each report
// and the check for waiting changes would otherwise read the status of every file of every
// site, a cost that grows with the files the sites hold rather than with what changed.
//
// The folders of the sites are watched (inotify). A file found unchanged in a watched
// folder keeps the watcher's token (MessageFile::SetUnchangedUnder) and is not asked about
// again until its folder reports its name. Every other file is asked about at every look:
// one never found unchanged, one found changed, one that could not be read, and one whose
// folder is not watched (a watch that could not be made, a folder that went or moved). A
// lost event (the queue overflowed) takes a new token, so that every file is asked again.
//
//   looks.Refresh();                       // before a walk over the sites' files
//   for each file f: if (looks.Changed(*f)) ...
//   looks.WalkDone(completed);             // completed: every site's files were walked
//
// Failures: Changed passes MessageFile::FileChanged's MessageFileError (the file is gone);
// without inotify every file is asked at every look, as before.
// Threads: the main thread only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "trust/registry/message_file.h"

namespace orv::reports {

// The bytes of the location's path (equal locations have equal bytes).
std::string PathBytes(const files::FileLocation& location);

class DiskLooks {
 public:
  DiskLooks();
  DiskLooks(const DiskLooks&) = delete;
  DiskLooks& operator=(const DiskLooks&) = delete;
  ~DiskLooks();

  // Takes in what the watches saw since the last call and watches the folders of new sites.
  void Refresh();
  // MessageFile::FileChanged, from the disk only where the file may have changed.
  bool Changed(registry::MessageFile& file);
  // The end of a walk: when it visited every file, the names the folders reported are
  // forgotten (those of message files were taken by Changed; the rest name no message file).
  void WalkDone(bool completed);

 private:
  void TakeEvents();
  void NewToken();

  int fd_ = -1;
  std::uint64_t token_ = 0;
  std::unordered_map<int, std::string> folders_;  // watch descriptor: folder path
  std::unordered_set<std::string> watched_;       // the folder paths watched
  std::unordered_set<std::string> named_;         // paths the folders reported since
};

}  // namespace orv::reports
