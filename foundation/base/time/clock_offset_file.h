#pragma once

// A wall-clock seam that a separate process drives: the offset, in whole seconds, written
// as decimal text (an optional sign, digits, optional white space around them) in a file.
// The soak test writes it under the agent's system root to move the agent's clock forward
// and back without touching the machine's clock.
//
//   ParseClockOffset      the offset a file's text names; 0 for anything else (an empty or
//                         missing file, other characters, more than kMaxClockOffsetSeconds
//                         either way)
//   ClockOffsetFile       reads the file again when its value is older than the refresh
//                         interval (so that the clock is not a file read per Now); the
//                         offset stays until the file says otherwise. Any thread may call
//                         Offset: a value still fresh is read without a lock, by the
//                         coarse clock (a refresh comes at most a tick late); a mutex
//                         guards the reading of the file.
//   InstallClockOffsetFile makes one such file the seam of Instant::Now for the rest of the
//                         process (a later call replaces the path; the object lives on).
//
// Example (the agent's start-up, only under a system root of its own):
//   InstallClockOffsetFile(root + "/clock-offset");
//   // echo -3600 > ROOT/clock-offset   ->  Instant::Now() an hour back, within a second

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/base/time/clock.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::base {

// The wall-clock seam: a source of whole seconds that Instant::Now adds to the machine's
// clock, so that a test moves the agent's idea of the time (forward or back) without
// changing the machine's. None is installed unless a program installs one at start-up;
// the source must be callable from any thread and cheap (it is asked on every Now).
// Installing nullptr removes it. (Defined beside Instant::Now.)
using WallClockOffsetSource = int64_t (*)();
void SetWallClockOffsetSource(WallClockOffsetSource source);

// About three hundred years: far enough for any jump a test makes, short of the
// arithmetic limits of the microsecond clock.
inline constexpr int64_t kMaxClockOffsetSeconds = 10000000000LL;

int64_t ParseClockOffset(std::string_view text);

class ClockOffsetFile {
 public:
  explicit ClockOffsetFile(std::string path, TimeInterval refresh = TimeInterval::Second());

  // The offset, read again when the last read is refresh old (the first call reads).
  int64_t Offset();
  void SetPath(std::string path);

 private:
  base::CheckedMutex mutex_;
  std::string path_ ORV_GUARDED_BY(mutex_);
  TimeInterval refresh_;
  // The coarse mark (TimeMark::CoarseNow) from which offset_ must be read again; the
  // smallest mark until the first read and after SetPath. Written under mutex_, after
  // offset_.
  std::atomic<int64_t> fresh_until_{INT64_MIN};
  std::atomic<int64_t> offset_{0};
};

void InstallClockOffsetFile(std::string path);

}  // namespace orv::base
