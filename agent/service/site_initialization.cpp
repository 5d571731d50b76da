/*
 * Brings the agent's sites up at start and takes them down at stop. Initialize prepares settings
 * and the site map, loads the action site's masthead, brings up the action site and then the sites
 * that remain in the map. A failure that must end the start-up becomes a stop request with a
 * reason, while trouble with a single other site is reported, asks for a full report and lets the
 * walk go on. AgentSiteServices connects the site registry to the agent's logs, budget, evaluation
 * and user interface. Uninitialize releases these parts in a fixed order, and the revocation
 * functions count their failures in the settings.
 */
#include "agent/service/site_initialization.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/settings_upgrade.h"
#include "runtime/control/startup_checks.h"
#include "agent/service/action_site_masthead.h"
#include "agent/service/main_utilities.h"
#include "agent/service/masthead_sites.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/site_text.h"
#include "agent/service/ui_connect.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/memory_full.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/numbers/win_version.h"
#include "foundation/base/threads/event.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/index_site_services.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/velkor_context.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/signature_set.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/filesystem_info.h"
#include "foundation/files/json_serialize.h"
#include "foundation/files/json_value.h"
#include "foundation/files/retry.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "inspectors/system/process_table.h"
#include "net/http/direct_tls.h"
#include "net/http/threaded_tls.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/reports/report_content.h"
#include "exchange/relay/relay_host_lists.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/option_ids.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"
#include "exchange/filelist/signature_policy.h"
#include "trust/masthead/masthead.h"
#include "trust/mime/relevance_guard.h"
#include "trust/registry/custom_sites.h"
#include "trust/registry/operator_sites.h"
#include "trust/registry/site.h"
#include "trust/registry/site_adding.h"
#include "trust/registry/site_adding_services.h"
#include "trust/registry/site_map_holder.h"
#include "trust/registry/site_services.h"
#include "trust/transcoding/client_transcode.h"
#include "trust/signatures/revocation_file.h"

using namespace orv::relay;
using namespace orv::filelist;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::http;

