#pragma once
// Whether the machine's host name or its local time zone may have changed, told without a
// system call, so that a loop that must see every change at its next pass need not ask at
// every pass.
//
//   HostNameNotice        MaybeChanged() is true at the first question, after the kernel
//                         told of a change of the host name since this object's last true
//                         answer, and at least once a second whatever it told; true at every
//                         question where the kernel's notices cannot be had.
//   HostNameChangeCount   the changes of the host name told so far
//   TimeZoneChangeCount   the changes told so far of the files the C library reads for the
//                         local time zone: /etc/localtime (the link itself, and the file it
//                         leads to with its folder) and /etc/timezone
//
// The notices: every change of the host name (sethostname, in any namespace) signals a poll
// of /proc/sys/kernel/hostname for an urgent event; the zone's files and folders are watched
// through inotify, and the watches are made again after each notice, for a link that now
// leads elsewhere. One thread of the process, started at the first question, waits on both
// and counts; the watches are made before that first question is answered, so a change
// after it is never missed. A count reaches the asking thread within the waiting thread's
// wake-up, a fraction of a millisecond on an idle machine. What makes no notice (a mount over
// a folder on the way, a link further down the zone's chain) is for the callers' second.
// A forked child of a single-threaded process starts a thread of its own at its first
// question, and every count moves on once there, as a change since the fork was not watched.
// A forked child of a process that ran other threads starts none (only what is safe after
// such a fork runs there until it executes a program): it has no notices, so every question
// there is a maybe.
//
// The notices are a long-running program's: they cost a thread and the kernel's watches,
// which a program that answers and ends never pays back. A process has them only after
// UseSystemNotices(); before, every count is unavailable and the callers look for
// themselves at every question (MaybeChanged is always true), so nothing changes but the
// cost. The agent turns them on in its composition root; the query tools never do.
//
// Any thread may ask; an object is used by one thread at a time.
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

// Lets this process have the notices; the thread starts at the next question. Call it once,
// before any thread asks.
void UseSystemNotices();

// False when the notices cannot be had (not turned on, no such file, no thread, no watch).
bool HostNameChangeCount(std::uint64_t& count);
bool TimeZoneChangeCount(std::uint64_t& count);

}  // namespace orv::base
