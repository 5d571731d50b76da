#pragma once

// Action log lines and action history rows.
//
//   ActionLogID                 an action's identity in log lines: its content id and the
//                               content id of the leader of its multiple-action group (0)
//   ComputeActionIdentifier     the ActionLogID of the advice-list entry at an index
//   LogActionMessage            one client-log entry under the action's prefix
//   CreateActionHistoryEntry    the history rows written when an action is taken or a user
//                               accepts or approves it
//   ScriptWithoutSecrets        the script as the history keeps it
//
// Log lines. Every line the engine writes about one action begins with a fixed prefix, so
// that the log can be searched per action:
//   ActionLogMessage: (action:5) starting action
//   ActionLogMessage: (group:7,action:5) starting sub action
//   ActionLogMessage: (group:7) starting group action
// The prefix of a sub-action carries "action:" as the single-action prefix and the
// command echo lines of the client log do, so one search finds an action's lines whether
// it ran alone or in a group. (0, 0) writes nothing.
//
// History. A group row (IsGroup true, the group's name and its sub-action ids) is written
// first when asked for, then always the action's row; rows are keyed by ActionID, so a
// second row with the same id replaces the first. A store error is swallowed: the history
// is a record for the user, never a reason to stop an action. Without a store nothing is
// written.
//
// Secrets. The script goes into the history with the value of every "password" line of
// its override blocks replaced by secretMarker (the keywords "required", "impersonate",
// "empty" and "system" name no secret and stay), so that a password given to a program
// never sits in the history file.
//
// Example:
//   ActionLogID id = ComputeActionIdentifier(adviceIndex);
//   LogActionMessage(id, action_log_texts::startingAction);
//   LogActionMessageErrorNumber(id, 3);      // "... user interface error number: 3"
//
// Main thread only: the client log is written from the main thread.

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::settings {
class ActionHistoryIO;
}  // namespace orv::settings

namespace orv::action_engine {

class ActionGroupHeaderSet;

struct ActionLogID {
  std::uint64_t actionId = 0;
  std::uint64_t groupId = 0;

  friend bool operator==(const ActionLogID&, const ActionLogID&) = default;
};

// The texts of the engine's lines about an action's start and end.
namespace action_log_texts {
inline constexpr const char* startingAction = "starting action";
inline constexpr const char* startingGroupAction = "starting group action";
inline constexpr const char* startingSubAction = "starting sub action";
inline constexpr const char* endingAction = "ending action";
inline constexpr const char* endingSubAction = "ending sub action";
inline constexpr const char* endingActionAborted = "ending action (aborted)";
inline constexpr const char* endingSubActionAborted = "ending sub action (aborted)";
inline constexpr const char* endingActionRestarted = "ending action (client restarted)";
inline constexpr const char* endingSubActionRestarted = "ending sub action (client restarted)";
inline constexpr const char* endingGroupCompleted = "ending group action (completed)";
inline constexpr const char* endingGroupRetriable = "ending group action (retriable)";
inline constexpr const char* endingGroupAborted = "ending group action (aborted)";
inline constexpr const char* endingGroupNotRelevant = "ending group action (no longer relevant)";
}  // namespace action_log_texts

// The entry's content id; for a sub-action (AdviceList::IsSubAction) also its group
// leader's. An index at or beyond the advice list's count gives (0, 0).
ActionLogID ComputeActionIdentifier(std::uint32_t adviceIndex);

// The line LogActionMessage writes (without the log's time prefix); empty for (0, 0).
std::string ActionLogMessageText(const ActionLogID& id, const base::UStringRef<base::UTF8>& text);
void LogActionMessage(const ActionLogID& id, const base::UStringRef<base::UTF8>& text);
void LogActionMessage(const ActionLogID& id, const char* text);
// "user interface error number: {n}".
void LogActionMessageErrorNumber(const ActionLogID& id, unsigned errorNumber);

inline constexpr const char* secretMarker = "********";
std::string ScriptWithoutSecrets(const base::UStringRef<base::UTF8>& script);

// What the history rows of one taking of an action hold.
struct ActionHistoryEntry {
  ActionLogID logId;           // the group row's ActionID is logId.actionId
  std::uint64_t actionId = 0;  // the action's row
  bool groupRow = false;       // with secondFlag: write the group's row first
  bool secondFlag = false;
  bool hadUserInterface = false;
  bool trivial = false;
  bool isOffer = false;
  base::Instant issued;
  base::CopiedUString<base::UTF8> issuerName;
  base::CopiedUString<base::UTF8> groupName;
  base::CopiedUString<base::UTF8> subActionIds;
  base::CopiedUString<base::UTF8> actionName;
  base::CopiedUString<base::UTF8> metadata;
  base::CopiedUString<base::UTF8> script;      // as the action carries it; secrets are masked here
  base::CopiedUString<base::UTF8> scriptType;  // the name of the script's content type
};

// history may be null (no store: nothing written).
void CreateActionHistoryEntry(settings::ActionHistoryIO* history, const ActionHistoryEntry& entry);

// The entry written when a user accepts an offer or approves an action before it runs,
// from the action's group headers: the issuer name and the action name ("action-ui-name",
// else "action-ui-message-title") converted from the content encoding, the metadata, no
// script, a user interface. A group leader (leadsGroup) gets its group row too, under the
// same id; the action row written after it is the one that stays.
ActionHistoryEntry PreliminaryHistoryEntry(ActionGroupHeaderSet& headers, const ActionLogID& logId,
                                           std::uint64_t actionId, bool leadsGroup,
                                           base::Instant issueDate,
                                           const base::UStringRef<base::UTF8>& subActionIds);

}  // namespace orv::action_engine
