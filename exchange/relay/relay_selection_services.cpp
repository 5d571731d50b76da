#include "exchange/relay/relay_selection_services.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "foundation/base/seams/seams.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

RelaySelectionServices s_defaultServices;
RelaySelectionServices* s_services = nullptr;

// The default IPChanged: the list of the previous call and when it last differed.
std::vector<IPAddressUnified> s_lastAddresses;
Instant s_lastChange = Instant::First();
bool s_addressesKnown = false;

}  // namespace

RelaySelectionServices::~RelaySelectionServices() = default;

Instant RelaySelectionServices::Now() {
  return Instant::Now();
}

void RelaySelectionServices::RelaySelectLine(const UStringRef<UTF8>& first,
                                             const UStringRef<UTF8>& second) {
  if (second.SizeInUnits() == 0)
    EMsg::RelaySelect(first);
  else
    EMsg::RelaySelect(first, second);
}

void RelaySelectionServices::ClientLogLine(const UStringRef<UTF8>& text) {
  Log::MakeEntry(text);
}

bool RelaySelectionServices::StopRequested() {
  return ControlManager::The().GetStopRequest();
}

bool RelaySelectionServices::QuarantinePending() {
  return ControlManager::The().a2aQuarantinePending;
}

std::vector<IPAddressUnified> RelaySelectionServices::CurrentIPAddresses() {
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

Instant RelaySelectionServices::IPChanged(Instant now) {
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

void RelaySelectionServices::SetAffiliatedTo(const UStringRef<UTF8>&) {}

void RelaySelectionServices::RelaySelected(const URLInfo& root) {
  OptionsManager::The().SetLastRelaySelectTime(Now());
  SaveSelectedRelay(root);
}

bool RelaySelectionServices::EvaluateRelevanceAsString(const UStringRef<UTF8>&,
                                                       AutoUString<UTF8>&) {
  return false;
}

void RelaySelectionServices::SendRelaySelectNotice(const UStringRef<UTF8>&) {}

void RelaySelectionServices::SelectionSucceeded() {
  OptionsManager::The().RefreshRealtimeControls();
}

NameLookup& RelaySelectionServices::Lookup() {
  return SystemNameLookup();
}

CpuBudget* RelaySelectionServices::ProbeBudget() {
  return nullptr;
}

void RelaySelectionServices::PauseBetweenPasses() {
  ControlManager::The().Sleep(120000, 250, true);
}

void RelaySelectionServices::ResetLastReportFailureTime() {}

void SetRelaySelectionServices(RelaySelectionServices* services) {
  base::seams::MarkInstalled(base::seams::Seam::RelaySelectionServices, services != nullptr);
  s_services = services;
}

RelaySelectionServices& GetRelaySelectionServices() {
  return s_services ? *s_services : s_defaultServices;
}

void RelaySelectMessage(const UStringRef<UTF8>& first, const UStringRef<UTF8>& second) {
  GetRelaySelectionServices().RelaySelectLine(first, second);
}

}  // namespace orv::relay
