#include "exchange/relay/register_agent.h"

#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_selection_services.h"
#include "exchange/relay/relay_selector.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

// Raises the flag for one pass and restores it however the pass ends.
class BusyForPass {
 public:
  explicit BusyForPass(RegistrationBusyFlag& flag) : flag_(flag), was_(flag.busy) {
    flag_.busy = true;
  }
  ~BusyForPass() { flag_.busy = was_; }
  BusyForPass(const BusyForPass&) = delete;
  BusyForPass& operator=(const BusyForPass&) = delete;

 private:
  RegistrationBusyFlag& flag_;
  bool was_;
};

}  // namespace

bool RegisterAgent(const URL& root, const FileLocation& folder, bool registerWithCurrent,
                   RegistrationMeasureLog& logger, bool delayed, RegistrationBusyFlag& busy) {
  RelaySelectionServices& services = GetRelaySelectionServices();
  RelaySelector& selector = RelaySelector::The();
  services.ResetLastReportFailureTime();
  for (;;) {
    if (services.StopRequested()) {
      EMsg::RegistrationFailed();
      return false;
    }
    if (delayed)
      RelaySelectMessage(U8("Initiating delayed registration"));
    if (delayed || selector.State() == RelaySelectorState::NotStarted ||
        selector.State() == RelaySelectorState::Finished) {
      services.ClientLogLine(U8("Beginning Relay Select"));
      OptionsManager::The().SetRelayControlServer(U8(""));
      selector.Initialize(root, folder, registerWithCurrent, delayed);
      delayed = false;
    }
    bool finished = false;
    {
      BusyForPass pass(busy);
      if (selector.DoWork(finished, logger))
        return true;
    }
    ControlManager::The().SetConnectedAddress(U8(""));
    if (services.StopRequested())
      return false;
    if (!finished && ControlManager::The().IsUnregistered())
      return true;
    if (RegistrationManager::The().UseOldId(!finished))
      return true;
    services.PauseBetweenPasses();
    registerWithCurrent = false;
  }
}

}  // namespace orv::relay
