#pragma once
// The agent's service loop: one pass gives every manager a turn in a fixed order (identity,
// UI and quiet mode, settings and the background workers, archives, compliance API and
// agent-context queries, address changes, registration and relay selection, client reset,
// command polling, gathering, background evaluation, reporting, actions, one control
// command, the power history), with a CPU-budget balance between the steps. It runs while no
// stop is requested.
//
//   RunServiceLoop        the loop over the objects start-up made (agent_startup.h)
//   ProcessGather         the gather step: the control manager's four gather requests; true
//                         when a stop is requested
//   ProcessEvaluation     one background-evaluation slice and what follows a finished pass
//                         (the pending command's reports, settings refresh, application
//                         usage); true when the loop must end
//   ProcessActions        downloads and the action engine's turn
//   ClientUICheck         idle and UI evaluation speed follow the visible dialogs
//   IfComputerNameChangedAndUpdate / GetComputerName
//   SkipRegistrationForChildUI   true when this pass must not register (child UI driving)
//   CancelDownloadsOnRelayMove   after a registration: the downloads in progress are
//                         cancelled as a relay change when the agent now talks to another
//                         relay address than before it, unless the direct-download subnets
//                         take the new address
//   MainLoopCacheRefresh  functions every pass calls, in registration order
//   HandleControlCommand  one control command (gather, refresh, register, hash, resend,
//                         reachability, heartbeat); `pending` takes the follow-up that
//                         ProcessEvaluation acts on when the evaluation pass ends
//   CheckPeerSession      the agent-to-agent peer: once per new session the seed notices
//                         (name, id, registration authority) and the quarantine state, asked
//                         up to 40 times
//   ProcessPowerHistory   the power history: started on the first pass with its settings
//                         (ReadPowerHistorySettings), then its events every pass
//
// An exception in the guarded steps (gather to actions) is logged as "Unexpected error: "
// with its text and the pass goes on; any other escapes to ClientMainHelper2.
//
// Threads: main thread only.
//
// Example:
//   MainLoopCacheRefresh::The().Register(&RefreshMyCache);   // called once per pass
//   RunServiceLoop(run);                                    // returns on a stop

#include <cstdint>
#include <vector>

#include "agent/service/neighbour_services.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"
#include "net/http/ip_address.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::service {
class BusyTracker;
}  // namespace orv::service
namespace orv::control {
class ControlManager;
}  // namespace orv::control
namespace orv::control {
class OptionsManager;
}  // namespace orv::control
namespace orv::relay {
class RegistrationMeasureLog;
}  // namespace orv::relay
namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::reports {
class UploadManager;
}  // namespace orv::reports
namespace orv::control {
struct ControlCommand;
}  // namespace orv::control

namespace orv::orvclient {

struct AgentRun;

void RunServiceLoop(AgentRun& run);

bool ProcessGather(http::AuthenticationHandler& handler, service::BusyTracker& busy);
// command, measureLogging, enterPowerSave and actionSite are in-out.
bool ProcessEvaluation(control::ControlCommand& command, reports::UploadManager& uploadWorker,
                       bool& measureLogging, bool& enterPowerSave, registry::Site*& actionSite);
void ProcessActions(http::AuthenticationHandler& handler);
void ClientUICheck(control::OptionsManager& options);
// True when the computer's name differs from `name`, which then holds the new one.
bool IfComputerNameChangedAndUpdate(base::CopiedUString<base::UTF8>& name);
void GetComputerName(base::CopiedUString<base::UTF8>& name);
bool SkipRegistrationForChildUI(control::ControlManager& control);
void CancelDownloadsOnRelayMove(const http::IPAddressUnified& previousAddress,
                                control::ControlManager& control,
                                service::NeighbourServices& services);

void HandleControlCommand(const control::ControlCommand& command, control::ControlCommand& pending,
                          registry::Site* actionSite, http::AuthenticationHandler& handler,
                          service::BusyTracker& busy);
// seedNotificationsSent is in-out: set once the notices of this session went out.
void CheckPeerSession(bool& seedNotificationsSent, base::UStringRef<base::UTF8> computerName);
service::PowerHistorySettings ReadPowerHistorySettings();
void ProcessPowerHistory(bool& started);

class MainLoopCacheRefresh {
 public:
  using Function = void (*)();
  static MainLoopCacheRefresh& The();
  void Register(Function function) { functions_.push_back(function); }
  void CallFunctions() const {
    for (Function f : functions_)
      f();
  }

 private:
  std::vector<Function> functions_;
};

}  // namespace orv::orvclient
