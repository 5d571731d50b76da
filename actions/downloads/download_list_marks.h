#pragma once

// DownloadListMarks: the "utility" command's marks (ActionDownloadMarks,
// actions/commands/action_shell_command.h) over the running action's download list. The
// first record whose name (GetName: the given name, else the URL's last part) equals the
// name exactly is marked as a utility; after the action its file goes to the utility cache
// (ClientDownloadManager::AddOrTouchPostActionFile).
//
// Threads: the list is borrowed and used on the action's thread only.
//
// Example:
//   DownloadListMarks marks(list);
//   executor.SetDownloadMarks(&marks);
//   marks.MarkUtility(U8("setup.bin"));   // true, list record 0 now a utility

#include "actions/commands/action_shell_command.h"
#include "actions/commands/download_list.h"

namespace orv::downloads {

class DownloadListMarks : public commands::ActionDownloadMarks {
 public:
  explicit DownloadListMarks(commands::DownloadList& list) : list_(list) {}
  bool MarkUtility(const base::UStringRef<base::UTF8>& name) override;

 private:
  commands::DownloadList& list_;
};

}  // namespace orv::downloads
