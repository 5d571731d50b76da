#include "agent/service/gather_manager.h"

#include <time.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/log_messages.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/skip_for_child_ui.h"
#include "agent/service/action_site_checks.h"
#include "agent/service/busy_tracker.h"
#include "agent/service/masthead_sites.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/bytes/checksum.h"
#include "foundation/base/numbers/version.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_pool.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "exchange/relay/registration_manager.h"
#include "foundation/settings/platform_defaults.h"
#include "exchange/gather/gather.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "foundation/base/threads/freed_memory.h"
#include "trust/credentials/client_authentication.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::gather;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::service {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

// The moment of the last automatic gather check.
Instant g_lastGatherCheck;

constexpr char kApplicationName[] = "Velkor ORVClient";
constexpr TimeInterval kPacing = TimeInterval::Minute();
constexpr TimeInterval kRetryCap = TimeInterval::Second() * 1800;

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// A pass that synchronized a site gives back to the system, when it ends, the memory that
// the synchronization freed. A site of many files holds its old and new file lists in
// memory while it is brought up to date, and these are far larger than what the agent keeps;
// the allocator keeps what they leave free, resident between the blocks still in use (only
// free memory at the top of its heap goes back by itself), so that each large gather left
// the agent tens of MB larger than one started afresh over the same content. Under
// AddressSanitizer its allocator is the one in use: its quarantine of freed blocks and its
// free memory go back first.
class FreedMemoryRelease {
 public:
  FreedMemoryRelease() = default;
  FreedMemoryRelease(const FreedMemoryRelease&) = delete;
  FreedMemoryRelease& operator=(const FreedMemoryRelease&) = delete;
  ~FreedMemoryRelease() {
    if (!synchronized_)
      return;
    const std::string before = Megabytes(ResidentMegabytes());
    ReleaseFreedMemory();
    EMsg::DebugMessage(Ref("AutomaticGather: freed memory given back to the system, resident " +
                           before + " MB before, " + Megabytes(ResidentMegabytes()) + " MB after"));
  }
  void Synchronized() { synchronized_ = true; }

 private:
  // To a tenth, "?" when unknown.
  static std::string Megabytes(double mb) {
    if (mb < 0)
      return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", mb);
    return text;
  }

  bool synchronized_ = false;
};

