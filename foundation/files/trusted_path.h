#pragma once

// Trust in a file the agent runs or believes: a program it starts as root, a masthead, a
// settings file, a key. Whoever can replace the file, or any folder on the way to it,
// decides what the agent does; so each entry on the path must be owned by root or by the
// process's own effective user and be writable by nobody else.
//
// UntrustedPathReason walks the path as given and, through every symbolic link, the path
// the link leads to (relative targets from the link's folder), and checks each entry it
// passes: every folder above, every link (its owner only: a link's mode means nothing) and
// the last entry itself. An entry is trusted when
//   - its owner is uid 0 or geteuid(), and
//   - it is not writable by others, unless it is a folder with the sticky bit (others may
//     add entries there but never replace one they do not own: /tmp), and
//   - it is not writable by its group, unless that group is gid 0 or it is such a sticky
//     folder.
// A relative path is taken from the working folder. More than 40 links, a missing entry or
// an entry that cannot be examined make the path untrusted; `missing` (when given) tells
// the missing entry apart: every folder above it passed, so nobody else can make it.
//
// The answer is empty for a trusted path, otherwise one line that names the faulty entry
// and its owner or mode, ready for the log:
//   "/opt/x/vantel is writable by others (mode 0777)"
//   "/opt/x is owned by user nobody (uid 65534), not by root"
//   "/opt/x/vantel: No such file or directory"
// Behind a link the entry named is the one the link leads to; the caller names the path it
// was given.
//
// TrustedEntry applies the entry rule to one status already taken (fstat of an open file).
// Neither call changes anything; both may run on any thread.
//
// Example:
//   if (std::string why = UntrustedPathReason(program); !why.empty())
//     Log("Not running the query program: " + why);

#include <sys/stat.h>

#include <string>

namespace orv::files {

std::string UntrustedPathReason(const std::string& path, bool* missing = nullptr);

// Empty when the status is that of a trusted entry; else why not, after `name`.
std::string UntrustedEntryReason(const std::string& name, const struct stat& status);

inline bool TrustedEntry(const struct stat& status) {
  return UntrustedEntryReason(std::string(), status).empty();
}

}  // namespace orv::files
