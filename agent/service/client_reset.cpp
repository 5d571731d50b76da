#include "agent/service/client_reset.h"

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "agent/service/client_authentication_setup.h"
#include "agent/service/gather_manager.h"
#include "agent/service/masthead_sites.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/registration_triggers.h"
#include "content/evaluation/advice_pool.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_selector.h"
#include "exchange/reports/property_manager.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/setting_store.h"
#include "trust/registry/site.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::service {

using namespace orv::credentials;
using namespace orv::registry;
using namespace orv::base;

namespace {

void DeleteEverySite() {
  // Deleting a site unlinks it from the list: take the first until none is left. The agent's
  // stop ends the removal of a site's files however many there are; the next start removes
  // what it left.
  const auto stop = [] { return ControlManager::The().GetStopRequest(); };
  while (Site* site = Site::First())
    AdvicePool::DeleteSite(*site, stop);
  NeighbourServices::The().SetActionSite(nullptr);
}

// The action site again from its masthead, marked for the next gather; null when none
// results (the reason has been reported where it arose).
Site* AddActionSiteAgain() {
  try {
    Site* site = AddSiteFromMasthead(settings::UnixPlatform::ActionMasthead(), true);
    if (!site)
      return nullptr;
    site->SetMasterActionType();
    NeighbourServices::The().SetActionSite(site);
    site->MarkForAutomaticGather();
  } catch (...) {
    // The outcome is whether an action site is there now.
  }
  return NeighbourServices::The().GetActionSite();
}

void SettleClientAuthentication(ControlManager& control, OptionsManager& options) {
  if (!RegistrationManager::The().IsAuthenticationCompatible())
    return;
  if (!ClientAuthentication::HaveAuthenticationCertificate()) {
    control.ForceRelaySelect(RegisterOrRelaySelectReason::NeedAuthenticationCertificate);
  } else if (options.ComputerId() != 0) {
    GatherManager::The().CreateMailbox();
  } else {
    DropClientKeys(options.KeyStorageLocation());
    options.SetRegistrationServerVersionString(U8(""));
    options.SetLastRelayVersionString(U8(""));
  }
}

}  // namespace

bool ResetClient(ClientBusyTracker& busy) {
  BusySetter busyForTheReset(busy);
  Log::MakeEntry(U8("Client resetting"));
  // Background evaluation stays stopped until the reset ends, however it ends.
  IdleInterruptor stopped;

  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  NeighbourServices& neighbours = NeighbourServices::The();
  options.SetFullReportNeeded(true);
  const bool hard = control.GetHardClientResetPending();
  control.ClearClientResetPending();
  if (hard) {
    RelaySelector::The().Uninitialize();
    control.RunUnregistered(false);
    control.ClearAllowGather();
  }
  options.SetReportSequenceNumber(1);
  options.SetLastFullReportSequenceNumber(1);

  Require(neighbours.actions.stopActiveAction, false);
  Require(neighbours.downloads.reset);
  Require(neighbours.telemetry.measureLoggerReset);

  DeleteEverySite();
  ResetSettings(hard);
  PropertyManager::The().Reset();
  if (AdvicePool::Exists())
    AdvicePool::The().ResetResumeState();

  if (!AddActionSiteAgain()) {
    EMsg::FailedToLoadActionSite();
    return false;
  }
  if (hard)
    control.ForceRelaySelect(RegisterOrRelaySelectReason::ClientReset);
  SettleClientAuthentication(control, options);
  return true;
}

void ResetSettings(bool hard) {
  settings::UnixPlatform::UnixSettingStore& settings = settings::UnixPlatform::ORVSettingStore();
  settings.ResetDates();
  settings::UnixPlatform::ORVSitesStore().ResetDates();
  settings.RemoveSettings(U8("Administrators"));
  settings.RemoveSettings(U8("CustomSites"));
  settings.RemoveSettingsWithPrefix(U8("Client"), U8("__Group_"));
  settings.RemoveSettingsWithPrefix(U8("Client"), U8("__Client_Role_"));
  if (hard) {
    OptionsManager& options = OptionsManager::The();
    ClearSelectedRelay(ControlManager::The());
    options.SetPrimaryDownloadRelayUrl(U8(""));
    options.SetSecondaryDownloadRelayUrl(U8(""));
    options.SetManualRelayList(U8(""));
    options.SetFailoverRelayUrl(U8(""));
    options.SetFailoverRelayList(U8(""));
  }
  settings.Flush();
}

}  // namespace orv::service
