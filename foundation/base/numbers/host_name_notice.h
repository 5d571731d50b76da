#pragma once
// Whether the machine's host name may have changed, told without a system call, so that a
// loop that must see every change of the name at its next pass need not ask for the name at
// every pass.
//
//   HostNameNotice  MaybeChanged() is true at the first question, after the kernel told of a
//                   change of the host name since this object's last true answer, and at
//                   least once a second whatever it told; true at every question where the
//                   kernel's notice cannot be had.
//
// The notice: every change of the name (sethostname, in any namespace) signals a poll of
// /proc/sys/kernel/hostname for an urgent event. One thread of the process, started at the
// first question of any object, waits in that poll and counts the changes; the file is
// opened before that first question is answered, so a change after it is never missed. The
// count reaches the asking thread within the waiting thread's wake-up, a fraction of a
// millisecond on an idle machine.
//
// An object is used by one thread at a time; any number of objects may ask at once.
//
// Example:
//   HostNameNotice notice;
//   for (;;) {
//     if (notice.MaybeChanged()) ReadTheName();   // ComputerName (small_utils.h)
//     ...
//   }

#include <cstdint>

namespace orv::base {

class HostNameNotice {
 public:
  bool MaybeChanged();

 private:
  bool asked_ = false;
  std::uint64_t seen_ = 0;       // the count of changes at the last true answer
  std::int64_t answeredUs_ = 0;  // TimeMark::CoarseNow then
};

// The count of changes of the host name the kernel told of so far; false when its notices
// cannot be had (no such file, no thread). Starts the waiting thread at the first call.
bool HostNameChangeCount(std::uint64_t& count);

}  // namespace orv::base