namespace orv::service {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::transcoding;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

using site_text::Bytes;
using site_text::Utf8;

namespace {

// InitializeOnce compares this with the version stored in the options and repeats its work only
// when this one is greater.
constexpr char kClientVersion[] = "10.0.14.63";

void Balance() {
  ClientCpuBudget::The().Balance();
}

void Debug(const char* text) {
  EMsg::DebugMessage(EncodingCast<UStringRef<UTF8>>(text));
}

void Debug(const char* text, const UStringRef<UTF8>& more) {
  AutoUString<UTF8> line = MakeUString(EncodingCast<UStringRef<UTF8>>(text));
  line += more;
  EMsg::DebugMessage(line.Ref());
}

void LogLine(const std::string& text) {
  Log::MakeEntry(Utf8(text));
}

void FullReportNeeded() {
  OptionsManager::The().SetFullReportNeeded(true);
}

// The hard client reset the service loop carries out; the registration starts afresh.
void HardResetPending(bool forgetComputerId) {
  // Only marks the reset. The callers return normally afterwards and the start-up carries on.
  ControlManager::The().SetHardClientResetPending();
  FullReportNeeded();
  OptionsManager& options = OptionsManager::The();
  // CheckMailboxSite passes false, because the computer id is what it measures the mailbox site
  // against.
  if (forgetComputerId)
    options.SetComputerId(0);
  options.SetRegistrationCount(0);
}

// Named failures that end Initialize with their stop reason.
struct InitializeStop {
  // Initialize hands this to Stop, which records it as the stop request.
  StopReason reason;
};

// Delays the start-up by the configured number of seconds, with 0 meaning no delay. It waits on
// the ThreadKiller event and does not simply sleep, so signalling that event ends the wait early.
void StartupSleep() {
  std::uint32_t seconds =
      GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_StartupSleepSeconds);
  if (seconds == 0)
    return;
  LogLine(std::string("Initialize: Performing StartupSleep per setting "
                      "_ORVClient_Resource_StartupSleepSeconds = ") +
          std::to_string(seconds));
  base::UnixPlatform::WaitForSingleEvent(
      ThreadKiller::m_Event, TimeInterval::Second() * static_cast<std::int64_t>(seconds));
}

// Failures are counted and logged; none stops the agent.
void LoadClientRevocations() {
  for (const RevocationLoadEvent& event : LoadRevocationsAtStartup(
           OptionsManager::The().GetRevocationLocation(), X509RevocationStore::The())) {
    // The strings are kept in locals so that the C pointers passed below stay valid during the
    // call.
    std::string name = Bytes(event.name.Ref());
    std::string text = Bytes(event.text.Ref());
    RevocationLogIncrementCounter(name.c_str(), text.c_str());
  }
}

// Loads the action site that the site map names, reporting a failure by kind and making the
// site afresh from the masthead then.
Site* LoadActionSite(const SiteMap& entry, const FileLocation& file, const Masthead& masthead) {
  Site* site = nullptr;
  try {
    // The null stands where LoadOtherSite passes the action site: this is the action site itself,
    // and it has no other to refer to.
    site = Site::Load(entry.siteName.Ref(), nullptr, OptionsManager::The().ComputerId());
    // A folder that had to be created means the site's earlier content was not there, so a full
    // report is asked for.
    if (site != nullptr && site->FolderCreated()) {
      FullReportNeeded();
      Debug("Requesting full report as creating directory for actionsite");
    }
  } catch (const GlobalOptionStoreError&) {
    // A failure of the settings store is not a fault of the site, so no rebuild is tried. It
    // travels up to Initialize, which stops with UnexpectedErrorLoadingActionSiteMasthead.
    throw;
  } catch (...) {
    // The exception is thrown again only to sort it by type for the log. Whatever its kind, the
    // rebuild from the masthead follows.
    try {
      throw;
    } catch (const NoAuthorizedSignature& e) {
      EMsg::MastheadInvalidSignature(Utf8(e.what()));
    } catch (const InvalidMastheadError&) {
      EMsg::MastheadLoadFailure();
    } catch (const InvalidCRC&) {
      Log::MakeEntry(U8("CRC mismatch while loading Action Site."));
    } catch (...) {
      EMsg::DebugMessage(U8("Loading the action site failed:"), CurrentExceptionText());
    }
    Debug("Failed Loading Action Site.  Automatically reinitialize.");
    FullReportNeeded();
    site = nullptr;
    try {
      // A second failure is logged and leaves null, which BringUpActionSite turns into a stop.
      site = AddSiteFromMasthead(file, true);
    } catch (...) {
      EMsg::DebugMessage(U8("Adding the action site from its masthead failed:"),
                         CurrentExceptionText());
      site = nullptr;
    }
  }
  // Applies to a loaded site and to a rebuilt one. If Site::Load returned null without throwing,
  // no rebuild was tried and the null goes back to the caller.
  if (site != nullptr)
    TransferActionSiteMastheadInformation(masthead);
  return site;
}

// One entry of the site-map walk: loaded, or its failure reported and a full report asked for.
void LoadOtherSite(const SiteMap& entry, Site& actionSite) {
  UStringRef<UTF8> name = entry.siteName.Ref();
  AutoUString<UTF8> line = MakeUString(U8("Initializing Site: "));
  line += name;
  Log::MakeEntry(line.Ref());
  // Asked before Site::Load, because afterwards the folder may already have been made and its
  // absence could no longer be seen.
  if (!Exists(entry.siteFolder)) {
    FullReportNeeded();
    Debug("Requesting full report as creating directory for site: ", name);
  }
  OptionsManager& options = OptionsManager::The();
  try {
    Site* s = Site::Load(name, &actionSite, options.ComputerId());
    // A load can fail without an exception. It is reported here like the failures caught below.
    if (s == nullptr) {
      FullReportNeeded();
      EMsg::FailedToLoadSite(name, entry.SiteLocator());
      return;
    }
    const SiteType& t = s->GetSiteType();
    // Operator, custom and mailbox sites are left out, so only a plain site whose masthead is of
    // the action-site type counts as a leftover.
    if (!t.isOperatorSite && !t.isCustomSite && !t.isMailboxSite &&
        IsActionSiteMastheadType(s->GetMastheadType())) {
      // Left from an action-site URL that has changed.
      Site::DeleteSite(*s);
      // The same steps as HardResetPending(true), with a forced relay selection added. Nothing
      // from here on reads s or t, which belong to the site just deleted.
      ControlManager::The().SetHardClientResetPending();
      ControlManager::The().ForceRelaySelect(RegisterOrRelaySelectReason::DuplicateActionsite);
      Log::MakeEntry(U8("Old action site url mismatch, starting client reset"));
      FullReportNeeded();
      options.SetComputerId(0);
      options.SetRegistrationCount(0);
    }
  } catch (const GlobalOptionStoreError&) {
    // The one failure that leaves this function: a broken settings store would affect the other
    // sites too, so Initialize stops with UnexpectedErrorLoadingSites. Each failure below concerns
    // this site alone and the walk continues.
    throw;
  } catch (const MastheadNotRelevant&) {
    // The only handler without FailedToLoadSite, since this failure has a message of its own that
    // names the site and its URL.
    FullReportNeeded();
    EMsg::MastheadNotRelevant(name, entry.SiteLocator());
  } catch (const NoAuthorizedSignature& e) {
    FullReportNeeded();
    EMsg::MastheadInvalidSignature(Utf8(e.what()));
    EMsg::FailedToLoadSite(name, entry.SiteLocator());
  } catch (const InvalidMastheadError&) {
    FullReportNeeded();
    EMsg::MastheadLoadFailure();
    EMsg::FailedToLoadSite(name, entry.SiteLocator());
  } catch (const InvalidCRC&) {
    LogLine("CRC mismatch while loading site '" + Bytes(name));
    FullReportNeeded();
    EMsg::FailedToLoadSite(name, entry.SiteLocator());
  } catch (const SiteDataDBMismatch&) {
    LogLine("SiteDataDB mismatch while loading site '" + Bytes(name));
    FullReportNeeded();
    EMsg::FailedToLoadSite(name, entry.SiteLocator());
  } catch (...) {
    FullReportNeeded();
    EMsg::FailedToLoadSite(name, entry.SiteLocator());
  }
}

// A masthead file that differs from the action site's copy: taken over when the site's file
// list verifies under it, else a hard client reset.
void CheckChangedActionMasthead(Site& site, const FileLocation& file) {
  FileLocation siteCopy = StoragePath::SiteMastheadLocation(site.DataFolder());
  if (SameFileContent(siteCopy, file))
    return;
  Debug("Action site masthead changed");
  // The test runs the site's present file list against the new masthead. If the list still
  // verifies, the keys carry over and the masthead can be replaced without losing the site's
  // content.
  if (ValidFileList(file, StoragePath::SiteFileList(site.DataFolder()))) {
    Debug("Action site masthead keys are compatible");
    try {
      InstallSiteMasthead(site, file);
    } catch (...) {
      EMsg::FailedToLoadActionSite();
      // A failed install ends the start-up, unlike incompatible keys, which only leave a reset
      // pending while the start-up goes on.
      throw InitializeStop{StopReason::UnexpectedErrorLoadingSites};
    }
  } else {
    Log::MakeEntry(U8("Action site masthead keys are not compatible, starting client reset"));
    HardResetPending(true);
  }
}

// A mailbox site of another computer id starts a hard client reset (the id stays).
void CheckMailboxSite() {
  // No mailbox site is a normal state and starts nothing.
  Site* mailbox = Site::FindMailboxSite();
  if (mailbox == nullptr)
    return;
  std::uint64_t id = OptionsManager::The().ComputerId();
  AutoUString<UTF8> tag = mailbox->SiteTag();
  // The expected tag is derived from the present computer id, so a mailbox site made for another
  // id shows up as a different tag.
  AutoUString<UTF8> expected = MailboxSiteTag(id);
  if (Bytes(tag.Ref()) == Bytes(expected.Ref()))
    return;
  LogLine("Existing mailbox site (" + Bytes(tag.Ref()) + ") does not match computer ID (" +
          std::to_string(id) + "), starting client reset");
  HardResetPending(false);
}

void PortRedirection() {
  OptionsManager& options = OptionsManager::The();
  std::uint32_t source = options.GetRedirectionSourcePort();
  std::uint32_t destination = options.GetRedirectionDestPort();
  // A redirection needs both ports. With a source of 8080 and a destination of 0, for example,
  // nothing is passed on.
  if (source == 0 || destination == 0)
    return;
  LogLine("TunnelRedirection settings active - source port " + std::to_string(source) +
          " to dest port " + std::to_string(destination));
  Download::SetPortRedirectionTunnel(source, destination);
  SetRelaySelectPortRedirectionTunnel(source, destination);
  Require(NeighbourServices::The().downloads.setPortRedirectionTunnel,
          static_cast<std::uint16_t>(source), static_cast<std::uint16_t>(destination));
}

void TunnelCertificate() {
  const FileLocation& certificate = OptionsManager::The().GetCertFile();
  // An empty path or a missing file leaves the normal certificate handling in place and is not an
  // error.
  if (certificate.IsEmpty() || !Exists(certificate))
    return;
  // OverrideHttps writes the line "TunnelCertificate setting active ({p})".
  OverrideHttps(certificate);
  HttpOverrideHttps(certificate);
}

void DownloadFolders() {
  const FileLocation& global = StoragePath::GetGlobalLocation();
  FileLocation download = global.Child(U8("__Download"));
  // What failed downloads left behind is removed at every start unless the debug option asks to
  // keep it.
  if (!GetOptionValueBoolean(BooleanOptionId::ORVClient_Download_DebugFailedDownloads))
    StoragePath::DeleteIfEqualToOrBelowDataLocation(download.Child(U8("__DebugDownload")));
  DownloadServices& downloads = NeighbourServices::The().downloads;
  Require(downloads.setStoragePath, download.GetDisplayPath().Ref());
  Require(downloads.setCacheLocations, global.Child(U8("__Cache")).GetDisplayPath().Ref(),
          global.Child(U8("__PeerCache")).GetDisplayPath().Ref());
  Require(downloads.initializePlugins, global.Child(U8("__Plugins")).GetDisplayPath().Ref());
}

// The site allow-list beside the executable; absent: the allow-list stays off for the run.
void ReadAllowedSites() {
  std::set<URL> allowed;
  FileLocation location =
      StoragePath::GetExecutableLocation().Parent().Child(U8("AllowedSites.json"));
  if (Exists(location)) {
    try {
      SharingPtr<JSONValue> root = ParseJSONToTree(location);
      try {
        // A file without this key is accepted and treated as an empty list. Other errors in
        // reading or parsing end the start-up, so the agent does not run as if no list had been
        // given.
        JSONSerialize(root, "AllowedSites", allowed);
      } catch (const NoSuchJSONValue&) {
        allowed.clear();
      }
    } catch (...) {
      AutoUString<UTF8> message = MakeDiagnosticMessage();
      AutoUString<UTF8> line = MakeUString(U8("Error parsing the Allowed Sites file: "));
      line += message.Ref();
      line += U8(".");
      Log::MakeEntry(line.Ref());
      throw InitializeStop{StopReason::AllowedSitesFileUnreadable};
    }
    // An empty list must not look like a missing file, for which the set stays empty and no lock
    // is set. The entry NONE keeps the two apart.
    if (allowed.empty())
      allowed.insert(URL(U8("NONE")));
    OptionsManager::The().SetLockAvailableSites(allowed);
  }
  // This part runs without a file too, with an empty set. What the refresh puts into previous is
  // kept as the old lock list.
  std::set<URL> previous;
  SiteMapHolder::RefreshAllowedSites(allowed, previous);
  OptionsManager::The().SetOldLockAvailableSites(previous);
}

// The action site loaded, or made from the masthead, and handed to the action engine.
Site* BringUpActionSite(const FileLocation& file, const Masthead& masthead) {
  Debug("Adding sites");
  // The search goes by the masthead's gather URL. If that URL has changed, no entry is found and a
  // new action site is made; the old one is met later as a leftover in LoadOtherSite.
  const SiteMap* entry = SiteMapHolder::SearchForSiteLocator(masthead.GatherUrl());
  Log::MakeEntry(U8("Initializing Site: actionsite"));
  Site* site = nullptr;
  if (entry == nullptr) {
    try {
      site = AddSiteFromMasthead(file, true);
    } catch (...) {
      Debug("Failed to add action site from masthead");
      // A stop reason of its own keeps a failed first creation apart from a failed load of a known
      // site.
      throw InitializeStop{StopReason::FailedLoadingActionSiteFromMasthead};
    }
    if (site != nullptr) {
      FullReportNeeded();
      Debug("Requesting full report as creating actionsite");
    }
  } else {
    site = LoadActionSite(*entry, file, masthead);
  }
  // Both branches can end with null. Past this check the site exists, so the function never
  // returns null.
  if (site == nullptr) {
    EMsg::FailedToLoadActionSite();
    throw InitializeStop{StopReason::FailedLoadingActionSite};
  }
  site->SetMasterActionType();
  // Published before the other sites are loaded, because AgentSiteServices::ActionSite reads it
  // from here.
  NeighbourServices::The().SetActionSite(site);
  return site;
}

// Everything after the action site is in hand; false when a stop was seen.
bool BringUpOtherSites(Site& actionSite, const FileLocation& file, const Masthead& masthead) {
  Debug("Adding sites in map");
  ControlManager& control = ControlManager::The();
  // Loading a site may remove entries (a site whose masthead names another URL), so the
  // names are taken first.
  std::vector<const SiteMap*> entries;
  for (const SiteMap* e = SiteMapHolder::List(); e != nullptr; e = e->next)
    entries.push_back(e);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Asked before each site, so a stop waits for at most one site to finish loading.
    if (control.GetStopRequest())
      return false;
    Balance();
    const SiteMap* e = nullptr;
    // The saved pointer may belong to an entry that is gone by now, so it is only compared with
    // the present list and never followed. If loading A removed B from the entries A, B and C, B
    // is not found and is skipped, while C is still loaded.
    for (const SiteMap* s = SiteMapHolder::List(); s != nullptr; s = s->next)
      if (s == entries[i])
        e = s;
    if (e == nullptr)
      continue;
    // Skips the action site, which is already up, and a URL for which a site has been loaded, such
    // as a second entry with the same URL.
    if (e->SiteLocator() == actionSite.SiteLocator() || Site::FindSite(e->SiteLocator()) != nullptr)
      continue;
    LoadOtherSite(*e, actionSite);
  }

