#pragma once

// What the action inspectors read about an action, filled from its message's notation.
//
//   CopyInspectorActionData  the state of a single action: relevance, counters, lines,
//                            times, exit code, and its constraint; an offer that is relevant
//                            and not accepted yet, held with code 0, reads as constrained
//                            with 229 while offers may be shown and 230 while they may not;
//                            one not relevant whose notation knows of no run takes its
//                            counters, lines, times and exit code from the history's last
//                            run (RecordedRunSource), and while the history cannot be read
//                            is stated as its notation holds it and marked held back
//                            (TakeStateHeldBack); one relevant whose start the engine holds
//                            back is stated not started (SetStartsHeldBackSource); a
//                            relevant group or member whose runs the engine has yet to take
//                            from the history is marked held back (SetGroupRunsUntakenSource)
//   GetActiveActionData      the running action: the above, then active, its origin id, its
//                            live exit code and whether its command substitutes into a
//                            written file; false without a running action, for the agent's
//                            own restart action and for an index outside the advice list
//
//   CopyGroupLeaderData      a multiple-action group's leader in the advice list: the above
//                            with what its members add: the current member's lines, id and
//                            ordinal (when it has been relevant), the latest change, their
//                            restart and login marks, whether the group runs (active) and
//                            whether it failed
//   GetCurrentActionData     the action whose message is under evaluation (for an action's
//                            analysis, a content id with bit 31 set, the action itself):
//                            active when it is the running one, else its origin is the
//                            process-wide origin content id and a hold for a pending restart
//                            (220) counts as active
//   GetActionDataById        the usable action (complete, on an action site, a leaf or group
//                            leader) with that content id: the entry found last is tried
//                            first, then the search goes outward from the message under
//                            evaluation (the entries before it, nearest first, then those
//                            after it), calling the callback once every 12 usable entries
//                            visited, counted across searches; not running and held with
//                            220 (a restart is pending) counts as active
//
// Example:
//   InspectorActionData data;
//   if (GetActiveActionData(running, data, engine.CanDisplayOffers(), waiting)) ...
//
// Main thread only, like the notations.

#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/base/time/instant.h"

#include "inspectors/values/inspector_action_context.h"

namespace orv::evaluation {
class Notation;
}  // namespace orv::evaluation

namespace orv::action_engine {

class ActiveAction;

namespace inspector_action_codes {
inline constexpr std::uint8_t offerShown = 229;
inline constexpr std::uint8_t offerNotShown = 230;
}  // namespace inspector_action_codes

// What the history holds of an action's last run (RecordedRunSource).
struct RecordedRunFacts {
  std::uint16_t runCount = 0;
  std::uint16_t tryCount = 0;
  std::uint16_t line = 0;
  base::Instant start;
  base::Instant end;
  std::int32_t exitCode = 0;
  bool exitCodeValid = false;
};
// The last run the history holds of an action; none when it holds none or cannot tell,
// readable false when it cannot tell (not open, or held by another process). An action that
// is not relevant and whose notation knows of no run (its site made anew: the engine takes
// runs back only for the actions it meets relevant) is stated as that run left it, as the
// site it had states it. Installed by the program; empty: nothing is read.
using RecordedRunSource =
    std::function<std::optional<RecordedRunFacts>(std::uint64_t actionId, bool& readable)>;
void SetRecordedRunSource(RecordedRunSource source);
// Whether a state copied since the last call needed a run the history could not give yet;
// the call clears the mark. Such a state counts no run it has not read, and a report keeps
// none of it (reports::ReportActionEngine::StateHeldBack).
bool TakeStateHeldBack();
// Whether the engine holds every start back (its history not open, or a start or an end the
// history has not taken yet). Meanwhile a relevant action that holds only the mark of its new
// relevant period (a code in force, code 0, no try) is stated not constrained, as a relevant
// action not started yet, not as held. Installed by the program; empty: never.
void SetStartsHeldBackSource(std::function<bool()> source);
// Whether the entry at the advice index is a multiple-action group, or a member of one, whose
// runs the engine has yet to take from the history (its site made anew). Meanwhile a relevant
// group or member whose notation knows of no run is marked held back (TakeStateHeldBack): a
// report states it once the engine has taken the runs, never as a group that never ran.
// Installed by the program; empty: never.
void SetGroupRunsUntakenSource(std::function<bool(std::uint32_t adviceIndex)> source);

// Returns the exit-code-valid flag.
bool CopyInspectorActionData(values::InspectorActionData& data,
                             const evaluation::Notation& notation, std::uint32_t adviceIndex,
                             bool groupLeader, bool canDisplayOffers, bool waitingForDownloads);

void CopyGroupLeaderData(values::InspectorActionData& data, std::uint32_t leaderIndex,
                         bool canDisplayOffers,
                         const std::function<bool(std::uint64_t actionId)>& waitingForDownloads);

// running may be null. False (data untouched) without a message under evaluation or when an
// analysis names no action.
bool GetCurrentActionData(values::InspectorActionData& data, const ActiveAction* running,
                          bool canDisplayOffers,
                          const std::function<bool(std::uint64_t actionId)>& waitingForDownloads);

// running may be null. False (data untouched) when no usable entry has the id.
bool GetActionDataById(std::uint64_t id, values::InspectorActionData& data, void (*callback)(),
                       const ActiveAction* running, bool canDisplayOffers,
                       const std::function<bool(std::uint64_t actionId)>& waitingForDownloads);

// waitingForDownloads: whether the action with that id waits for downloads (may be empty).
bool GetActiveActionData(const ActiveAction* running, values::InspectorActionData& data,
                         bool canDisplayOffers,
                         const std::function<bool(std::uint64_t actionId)>& waitingForDownloads);

}  // namespace orv::action_engine
