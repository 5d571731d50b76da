#pragma once

// The records the action engine hands to the user-interface channel when it takes an action:
// only the values the engine fills; the channel lays them out for the user-interface
// processes (ActionEngineHost::SendOffer and its kin, action_manager.h).
//
//   UIOfferRequest      an offer announced (type 0)
//   UIActionRequest     a request to a logged-on user (type 1): an action request, a restart
//                       or shutdown question, or a check of the user against an end-user
//                       group
//   UIMessageRequest    a message to the user (type 4): the progress message of an action
//                       that starts, or the completion message of one that ended
//   UIProgressRequest   an action, sub-action or group that starts
//
// Texts are UTF-8. Plain values; main thread only.

#include <cstdint>
#include <vector>

#include "actions/script/action_shell_parser.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::action_engine {

struct UIOfferRequest {
  std::uint64_t actionId = 0;
  base::CopiedUString<base::UTF8> category;
  // The offer's page; the channel pre-processes the relevance expressions it holds.
  base::CopiedUString<base::UTF8> html;
  base::CopiedUString<base::UTF8> title;
  base::CopiedUString<base::UTF8> issuerName;
  base::CopiedUString<base::UTF8> shortDescription;
  // The restart or shutdown that "post-action-shutdown" names (0 for none) and its delay.
  script::ActionShellParser::CommandType restartType = script::ActionShellParser::CommandType(0);
  std::uint32_t restartDelaySeconds = 0;
  base::Instant issued;
  // A group's sub-action ids, comma-separated.
  base::CopiedUString<base::UTF8> subActionIds;
  base::CopiedUString<base::UTF8> metadata;
  base::CopiedUString<base::UTF8> correlation;
  bool relevant = false;
  bool acceptedBefore = false;
};

struct UIActionRequest {
  std::uint64_t actionId = 0;
  bool force = false;
  bool allowCancel = false;
  bool secondFlag = false;
  bool requestSave = false;
  bool remoteConsoles = false;
  bool noUserRequired = false;
  bool requireUser = false;
  // A restart or shutdown question (the action ran, the computer is to restart).
  bool restartQuestion = false;
  // A check of the logged-on user against the end-user group; nothing is shown.
  bool groupFilter = false;
  std::uint32_t postponeSeconds = 0;
  std::uint32_t delaySeconds = 0;
  // When the action is to run; 0 for none.
  base::Instant time;
  base::CopiedUString<base::UTF8> title;
  // The texts shown, in order: the short description, the message the user confirms before
  // the action runs (empty: none), and the title of the action a restart request comes from.
  std::vector<base::CopiedUString<base::UTF8>> texts;
  base::CopiedUString<base::UTF8> script;
  base::CopiedUString<base::UTF8> endUserGroup;
  base::CopiedUString<base::UTF8> metadata;
  script::ActionShellParser::CommandType restartType = script::ActionShellParser::CommandType(0);
  // What a restart request asks the user for (0 in a request to take an action): the user's
  // answer to it is the answer to that restart, while taking an action whose header names a
  // restart first runs the action.
  script::ActionShellParser::CommandType requestedRestartType =
      script::ActionShellParser::CommandType(0);
};

struct UIMessageRequest {
  std::uint64_t actionId = 0;
  base::CopiedUString<base::UTF8> title;
  base::CopiedUString<base::UTF8> text;
  base::CopiedUString<base::UTF8> endUserGroup;
  // A completion message: the action's last reported state and how long the dialog stays
  // (seconds; 0 for no limit).
  bool completion = false;
  base::CopiedUString<base::UTF8> stateText;
  std::uint32_t timeoutSeconds = 0;
  bool remoteConsoles = false;
};

struct UIProgressRequest {
  std::uint64_t actionId = 0;
  // The group's record (sent before the record of its first sub-action).
  bool group = false;
  bool offer = false;
  bool trivial = false;
  bool hadUserInterface = false;
  base::CopiedUString<base::UTF8> issuerName;
  base::CopiedUString<base::UTF8> name;
  base::CopiedUString<base::UTF8> subActionIds;
};

}  // namespace orv::action_engine