  CheckChangedActionMasthead(actionSite, file);

  Balance();
  // Must follow the walk above: before it the mailbox site might not be loaded, and finding none
  // counts as agreement.
  CheckMailboxSite();

  ProcessTable::TheProcessTable().RefreshConflictTable();
  ProcessTable::TheProcessTable().RefreshTrickleConflictTable();
  SelectDownloadModule();

  PortRedirection();
  TunnelCertificate();

  // The pool needs the content context; the evaluation manager needs the evaluation
  // services the start-up installs: each is made on first use when not here yet.
  if (AdviceListReceiver::context != nullptr)
    AdvicePool::The();
  NotationCache::TheNotationCache();
  MessageCache::TheMessageCache();

  DownloadFolders();

  // The operator set takes in the masthead first, and the operator sites are resolved after that.
  mastheadOperatorSetManager.UpdateSet(file, masthead);
  mastheadOperatorSetManager.ResolveOperatorSites(file, actionSite.SiteLocator());
  ResolveCustomSites();

  // Static, because its address is handed over and must stay valid after this function returns.
  static ClientBlacklistLog blacklistLog;
  Set_Inspector_Blacklist(OptionsManager::The().GetInspectorBlacklist(), &blacklistLog,
                          &GetEngineContext());

  LogLine(
      std::string("Setting _ORVClient_Download_FastHashVerify enabled: ") +
      (GetOptionValueBoolean(BooleanOptionId::ORVClient_Download_FastHashVerify) ? "On" : "Off"));
  // This can still throw InitializeStop, so an unreadable list ends the start-up even though the
  // sites are loaded by then.
  ReadAllowedSites();
  return true;
}

