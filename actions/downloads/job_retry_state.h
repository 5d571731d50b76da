#pragma once

// JobRetryState: the "retry" file of a download job folder, the back-off of a job that
// failed with a retryable error.
//
// A failing job does not retry on its own thread: it records the failure here and ends. The
// job thread advances the state after each retryable failure (RecordFailure) and deletes it
// after each success; the job manager asks TimeToRetry before it starts the next job for
// the action.
//
// File "retry": exactly 16 bytes, four unsigned 32-bit numbers in native byte order:
//   version (always 24), retry count, minute of the last failure (whole minutes since
//   1970-01-01 00:00 GMT, truncated to 32 bits), recovery count.
// The version is written but never looked at. A file of any other length, or one that
// cannot be read, is no state at all. The file is written whole through a temporary file
// and a rename (job_folder_files.h), so a reader never meets half of it, even when the
// writer is killed.
//
// Back-off: interval = base doubled (retry count - 1) times (wrapping at 32 bits), capped at
// the maximum; the job may run once the interval has passed since the last failure, and at
// once when the recorded minute lies an interval or more in the future (a clock set back).
// With base 1 and maximum 480 the waits are 1, 2, 4, ... 256, 480 minutes.
//
// Plain value; the folder is referred to, not owned, and must outlive the object. One
// thread at a time.
//
// Example:
//   JobRetryState state(jobFolder);
//   uint32_t wait = 0;
//   if (state.TimeToRetry(1, 480, wait)) StartJob();
//   ...
//   state.RecordFailure(true, false);   // after a retryable failure

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/files/file_location.h"

namespace orv::downloads {

class JobRetryState {
 public:
  static constexpr uint32_t kVersion = 24;
  static constexpr std::size_t kFileSize = 16;

  explicit JobRetryState(const files::FileLocation& folder);

  // Reads the four fields; any failure (no file, a short or long file, a read error) resets
  // them to 24, 0, 0, 0 and answers false. Never throws.
  bool ReadRetryData();
  // Writes the file whole with version 24. File errors escape.
  void WriteRetryData();
  // Removes the file when present. File errors escape.
  void DeleteRetryState();

  // True when a job may run now; see above. The interval is left untouched when there is
  // no state. The second form takes the current minute (tests; the first reads the clock).
  bool TimeToRetry(uint32_t baseMinutes, uint32_t maximumMinutes, uint32_t& intervalMinutes);
  bool TimeToRetry(uint32_t baseMinutes, uint32_t maximumMinutes, uint32_t& intervalMinutes,
                   uint32_t nowMinute);

  // The update after a retryable failure: read, count it (unless not counted), stamp the
  // minute, write. Entering recovery first moves the retry count to the recovery count.
  void RecordFailure(bool counted, bool enterRecovery);
  void RecordFailure(bool counted, bool enterRecovery, uint32_t nowMinute);

  // The current minute as the file stores it.
  static uint32_t NowMinute();
  // The 16 bytes of the file, and their reading (false for any other length).
  static void Encode(uint32_t version, uint32_t retryCount, uint32_t lastFailureMinute,
                     uint32_t recoveryCount, unsigned char out[kFileSize]);
  static bool Decode(base::ConstData bytes, uint32_t& version, uint32_t& retryCount,
                     uint32_t& lastFailureMinute, uint32_t& recoveryCount);

  files::FileLocation File() const;

  uint32_t m_version = kVersion;
  uint32_t m_retryCount = 0;
  uint32_t m_lastFailureMinute = 0;
  uint32_t m_recoveryCount = 0;

 private:
  const files::FileLocation& m_folder;
};

}  // namespace orv::downloads
