#include "agent/service/registration_triggers.h"

#include <algorithm>
#include <string>

#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "agent/service/command_polling.h"
#include "agent/service/gather_manager.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/text/delimited_string_loop.h"
#include "foundation/base/text/icu_text.h"
#include "foundation/base/text/text_ops.h"
#include "exchange/relay/relay_selector.h"
#include "exchange/reports/report_manager.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"
#include "trust/registry/site.h"

using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

UStringRef<UTF8> View(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

std::string Str(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// The host of a URL text; empty when it has none or is not a URL.
std::string HostOf(UStringRef<UTF8> text) {
  try {
    URLInfo info(text);
    if (!info.HasAuthority())
      return std::string();
    return Str(info.UnbracketedHost());
  } catch (...) {
    return std::string();
  }
}

bool SameHost(const std::string& host, UStringRef<UTF8> url) {
  const std::string other = HostOf(url);
  return !other.empty() && CompareIgnoreCase(View(host), View(other)) == 0;
}

}  // namespace

// ---- start and selection -------------------------------------------------------------------

bool InitLastRelaySelectTime(ControlManager& control, const FileLocation&, const URL& gatherUrl) {
  OptionsManager& options = OptionsManager::The();
  EMsg::RelaySelect(View("Gather URL: " + Str(gatherUrl.Text()) + "."));

  Instant last;
  if (options.GetLastRelaySelectTime(last)) {
    control.NoteRelaySelectTime(last);
    if (EMsg::GetRelaySelectMessageEnabled())
      EMsg::RelaySelect(View("Last selection time: " +
                             MakeString(ConstData(TimeToText(last, TimeZone::Local()))) + "."));
  }

  bool delay = false;
  const bool needed = control.NeedToRelaySelect(delay);
  EMsg::RelaySelect(
      View(std::string("Need Relay selection: ") + (needed ? "true" : "false") + " - Reason: " +
           GetRegisterOrRelaySelectReasonDescription(control.GetRelaySelectReason()) + "."));

  HostSelectorEntry entry;
  if (LoadSelectedRelay(control, entry, URLInfo(gatherUrl)))
    EMsg::RelaySelect(View("Host selector entry: " + Str(entry.name.Ref()) + " ."));
  SetSelectedHostSelectorEntry(entry);
  return needed;
}

void RelaySelected(ControlManager& control, const URLInfo& gatherUrl) {
  control.ClearForceRelaySelect();
  const Instant now = control.Now();
  control.NoteRelaySelectTime(now);
  OptionsManager::The().SetLastRelaySelectTime(now);
  SaveSelectedRelay(control, gatherUrl);
}

void SaveSelectedRelay(ControlManager&, const URLInfo& gatherUrl) {
  ::SaveSelectedRelay(gatherUrl);
}

bool LoadSelectedRelay(ControlManager&, HostSelectorEntry& entry, const URLInfo& gatherUrl) {
  return ::LoadSelectedRelay(entry, gatherUrl);
}

void ClearSelectedRelay(ControlManager& control) {
  SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
  settings::KeptSettingsWrites kept;
  store.SetString(U8("HostSelector"), U8(""));
  store.SetString(U8("GatherUrl"), U8(""));
  control.NoteRelaySelectTime(Instant::Jan_1_1970_GMT());
  OptionsManager::The().SetLastRelaySelectTime(Instant::Jan_1_1970_GMT());
}

// ---- preferred relay ----------------------------------------------------------------------

bool AffiliationInSeekList(UStringRef<UTF8> seekList, UStringRef<UTF8> affiliation,
                           std::uint32_t maxItems) {
  std::string list = Str(ToLower(seekList).Ref());
  std::replace(list.begin(), list.end(), '.', '_');
  DelimitedStringLoop loop;
  loop.Start(View(list), ';', U8("*"));
  for (std::uint32_t looked = 0; loop.HasItems() && looked < maxItems; ++looked, loop.Next()) {
    const UStringRef<UTF8> item = loop.GetStringItem();
    if (item.SizeInUnits() == 0 || item == U8("*"))
      continue;
    if (CompareIgnoreCase(item, affiliation) == 0)
      return true;
  }
  return false;
}

bool IsPreferredRelay(ControlManager& control) {
  if (control.IsUnregistered())
    return false;
  OptionsManager& options = OptionsManager::The();
  if (options.IsLocalRelayOrServer())
    return true;

  if (!options.GetRelaySelectAutomatic()) {
    URL base;
    options.GetBaseRelayUrl(base);
    const std::string host = HostOf(base.Text());
    if (!host.empty() && (SameHost(host, options.PrimaryDownloadRelayUrl().Text()) ||
                          SameHost(host, options.SecondaryDownloadRelayUrl().Text())))
      return true;
  } else if (control.GetAffilliatedTo().SizeInUnits() != 0) {
    const std::uint32_t maxItems =
        GetOptionValueNumeric(NumericOptionId::ORVClient_PreferredRelay_MaxAffiliationsToCheck);
    if (AffiliationInSeekList(options.GetAffiliationSeekList(), control.GetAffilliatedTo(),
                              maxItems))
      return true;
  }

  const Site* actionSite = NeighbourServices::The().GetActionSite();
  if (actionSite == nullptr)
    return false;
  HostSelectorEntry entry;
  try {
    if (!LoadSelectedRelay(control, entry, URLInfo(actionSite->SiteLocator())))
      return false;
  } catch (...) {
    return false;
  }
  const std::uint32_t maxHops =
      GetOptionValueNumeric(NumericOptionId::ORVClient_PreferredRelay_MaximumHopCount);
  return entry.minimumDistance < maxHops && entry.maximumDistance < maxHops;
}

// ---- connection state ---------------------------------------------------------------------

bool GetConnectedToORVNetwork(ControlManager& control, AuthenticationHandler& handler) {
  SetConnectedToORVNetwork(
      control, GetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ConnectedToORVNetwork),
      handler);
  return control.connectedToNetwork;
}

void SetConnectedToORVNetwork(ControlManager& control, bool connected,
                              AuthenticationHandler& handler) {
  if (connected == control.connectedToNetwork)
    return;
  {
    settings::KeptSettingsWrites kept;
    SetOptionValueBoolean(BooleanOptionId::ORVClient_Comm_ConnectedToORVNetwork, connected);
  }
  control.connectedToNetwork = connected;
  if (connected)
    TriggerConnectionEvent(control, handler);
}

void TriggerConnectionEvent(ControlManager& control, AuthenticationHandler& handler) {
  EMsg::ConnectionEvent();
  if (!control.GetConnectionTriggersEnabled())
    return;
  if (control.IsUnregistered())
    control.ForceRegister(RegisterOrRelaySelectReason::TriggerConnectionEvent);
  RelaySelector::The().ForceAttempt();
  CommandPollingManager::The().PollForCommands(handler, true);
  GatherManager::The().TriggerNonTimerRetry();
  ReportManager::The().ForceReport();
  Require(NeighbourServices::The().actions.nonTimerTriggerPendingDownloads);
}

// ---- relay selection's services -----------------------------------------------------------

Instant TriggerRelaySelectionServices::Now() {
  return control_.Now();
}

Instant TriggerRelaySelectionServices::IPChanged(Instant now) {
  return control_.IPChanged(now);
}

void TriggerRelaySelectionServices::SetAffiliatedTo(const UStringRef<UTF8>& group) {
  control_.SetAffilliatedTo(group);
}

void TriggerRelaySelectionServices::RelaySelected(const URLInfo& root) {
  service::RelaySelected(control_, root);
}

}  // namespace orv::service