// Returns false so that Initialize can record the reason and give its result in one statement.
bool Stop(StopReason reason) {
  ControlManager::The().SetStopRequest(reason);
  return false;
}

}  // namespace

// The registry's hooks go to the CPU budget, the logs, the user-interface hooks and the
// options manager; the masthead guard evaluates relevance in the content context.
AgentSiteServices::AgentSiteServices() = default;
AgentSiteServices::~AgentSiteServices() = default;

void AgentSiteServices::Balance() {
  ClientCpuBudget::The().Balance();
}
void AgentSiteServices::DebugMessage(const UStringRef<UTF8>& line) {
  EMsg::DebugMessage(line);
}
void AgentSiteServices::ClientLog(const UStringRef<UTF8>& line) {
  Log::MakeEntry(line);
}
// Without a content context the plain guard answers. Otherwise a guard is built for the context
// and kept until a call finds a different context pointer, which replaces it. A reference returned
// earlier is no longer valid after such a replacement, so callers should not hold on to it.
GuardReceiverBase& AgentSiteServices::MastheadGuard() {
  if (AdviceListReceiver::context == nullptr)
    return plainGuard_;
  if (guardContext_ != AdviceListReceiver::context) {
    guard_ = std::make_unique<GuardReceiver>(AdviceListReceiver::context);
    guardContext_ = AdviceListReceiver::context;
  }
  return *guard_;
}
void AgentSiteServices::SiteStatus(const Site& site, const SiteStatistics& statistics) {
  UIConnect::MessageSiteStatus(site, statistics);
}
void AgentSiteServices::SiteDataChanged() {
  UIConnect::SiteDataChanged();
}
TimeMark AgentSiteServices::MonotonicNow() {
  return TimeMark::Now();
}
// Set by BringUpActionSite and put back to null by Uninitialize.
Site* AgentSiteServices::ActionSite() {
  return NeighbourServices::The().GetActionSite();
}
// The site's actions and its unsubscribe record go to the next report.
void AgentSiteServices::NotifyDeletionSite(Site& site) {
  reports::NotifyDeletionSite(site);
}
void AgentSiteServices::DeleteSite(Site& site) {
  AdvicePool::DeleteSite(site);
}
// The line goes to the site's log entry or, with a null site, to the general one. The debug
// message is written in both cases.
void AgentSiteServices::SiteLog(const Site* site, const UStringRef<UTF8>& text) {
  if (site != nullptr)
    Log::MakeEntry(*site, text);
  else
    Log::MakeEntry(text);
  EMsg::DebugMessage(text);
}
// The registry names its events by text. Three names have messages of their own, and only the
// signature one carries the text along. An unknown name is written out with its text, so a new
// kind of event is not lost.
void AgentSiteServices::MastheadEvent(const UStringRef<UTF8>& name, const UStringRef<UTF8>& text) {
  std::string kind = Bytes(name);
  if (kind == "MastheadInvalidSignature")
    EMsg::MastheadInvalidSignature(text);
  else if (kind == "MastheadLoadFailure")
    EMsg::MastheadLoadFailure();
  else if (kind == "MastheadIncompatible")
    EMsg::MastheadIncompatible();
  else
    EMsg::DebugMessage(name, text);
}
void AgentSiteServices::SetFullReportNeeded() {
  OptionsManager::The().SetFullReportNeeded(true);
}
// The evaluation pass in progress does not count as a complete one.
void AgentSiteServices::SiteSetChanged() {
  EvaluationManager::The().SetCycleTainted();
}
Site* AgentSiteServices::AddCustomSiteFromMasthead(const FileLocation& masthead,
                                                   const UStringRef<UTF8>& tag) {
  // The namespace must be written out. Without it the name would find this member function, which
  // takes the same arguments, and the call would never end.
  return service::AddCustomSiteFromMasthead(masthead, tag);
}
Site* AgentSiteServices::AddOperatorSiteFromMasthead(const FileLocation& masthead,
                                                     const UStringRef<UTF8>& operatorName,
                                                     unsigned operatorNumber) {
  // Qualified for the same reason as in AddCustomSiteFromMasthead.
  return service::AddOperatorSiteFromMasthead(masthead, operatorName, operatorNumber);
}

