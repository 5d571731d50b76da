#pragma once
// The registration and relay-selection triggers that reach relay selection, command polling,
// gathering or reporting: free functions of the control manager's operations, taking the
// control manager first (the control layer cannot reach those libraries). The rest of the
// triggers are ControlManager members (runtime/control/control_triggers.h).
//
//   InitLastRelaySelectTime   at start: the persistent selection time back into the
//                             relay-selection timer, whether a selection is due, and the
//                             saved relay (or an empty one) handed to relay selection
//   RelaySelected             a relay was selected: not forced any more, the time noted
//                             (timer, persistent time) and the relay saved for the URL
//   SaveSelectedRelay / LoadSelectedRelay
//                             the selected relay in the global options, "HostSelector" (its
//                             percent-encoded stored form) with "GatherUrl" (the URL it was
//                             selected for); read back only for exactly that URL. A stored
//                             form that does not read gives false, the entry untouched (at
//                             start it is a fresh one, so selection starts from scratch)
//   ClearSelectedRelay        empties both and sets the selection time to 1970, so a
//                             selection is due at once
//   IsPreferredRelay          whether the current relay is one this agent prefers (a relay
//                             on this computer, the configured download relay, an
//                             affiliation of the seek list, or a saved relay few hops away)
//   Get/SetConnectedToORVNetwork, TriggerConnectionEvent
//                             the connected-to-network flag mirrors
//                             "_ORVClient_Comm_ConnectedToORVNetwork"; going from not
//                             connected to connected is a connection event, which (with
//                             "_ORVClient_Comm_EnableConnectionTriggers") registers an
//                             unregistered agent, lets relay selection try at once, polls
//                             for commands, lets gathers and downloads retry and forces a
//                             report
//   TriggerRelaySelectionServices
//                             relay selection's services of which the triggers are the
//                             owner: IPChanged, SetAffiliatedTo and RelaySelected go to the
//                             control manager; start-up installs it
//
// Threads: main thread only.

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/relay_candidate.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "exchange/relay/relay_selection_services.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::control {
class ControlManager;
}  // namespace orv::control

namespace orv::service {

bool InitLastRelaySelectTime(control::ControlManager& control, const files::FileLocation& unused,
                             const files::URL& gatherUrl);
void RelaySelected(control::ControlManager& control, const files::URLInfo& gatherUrl);
void SaveSelectedRelay(control::ControlManager& control, const files::URLInfo& gatherUrl);
bool LoadSelectedRelay(control::ControlManager& control, http::HostSelectorEntry& entry,
                       const files::URLInfo& gatherUrl);
void ClearSelectedRelay(control::ControlManager& control);

bool IsPreferredRelay(control::ControlManager& control);
// Step of IsPreferredRelay: whether one of the first maxItems items of the seek list (lower
// case, "." as "_", trimmed; empty is "*") equals the affiliation ignoring case ("*" and
// empty items never match).
bool AffiliationInSeekList(base::UStringRef<base::UTF8> seekList,
                           base::UStringRef<base::UTF8> affiliation, std::uint32_t maxItems);

bool GetConnectedToORVNetwork(control::ControlManager& control,
                              http::AuthenticationHandler& handler);
void SetConnectedToORVNetwork(control::ControlManager& control, bool connected,
                              http::AuthenticationHandler& handler);
void TriggerConnectionEvent(control::ControlManager& control, http::AuthenticationHandler& handler);

class TriggerRelaySelectionServices : public relay::ClientRelaySelection {
 public:
  explicit TriggerRelaySelectionServices(control::ControlManager& control) : control_(control) {}
  base::Instant Now() override;
  base::Instant IPChanged(base::Instant now) override;
  void SetAffiliatedTo(const base::UStringRef<base::UTF8>& group) override;
  void RelaySelected(const files::URLInfo& root) override;

 private:
  control::ControlManager& control_;
};

}  // namespace orv::service
