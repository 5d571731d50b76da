#pragma once

// DiskLooks: whether a site's message files changed on disk (MessageFile::FileChanged),
// asking the disk only where something may have changed since the last look. Each report
// and the check for waiting changes would otherwise read the status of every file of every
// site, a cost that grows with the files the sites hold rather than with what changed.
//
// The folders of the sites are watched (inotify). A file found unchanged in a watched
// folder keeps the watcher's token (MessageFile::SetUnchangedUnder) and is not asked about
// again until its folder reports its name or the token ages out. Every other file is asked
// about at every look: one never found unchanged, one found changed, one that could not be
// read, one whose folder is not watched (a watch that could not be made, a folder that went
// or moved), and one the watch cannot see whole (more than one name, a link, another file
// system than its folder's). A lost event (the queue overflowed) takes a new token, so that
// every file is asked again; so does a watched folder whose path now leads elsewhere (its
// parent moved aside and the path made again, a mount over it), which is watched anew.
//
// No watch sees every write: one through a shared mapping kept open, one on a network or
// user-space file system, one through a name in another folder. So a token holds for at
// most the bound (kBound, a few minutes), and every file is asked at every full report:
// no change waits longer than that. The tokens age out in sixteen turns spread over the
// bound (by the file, not by when it was asked), so that a look asks about a sixteenth of
// the files at most, never all of them at once.
//
//   looks.Refresh(full);                   // before a walk over the sites' files
//   for each file f: if (looks.Changed(*f)) ...
//   looks.WalkDone(completed);             // completed: every site's files were walked
//
// A walk may answer as the last look did (AnswerAsLastLook): the test build's check of the
// report step builds a report right after the step's look found nothing changed, and must
// see the files as that look saw them, not as the disk has them a moment later. A file that
// look found unchanged is unchanged to it (the watch's news and the disk wait for the next
// look); any other file is asked as at every look, so a file the look never asked shows.
//
// Failures: Changed passes MessageFile::FileChanged's MessageFileError (the file is gone);
// without inotify every file is asked at every look, as before.
// Threads: the main thread only.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "trust/registry/message_file.h"

namespace orv::reports {

// The bytes of the location's path (equal locations have equal bytes).
std::string PathBytes(const files::FileLocation& location);

class DiskLooks {
 public:
  // The longest a file goes without being asked the disk, whatever the watch says.
  static constexpr std::chrono::seconds kBound{240};

  // The bound is kBound, or the whole seconds ORV_DISK_LOOK_BOUND_FOR_TEST gives (tests).
  DiskLooks();
  explicit DiskLooks(std::chrono::steady_clock::duration bound);
  DiskLooks(const DiskLooks&) = delete;
  DiskLooks& operator=(const DiskLooks&) = delete;
  ~DiskLooks();

  // Takes in what the watches saw since the last call, watches the folders of new sites and
  // anew those whose path leads elsewhere now. everyFile: the walk asks the disk about every
  // file (a full report).
  void Refresh(bool everyFile = false);
  // MessageFile::FileChanged, from the disk only where the file may have changed.
  bool Changed(registry::MessageFile& file);
  // The end of a walk: when it visited every file, the names the folders reported are
  // forgotten (those of message files were taken by Changed; the rest name no message file).
  void WalkDone(bool completed);
  // From here on (until false), the walks answer as the last look did: a refresh takes in
  // nothing and forgets nothing, and a file that look found unchanged is not asked.
  void AnswerAsLastLook(bool on);

 private:
  struct Watch {
    int wd;
    dev_t device;
    ino_t inode;
  };

  // Changed as the disk and the watch tell, at a look.
  bool Ask(registry::MessageFile& file);
  void TakeEvents();
  void NewToken();
  void Forget(const std::string& folder);

  int fd_ = -1;
  // Tokens: the watcher's number in the high half, in the low half the turn from which the
  // token no longer holds. A new number drops every token given before.
  std::uint64_t number_ = 0;
  std::uint32_t turn_ = 0;  // the turns of a sixteenth of the bound since start_
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::duration turnLength_;
  std::unordered_map<int, std::string> folders_;    // watch descriptor: folder path
  std::unordered_map<std::string, Watch> watched_;  // folder path: its watch
  std::unordered_set<std::string> named_;           // paths the folders reported since
  // The files the look since the last refresh found unchanged (sorted while answering as it).
  std::vector<const registry::MessageFile*> foundUnchanged_;
  bool asLastLook_ = false;
};

}  // namespace orv::reports
