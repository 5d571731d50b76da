#pragma once

// What the action inspectors read about an action, filled from its message's notation.
//
//   CopyInspectorActionData  the state of a single action: relevance, counters, lines,
//                            times, exit code, and its constraint; an offer that is relevant
//                            and not accepted yet, held with code 0, reads as constrained
//                            with 229 while offers may be shown and 230 while they may not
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
//
// Example:
//   InspectorActionData data;
//   if (GetActiveActionData(running, data, engine.CanDisplayOffers(), waiting)) ...
//
// Main thread only, like the notations.

#include <cstdint>
#include <functional>

#include "inspectors/values/inspector_action_context.h"

class ActiveAction;
class Notation;

namespace inspector_action_codes {
inline constexpr std::uint8_t offerShown = 229;
inline constexpr std::uint8_t offerNotShown = 230;
}  // namespace inspector_action_codes

// Returns the exit-code-valid flag.
bool CopyInspectorActionData(InspectorActionData& data, const Notation& notation,
                             std::uint32_t adviceIndex, bool groupLeader, bool canDisplayOffers,
                             bool waitingForDownloads);

void CopyGroupLeaderData(InspectorActionData& data, std::uint32_t leaderIndex,
                         bool canDisplayOffers,
                         const std::function<bool(std::uint64_t actionId)>& waitingForDownloads);

// waitingForDownloads: whether the action with that id waits for downloads (may be empty).
bool GetActiveActionData(const ActiveAction* running, InspectorActionData& data,
                         bool canDisplayOffers,
                         const std::function<bool(std::uint64_t actionId)>& waitingForDownloads);
