#include "exchange/relay/relay_selection_services.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "foundation/base/seams/seams.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

// Where the program installed nothing: the fault is reported at every call of
// GetRelaySelectionServices, then the client's answers run, evaluating nothing and telling
// no one.
class UninstalledServices : public ClientRelaySelection {
 public:
  void SetAffiliatedTo(const UStringRef<UTF8>&) override {}  // no engine to tell (above)
  // No engine to evaluate in (see above): the expression fails.
  bool EvaluateRelevanceAsString(const UStringRef<UTF8>&, AutoUString<UTF8>&) override {
    return false;
  }
  void SendRelaySelectNotice(const UStringRef<UTF8>&) override {}  // no one to tell
  void ResetLastReportFailureTime() override {}                    // no report manager
};

UninstalledServices s_uninstalled;
RelaySelectionServices* s_services = nullptr;

// ClientRelaySelection::IPChanged: the list of the previous call and when it last differed.
std::vector<IPAddressUnified> s_lastAddresses;
Instant s_lastChange = Instant::First();
bool s_addressesKnown = false;

}  // namespace

RelaySelectionServices::~RelaySelectionServices() = default;

Instant ClientRelaySelection::Now() {
  return Instant::Now();
}

void ClientRelaySelection::RelaySelectLine(const UStringRef<UTF8>& first,
                                           const UStringRef<UTF8>& second) {
  if (second.SizeInUnits() == 0)
    EMsg::RelaySelect(first);
  else
    EMsg::RelaySelect(first, second);
}

void ClientRelaySelection::ClientLogLine(const UStringRef<UTF8>& text) {
  Log::MakeEntry(text);
}

bool ClientRelaySelection::StopRequested() {
  return ControlManager::The().GetStopRequest();
}

bool ClientRelaySelection::QuarantinePending() {
  return ControlManager::The().a2aQuarantinePending;
}

std::vector<IPAddressUnified> ClientRelaySelection::CurrentIPAddresses() {
  std::vector<IPAddressUnified> addresses;
  ifaddrs* head = nullptr;
  if (::getifaddrs(&head) != 0)
    return addresses;
  for (ifaddrs* p = head; p != nullptr; p = p->ifa_next) {
    if (p->ifa_addr == nullptr)
      continue;
    const int family = p->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6)
      continue;
    UnifiedSockAddr a{};
    std::memcpy(&a, p->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    addresses.emplace_back(a);
  }
  ::freeifaddrs(head);
  return addresses;
}

Instant ClientRelaySelection::IPChanged(Instant now) {
  std::vector<IPAddressUnified> current = CurrentIPAddresses();
  if (!s_addressesKnown) {
    s_addressesKnown = true;
    s_lastAddresses = std::move(current);
    return s_lastChange;
  }
  if (current != s_lastAddresses) {
    s_lastAddresses = std::move(current);
    s_lastChange = now;
  }
  return s_lastChange;
}

void ClientRelaySelection::RelaySelected(const URLInfo& root) {
  OptionsManager::The().SetLastRelaySelectTime(Now());
  SaveSelectedRelay(root);
}

void ClientRelaySelection::SelectionSucceeded() {
  EvaluationManager::The().SetCycleTainted();
  OptionsManager::The().RefreshRealtimeControls();
}

NameLookup& ClientRelaySelection::Lookup() {
  return SystemNameLookup();
}

// Null: the hop probes share the client's own CPU budget, as every other work of the agent.
CpuBudget* ClientRelaySelection::ProbeBudget() {
  return nullptr;
}

void ClientRelaySelection::PauseBetweenPasses() {
  ControlManager::The().Sleep(120000, 250, true);
}

void SetRelaySelectionServices(RelaySelectionServices* services) {
  base::seams::MarkInstalled(base::seams::Seam::RelaySelectionServices, services != nullptr);
  s_services = services;
  seams::MarkInstalled(seams::Seam::RelaySelectionServices, services != nullptr);
}

RelaySelectionServices& GetRelaySelectionServices() {
  if (s_services)
    return *s_services;
  seams::UninstalledCall(seams::Seam::RelaySelectionServices);
  return s_uninstalled;
}

void RelaySelectMessage(const UStringRef<UTF8>& first, const UStringRef<UTF8>& second) {
  GetRelaySelectionServices().RelaySelectLine(first, second);
}

}  // namespace orv::relay
