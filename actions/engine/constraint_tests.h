#pragma once

// The constraint tests of an action group: each header of the group header set
// (action_group_headers.h) that limits when the action may run is turned into a relevance
// expression and evaluated through a guard on the agent's evaluation context, or, for the
// user requirement, tested against the logged-on users.
//
// Every test returns true when the constraint lets the action run now. On false it leaves
// the text that failed in `output` (the relevance expression, or the texts named below), for
// the caller to record as the item's blocking constraint (test_constraint.h) and re-test on
// later passes. A constraint whose header is absent or empty passes without evaluating.
//
// Header values that come from content (start time, day of week, minimum client version)
// enter the expressions only as closed string literals (QuoteForRelevance), so a value
// holding a double quote cannot add clauses of its own.
//
// Expressions built (z is "universal" when "action-use-utc" is not 0, else "local"):
//   time range   ( (S ) AND ( E ) ), or ") OR (" for a range over midnight, with
//                S = MakeTimeRelevance(start, true, z), E = MakeTimeRelevance(end, false, z);
//                a whole-day range (00:00 to 23:59) gives no clause; a day-of-week header
//                adds ( "Mon Tue" contains first 3 of (now as z string) )
//   start time   (apparent registration server time > z time "value")
//   retry count  active count of action <= N
//   retry delay  (active count of action = 0) OR (not exists active start time of action)
//                OR ((now - active start time of action) > (N * minute)), or the boot-time
//                clause for "after reboot"
//   try count    (active count of action > 0) OR (first active count of action < N)
//   version      (version of client >= "value")
//
// Example:
//   GuardReceiver guard(&agentContext);
//   CopiedUString<UTF8> failed;
//   if (!TestStartTimeConstraint(guard, headers, failed))
//     item.constraint.SetConstraint(actionId, code, siteUrl, failed);
//
// Main thread only (the guard and the evaluation context are).

#include <string>

#include "actions/engine/action_group_headers.h"
#include "actions/engine/test_constraint.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "trust/mime/relevance_guard.h"

namespace orv::action_engine {

namespace constraint_texts {
inline constexpr const char* universal = "universal";
inline constexpr const char* local = "local";
inline constexpr const char* falseText = "false";
}  // namespace constraint_texts

// Evaluates one relevance text through the guard: true when it evaluates to true;
// evaluation errors are false, as the guard reports them.
// (Named apart from the record class TestConstraint, which it would hide.)
bool EvaluateConstraintText(mime::GuardReceiverBase& receiver,
                            const base::UStringRef<base::UTF8>& text);

// "((now - z time "1 jan 1970 00:00:00") mod day >= (h * hour + m  * minute))" (<= when not
// atOrAfter); seconds are not used.
std::string MakeTimeRelevance(const base::TimeOfDay& time, bool atOrAfter, bool utc);

// A text of at least 17 bytes: its first 8 bytes the start, its last 8 the end, each
// "hh:mm:ss". False (start and end unchanged) when short or unreadable.
bool TimeRangeToTimesOfDay(base::ConstData text, base::TimeOfDay& start, base::TimeOfDay& end);

bool TestActivationConstraint(mime::GuardReceiverBase& receiver,
                              const ActionGroupHeaderSet& headers,
                              base::CopiedUString<base::UTF8>& output);
bool TestTimeRangeConstraint(mime::GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                             base::CopiedUString<base::UTF8>& output);
bool TestStartTimeConstraint(mime::GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                             base::CopiedUString<base::UTF8>& output);
// "RequireUser": "exists current user"; "RequireNoUser": "not exists current user"; "None"
// passes; any other value fails with "false".
bool TestActiveUserConstraint(mime::GuardReceiverBase& receiver,
                              const ActionGroupHeaderSet& headers,
                              base::CopiedUString<base::UTF8>& output);
// Against the logged-on users (no relevance). On false: output the requirement, count the
// "action-ui-remote-consoles" value, hasUI whether "action-ui-1" is set. Values compare
// exactly ("requireuser" is not "RequireUser" and fails).
bool TestUserConstraint(UILoginState& logins, const ActionGroupHeaderSet& headers, unsigned& count,
                        bool& hasUI, base::CopiedUString<base::UTF8>& output);
bool TestRetryCountConstraint(mime::GuardReceiverBase& receiver,
                              const ActionGroupHeaderSet& headers,
                              base::CopiedUString<base::UTF8>& output);
// A delay whose whole minutes do not fit in 32 bits fails with "false".
bool TestRetryDelayConstraint(mime::GuardReceiverBase& receiver,
                              const ActionGroupHeaderSet& headers,
                              base::CopiedUString<base::UTF8>& output);
// "active count of action = 0"; on false the output is left as it was.
bool TestPelmRetryConstraint(mime::GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                             base::CopiedUString<base::UTF8>& output);
bool TestTryCountConstraint(mime::GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                            base::CopiedUString<base::UTF8>& output);
// Always true: the dependency step passes.
bool TestActionDependencyConstraint(mime::GuardReceiverBase& receiver,
                                    const ActionGroupHeaderSet& headers,
                                    base::CopiedUString<base::UTF8>& output);
bool TestLockedConstraint(mime::GuardReceiverBase& receiver, const ActionGroupHeaderSet& headers,
                          base::CopiedUString<base::UTF8>& output);
bool TestMinimumRequiredVersionConstraint(mime::GuardReceiverBase& receiver,
                                          const ActionGroupHeaderSet& headers,
                                          base::CopiedUString<base::UTF8>& output);

}  // namespace orv::action_engine