// Returns true once all sites are brought up. False means a stop request has been recorded, either
// here through Stop or by whoever asked for the stop during the walk over the sites.
bool Initialize() {
  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();

  InitializeOnce();
  if (!HasMinimumSystemRequirements())
    return Stop(StopReason::MinimumSystemRequirementsNotMet);
  // Comes before StartupSleep, which already reads a setting.
  UpgradeSettings();
  StartupSleep();
  AddApplicationToModuleList();
  EMsg::SetStateRunning();
  Balance();
  options.TransferOldActionLock();
  LoadClientRevocations();

  Balance();
  // Fills the site map that BringUpActionSite searches and BringUpOtherSites walks, so it must
  // come before both.
  SiteMapHolder::FindAll(true, nullptr, &EMsg::GenericMessage);
  // What a stopped client reset left of its sites' folders goes before the sites are made
  // again; a stop now ends this removal too.
  Site::RemoveSetAsideFolders([] { return ControlManager::The().GetStopRequest(); });
  Balance();

  const FileLocation& file = settings::UnixPlatform::ActionMasthead();
  Masthead masthead;
  Site* actionSite = nullptr;
  try {
    if (!LoadActionSiteMasthead(masthead, file)) {
      Debug("Failed to load action site masthead.");
      EMsg::FailedToLoadActionSite();
      return Stop(StopReason::FailedLoadingActionSiteMasthead);
    }
    // The TLS rules and the fallback server are taken from the masthead before any site is loaded.
    options.SetRequireTLS12(masthead.requireTLS12());
    Require(NeighbourServices::The().fileServer.setCipherList, masthead.tlsCiphers().Ref());
    options.SetFallbackServer(masthead.fallbackServer().Ref());
    actionSite = BringUpActionSite(file, masthead);
  } catch (const InitializeStop& stop) {
    // This handler has to stand before the catch-all, which would replace the precise reason with
    // the general one.
    return Stop(stop.reason);
  } catch (...) {
    Debug("Unexpected error loading action site masthead.");
    EMsg::FailedToLoadActionSite();
    return Stop(StopReason::UnexpectedErrorLoadingActionSiteMasthead);
  }

  try {
    // The pointer cannot be null here, since BringUpActionSite throws instead. A false result
    // means a stop request is already recorded, so Stop is not called and the first reason stays.
    if (!BringUpOtherSites(*actionSite, file, masthead))
      return false;
  } catch (const InitializeStop& stop) {
    return Stop(stop.reason);
  } catch (...) {
    Debug("Unexpected error loading sites.");
    return Stop(StopReason::UnexpectedErrorLoadingSites);
  }
  (void)control;
  return true;
}

