#pragma once

// PendingList: the process-wide list of actions waiting for downloads. An action whose
// downloads are not yet at its relay, whose job runs or waits, or whose download manager was
// busy is put here with the moment it was put, a re-check interval and the status that put
// it here, so that the download gating does not ask the relay again on every pass.
// Download pings, the end of a job and connection events shorten the wait.
//
// Entries are kept newest first; an action may have several (a re-add leaves the older ones
// behind the new one). Every lookup sees an action's newest entry first, and RemoveFromList
// removes all of them. An action that waits item by item (NewStyleDownloadRequest) has one
// entry per item, keyed by the item hash's checksum, and counts as pinged only once every
// item entry was pinged.
//
//   Add (id, since, interval, items, status)   nothing for no items; one entry per item up
//                    to the first item that goes with its whole action, then one entry for
//                    the whole action; without new-style items one whole-action entry
//   InList (id [, out since, interval, triggered, pinged])
//   GetStatus (id)   the newest entry's status; NoJob when the action is not listed
//   SetReceivedPing (id)          the newest entry: pinged, since now, interval 60 minutes
//   SetReceivedCRCPing (crc)      the same for every entry with that checksum
//   TriggerRetries                every entry asks for an early re-check
//   TriggerBlockedByBusy          entries with status Busy leave
//   RemoveFromList (id), Cleanup
//
//   CRCOfHexHash (hex)            CRC-32/BZIP2 of the decoded bytes (at most 64: more raise
//                                 DataOverflow; a text that is not hex raises InvalidHexDigit)
//
// The clock is the caller's: pings take "now" from the clock set with SetClock (the real
// clock unless a test sets another).
//
// Example:
//   PendingList::Add(42, now, TimeInterval::Second() * 600, items, DownloadJobStatus::NoJob);
//   PendingList::SetReceivedPing(42);
//   Instant since; TimeInterval interval; bool triggered, pinged;
//   PendingList::InList(42, since, interval, triggered, pinged);   // true, pinged
//
// Main thread only (pings reach it through the main thread's command handling); no lock.
// Nothing of the list is stored: after a restart it is empty.

#include <cstdint>
#include <functional>
#include <vector>

#include "actions/engine/download_jobs.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/time/instant.h"

namespace orv::action_engine {

bool NewStyleDownloadRequest(const std::vector<PendingDownloadItem>& items);
std::uint32_t CRCOfHexHash(base::ConstData hexHash);

class PendingList {
 public:
  static constexpr base::TimeInterval cMinimumRetryInterval = base::TimeInterval::Minute() * 10;
  static constexpr base::TimeInterval cPingInterval = cMinimumRetryInterval * 6;

  struct Entry {
    std::uint64_t actionId = 0;
    base::Instant since;
    bool wholeAction = true;
    std::uint32_t hashCrc = 0;
    base::TimeInterval interval;
    bool triggered = false;
    bool pinged = false;
    DownloadJobStatus status = DownloadJobStatus::NoJob;
  };

  static void Add(std::uint64_t actionId, const base::Instant& since,
                  const base::TimeInterval& interval, const std::vector<PendingDownloadItem>& items,
                  DownloadJobStatus status);
  static bool InList(std::uint64_t actionId);
  // Outputs unchanged when the action is not listed.
  static bool InList(std::uint64_t actionId, base::Instant& since, base::TimeInterval& interval,
                     bool& triggered, bool& pinged);
  static DownloadJobStatus GetStatus(std::uint64_t actionId);
  static bool HasRecievedPing();
  static void SetReceivedPing(std::uint64_t actionId);
  static void SetReceivedCRCPing(std::uint32_t crc);
  static void TriggerRetries();
  static void TriggerBlockedByBusy();
  static bool RemoveFromList(std::uint64_t actionId);
  static void Cleanup();

  // The entries, newest first (inspectors and tests).
  static const std::vector<Entry>& Entries();
  // The clock pings read; null restores the real clock.
  static void SetClock(std::function<base::Instant()> now);
};

}  // namespace orv::action_engine