std::string Str(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

bool IsActionType(const Site& s) {
  return s.GetSiteType().isActionSite;
}
bool IsMaster(const Site& s) {
  const SiteType& t = s.GetSiteType();
  return t.isActionSite && !t.isOperatorSite && !t.isMailboxSite;
}
bool NeedsActionMasthead(const Site& s) {
  const SiteType& t = s.GetSiteType();
  return t.isOperatorSite || t.isCustomSite || t.isMailboxSite;
}

void Balance() {
  ClientCpuBudget::The().Balance();
}

// The sites in gather order: each master action site and each mailbox site in front (the
// one met later in the site list first), every other site behind in list order.
std::vector<Site*> ActionFirstSiteLoop() {
  std::vector<Site*> front, back;
  for (Site* s = Site::First(); s != nullptr; s = s->Next()) {
    if (IsMaster(*s) || s->GetSiteType().isMailboxSite)
      front.insert(front.begin(), s);
    else
      back.push_back(s);
  }
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// The masthead that verifies the site's lists: its own for the master action site and
// external sites, the action site's for operator, custom and mailbox sites. False when such
// a site has no action site to verify it.
bool MastheadFor(const Site& s, FileLocation& masthead) {
  if (NeedsActionMasthead(s)) {
    Site* action = NeighbourServices::The().GetActionSite();
    if (action == nullptr)
      return false;
    masthead = StoragePath::SiteMastheadLocation(action->DataFolder());
  } else {
    masthead = StoragePath::SiteMastheadLocation(s.DataFolder());
  }
  return true;
}

// The version a gather-by-hash command names for the site.
std::uint32_t ComparedVersion(const Site& s, bool isMV) {
  return isMV ? ManyVersionChecksum(s) : s.CurrentVersion();
}

std::string VersionText(const Site& s, bool manyVersion) {
  if (manyVersion) {
    const auto text = ManyVersionToText(WithoutTrailingZeroes(s.CurrentManyVersion()));
    const ConstData d(text);
    return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
  }
  return std::to_string(s.CurrentVersion());
}

bool IsAscii(UStringRef<UTF8> text) {
  for (const unsigned char* p = text.begin(); p != text.begin() + text.SizeInUnits(); ++p)
    if (*p >= 0x80)
      return false;
  return true;
}

// The site of the running action, when one runs.
Site* ActiveActionSite() {
  ActionEngineServices& a = NeighbourServices::The().actions;
  if (!Require(a.isActiveAction, false))
    return nullptr;
  std::uint32_t index = 0;
  if (!Require(a.getActionOfInterestIndex, false, index))
    return nullptr;
  AdviceList& list = AdviceList::TheAdviceList();
  if (index >= list.Count())
    return nullptr;
  return &list[index].File().GetSite();
}

// Puts the handler's credentials back on every way out of a pass.
class CredentialsScope {
 public:
  explicit CredentialsScope(AuthenticationHandler& auth) : auth_(auth), saved_(auth.credentials) {
    auth_.credentials = ClientAuthentication::GetClientAuthenticationCredentials();
  }
  CredentialsScope(const CredentialsScope&) = delete;
  CredentialsScope& operator=(const CredentialsScope&) = delete;
  ~CredentialsScope() { auth_.credentials = std::move(saved_); }

 private:
  AuthenticationHandler& auth_;
  ClientAuthenticationCredentials saved_;
};

// Seconds since local midnight; 0 when the local time cannot be had.
std::uint32_t LocalSecondsOfDay(Instant now) {
  const time_t t = static_cast<time_t>(now.Microseconds() / 1000000);
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr)
    return 0;
  return static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

SkipForChildUI*& ChildUISkipper() {
  static SkipForChildUI* skipper = nullptr;
  return skipper;
}

}  // namespace

void LogSiteSynchronization(const Site& s, const TransportStatus& status, const URL& gatherUrl,
                            const AuthenticationHandler& auth) {
  if (!status.GetSuccess()) {
    std::string line = "FAILED to Synchronize - " + Str(status.TransportStatusCodeAsText());
    if (status.TransportStatusHelperText().SizeInUnits() != 0)
      line += " - " + Str(status.TransportStatusHelperText());
    if (status.TransformedUrl().SizeInUnits() != 0)
      line += " - gather url - " + Str(status.TransformedUrl());
    Log::MakeEntry(s, Ref(line));
    EMsg::SiteSynchronization(s.Name(), Ref(line));
    return;
  }
  // Message files still waiting for evaluation: this cycle saw new content. Set before the
  // lines, which may fail.
  if (Site::m_sumOfEvaluateUnprocessMessageFileCount != 0)
    EvaluationManager::The().SetCycleTainted();
  std::string version = VersionText(s, true);
  if (version.empty())
    version = VersionText(s, false);
  const std::string start =
      "Successful Synchronization with site '" + Str(s.Name()) + "' (version " + version + ") - '";
  // A locator that is not ASCII cannot be a URL path: the line then shows the locator as
  // stored, so that the synchronisation is still logged and its result still recorded.
  UStringRef<UTF8> decoded = s.SiteLocatorDecoded();
  std::string where =
      IsAscii(decoded)
          ? Str(LogMessage::SubstituteUrlPrefix(URLPath(decoded), auth.credentials.useTls).Ref())
          : Str(s.SiteLocator().Text());
  Log::MakeEntry(s, Ref(start + where + "'"));
  const std::string diagnostic =
      start +
      (status.TransformedUrl().SizeInUnits() != 0 ? Str(status.TransformedUrl())
                                                  : Str(gatherUrl.Text())) +
      "'";
  EMsg::SiteSynchronization(s.Name(), Ref(diagnostic));
}

GatherManager& GatherManager::The() {
  static GatherManager manager;
  return manager;
}

Instant GatherManager::Now() const {
  return clock_ ? clock_() : Instant::Now();
}

void GatherManager::ResetForTesting() {
  nonTimerRetry_ = false;
  fullAtFailure_.reset();
  sleepEnded_ = false;
  clock_ = nullptr;
  room_ = nullptr;
  requested_.clear();
  g_lastGatherCheck = Instant();
  if (ChildUISkipper() != nullptr)
    ChildUISkipper()->Reset();
}

void GatherManager::ResetChildUISkip() {
  if (ChildUISkipper() != nullptr)
    ChildUISkipper()->Reset();
}

void GatherManager::SetRequestedVersion(const Site& site, std::uint32_t version, bool isMV) {
  requested_[Str(site.Name())] = RequestedVersion{version, isMV};
}

bool GatherManager::GetRequestedVersion(const Site& site, std::uint32_t& version,
                                        bool& isMV) const {
  auto it = requested_.find(Str(site.Name()));
  if (it == requested_.end())
    return false;
  version = it->second.version;
  isMV = it->second.isMV;
  return true;
}

void GatherManager::ClearRequestedVersion(const Site& site) {
  requested_.erase(Str(site.Name()));
}

bool GatherManager::TimeToCheckForAutomaticGather(bool forced, Instant now) {
  // A clock set back lets the check through. This and the settings' checks below answer no
  // with no other effect, so the one that needs no setting comes first: at every pass of the
  // loop but one a minute it answers no by itself.
  if (!forced && !nonTimerRetry_ && now >= g_lastGatherCheck && now - g_lastGatherCheck < kPacing)
    return false;
  OptionsManager& options = OptionsManager::The();
  if (!forced) {
    if (options.GatherManualOnly())
      return false;
    if (options.GatherOnlyDuringUserPeriod()) {
      const std::uint32_t second = LocalSecondsOfDay(now);
      if (second < options.GatherUserPeriodStart() || second > options.GatherUserPeriodEnd())
        return false;
    }
  }
  ControlManager& control = ControlManager::The();
  if (control.a2aQuarantinePending) {
    Log::MakeEntry(U8("Postponing gather while quarantine mode is toggled."));
    g_lastGatherCheck = now;
    return false;
  }
  if (control.GetClientResetPending()) {
    Log::MakeEntry(U8("Skipping gather while client is resetting."));
    return false;
  }
  return true;
}

bool GatherManager::AutomaticGather(bool forced, AuthenticationHandler& auth, BusyTracker& busy) {
  if (ChildUISkipper() == nullptr) {
    static SkipForChildUI skipper("gather", 5, 5);
    ChildUISkipper() = &skipper;
  }
  if (!TimeToCheckForAutomaticGather(forced, Now()))
    return false;

  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  FreedMemoryRelease release;
  CredentialsScope credentials(auth);
  nonTimerRetry_ = false;
  g_lastGatherCheck = Now();
  const HashAlgorithms hashes = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  const std::vector<Site*> order = ActionFirstSiteLoop();
  Site* activeSite = ActiveActionSite();

  for (Site* site : order) {
    Site& s = *site;
    const Instant now = Now();
    if (control.GetStopRequest())
      return false;
    Balance();
    if (s.GetSiteType().isMailboxSite && !RegistrationManager::The().IsMailboxCompatible())
      continue;
    ScheduleOption option = s.GetScheduleOption();
    std::uint32_t userRepeat = s.UserRepeat();
    std::uint32_t publisherRepeat = s.PublisherRepeat();
    if (IsActionType(s)) {
      Site* action = NeighbourServices::The().GetActionSite();
      if (action == nullptr)
        continue;
      option = action->GetScheduleOption();
      userRepeat = action->UserRepeat();
      publisherRepeat = action->PublisherRepeat();
    }
    if (activeSite == &s && !IsActionType(s))
      continue;
    if (s.Statistics().lastScheduled > now)
      s.FixInvalidGatherDates(options.ComputerId());
    if (now < s.m_nextGatherTime && !s.m_nonTimerRetry) {
      if (s.m_nextGatherTime - now > kRetryCap)
        s.m_nextGatherTime = now + TimeInterval::Second();
      continue;
    }
    std::int64_t period = 0;
    switch (option) {
      case PublisherSchedule:
        period = publisherRepeat;
        break;
      case CustomSchedule:
        period = userRepeat;
        break;
      case ManualSchedule:
        if (!forced)
          continue;
        period = 1;
        break;
      default:
        if (!IsActionType(s))
          continue;
        period = publisherRepeat;
        break;
    }
    const Instant last = s.Statistics().lastScheduled;
    const std::int64_t skips = std::int64_t{s.Statistics().skipGatheringCount} + 1;
    if (last + TimeInterval::Second() * (period * skips) > now)
      continue;

    if (control.GetAccelerateForUI()) {
      if (ChildUISkipper()->Skip())
        return false;
    } else {
      ChildUISkipper()->Reset();
    }
    BusySetter busyScope(busy);
    control.SaveChangedSites();

    // The new anchor keeps the schedule's phase unless more than five periods were missed.
    Instant anchor = now;
    if (period > 0) {
      const std::int64_t elapsed = (now - last).Microseconds() / 1000000;
      const std::int64_t k = elapsed / period;
      if (k <= 5)
        anchor = last + TimeInterval::Second() * (k * period);
    }

    FileLocation masthead;
    if (!MastheadFor(s, masthead))
      continue;
    Gather gather(AdviceList::TheAdviceList(), s, hashes);
    gather.saveSite = [&options](Site& site) { site.Save(options.ComputerId()); };
    URL gatherUrl;
    options.BuildGatherUrl(IsActionType(s), URLPath(s.SiteLocator().Text()), gatherUrl);
    EMsg::GatheringFromSite(s.Name());

    Balance();
    Gather::DeletionNotifier notifier;
    if (IsActionType(s))
      notifier = [](std::uint64_t id, const Site& from) { NotifyDeletionAction(id, from); };
    const TransportStatus status = gather.SyncSite(
        &CheckForActionConflict, U8(kApplicationName), notifier, masthead,
        URLPath(gatherUrl.Text()), RegistrationManager::The().ServerNeedsBrokenUrls(), auth);
    release.Synchronized();
    // The room the failure leaves, read before the sleeps that pay for the gather: space
    // that returns during them is what the retry waits for, not its starting point.
    if (!status.GetSuccess())
      NoteRoomAfterFailure(s, gather.roomWanted);
    // Files wait for their first evaluation: their pass goes at the pace of a first pass,
    // not at the idle one a pass after an earlier failed gather may have chosen.
    if (status.GetSuccess() && Site::m_sumOfEvaluateUnprocessMessageFileCount != 0)
      EvaluationManager::The().NewContentGathered();
    Balance();

    EMsg::DebugMessage(
        Ref("AutomaticGather: " +
            std::string(auth.cachedProxyAuthorization.SizeInUnits() != 0 ? "Basic" : "no") +
            " authentication used"));
    try {
      LogSiteSynchronization(s, status, gatherUrl, auth);
    } catch (...) {
      // The line is lost, the site's new state is not.
      EMsg::DebugMessage(U8("AutomaticGather: the synchronization line could not be written"));
    }

    if (status.Code() == TransportStatusCode::SiteDataCorrupted) {
      if (IsMaster(s) && NeighbourServices::The().GetActionSite() == &s)
        NeighbourServices::The().SetActionSite(nullptr);
      EMsg::DebugMessage(U8("Fatal error gathering from site, site deleted."));
      ClearRequestedVersion(s);
      AdvicePool::DeleteSite(s);
      options.SetFullReportNeeded(true);
      return true;
    }
    if (status.Code() == TransportStatusCode::ClientResetting)
      return false;

    Balance();
    if (s.Statistics().lastStatus) {
      s.Statistics().lastScheduled = anchor;
      s.Statistics().skipGatheringCount = 0;
      s.m_nonTimerRetry = false;
      s.SetChanged();
    } else if (s.m_nonTimerRetry) {
      s.m_nonTimerRetry = false;
    } else {
      const std::uint32_t failures = s.Statistics().failuresCount;
      const std::int64_t delay = failures <= 1 ? 60 : failures == 2 ? 300 : 1800;
      s.m_nextGatherTime = now + TimeInterval::Second() * delay;
      if (failures == 4)
        ClearRequestedVersion(s);
      s.SetStatusText();
    }
    Balance();
    try {
      s.Save(s.GetSiteMap() != nullptr ? s.GetSiteMap()->position : 0, options.ComputerId());
      gather.SiteSaved();
    } catch (...) {
      EMsg::DebugMessage(U8("Failed saving site after gather, setup for full report."));
      options.SetFullReportNeeded(true);
    }
    if (!s.Statistics().lastStatus)
      NoteRoomAfterFailure(s, gather.roomWanted);
  }

  GatherAfterActionFlags flags = 0;
  for (Site* s = Site::First(); s != nullptr; s = s->Next()) {
    if (s->Statistics().lastStatus && s->ActionAfterGather() != 0) {
      flags |= s->ActionAfterGather();
      s->SetActionAfterGather(0);
    }
  }
  if ((flags & 1) != 0)
    EvaluationManager::The().RestartNormal();
  g_lastGatherCheck = Now();
  return false;
}

void GatherManager::GatherAction(AuthenticationHandler& auth, BusyTracker& busy) {
  for (Site* s = Site::First(); s != nullptr; s = s->Next())
    if (IsMaster(*s))
      s->MarkForAutomaticGather();
  AutomaticGather(true, auth, busy);
}

void GatherManager::GatherOpSites(AuthenticationHandler& auth, BusyTracker& busy) {
  for (Site* s = Site::First(); s != nullptr; s = s->Next())
    if (s->GetSiteType().isOperatorSite)
      s->MarkForAutomaticGather();
  AutomaticGather(true, auth, busy);
}

void GatherManager::GatherAll(AuthenticationHandler& auth, BusyTracker& busy) {
  for (Site* s = Site::First(); s != nullptr; s = s->Next())
    s->MarkForAutomaticGather();
  AutomaticGather(true, auth, busy);
}

bool GatherManager::GatherSite(Site& site, AuthenticationHandler& auth, BusyTracker& busy) {
  site.MarkForAutomaticGather();
  return AutomaticGather(true, auth, busy);
}

void GatherManager::MarkMailboxToGather() {
  if (Site* mailbox = Site::FindMailboxSite())
    mailbox->MarkForAutomaticGather();
}

bool GatherManager::GatherMatchingSites(bool& actionSiteMarked, bool& otherSiteMarked,
                                        bool& alreadyCurrent, std::uint32_t version, bool isMV,
                                        std::uint32_t urlChecksum, AuthenticationHandler& auth,
                                        BusyTracker& busy) {
  actionSiteMarked = otherSiteMarked = alreadyCurrent = false;
  bool marked = false;
  for (Site* s = Site::First(); s != nullptr; s = s->Next()) {
    if (SiteUrlChecksum(*s) != urlChecksum)
      continue;
    if (ComparedVersion(*s, isMV) == version) {
      alreadyCurrent = true;
      continue;
    }
    SetRequestedVersion(*s, version, isMV);
    s->MarkForAutomaticGather();
    (IsActionType(*s) ? actionSiteMarked : otherSiteMarked) = true;
    marked = true;
  }
  if (marked)
    AutomaticGather(true, auth, busy);
  return marked;
}

bool GatherManager::WouldGatherMatchingSites(bool& alreadyCurrent, CopiedUString<UTF8>& siteName,
                                             CopiedUString<UTF8>& versionText,
                                             std::uint32_t version, bool isMV,
                                             std::uint32_t urlChecksum) {
  alreadyCurrent = false;
  for (Site* s = Site::First(); s != nullptr; s = s->Next()) {
    if (SiteUrlChecksum(*s) != urlChecksum)
      continue;
    siteName = s->Name();
    versionText = Ref(VersionText(*s, isMV));
    if (ComparedVersion(*s, isMV) != version)
      return true;
    alreadyCurrent = true;
    return false;
  }
  return false;
}

bool GatherManager::CheckSiteRelevanceChanges(AuthenticationHandler&) {
  const HashAlgorithms hashes = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  bool marked = false;
  for (Site* s : ActionFirstSiteLoop()) {
    FileLocation masthead;
    if (!MastheadFor(*s, masthead))
      continue;
    Gather gather(AdviceList::TheAdviceList(), *s, hashes);
    if (gather.CheckChangedSiteRelevance(masthead)) {
      s->MarkForAutomaticGather();
      marked = true;
    }
  }
  return marked;
}

std::uint64_t GatherManager::Room(const FileLocation& location) const {
  return room_ != nullptr ? room_(location) : CalculateFreeSpace(location);
}

void GatherManager::NoteRoomAfterFailure(const Site& site, std::uint64_t wanted) {
  // Read once the synchronization removed the failure's files, and again once its save was
  // tried: the least is the room a retry starts with, not a moment's.
  std::uint64_t room = 0;
  try {
    room = Room(site.SiteFolder());
  } catch (...) {
    return;  // an unknown amount is no full disk
  }
  if ((room < kFullBelow || room < wanted) && (!fullAtFailure_ || room < fullAtFailure_->room)) {
    fullAtFailure_ = FullDisk{site.SiteFolder(), room, wanted};
    sleepEnded_ = false;
  }
}

bool GatherManager::RoomIsBack() const {
  if (!fullAtFailure_)
    return false;
  std::uint64_t room = 0;
  try {
    room = Room(fullAtFailure_->folder);
  } catch (...) {
    return false;
  }
  // Room for more than what a removal of the failure's own leftovers gives back, and for
  // what the refused archive needed.
  return room >= fullAtFailure_->room + kFullBelow && room >= fullAtFailure_->wanted;
}

bool GatherManager::RoomEndsSleep() {
  if (sleepEnded_ || !RoomIsBack())
    return false;
  sleepEnded_ = true;
  return true;
}

bool GatherManager::RoomReturned() {
  if (!RoomIsBack())
    return false;
  fullAtFailure_.reset();
  sleepEnded_ = false;
  return true;
}

void GatherManager::TriggerNonTimerRetry() {
  // The retry is at once: a failure of it on a full disk waits for room anew.
  fullAtFailure_.reset();
  sleepEnded_ = false;
  nonTimerRetry_ = true;
  for (Site* s = Site::First(); s != nullptr; s = s->Next())
    s->m_nonTimerRetry = true;
}

void GatherManager::CreateMailbox() {
  if (!RegistrationManager::The().IsMailboxCompatible() || Site::FindMailboxSite() != nullptr)
    return;
  Site* created = nullptr;
  try {
    created = AddMailboxSiteFromMasthead(settings::UnixPlatform::ActionMasthead(),
                                         OptionsManager::The().ComputerId());
  } catch (...) {
    created = nullptr;
  }
  if (created != nullptr) {
    Log::MakeEntry(U8("Created mailboxsite and marking to gather"));
    ControlManager::The().gatherMailboxPending = true;
  } else {
    Log::MakeEntry(U8("Error creating mailboxsite"));
  }
}

std::uint32_t SiteUrlChecksum(const Site& site) {
  ChecksumReceiver crc;
  crc.Start();
  const UStringRef<UTF8> url = site.SiteLocator().Text();
  crc.Receive(ConstData(url.begin(), url.begin() + url.SizeInUnits()));
  return crc.Checksum();
}

std::uint32_t ManyVersionChecksum(const Site& site) {
  return CRC(WithoutTrailingZeroes(site.CurrentManyVersion()));
}

void InstallGatherCallbacks() {
  ControlManager::The().Hooks().createMailbox = [] { GatherManager::The().CreateMailbox(); };
  ControlManager::The().Hooks().gatherRoomReturned = [] {
    return GatherManager::The().RoomEndsSleep();
  };
}

}  // namespace orv::service
