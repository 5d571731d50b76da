#pragma once

// Rewriting a settings file or side file whole, so that a crash at any moment (a kill, a
// power loss) leaves either the old file or the new one, never a mix or nothing:
//
//   1. the content is written to the file's name with ".tmp" appended, made afresh for this
//      rewrite (a stale one is removed first) with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600,
//      so no other name and no link can be written through;
//   2. the file gets its final mode with fchmod, whatever the process's file-mode mask, and,
//      when asked, the owner and group of the file it replaces (fchown; a refusal is
//      ignored, as an unprivileged process cannot give files away);
//   3. it is flushed to disk (fsync), closed, renamed over the file, and the folder is
//      flushed so the rename itself is durable.
//
// Any failure before the rename removes the temporary file and reports false; the old file
// is untouched. Nothing is locked: callers hold their module's lock.

#include <sys/types.h>

#include <functional>
#include <optional>

#include "files/file_location.h"

struct FileOwner {
  uid_t user;
  gid_t group;
};

// The owner and group of the file at the location, when one is there.
std::optional<FileOwner> OwnerOf(const FileLocation& file);

// writeContent writes the whole content to the descriptor and reports success.
bool RewriteFileWhole(const FileLocation& file, mode_t mode,
                      const std::optional<FileOwner>& owner,
                      const std::function<bool(int descriptor)>& writeContent);