// Does its work once for each rise in version. If the stored version equals this one or is newer,
// it returns without touching anything.
void InitializeOnce() {
  WinVersion current = WinVersionFromString(EncodingCast<UStringRef<UTF8>>(kClientVersion));
  OptionsManager& options = OptionsManager::The();
  UStringRef<UTF8> lastText = options.GetLastClientVersionString();
  WinVersion last = WinVersionFromString(lastText.SizeInUnits() == 0 ? U8("0.0.0.0") : lastText);
  if (!(current > last))
    return;
  AdjustFileOwnershipAndSecurity(options.KeyStorageLocation());
  AdjustFileOwnershipAndSecurity(StoragePath::SiteAdviceLocation(U8("mailboxsite")));
  // Stored last: if one of the steps above throws, the old version remains and the next start
  // tries again.
  options.SetLastClientVersionString(EncodingCast<UStringRef<UTF8>>(kClientVersion));
}

// Takes things down in order: the running action stops first, changed sites are saved while their
// data is still there, and only then are the advice and the site map released.
void Uninitialize() {
  Debug("StopActiveAction");
  Require(NeighbourServices::The().actions.stopActiveAction, true);
  Debug("SaveChangedSites");
  // Bounded: the stop must not wait on the rows of every file an evaluation changed.
  ControlManager::The().SaveChangedSitesAtStop(ClientCpuBudget::The());
  // The process ends: the sites' objects are left for the system to take back with it.
  Debug("AdvicePool::EndAll");
  AdvicePool::EndAll();
  Debug("AdviceList::ReleaseAll");
  AdviceList::ReleaseAll();
  Debug("SiteMapHolder::ReleaseAll");
  // Cleared before the site map is released, so the services no longer offer an action site during
  // the release.
  NeighbourServices::The().SetActionSite(nullptr);
  SiteMapHolder::ReleaseAll();
  Debug("Releasing Single Instance lock.");
  // Given up last, so that another instance cannot take the lock while this one is still saving or
  // releasing its state.
  ReleaseSingleInstanceLock();
  Debug("Uninitialize() complete");
}

