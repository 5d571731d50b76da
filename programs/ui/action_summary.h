#pragma once

// The sentences the action request dialog shows beside the description of the actions it
// offers: whether to save work first, whether the computer restarts or shuts down, and how
// long the user has (ActionSummary), and the remaining time in words (FormattedDeadline).
//
// Every summary is one whole catalogue text (a first sentence, a deadline sentence, or both
// joined by two spaces) and that whole English text is its translation key; three wordings
// exist: one request, the selected requests, all pending requests. A catalogue is looked
// up once, on its first use, and kept: a translation installed later does not change it.
//
// Deadline classes: none (no deadline), automatic (ForceRun), now (earlier than now + 5
// minutes; exactly 5 minutes is not "now"), within (later). For a set of requests the
// earliest deadline decides (on a tie the lower id keeps it) and only that request's
// ForceRun makes it automatic; shutdown prevails over restart in a set, restart over
// shutdown in a single request.
//
// FormattedDeadline of a remaining time t (every comparison strict):
//   t < 0             "Overdue"; with autoRun "0 seconds", or "Running..." with fromNow
//   t > 1 day         days, rounded up past half a day: "1 day", "{days} days"
//   t > 1 hour        hours, rounded up past half an hour: "1 hour", "{hours} hours"
//   t > 5 minutes     whole minutes: "{minutes} minutes"
//   otherwise         "Now"; with autoRun the countdown "{minutes} minutes, {seconds} seconds"
//                     and its singular forms
// fromNow wraps a text that is not final in "{time} from now".
//
// Main thread only: the catalogues are built without a lock.
//
// Example:
//   FormattedDeadline(TimeInterval::Hour() * 3, false, true);   // "3 hours from now"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::messages {
struct ActionRequest;
}  // namespace orv::messages

namespace orv::xorvclientui {

class ActionRequestStore;

// What a summary reads of one request.
struct SummaryFacts {
  uint64_t id = 0;
  bool requestSave = false;
  bool restart = false;
  bool shutdown = false;
  bool forceRun = false;
  std::optional<base::Instant> deadline;
};

SummaryFacts FactsOf(const messages::ActionRequest& request);

// The summary of one request, the clock read as `now`.
base::AutoUString<base::UTF8> ActionSummaryAt(const SummaryFacts& request, base::Instant now);
// The summary of requests given in ascending id order; allPending picks the all-pending
// wording, else the selected one.
base::AutoUString<base::UTF8> ActionSummaryAt(const std::vector<SummaryFacts>& requests,
                                              bool allPending, base::Instant now);

// The same with the current time.
base::AutoUString<base::UTF8> ActionSummary(const messages::ActionRequest& request);
// The requests of the ids, each fetched from the store (an id it lacks raises
// NoSuchActionRequestID and no summary is made).
base::AutoUString<base::UTF8> ActionSummary(const std::set<uint64_t>& ids,
                                            const ActionRequestStore& store, bool allPending);

base::AutoUString<base::UTF8> FormattedDeadline(const base::TimeInterval& remaining, bool autoRun,
                                                bool fromNow);
base::AutoUString<base::UTF8> FormattedDeadline(const base::Instant& deadline,
                                                const base::Instant& now, bool autoRun,
                                                bool fromNow);

}  // namespace orv::xorvclientui
