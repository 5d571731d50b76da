#pragma once

// Multiple-action groups as the action engine sees them in the advice list: a group leader
// (a message without the leaf mark) whose byte range holds its sub-actions, each a message
// of its own in the same file. This file finds, counts and lists the sub-actions, keeps the
// group marks in the messages' action states, and ends a group run.
//
// Finding sub-actions. From the message after the leader, a message belongs to the group
// while it lies in the leader's file and both its start and end offsets lie in the leader's
// range [begin, end) (the advice list's own rule for children); the walk ends at the first
// that does not. Of those, the leaf messages whose action state is marked as an action
// (0x10) are the sub-actions, in order. A leaf whose content kind is not known yet (none of
// the bits 0xf8) is first handed to the content-kind hook when one is installed
// (SetContentKindHook); without it, it is no sub-action.
//
// Every look-up here is one walk over the group: SubActionIndices lists all sub-actions at
// once, GetNumSubActions counts them in the same walk, and FindSubActionAdviceListIndex
// stops at the one asked for, so a group of n sub-actions costs n steps, not n squared.
//
// Group marks in the leader's action state (content/evaluation/notation.h, ActionState):
//   CurrentLine   number (from 1) of the group's current sub-action
//   EndLine       the group marker: 0xFFFF while running, 0 when not
//   EndTime       completion time, set when a run ends
//   RunAt         cleared when a run ends
// and in each sub-action's state: the code-in-force bit (0x1) with its code byte.
//
// Example:
//   std::vector<std::uint32_t> subs = SubActionIndices(leader);   // {leader+1, leader+3}
//   std::string ids; std::uint16_t count;
//   GetSubActionIds(leader, count, ids, nullptr);                 // "5,7", 2
//   ConstrainSubActions(leader, subs[1], 8);
//
// Main thread only, like the advice list.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/time/instant.h"

namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation
namespace orv::evaluation {
struct ActionState;
}  // namespace orv::evaluation

namespace orv::action_engine {

namespace action_state_flags {
inline constexpr std::uint16_t failed = 0x1;
inline constexpr std::uint16_t active = 0x400;
inline constexpr std::uint16_t action = 0x10;
inline constexpr std::uint16_t contentKindMask = 0xf8;
}  // namespace action_state_flags

inline constexpr std::uint16_t groupRunningMarker = 0xFFFF;

// Determines the content kind of the message at an advice index and records it in its
// action state. Installed by the owner of content kinds at start-up; null removes it.
using ContentKindHook = void (*)(std::uint32_t adviceIndex);
void SetContentKindHook(ContentKindHook hook);

// The advice indices of the group's sub-actions, in order.
std::vector<std::uint32_t> SubActionIndices(std::uint32_t leaderIndex);
// The n-th (from 0) sub-action's advice index; the advice list's count when there is none.
std::uint32_t FindSubActionAdviceListIndex(std::uint32_t leaderIndex, std::uint32_t n);
std::uint16_t GetNumSubActions(std::uint32_t leaderIndex);

// What GetSubActionIds reads of each sub-action's own message. The engine implements it by
// parsing the sub-action (and lets the CPU budget balance after each read).
class SubActionFacts {
 public:
  virtual ~SubActionFacts() = default;
  // The sub-action's issue date; false when its parameters carry none.
  virtual bool IssueDate(std::uint32_t adviceIndex, base::Instant& date) = 0;
  // The type of the restart command the sub-action includes, 0 for none.
  virtual std::uint32_t RestartCommandType(std::uint32_t adviceIndex) = 0;
};

// ids: the sub-actions' content ids in decimal, comma-separated; count: their number. With
// facts: the first issue date found goes to issueDate (found set), and commandType, while
// 0, takes the restart command type of each sub-action read until one has one.
void GetSubActionIds(std::uint32_t leaderIndex, std::uint16_t& count, std::string& ids,
                     SubActionFacts* facts = nullptr, std::uint32_t* commandType = nullptr,
                     base::Instant* issueDate = nullptr, bool* issueDateFound = nullptr);

// Whether the group led by the message at leaderIndex holds a complete leaf with that
// content id. False for a message that leads no group, and as soon as a stop of the agent is
// requested (AdviceListServices::GetStopRequest).
bool MAGContainsAction(std::uint32_t leaderIndex, std::uint64_t actionId);

// Every sub-action at or after the advice index fromIndex gets the failed bit and the code
// (its notation is changed only where they differ).
void ConstrainSubActions(std::uint32_t leaderIndex, std::uint32_t fromIndex, std::uint8_t code);

// The start of a group run (active) and, always, its current sub-action (subNumber + 1) in
// the leader's state; a run's start also marks the leader's message failed until the group
// ends well.
void UpdateGroupActive(bool active, evaluation::ActionState& leaderState,
                       evaluation::MessageLocation& leader, std::uint16_t subNumber);

// Marks the notation of the group leader of the message at index as changed.
void MarkGroupLeaderAsChanged(std::uint32_t index);

// The group-running state: failed bit cleared, active bit set, code 0, run counter counted
// on a first try, try counter counted, current line 0, start time now, marker 0xFFFF.
void SetGroupActive(evaluation::ActionState& state, base::Instant now);
// The end of a run: the failed bit and its code are cleared unless the code is one that
// outlives the run (0xE2, 0xD5, 0xD7, 0xE4); marker 0, completion time now.
void SetGroupInactive(evaluation::ActionState& state, base::Instant now);
// The end of a run that failed with code: failed bit and code set, marker 0, completion
// time now.
void SetGroupInactiveFailure(evaluation::ActionState& state, std::uint8_t code, base::Instant now);

}  // namespace orv::action_engine
