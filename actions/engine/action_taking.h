#pragma once

// Taking one relevant action one step further: what the agent's ActionEngineHost::TakeAction
// does. One call reads the action's group headers (the item's, else from the message),
// has its state evaluated (action_state_evaluation.h) and then does exactly one of:
//   records why it cannot go on        false; the code stays in the action's state
//   announces an offer                 true; runs only once a user accepted it
//   asks a logged-on user              true; an action request, a restart question or a
//                                      check against the action's end-user group
//   stages a restart or shutdown       true; no user is logged on: the restart-only state
//   starts the action                  true; after the signature check for Execution the
//                                      downloaded files are moved into the site's download
//                                      folder and the action becomes the engine's one
//                                      running action (TakenAction)
// A restart request (a request with a restart type) only reads the action, never tests it.
//
//   ActionTaker           the call, over the engine, its host, the evaluation's services and
//                         ActionTakingServices
//   ActionTakingServices  what taking needs of the running agent beyond the host and the
//                         evaluation: two settings, the running action's context and records,
//                         the evaluation's pace, the completion message
//   TakenAction           the running action with what it owns: its parameters and its
//                         download list
//   GetActionIssueDate    the "action issue date" parameter as a time
//
// Codes written into the action's state here: 220 a restart is pending, 222 a signature
// check failed, 226 badly formed, 235 the distributor site is missing, 245 the group's site
// is locked; the failure records of a failed start: 213 the downloaded files could not be
// moved (and the other download failures: 236 hash mismatch, 215 configuration), 226 a
// syntax error. The evaluation's own codes are copied into the state when they change.
//
// Signatures: nothing the message shows a user or runs is believed before its file's
// signature check (action_signature.h): "for UI" before a request to a user (skipped once
// the item passed a check), "for Execution" before every start.
//
// Example:
//   ActionTaker taker(engine, host, evaluationServices, takingServices, busy);
//   bool TakeAction(const TakeActionRequest& r, RelevantActionItem* item, bool& remove)
//       override { return taker.TakeAction(r, item, remove); }      // in the agent's host
//
// Main thread only.

#include <cstdint>
#include <memory>

#include "actions/commands/download_list.h"
#include "actions/engine/action_manager.h"
#include "actions/engine/action_state_evaluation.h"
#include "actions/engine/active_action.h"
#include "foundation/base/time/instant.h"
#include "content/evaluation/action_parameter_table.h"
#include "foundation/files/file_location.h"

namespace orv::commands {
class EvaluationContext;
}  // namespace orv::commands
namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation

namespace orv::action_engine {

// "action issue date" in the parameters, read as a time; 0 (found untouched) when absent or
// unreadable.
base::Instant GetActionIssueDate(const evaluation::ActionParameterTable& parameters, bool& found);

// The constraint codes of taking an action.
namespace taking_codes {
inline constexpr std::uint8_t restartPending = 220;
inline constexpr std::uint8_t signatureFailed = 222;
inline constexpr std::uint8_t badlyFormed = 226;
inline constexpr std::uint8_t distributorMissing = 235;
inline constexpr std::uint8_t groupSiteLocked = 245;
inline constexpr std::uint8_t downloadFailed = 213;
inline constexpr std::uint8_t downloadConfiguration = 215;
inline constexpr std::uint8_t hashMismatch = 236;
inline constexpr std::uint8_t pluginInterrupted = 240;
}  // namespace taking_codes

class ActionTakingServices {
 public:
  virtual ~ActionTakingServices();
  // "_ORVClient_Download_PreCacheStageEnabled" and
  // "_ORVClient_Download_PreCacheStageContinueWhenDiskLimited".
  virtual bool PreCacheStageEnabled() = 0;
  virtual bool PreCacheContinueWhenDiskLimited() = 0;
  // What the running action's commands run on, and where it records its state.
  virtual commands::EvaluationContext& ActionContext() = 0;
  virtual ActiveActionRecords* ActionRecords() = 0;
  // The agent's data folder: a shell script is written there.
  virtual files::FileLocation DataFolder() = 0;
  // The evaluation runs at normal speed while an action starts.
  virtual void GoNormal() = 0;
  // An action now runs: the evaluation learns it (and restarts at normal speed) unless it
  // knew already.
  virtual void ActionProcessingStarted() = 0;
  // An offer's analysis is sampled again (its group finished).
  virtual void ResampleOfferAnalysis(std::uint32_t adviceIndex) = 0;
  // The action's completion message to the user interface.
  virtual void SendCompletionMessage(std::uint64_t actionId) = 0;
};

// The running action with its parameters and its download list, which it owns.
struct TakenActionData {
  evaluation::ActionParameterTable parameters;
  commands::DownloadList downloads;
};
class ClientEvaluationContext;

class TakenAction : private TakenActionData, public ActiveAction {
 public:
  // setup's parameter and download fields are filled from data.
  // While it exists, the agent's context runs its commands with its parameters and site.
  TakenAction(ActiveAction::Setup setup, TakenActionData data, commands::EvaluationContext& context,
              ActiveActionRecords* records);
  ~TakenAction() override;
  const evaluation::ActionParameterTable& Parameters() const { return parameters; }
  const commands::DownloadList& Downloads() const { return downloads; }

 private:
  ClientEvaluationContext* client_ = nullptr;  // the agent's context, or null
};

// The parameters of the engine's running action, null when none runs or it was not taken
// here (ActionMessageHooks::RunningActionParameters; CurrentParameters is the engine's
// CurrentParameterTable).
const evaluation::ActionParameterTable* RunningActionParameters(const ActionManager& engine);

class ActionTaker {
 public:
  // Every reference must outlive the taker.
  ActionTaker(ActionManager& engine, ActionEngineHost& host, ActionEvaluationServices& evaluation,
              ActionTakingServices& services, ActionBusyState& busy);
  ActionTaker(const ActionTaker&) = delete;
  ActionTaker& operator=(const ActionTaker&) = delete;

  // item: null only for a restart request. remove: set when the item is to leave the list.
  // True when the engine's step ends here. Raises ActionSyntaxError for a badly formed
  // action (a failure record runs then), the download failures after their failure record,
  // and the file errors of the message.
  bool TakeAction(const TakeActionRequest& request, RelevantActionItem* item, bool& remove);

  // The masthead the signature checks read (the action masthead unless set).
  void SetMasthead(const files::FileLocation& masthead) {
    masthead_ = masthead;
    mastheadSet_ = true;
  }

 private:
  struct Call;
  bool Take(Call& call);
  bool RequestUser(Call& call);
  bool StageRestart(Call& call);
  bool Start(Call& call);
  void EndFinishedGroup(Call& call);
  bool Finish(Call& call);
  // The working record's blocking code and flag into the action's state when they differ.
  void CopyBlockingCode(Call& call, bool constrainMembers);
  void MarkRestartPending(std::uint32_t index);
  void Fail(Call& call, std::uint16_t line, std::uint8_t code);

  ActionManager& engine_;
  ActionEngineHost& host_;
  ActionEvaluationServices& evaluation_;
  ActionTakingServices& services_;
  ActionBusyState& busy_;
  files::FileLocation masthead_;
  bool mastheadSet_ = false;
};

}  // namespace orv::action_engine
