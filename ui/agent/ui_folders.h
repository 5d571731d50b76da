#pragma once

// The folders the agent prepares for its UI programs: the UI login folder, rebuilt at every
// start, that holds one folder per logged-on user, and each user's own folder in it.
//
//   RebuildUILoginFolder   whatever was at the path goes (a link or a file is unlinked,
//                          never followed; a folder is emptied by a walk that never
//                          descends through a link), then a new folder is made exclusively:
//                          owned by the agent, mode 0711 exactly (whatever the file-creation
//                          mask), so that no other user can list it, add to it or replace
//                          what is in it, while each user's UI can still reach its own
//                          folder. The missing ancestors are made as the agent's folders;
//                          every ancestor must be trusted (below), or nothing is touched.
//   PrepareUserUIFolder    the folder of one login inside the login folder: made (mode
//                          0700) and given to the login's user when missing; a link, a file
//                          or a folder of somebody else in its place is removed first (not
//                          followed). Only inside a login folder of the agent's own.
//   CheckTrustedAncestors  every folder from the root down to (not including) the path:
//                          owned by root or the agent, and writable by nobody else unless
//                          sticky (as /tmp is); a link among them counts as its target and
//                          must itself be owned by root or the agent
//
// Why so strict: the default login folder lies in the shared temporary folder, where any
// user may make names first. A folder another user owns, or one an ancestor of which
// another user may rename, could be swapped for a link to any file the agent would then
// delete or hand to a user.
//
// Failures: UnsafeUIFolder (with the reason in what()) for an untrusted ancestor or a
// folder that was taken between the removal and the creation; the file layer's errors for
// the rest. Nothing is undone after a failure.
//
// Threads: RebuildUILoginFolder on the main thread at start-up; PrepareUserUIFolder on the
// UI I/O manager's thread.
//
// Example:
//   RebuildUILoginFolder(UISessionDefaultDirectory(U8("")));   // /var/tmp/ORV/ClientUI
//   PrepareUserUIFolder(loginFolder, ".3_alice", "alice");

#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/files/file_location.h"

namespace orv::agent_ui {

class UnsafeUIFolder : public base::DebuggableException {
 public:
  explicit UnsafeUIFolder(std::string reason) : reason_(std::move(reason)) {}
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string reason_;
};

inline constexpr unsigned kUILoginFolderMode = 0711;
inline constexpr unsigned kUserUIFolderMode = 0700;

void CheckTrustedAncestors(const std::string& path);
void RebuildUILoginFolder(const files::FileLocation& folder);
void PrepareUserUIFolder(const files::FileLocation& loginFolder, const std::string& childName,
                         const std::string& userName);

}  // namespace orv::agent_ui
