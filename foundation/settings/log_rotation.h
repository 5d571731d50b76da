#pragma once

// Log rotation: appends text to a log file and keeps it from growing without bound. When the
// file has grown past a size limit it is moved to generation 0 and a new file is started;
// older generations move up by one and the tenth is dropped:
//
//   client.log      the live file
//   client.log.0    the newest generation
//   ...
//   client.log.9    the oldest; a rotation deletes it
//
// The diagnostic log and the peer download cache's debug log write through it, each with its
// own limit and its own lines (time stamp, text, line feed).
//
// WriteWithLogRotation tests the size before it writes: when the limit is not 0 and the live
// file is larger than the limit (strictly), it rotates first; then it opens the live file
// (made when missing), appends the texts exactly as given (no separator, no line end) and
// closes it. A file may therefore exceed its limit by one write; the next write rotates it.
// Nothing is copied or compressed: the moves are renames within the folder, through the
// retrying operations of files/retry.h. No generation but the tenth is ever deleted, so two
// rotations on one day keep the earlier text of that day in generation 1.
//
// Failures: the file errors of foundation/files/file_errors.h pass to the caller unchanged.
//
// Threads: nothing is locked; a caller that writes one log from several threads serialises
// its calls.
//
// This module exists only in the agent (library orv_settings).
//
// Example:
//   WriteWithLogRotation(logFile, 524288, U8("At 10:00:00 +0000 - started\n"));
//   RotatedLocation(logFile, 3);                          // ".../emsg.log.3"

#include <cstdint>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::settings {

inline constexpr unsigned kLogGenerations = 10;

// The sibling named like the location with "." and the generation's decimal digits.
files::FileLocation RotatedLocation(const files::FileLocation& location, unsigned generation);
// Deletes generation 9, moves 8 to 9 ... 0 to 1 (each only when present), then the live file
// to 0.
void RotateLogFile(const files::FileLocation& location);
// The size in bytes; 0 when nothing is at the location.
uint64_t LogFileSize(const files::FileLocation& location);
void WriteWithLogRotation(const files::FileLocation& location, uint64_t sizeLimit,
                          const base::UStringRef<base::UTF8>& text);
// The texts in order, in one opening of the file.
void WriteWithLogRotation(const files::FileLocation& location, uint64_t sizeLimit,
                          const std::vector<base::UStringRef<base::UTF8>>& texts);

}  // namespace orv::settings