// No failure to write leaves this function. Each is counted under a name for its kind, with the
// catch-all last for exceptions that carry no text to log.
void StoreClientRevocations() {
  try {
    StoreRevocations(OptionsManager::The().GetRevocationLocation(), X509RevocationStore::The());
  } catch (const FileIOError& e) {
    RevocationLogIncrementCounter("Revocation_Write_FileIOError", e.what());
  } catch (const OpenSSLError& e) {
    RevocationLogIncrementCounter("Revocation_Write_OpenSSLError", e.what());
  } catch (const DebuggableException& e) {
    RevocationLogIncrementCounter("Revocation_Write_OtherError", e.what());
  } catch (...) {
    RevocationLogIncrementCounter("Revocation_Write_UnknownError", "");
  }
}

// Counts a failure in the global settings and logs it. The counter name is also the name of the
// setting, and a missing setting reads as 0, so the first failure stores 1.
void RevocationLogIncrementCounter(const char* counterName, const char* message) {
  SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
  UStringRef<UTF8> name = EncodingCast<UStringRef<UTF8>>(counterName);
  // Lives to the end of the function, so the write below happens while it is in place.
  settings::KeptSettingsWrites kept;
  store.SetUInt32(name, store.GetUInt32WithDefault(name, 0) + 1);
  // A null message is treated as empty, so the line is then just the counter name and a colon, as
  // in "Revocation_Write_UnknownError:".
  std::string line = std::string(counterName) + ":" + (message != nullptr ? message : "");
  Log::MakeL8BitEntry(line.c_str());
}

}  // namespace orv::service
