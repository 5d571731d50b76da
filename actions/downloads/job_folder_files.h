#pragma once

// The files of a download job folder ("__Download"/site/action id): the only channel between
// a finished job and the rest of the agent. They persist across restarts, so an interrupted
// download resumes in a later job and a recorded failure or retry wait survives a restart.
//
//   "0"            success marker: the single byte "A"
//   "failed"       permanent failure texts, appended one after another, no separator
//   "lastFailure"  the latest retryable failure text (replaced each time)
//   "retry"        16 bytes of retry state (job_retry_state.h)
//   "pending"      one 4-byte native slot per ordinal record: the file's announced total
//                  size, capped at 4294967295; slot of ordinal n at (n - 1) * 4
//   work name      a finished file; work name + "_tmp" its partial body, + "_hash" the block
//                  digests: a 64-byte header record "hash2.0" and zeros, then one record
//                  per complete 10000-byte block, its SHA-256 as 64 lower-case hex digits
//   "removed"      names of files another job evicted, each followed by a line feed
//   "named"        subfolder of the files under the names the action expects
//
// Whole-file writes. Every status file ("0", "failed", "lastFailure", "retry", "pending",
// "removed") is written whole into a temporary file in the same folder ("." + name +
// ".XXXXXX", see IsJobFolderTemporaryName), flushed, and renamed over the name. An append
// reads what is there and writes the longer text the same way. So a reader meets either
// the old content or the new one, never a part, even when the writer is killed at any
// moment; at worst a temporary file is left, which readers ignore and RemoveTemporaryFiles
// deletes. The readers check each format exactly ("0" must be exactly "A", "retry" exactly
// 16 bytes, "pending" a multiple of 4) and treat anything else as absent.
//
// Errors: the writers of "failed", "lastFailure", "pending" and "removed" ignore their own
// errors (answering false); WriteJobFile and the writer of "0" let file errors escape to
// the job. Readers never throw.
//
// Threads: a job folder is written by its job's thread while it runs and read by the main
// thread after it ended; eviction (another job's thread) writes "removed" in folders of
// actions that run no job. No locks.
//
// Example:
//   WriteSuccessMarker(folder);                  // "0" holds "A"
//   AppendFailureFile(folder, U8("HttpRestartableBadContent"));
//   std::string text;
//   ReadFailureFile(folder, text);               // "HttpRestartableBadContent"

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::downloads {

inline constexpr char cIsAvailableFileName[] = "0";
inline constexpr char cError[] = "failed";
inline constexpr char cLastFailure[] = "lastFailure";
inline constexpr char cPending[] = "pending";
inline constexpr char cRetry[] = "retry";
inline constexpr char cRemoved[] = "removed";
inline constexpr char cNamed[] = "named";
inline constexpr char cHashVersion[] = "hash2.0";
inline constexpr char cPartialSuffix[] = "_tmp";
inline constexpr char cHashSuffix[] = "_hash";

inline constexpr std::uint64_t kDownloadBlockSize = 10000;
inline constexpr std::uint64_t kDigestRecordSize = 64;
// The text that replaces the success marker when it cannot be written.
inline constexpr char cUnableToWriteSuccess[] = "Unable to write success file.";

// ---- whole-file writing and bounded reading

// Writes bytes as the whole new content of file (through a temporary file and a rename in
// its folder). File errors escape; the temporary file is removed on failure.
void WriteJobFile(const files::FileLocation& file, base::ConstData bytes);
// The whole content of file when it exists, is a regular file (a final link is not
// followed) and holds at most limit bytes; false otherwise, content empty (never throws).
bool ReadJobFile(const files::FileLocation& file, std::string& content,
                 std::uint64_t limit = 16 * 1024 * 1024);
// Writes content + addition whole (the append of "failed" and "removed"). Appends of the
// process's threads are taken one at a time, so two jobs evicting into one folder keep both
// their lines. File errors escape.
void AppendJobFile(const files::FileLocation& file, base::ConstData addition);
// True for the names of the temporary files of the writers above.
bool IsJobFolderTemporaryName(const base::UStringRef<base::UTF8>& name);
// Deletes the temporary files a killed writer left in folder (errors ignored).
void RemoveTemporaryFiles(const files::FileLocation& folder);

// ---- the status files

// "0" := "A". File errors escape.
void WriteSuccessMarker(const files::FileLocation& folder);
// True only when "0" holds exactly the byte "A".
bool ReadSuccessMarker(const files::FileLocation& folder);
// Appends text to "failed"; false when it could not (the error is swallowed).
bool AppendFailureFile(const files::FileLocation& folder, const base::UStringRef<base::UTF8>& text);
bool ReadFailureFile(const files::FileLocation& folder, std::string& text);
// "lastFailure" := text; false when it could not.
bool WriteLastFailureFile(const files::FileLocation& folder,
                          const base::UStringRef<base::UTF8>& text);
bool ReadLastFailureFile(const files::FileLocation& folder, std::string& text);

// "pending": sets the slot of ordinal (>= 1) to length capped at 4294967295, growing the
// file with zero slots as needed; false when it could not (ordinal 0 records nothing).
bool RecordPendingSize(const files::FileLocation& pendingFile, std::uint32_t ordinal,
                       std::uint64_t length);
// The slots of a "pending" content; false when its length is not a multiple of 4.
bool ParsePendingSizes(base::ConstData bytes, std::vector<std::uint32_t>& sizes);
bool ReadPendingSizes(const files::FileLocation& pendingFile, std::vector<std::uint32_t>& sizes);

// "removed": appends each name and a line feed; false when it could not.
bool AppendRemovedNames(const files::FileLocation& folder, const std::vector<std::string>& names);
// The names of a "removed" content: each line ended by a line feed; a last line without
// one (which a whole-file write never leaves) is dropped.
std::vector<std::string> ParseRemovedNames(base::ConstData bytes);

// ---- block digests

// The 64-byte header record of a digest file: "hash2.0" and 57 zero bytes.
void MakeDigestHeader(unsigned char out[kDigestRecordSize]);
// True when a digest file's first record is whole and begins with "hash2.0" (only those
// seven bytes are compared).
bool DigestHeaderIsValid(base::ConstData firstRecord);
// The number of leading blocks of partial whose SHA-256 matches its record in digests (the
// digest file's content): 0 when the header is not valid. Only complete blocks and whole
// records count.
std::uint64_t CountVerifiedBlocks(base::ConstData digests, base::ConstData partial);
// The 64 lower-case hex digits of the SHA-256 of bytes.
std::string BlockDigestHex(base::ConstData bytes);

}  // namespace orv::downloads
