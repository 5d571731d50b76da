/*
 * Connects the action engine to the rest of the agent: what the engine asks of its host is
 * answered here from the advice list, the options, control and report managers, the settings, the
 * peer cache and the UI queue. An action is named by its index in the advice list. That index can
 * go stale, so many methods check it first, and work that runs an evaluation compares the content
 * id again afterwards. An action's state is read as a copy with State, changed, and stored whole
 * with SetState. The engine and taker pointers may be null, and the calls that need them then do
 * nothing or give a fixed answer.
 */
#include "actions/engine/agent_engine_host.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "actions/engine/action_group_headers.h"
#include "actions/engine/action_log.h"
#include "actions/engine/action_taking.h"
#include "actions/engine/constraint_tests.h"
#include "actions/engine/group_actions.h"
#include "actions/peercache/peer_cache.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_commands.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/log_messages.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/registration_triggers.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/url.h"
#include "exchange/relay/registration_manager.h"
#include "relevance/engine/inspector_interruption.h"
#include "exchange/reports/report_content.h"
#include "exchange/reports/report_manager.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/system_root.h"
#include "trust/mime/relevance_guard.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "trust/signatures/eval_fips_context.h"
#include "ui/agent/page_relevance.h"
#include "ui/agent/pelm_offer_manager.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"

using namespace orv::peercache;
using namespace orv::downloads;
using namespace orv::script;
using namespace orv::agent_ui;
using namespace orv::messages;
using namespace orv::service;
using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::values;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// Bit in the 16-bit action flags. RecordExitCode sets it along with the code, so that a recorded
// exit code of 0 can be told from no exit code at all.
constexpr std::uint16_t kExitCodeValid = 0x4000;

// The reference is built on the string's own bytes and its length, without looking for a
// terminator. The string has to stay alive and unchanged while the reference is used, which is why
// ContentEncodingName wraps the view of its local string in a CopiedUString.
UStringRef<UTF8> View(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

// Compares unit by unit, so two URLs that differ only in letter case are different. The sizes are
// compared first; without that, std::equal could read past the end of a shorter b.
bool Same(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  return a.SizeInUnits() == b.SizeInUnits() &&
         std::equal(a.begin(), a.begin() + a.SizeInUnits(), b.begin());
}

AdviceList& Index() {
  return AdviceList::TheAdviceList();
}

// The complete mark is tested first, so the file and site of an entry that is not complete are not
// looked at. FindCompletedAction does not use this test on purpose, because it must also find
// entries not yet marked complete.
bool UsableActionEntry(const MessageLocation& m) {
  return m.Has(MessageFlag::complete) && m.File().GetSite().GetSiteType().isActionSite;
}

bool Setting(const char* name, bool otherwise) {
  return EngineSettingOn(name, otherwise);
}

std::uint32_t Number(const char* name, std::uint32_t low, std::uint32_t high,
                     std::uint32_t otherwise) {
  return EngineSettingNumber(name, low, high, otherwise);
}

}  // namespace

// The default is both the starting value and an argument of the lookup, so the caller gets it even
// when the lookup leaves the value untouched.
bool EngineSettingOn(const char* name, bool otherwise) {
  bool value = otherwise;
  GetSettingValueBoolean(View(name), value, otherwise);
  return value;
}

// Works like EngineSettingOn for numbers, with the allowed range handed to the lookup.
// HistoryKeepDays, for instance, asks for 0 to 36500 and gives 1825 as its default.
std::uint32_t EngineSettingNumber(const char* name, std::uint32_t low, std::uint32_t high,
                                  std::uint32_t otherwise) {
  std::uint32_t value = otherwise;
  GetSettingValueNumeric(View(name), value, low, high, otherwise);
  return value;
}

// The store reports a damaged history file in the client log.
class AgentEngineHost::ClientLogHistory : public ActionHistoryLogger {
 public:
  // The leading :: is needed: within this method a plain Log names the method itself and not the
  // client log.
  void Log(const UStringRef<UTF8>& text) override { ::Log::MakeEntry(text); }
};

// Takes only a program given by its absolute path; an empty list, an empty name or a relative name
// gives -1 and nothing is started. Only the program is looked up under the settings' system root.
// With {"/sbin/tool", "/etc/a"}, "/sbin/tool" is moved under the root and "/etc/a" is passed on as
// it stands.
int SystemRootCommandRunner::Run(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
    return -1;
  std::vector<std::string> moved = argv;
  const FileLocation program = SettingsSystemRoot::Under(argv[0].c_str());
  // The path is copied by its size, byte for byte, in place of the original program name. The
  // caller's list is left alone because the change is made in a copy.
  moved[0].assign(reinterpret_cast<const char*>(program.LibPath().begin()),
                  program.LibPath().SizeInUnits());
  return SpawnSystemCommand().Run(moved);
}

AgentEngineHost::AgentEngineHost()
    : context_(contextLog_), historyLog_(std::make_unique<ClientLogHistory>()) {
  // From here on the message hooks lead to this host. The hooks are one per process, so a host
  // made later takes them over from an earlier one.
  ActionMessageHooks::Install(this);
}

AgentEngineHost::~AgentEngineHost() {
  // Only the host that is still installed takes itself out. If another host has been installed in
  // the meantime, clearing the hooks here would cut that one off.
  if (&ActionMessageHooks::The() == this)
    ActionMessageHooks::Install(nullptr);
}

// With three entries, 0, 1 and 2 are valid. On an empty list no index is valid.
bool AgentEngineHost::ValidIndex(std::uint32_t index) {
  return index < Index().Count();
}

// Walks the linked list of sites and returns the first whose locator matches exactly, or null for
// a URL no site has. Callers have to deal with the null themselves; IsLockedSite, for one, answers
// false.
Site* AgentEngineHost::SiteWithUrl(const UStringRef<UTF8>& url) {
  for (Site* s = Site::First(); s != nullptr; s = s->Next())
    if (Same(s->SiteLocator().Text(), url))
      return s;
  return nullptr;
}

// ---- The message index.

std::uint32_t AgentEngineHost::AdviceCount() {
  return Index().Count();
}

// An index outside the list gives a default entry instead of an error, so a caller holding an old
// index sees an entry without flags or id set from the list.
AdviceEntryInfo AgentEngineHost::Entry(std::uint32_t index) {
  AdviceEntryInfo info;
  if (!ValidIndex(index))
    return info;
  const MessageLocation& m = Index()[index];
  info.flags = m.Flags();
  info.contentId = m.ContentId();
  info.actionSite = m.File().GetSite().GetSiteType().isActionSite;
  return info;
}

bool AgentEngineHost::IsMultiActionGroupLeader(std::uint32_t index) {
  return Index().IsMultiActionGroupLeader(index);
}

// The index check has to stand on the left: the entry is looked up only once the index is known to
// be in the list.
bool AgentEngineHost::IsLeafOrGroupLeader(std::uint32_t index) {
  return ValidIndex(index) && Index().IsLeafOrGroupLeader(Index()[index], index);
}

// Gives the index back unchanged for an entry that is not a group's member, and for one outside
// the list. DescribeRunningAction builds on this: an entry whose leader is itself counts as no
// sub-action.
std::uint32_t AgentEngineHost::GroupLeaderIndex(std::uint32_t index) {
  if (!ValidIndex(index) || !Index().IsSubAction(index))
    return index;
  return Index().GetMultiActionGroupLeaderIndex(index);
}

// Returns a copy. Changing it has no effect on the action until it is handed to SetState, and an
// index outside the list gives a default state.
ActionState AgentEngineHost::State(std::uint32_t index) {
  if (!ValidIndex(index))
    return ActionState();
  NotationReference n(Index().At(index));
  return n->GetActionState();
}

// Replaces the entire state, not single fields. Callers therefore read State, change what they
// need and store it right away; a copy kept across an evaluation could write old values over new
// ones.
void AgentEngineHost::SetState(std::uint32_t index, const ActionState& state) {
  if (!ValidIndex(index))
    return;
  NotationReference n(Index().At(index));
  n.Set()->GetActionState() = state;
}

// Changes the one display bit and writes the others back as they were read.
void AgentEngineHost::SetInActionList(std::uint32_t index, bool on) {
  if (!ValidIndex(index))
    return;
  MessageLocation& entry = Index().At(index);
  const std::uint8_t flags = entry.DisplayFlags();
  entry.SetDisplayFlags(on ? flags | DisplayFlag::inActionList
                           : flags & ~DisplayFlag::inActionList);
}

// ---- The neighbours.

bool AgentEngineHost::TakeAction(const TakeActionRequest& request, RelevantActionItem* item,
                                 bool& remove) {
  // Without a taker the action counts as not taken, and remove keeps the value the caller gave it.
  return taker_ != nullptr && taker_->TakeAction(request, item, remove);
}

// Both arguments are ignored: what completes is whatever action the engine has running now. The
// cast gives null when nothing runs or when the running object is of another kind, and then
// nothing is completed.
void AgentEngineHost::ProcessActionCompletion(std::uint64_t, std::uint32_t) {
  if (engine_ == nullptr)
    return;
  if (const auto* running = dynamic_cast<const ActiveAction*>(engine_->ActiveAction()))
    CompleteRunningAction(*running, *this);
}

void AgentEngineHost::GatherActionSite(std::uint32_t index) {
  if (!ValidIndex(index))
    return;
  // Two steps belong together: the mark says which site is to be gathered, and the control
  // manager's flag says that a selected gather is waiting.
  Index()[index].File().GetSite().MarkForAutomaticGather();
  ControlManager::The().gatherSelectedPending = true;
}

// Works on a copy of the leader's state and stores it once, near the end. The started flag is
// cleared and the members' applicable marks are dropped whether or not the group was still
// running; only the log line and the inactive step depend on that.
void AgentEngineHost::EndGroupNoLongerRelevant(std::uint32_t index) {
  if (!ValidIndex(index))
    return;
  ActionState state = State(index);
  // Only a group that is still running ends here; one that completed or failed has ended.
  if (state.EndLine() != 0) {
    LogActionMessage(index, action_log_texts::endingGroupNotRelevant);
    // Changes the local copy only; the SetState below is what stores it.
    SetGroupInactive(state, Now());
  }
  // The complement is computed as an int, so the result is cast back to the 16 bits of the flags.
  state.actionFlags = static_cast<std::uint16_t>(state.actionFlags & ~ActionStateFlag::started);
  SetState(index, state);
  Index().ClearAllChildApplicable(index);
  SetReportPending();
}

// Writes the outcome of a run to the message's flags, calling a setter only where its flag would
// change. For a first run that did not fail, failed stays off, failedValid goes on and
// becameApplicable goes off. That failedValid mark tells a run without failure from an action that
// never ran.
void AgentEngineHost::MarkRunTaken(std::uint32_t index, bool failed) {
  if (!ValidIndex(index))
    return;
  MessageLocation& m = Index().At(index);
  if (m.Has(MessageFlag::failed) != failed)
    m.SetFailed(failed);
  if (!m.Has(MessageFlag::failedValid))
    m.SetFailedValid(true);
  if (m.Has(MessageFlag::becameApplicable))
    m.SetBecameApplicable(false);
}

// The download jobs want the site's name along with the action id, and the name is reached through
// the index. So an index outside the list cancels nothing, even when the id is right.
void AgentEngineHost::CancelDownload(std::uint64_t actionId, std::uint32_t index) {
  if (engine_ == nullptr || engine_->DownloadJobs() == nullptr || !ValidIndex(index))
    return;
  engine_->DownloadJobs()->Cancel(actionId, Index()[index].File().GetSite().Name());
}

// Without an engine there is no pending list, and the answer is false as for an action that was
// not on it.
bool AgentEngineHost::RemoveFromPendingList(std::uint64_t actionId) {
  return engine_ != nullptr && engine_->RemoveFromDownloadPendingList(actionId);
}

// A disabled cache holds nothing and does nothing here.
void AgentEngineHost::DeleteFromPeerCache(std::uint64_t actionId) {
  KestrinDownloadCache::The().DeleteActionFromCache(actionId);
}

// Relies on a group's members standing directly behind their leader, and stops at the first entry
// that is no sub-action. With a leader at 4 and members at 5 and 6, it looks at 5 and 6 and ends
// at 7. The leader's own id is not compared.
bool AgentEngineHost::GroupContainsAction(std::uint32_t leaderIndex, std::uint64_t actionId) {
  const std::uint32_t count = Index().Count();
  for (std::uint32_t i = leaderIndex + 1; i < count && Index().IsSubAction(i); ++i)
    if (Index()[i].ContentId() == actionId)
      return true;
  return false;
}

void AgentEngineHost::SetReportPending() {
  ReportManager::The().SetReportPending();
}

// Each kind of removal has its own record type on the UI side. The queue takes ownership of the
// record, and this method does not wait for an answer.
void AgentEngineHost::TellUI(UIRemoval what, std::uint64_t actionId) {
  switch (what) {
    case UIRemoval::all:
      WriteToIOMan(std::make_unique<UIRemoveAllData>(actionId));
      break;
    case UIRemoval::offer:
      WriteToIOMan(std::make_unique<UIRemoveOfferData>(actionId, true));
      break;
    case UIRemoval::action:
      WriteToIOMan(std::make_unique<UIRemoveActionData>(actionId));
      break;
    case UIRemoval::message:
      WriteToIOMan(std::make_unique<UIRemoveMessageData>(actionId));
      break;
  }
}

bool AgentEngineHost::StopRequested() {
  return ControlManager::The().GetStopRequest();
}

Instant AgentEngineHost::Now() {
  return Instant::Now();
}

TimeMark AgentEngineHost::MonotonicNow() {
  return TimeMark::Now();
}

bool AgentEngineHost::RetryHashMismatch() {
  return Setting("_ORVClient_Download_RetryHashMismatch", true);
}

bool AgentEngineHost::SiteHasActionMark(const Site& site) {
  return site.GetSiteType().isActionSite;
}

bool AgentEngineHost::AccelerateForUI() {
  return Require(NeighbourServices::The().ui.hasChildUIActive, false);
}

bool AgentEngineHost::InDesiredFipsMode() {
  return IsInDesiredFipsMode();
}

bool AgentEngineHost::DesiredFipsMode() {
  return GetDesiredFipsMode();
}

// Set when the masthead named another content encoding: the end of the running action is
// when the agent restarts to take it.
bool AgentEngineHost::TakeTranscodeRestartNeeded() {
  // Reading the request also uses it up: the first call after it was set returns true, the next
  // returns false until it is set again. A caller that gets true has to act on it, since nobody
  // else will see it.
  OptionsManager& options = OptionsManager::The();
  if (!options.GetTranscodeRestartNeeded())
    return false;
  options.SetTranscodeRestartNeeded(false);
  return true;
}

// The agent's self-imposed restart, as start-up begins it too: said in the client log and
// the settings on disk before the restart action runs.
bool AgentEngineHost::ClientRestart() {
  ::Log::MakeEntry(U8("Starting self imposed client restart."));
  settings::UnixPlatform::ORVSettingStore().Flush();
  return Require(NeighbourServices::The().actions.clientRestart, false);
}

void AgentEngineHost::SetStopRequest(std::uint32_t reason) {
  // The number is cast without a check, so the caller must pass the value of a StopReason.
  ControlManager::The().SetStopRequest(static_cast<StopReason>(reason));
}

// Stores what is needed to pick up the action after a restart of the agent: its id, whether it
// completed, and its last exit code with the mark that says whether that code counts.
void AgentEngineHost::RecordActiveActionForResume(std::uint64_t actionId, bool complete,
                                                  std::int32_t exitCode, bool exitCodeValid) {
  OptionsManager& options = OptionsManager::The();
  // The setter takes id and failure reason together, so the reason already stored is read and
  // written back. Passing 0 here would erase it.
  options.SetActiveActionId(actionId, options.GetActiveActionFailureReason());
  options.SetActiveActionComplete(complete);
  options.SetActiveActionLastWaitExitCode(exitCode, exitCodeValid);
}

void AgentEngineHost::ClearActiveActionRecord() {
  // Id 0 stands for no action. Unlike RecordActiveActionForResume, this resets the failure reason
  // as well.
  OptionsManager::The().SetActiveActionId(0, 0);
}

void AgentEngineHost::RecordActiveActionStartKept() {
  OptionsManager::The().SetActiveActionStartKept(true);
}

void AgentEngineHost::RecordActiveActionEnded() {
  OptionsManager::The().SetActiveActionEnded(true);
}

void AgentEngineHost::RecordActiveActionPeriodEnded() {
  OptionsManager::The().SetActiveActionPeriodEnded(true);
}

void AgentEngineHost::RecordActiveActionEnd(std::uint16_t line, const Instant& end) {
  OptionsManager& options = OptionsManager::The();
  options.SetActiveActionEndLine(line);
  options.SetActiveActionEndTime(end);
}

void AgentEngineHost::LogActionMessage(std::uint32_t index, const std::string& line) {
  // The namespace is spelled out because this member hides the free function of the same name. The
  // log wants the action's identifier, which is worked out from the index.
  action_engine::LogActionMessage(ComputeActionIdentifier(index), View(line));
}

ActionHistoryLogger& AgentEngineHost::HistoryLogger() {
  return *historyLog_;
}

Instant AgentEngineHost::ApparentServerDate() {
  return RegistrationManager::GetApparentServerDate();
}

std::uint32_t AgentEngineHost::HistoryKeepDays() {
  // The default of 1825 is 5 times 365 days, and the upper limit of 36500 is 100 times 365.
  return Number("_ORVClient_ActionManager_HistoryKeepDays", 0, 36500, 1825);
}

// ---- The user-interface channel: the records go to the UI I/O manager's queue and its
// answers come back through ReadFromIOMan (ui/agent/ui_interface.h).

namespace {

// Makes an own string from the referenced bytes. The engine's replies need that, because
// NextUIReply destroys the record as soon as it has been converted.
std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UIChannelStatus EngineStatus(const IOChannelStatus& s) {
  UIChannelStatus status;
  status.code = static_cast<std::uint32_t>(s.code);
  status.errorNumber = static_cast<std::int32_t>(s.errorNumber);
  status.launch = s.failedBeforeLaunch;
  status.finalTry = s.GetFinalTry();
  return status;
}

// The engine's reply of one record of the UI side; false for a kind the engine does not read.
// Each reply type keeps its record's type id (the power history and the logs show them).
static_assert(ui_reply::Offer::kTypeId == UIOfferData::kTypeId);
static_assert(ui_reply::Action::kTypeId == UIActionData::kTypeId);
static_assert(ui_reply::RemindTime::kTypeId == UIRemindTimeData::kTypeId);
static_assert(ui_reply::RemindInterval::kTypeId == UIRemindIntervalData::kTypeId);
static_assert(ui_reply::RunAtTime::kTypeId == UISetRunAtTimeData::kTypeId);
static_assert(ui_reply::PageRequest::kTypeId == UILoadRequestData::kTypeId);
static_assert(ui_reply::UserLoggedOut::kTypeId == UIUserLogoutData::kTypeId);
static_assert(ui_reply::UserLoggedIn::kTypeId == UIUserLoginData::kTypeId);
static_assert(ui_reply::SessionError::kTypeId == UISessionErrorData::kTypeId);
static_assert(ui_reply::ErrorMessage::kTypeId == UIErrorMessageData::kTypeId);
static_assert(ui_reply::Activity::kTypeId == UIActivityTracking::kTypeId);
static_assert(ui_reply::LogOff::kTypeId == UIActivityTrackingLogOff::kTypeId);
static_assert(ui_reply::LogOn::kTypeId == UIActivityTrackingLogOn::kTypeId);
static_assert(ui_reply::ConstraintChange::kTypeId == UIChangeActionConstraintData::kTypeId);
static_assert(ui_reply::RetryRequest::kTypeId == UIActionRetryData::kTypeId);

// The record's kind chooses the type it is cast to, and static_cast checks nothing at run time, so
// the kind has to be right. On false, r keeps what it held before, and NextUIReply goes on to the
// next record.
bool EngineReplyOf(const UIData& record, EngineUIReply& r) {
  using namespace ui_reply;
  switch (record.GetKind()) {
    case UIOfferData::kTypeId: {
      const auto& o = static_cast<const UIOfferData&>(record);
      Offer offer;
      // The id SendOffer put in offerId comes back here as the action id. An offer taken through
      // the child application arrives in the engine as an accelerated one.
      offer.actionId = o.offerId;
      offer.user = Text(o.taker.Ref());
      offer.accepted = o.accepted;
      offer.accelerated = o.takenThroughChildApp;
      r = offer;
      return true;
    }
    case UIActionData::kTypeId: {
      const auto& a = static_cast<const UIActionData&>(record);
      Action action;
      action.actionId = a.actionId;
      action.cancelled = a.cancelled;
      // The two sides use different names: accepted becomes taken, and notShown becomes the reply
      // flag. Cancelled and taken are copied separately, so neither is worked out from the other.
      action.taken = a.accepted;
      action.replyFlag = a.notShown;
      action.force = a.forceRun;
      action.groupFilter = a.groupFilter;
      action.user = Text(a.taker.Ref());
      // Only the answer to a restart request answers a restart: taking an action whose header
      // names one runs the action first.
      action.restartType = static_cast<ActionShellParser::CommandType>(a.includedCommandType);
      r = action;
      return true;
    }
    case UIRemindTimeData::kTypeId:
      r = ui_reply::RemindTime{Instant(static_cast<const UIRemindTimeData&>(record).remindTime)};
      return true;
    case UIRemindIntervalData::kTypeId:
      r = ui_reply::RemindInterval{static_cast<const UIRemindIntervalData&>(record).remindInterval};
      return true;
    case UISetRunAtTimeData::kTypeId: {
      const auto& t = static_cast<const UISetRunAtTimeData&>(record);
      r = RunAtTime{t.actionId, Instant(t.runAtTime)};
      return true;
    }
    case UILoadRequestData::kTypeId: {
      const auto& l = static_cast<const UILoadRequestData&>(record);
      r = PageRequest{Text(l.link.Ref()), Text(l.tabId.Ref()), l.processOrdinal};
      return true;
    }
    case UIUserLogoutData::kTypeId:
      r = UserLoggedOut{};
      return true;
    case UIUserLoginData::kTypeId: {
      const auto& l = static_cast<const UIUserLoginData&>(record);
      r = UserLoggedIn{EngineStatus(l.channelStatus), Text(l.userName.Ref())};
      return true;
    }
    case UISessionErrorData::kTypeId: {
      const auto& l = static_cast<const UIUserLoginData&>(record);
      r = SessionError{EngineStatus(l.channelStatus), Text(l.userName.Ref())};
      return true;
    }
    case UIErrorMessageData::kTypeId: {
      const auto& e = static_cast<const UIErrorMessageData&>(record);
      r = ErrorMessage{static_cast<std::uint32_t>(e.errorCode), Text(e.errorText.Ref())};
      return true;
    }
    case UIActivityTracking::kTypeId: {
      const auto& t = static_cast<const UIActivityTracking&>(record);
      // The record's time mark in microseconds, as the UI program gave it.
      r = Activity{Instant(t.eventTime), t.eventType, t.channelId};
      return true;
    }
    case UIActivityTrackingLogOff::kTypeId:
      r = LogOff{static_cast<const UIActivityTrackingLogOff&>(record).channelId};
      return true;
    case UIActivityTrackingLogOn::kTypeId:
      r = LogOn{static_cast<const UIActivityTrackingLogOn&>(record).channelId};
      return true;
    case UIChangeActionConstraintData::kTypeId: {
      const auto& c = static_cast<const UIChangeActionConstraintData&>(record);
      r = ConstraintChange{c.actionId, c.constraintCode, c.postActionCommandType};
      return true;
    }
    case UIActionRetryData::kTypeId: {
      const auto& c = static_cast<const UIActionRetryData&>(record);
      r = RetryRequest{c.offerId, Text(c.userName.Ref())};
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Hands out one reply per call and fetches new records only when the queue has run empty. Empty
// pointers and kinds the engine does not read are dropped without ending the call. With an unknown
// record followed by an offer, a single call drops the first and returns the offer; false means a
// fresh read brought nothing.
bool AgentEngineHost::NextUIReply(EngineUIReply& reply) {
  for (;;) {
    if (uiReplies_.empty())
      ReadFromIOMan(uiReplies_);
    if (uiReplies_.empty())
      return false;
    // The record is moved out before the queue drops its front, so it lives until the conversion
    // below is done.
    std::unique_ptr<UIData> record = std::move(uiReplies_.front());
    uiReplies_.pop_front();
    if (record && EngineReplyOf(*record, reply))
      return true;
  }
}

void AgentEngineHost::LogActionErrorNumber(std::uint64_t, std::uint32_t index,
                                           std::uint32_t errorCode) {
  LogActionMessageErrorNumber(ComputeActionIdentifier(index), errorCode);
}

// The flag is stored in the action's state before the offer manager is told, so the manager finds
// the acceptance there if it looks.
void AgentEngineHost::OfferAccepted(std::uint32_t index) {
  if (!ValidIndex(index))
    return;
  ActionState state = State(index);
  state.actionFlags |= ActionStateFlag::offerAccepted;
  SetState(index, state);
  PelmOfferManager::The().OfferAccepted(index);
}

// The user's answer (0 taken, 1 cancelled) joins the action's history for that run.
void AgentEngineHost::RecordUserResponse(std::uint64_t actionId, std::uint32_t instantiation,
                                         std::uint32_t response, const std::string& user) {
  // Both the engine and its history may be absent; the user's answer is then simply not recorded.
  if (engine_ == nullptr || engine_->History() == nullptr)
    return;
  try {
    engine_->History()->UpdatePerActionInstantiationUserResponse(
        actionId, static_cast<std::uint16_t>(instantiation),
        static_cast<ActionUserResponse::Value>(response), View(user));
  } catch (...) {
    // The history is a record only; the answer stands without its row.
  }
}

// Works in two parts. First the history gets an entry for the action, if there is a history; then
// the action is evaluated and its state updated, which happens even when the first part failed.
// Without group headers or a valid index neither part runs.
void AgentEngineHost::CreatePreliminaryActionHistory(RelevantActionItem& item) {
  if (engine_ == nullptr || item.groupHeaders == nullptr || !ValidIndex(item.adviceIndex))
    return;
  if (engine_->History() != nullptr) {
    try {
      std::string members;
      // The comma is added only when the text already holds an id, so ids 12 and 15 give "12,15"
      // and a single id stands alone.
      for (std::uint64_t id : item.subActionIds)
        members += (members.empty() ? "" : ",") + std::to_string(id);
      CreateActionHistoryEntry(
          engine_->History(),
          PreliminaryHistoryEntry(*item.groupHeaders, ComputeActionIdentifier(item.adviceIndex),
                                  item.actionId, IsMultiActionGroupLeader(item.adviceIndex),
                                  Instant(), View(members)));
    } catch (...) {
      // The history is a record only; the action goes on without its entry.
    }
  }
  // The accepted action's state is brought up to date and its analysis sampled again, so
  // that the next report tells of the acceptance. The evaluation may change the engine's
  // list: the item is not looked at after it.
  const std::uint32_t index = item.adviceIndex;
  // Kept as a copy for the check after the evaluation, where it shows whether the index still
  // leads to the same action.
  const std::uint64_t actionId = item.actionId;
  // The evaluation fills these three. They start as false so that they hold a defined value when
  // it throws before setting them.
  bool retryDelaySet = false;
  bool runToCompletion = false;
  bool abortOnError = false;
  try {
    Index().EvaluatePragleRelevance(&Index()[index].File().GetSite(), actionId, retryDelaySet,
                                    runToCompletion, abortOnError);
  } catch (...) {
    // The action is evaluated again at its next turn.
  }
  // The evaluation may have moved or removed entries. If an earlier entry went away, the action
  // once at 5 stands at 4 and index 5 leads to another action, whose state must not be touched;
  // the differing content id shows this and the work ends here.
  if (!ValidIndex(index) || Index()[index].ContentId() != actionId)
    return;
  ActionState state = State(index);
  // The flag makes the code below count although it is 0; the number alone would not show that it
  // was set.
  state.actionFlags |= ActionStateFlag::codeInForce;
  state.actionCode = 0;
  // Has to come before UpdateActionState: that call is given the index and not this copy, so an
  // unsaved change would be lost to it.
  SetState(index, state);
  // The engine pointer was checked at the top of the method. This host is passed twice because it
  // serves both as the engine's host and as the keeper of the state.
  UpdateActionState(*engine_, *this, *this, index, MessageFailed(index), abortOnError,
                    runToCompletion, true, true);
}

// Only marks the entry; the evaluation itself comes later. The action id is not compared, so the
// caller must have a current index.
void AgentEngineHost::MarkActionAnalysisForEvaluation(std::uint32_t index, std::uint64_t) {
  if (ValidIndex(index))
    Index().MarkForAnalysis(index);
}

// The user's "remind me" choices for postponed actions are the options manager's to keep.
void AgentEngineHost::SetRemindTime(const Instant& time) {
  OptionsManager::The().SetPostponedActionRemindTime(time);
}
void AgentEngineHost::SetRemindIntervalSeconds(std::uint32_t seconds) {
  OptionsManager::The().SetPostponedActionRemindIntervalSeconds(seconds);
}

// The moment the user interface gave the action to run at is its state's run-at time.
void AgentEngineHost::SetRunAtTime(std::uint32_t index, const Instant& time) {
  // An index outside the list drops the chosen time without a sign to the caller.
  if (!ValidIndex(index))
    return;
  ActionState state = State(index);
  state.SetRunAt(time);
  SetState(index, state);
}

// The page a link of the user interface names, preprocessed, goes back to the tab that asked.
void AgentEngineHost::MakePageAvailable(const std::string& name, const std::string& text,
                                        std::uint32_t number) {
  // The free function in agent_ui has the same name as this member, so the namespace is needed to
  // keep the method from finding itself.
  agent_ui::MakePageAvailable(View(name), CopiedUString<UTF8>(View(text)), number);
}
// The power history's session events: activity at the record's time mark, log-on and
// log-off when the channel saw them.
void AgentEngineHost::ActivityEvent(std::uint32_t type, std::uint32_t event, const Instant& time,
                                    std::uint32_t session) {
  // The type decides both the event code and the clock. An activity record passes its own code and
  // the time mark it carried; a log-off always goes out as 104 and a log-on as 103, both stamped
  // with the present moment, and for these two the event and time arguments are ignored.
  const auto& activity = NeighbourServices::The().telemetry.powerHistoryActivity;
  switch (type) {
    case UIActivityTracking::kTypeId:
      // Other activity codes are dropped: event 102 is passed on, event 105 is not.
      if (event == 101 || event == 102)
        Require(activity, event, TimeMark(time.Microseconds()), session);
      return;
    case UIActivityTrackingLogOff::kTypeId:
      Require(activity, std::uint32_t{104}, TimeMark::Now(), session);
      return;
    case UIActivityTrackingLogOn::kTypeId:
      Require(activity, std::uint32_t{103}, TimeMark::Now(), session);
      return;
    default:
      return;
  }
}

// In the V3 mode the offer manager announces the offers, so the engine leaves them to it.
bool AgentEngineHost::SelfServiceEnabled() {
  // The V3 mode is asked first and is enough on its own. With it on, the result is true even when
  // the setting says false.
  return PelmOfferManager::The().PelmV3() ||
         Setting("_ORVClient_ActionManager_SelfServiceEnabled", false);
}

bool AgentEngineHost::SelfServiceAppConfigured() {
  AutoUString<UTF8> text;
  bool found = false;
  GetSettingValueString(View("_ORVClient_ActionManager_SelfServiceApp"), text, found);
  // A setting that is present but empty counts as not configured, so both tests are needed.
  return found && text.Ref().SizeInUnits() != 0;
}

// The records carry the script's restart and shutdown command numbers.
static_assert(kUIRestartCommand == ActionShellParser::CMD_RESTART);
static_assert(kUIShutdownCommand == ActionShellParser::CMD_SHUTDOWN);

// Each setting is the type id of the record that carries it.
static_assert(static_cast<std::uint32_t>(ActionEngineHost::UISetting::PowerHistoryIdleThreshold) ==
              UIUpdatePowerHistoryIdleThreshold::kTypeId);
static_assert(static_cast<std::uint32_t>(ActionEngineHost::UISetting::PowerHistoryEnable) ==
              UIPowerHistoryEnable::kTypeId);
static_assert(static_cast<std::uint32_t>(ActionEngineHost::UISetting::MainDialog) ==
              UIMainDialogEnable::kTypeId);
static_assert(static_cast<std::uint32_t>(ActionEngineHost::UISetting::TrayMode) ==
              UITrayModeMessage::kTypeId);
static_assert(static_cast<std::uint32_t>(ActionEngineHost::UISetting::BalloonMode) ==
              UIBalloonModeMessage::kTypeId);
static_assert(static_cast<std::uint32_t>(ActionEngineHost::UISetting::ActionRunningTray) ==
              UIActionRunningTray::kTypeId);
static_assert(static_cast<std::uint32_t>(ActionEngineHost::UISetting::ActionRunningTopmost) ==
              UIActionRunningTopmost::kTypeId);
static_assert(static_cast<std::uint32_t>(ActionEngineHost::UISetting::StartingDownload) ==
              UIStartingDownload::kTypeId);

// All settings arrive as one signed 64-bit number, and each case turns it into what its record
// carries. An idle threshold of 300 becomes an interval of 300 seconds, an on/off setting is on
// for anything but 0, and the two modes are cut to 32 bits.
void AgentEngineHost::SendUISetting(UISetting setting, std::int64_t value) {
  std::unique_ptr<UIData> record;
  switch (setting) {
    case UISetting::PowerHistoryIdleThreshold:
      record = std::make_unique<UIUpdatePowerHistoryIdleThreshold>(TimeInterval::Second() * value);
      break;
    case UISetting::PowerHistoryEnable:
      record = std::make_unique<UIPowerHistoryEnable>(value != 0);
      break;
    case UISetting::MainDialog:
      record = std::make_unique<UIMainDialogEnable>(value != 0);
      break;
    case UISetting::TrayMode:
      record = std::make_unique<UITrayModeMessage>(static_cast<std::uint32_t>(value));
      break;
    case UISetting::BalloonMode:
      record = std::make_unique<UIBalloonModeMessage>(static_cast<std::uint32_t>(value));
      break;
    case UISetting::ActionRunningTray:
      record = std::make_unique<UIActionRunningTray>(value != 0);
      break;
    case UISetting::ActionRunningTopmost:
      record = std::make_unique<UIActionRunningTopmost>(value != 0);
      break;
    case UISetting::StartingDownload:
      // The cast to unsigned keeps all 64 bits, so a value above the signed range that the caller
      // cast down comes out as it was.
      record = std::make_unique<UIStartingDownload>(static_cast<std::uint64_t>(value));
      break;
  }
  // A setting outside the enumeration matches no case and leaves the record empty; nothing is sent
  // then.
  if (!record)
    return;
  WriteToIOMan(std::move(record));
}

// Copies the request field by field into a record and gives that record to the queue. The action
// id travels as the offer id, which is how the user's answer finds its way back to the action.
void AgentEngineHost::SendOffer(const UIOfferRequest& offer) {
  auto o = std::make_unique<UIOfferData>();
  o->offerId = offer.actionId;
  o->title = UIText(offer.title.Ref());
  o->category = UIText(offer.category.Ref());
  o->description = UIText(offer.html.Ref());
  o->metadata = UIText(offer.metadata.Ref());
  o->subActionIds = UIText(offer.subActionIds.Ref());
  o->correlationTag = UIText(offer.correlation.Ref());
  o->postActionBehaviour = static_cast<std::int32_t>(offer.restartType);
  o->issueDate = offer.issued;
  o->relevant = offer.relevant;
  o->beenAccepted = offer.acceptedBefore;
  WriteToIOMan(std::move(o));
}

// Builds the record that asks the user about an action. Several fields are derived rather than
// copied: the force value, the wish for a user interface, the deadline and the preview mark. The
// action id is sent along because EngineReplyOf reads it back from the answer.
void AgentEngineHost::SendActionRequest(const UIActionRequest& request) {
  auto a = std::make_unique<UIActionData>();
  a->actionId = request.actionId;
  a->forceRun = request.force;
  // The UI record holds the force choice twice, as a flag and as a number, and the two must agree.
  a->forceValue = request.force ? 1 : 0;
  a->cancellable = request.allowCancel;
  a->requestSave = request.requestSave;
  a->remote = request.remoteConsoles;
  a->needsUser = request.requireUser;
  // The sense is turned round here: the request says that no user is required, the record says
  // that a user interface is wanted.
  a->userInterfaceWanted = !request.noUserRequired;
  a->groupFilter = request.groupFilter;
  a->relativeDeadline = request.delaySeconds;
  // A default Instant means that the request has no fixed time; the record's deadline is then left
  // unset. The relative deadline above is passed on in either case.
  if (request.time != Instant())
    a->deadline = TimeObject(request.time, TimeZone::Local());
  a->title = UIText(request.title.Ref());
  // The texts in their fields: the user confirms the second before the action is taken.
  UIText* const fields[] = {&a->shortDescription, &a->preActionMessage, &a->sourceActionTitle};
  // Stops at whichever is shorter, the texts or the three fields. Two texts fill the short
  // description and the pre-action message and leave the source title alone; a fourth text would
  // be ignored.
  for (std::size_t i = 0; i < request.texts.size() && i < std::size(fields); ++i)
    *fields[i] = UIText(request.texts[i].Ref());
  // The preview is wanted exactly when there is a script to show, so the mark is taken from the
  // script's length.
  a->previewWanted = request.script.Ref().SizeInUnits() != 0;
  a->preview = UIText(request.script.Ref());
  a->targetGroup = UIText(request.endUserGroup.Ref());
  a->metadata = UIText(request.metadata.Ref());
  // This is the restart that belongs to the action itself; the field below carries the one being
  // asked for. They are kept apart so that an answer about an action is not read as an answer
  // about a restart.
  a->postActionCommandType = static_cast<std::uint32_t>(request.restartType);
  // A restart request shows the restart it asks for as the action's own command; the user's
  // answer comes back in the same field (EngineReplyOf).
  a->includedCommandType = static_cast<std::uint32_t>(request.requestedRestartType);
  WriteToIOMan(std::move(a));
}

void AgentEngineHost::SendUIMessage(const UIMessageRequest& message) {
  WriteToIOMan(std::make_unique<UIMessageData>(
      message.actionId, message.title.Ref(), message.text.Ref(), message.endUserGroup.Ref(),
      message.stateText.Ref(), message.timeoutSeconds, message.completion, message.remoteConsoles));
}

std::string AgentEngineHost::LastActionStateText(std::uint64_t actionId) {
  return GetLastActionStateString(actionId);
}

void AgentEngineHost::SendActionProgress(const UIProgressRequest& progress) {
  auto p = std::make_unique<UIActionStartActionProgressData>();
  p->actionId = progress.actionId;
  p->offer = progress.offer;
  p->issuer = UIText(progress.issuerName.Ref());
  p->name = UIText(progress.name.Ref());
  p->subActionIds = UIText(progress.subActionIds.Ref());
  p->trivial = progress.trivial;
  p->userInterface = progress.hadUserInterface;
  p->group = progress.group;
  WriteToIOMan(std::move(p));
}

// ---- Restart and shutdown.

bool AgentEngineHost::IsAnyRestartPending() {
  // Goes through the stored states of the entries each time. The host's own globalRestartPending_
  // flag is not part of the answer.
  const std::uint32_t count = Index().Count();
  for (std::uint32_t i = 0; i < count; ++i) {
    const MessageLocation& m = Index()[i];
    if (!UsableActionEntry(m) || !Index().IsLeafOrGroupLeader(m, i))
      continue;
    // One action waiting for a restart is enough, so the walk ends at the first.
    if ((State(i).actionFlags & ActionStateFlag::restartPending) != 0)
      return true;
  }
  return false;
}

void AgentEngineHost::SetGlobalRestartPending() {
  // Stays set until ClearRestartCommand.
  globalRestartPending_ = true;
}

void AgentEngineHost::ForceReport() {
  ReportManager::The().ForceReport();
}

void AgentEngineHost::SendChanges() {
  ReportManager::The().SendChanges();
}

// The restart a user accepted in the UI is under way: reports and properties go on.
void AgentEngineHost::ClearRestartCommand() {
  // The host and the I/O manager's queue each keep a flag of their own. Both are cleared here,
  // since clearing one would leave the other still announcing a restart.
  globalRestartPending_ = false;
  GetIOManToCtrlManQueue().restartCommand = false;
}

bool AgentEngineHost::SkipFinalRestartReport() {
  return Setting("_ORVClient_ActionManager_SkipFinalRestartReport", false);
}

std::uint32_t AgentEngineHost::RestartTimeoutMinutes() {
  return OptionsManager::The().GetRestartTimeoutMinutes();
}

void AgentEngineHost::SetRestartAttempted() {
  OptionsManager::The().SetRestartAttempted(true);
}

void AgentEngineHost::SaveChangedSites() {
  ControlManager::The().SaveChangedSites();
}

// Meant to be asked after SaveChangedSites: a site that still counts as changed has not been
// saved. With no sites the answer is true.
bool AgentEngineHost::ChangedSitesSaved() {
  for (const Site* site = Site::First(); site != nullptr; site = site->Next())
    if (site->Changed())
      return false;
  return true;
}

void AgentEngineHost::ClientLog(const std::string& line) {
  ::Log::MakeEntry(View(line));
}

void AgentEngineHost::DebugLog(const std::string& line) {
  EMsg::DebugMessage(View(line));
}

// ---- ConstraintEnvironment.

// The UI I/O manager counts the users' sessions (none while it does not run).
bool AgentEngineHost::ExistsUILocalLogin() {
  // Without the namespace this call would find the method itself and never return. The same holds
  // for the remote test below and for the action lock test.
  return agent_ui::ExistsUILocalLogin();
}
bool AgentEngineHost::ExistsUIRemoteLogin() {
  return agent_ui::ExistsUIRemoteLogin();
}

bool AgentEngineHost::HasSiteWithUrl(const UStringRef<UTF8>& url) {
  return SiteWithUrl(url) != nullptr;
}

// Evaluates a constraint's text within the named site. A URL no site has gives a null site map,
// and the evaluation goes ahead without one.
bool AgentEngineHost::EvaluateRelevance(const UStringRef<UTF8>& siteUrl, unsigned messageIndex,
                                        const UStringRef<UTF8>& relevance) {
  Site* site = SiteWithUrl(siteUrl);
  // The scope has to live until the evaluation is over, so it is made outside the try block and
  // ends with the method.
  NewEvaluationContext scope(site != nullptr ? site->GetSiteMap() : nullptr, messageIndex, true);
  try {
    GuardReceiver guard(AdviceListReceiver::context);
    return EvaluateConstraintText(guard, relevance);
  } catch (const InspectorInterruption&) {
    // An interruption asks for the whole evaluation to stop, so it must reach the callers. This
    // handler has to stand before the general one, which would turn the interruption into an
    // ordinary false.
    throw;
  } catch (...) {
    // Relevance that cannot be evaluated counts as false, the same answer as for a constraint that
    // is not met.
    return false;
  }
}

bool AgentEngineHost::IsActionLockActive() {
  return action_engine::IsActionLockActive();
}

bool AgentEngineHost::IsActionLockActiveForSite(const UStringRef<UTF8>& siteUrl) {
  return action_engine::IsActionLockActive(SiteWithUrl(siteUrl));
}

bool AgentEngineHost::MirrorDownloadUrlConfigured() {
  AutoUString<UTF8> text;
  bool found = false;
  GetSettingValueString(View("_ORVClient_Download_MirrorURL"), text, found);
  // An empty URL is treated like an absent setting, as in SelfServiceAppConfigured.
  return found && text.Ref().SizeInUnits() != 0;
}

bool AgentEngineHost::DownloadsAvailable(std::uint64_t actionId,
                                         const PendingDownloadList* downloads) {
  if (engine_ == nullptr)
    return false;
  // A lasting empty list stands in when the caller has none. It is static and const so that both
  // branches below name an existing list and no copy is made.
  static const std::vector<PendingDownloadItem> none;
  return engine_->DownloadsAvailable(actionId, downloads != nullptr ? downloads->items : none);
}

// The URL and the flag are ignored: the status is kept per action and not per file.
std::uint32_t AgentEngineHost::DownloadManagerStatus(std::uint64_t actionId,
                                                     const UStringRef<UTF8>&, bool) {
  return EngineDownloadStatus(actionId);
}

// Without an engine the answer is the same as for an action that has no download job, so callers
// need no extra case.
std::uint32_t AgentEngineHost::EngineDownloadStatus(std::uint64_t actionId) {
  if (engine_ == nullptr)
    return static_cast<std::uint32_t>(DownloadJobStatus::NoJob);
  return static_cast<std::uint32_t>(engine_->DownloadStatus(actionId));
}

void AgentEngineHost::PeerUpdateDownloadStatus(std::uint64_t actionId) {
  KestrinDownloadCache::The().PeerUpdateDownloadStatus(actionId);
}

bool AgentEngineHost::IsActionSiteName(const UStringRef<UTF8>& name) {
  // Looks up by site name, unlike SiteWithUrl. An unknown name and a site that is not an action
  // site both give false.
  const Site* site = Site::FindSiteWithName(name);
  return site != nullptr && site->GetSiteType().isActionSite;
}

std::uint32_t AgentEngineHost::DownloadSizeLimitMB() {
  // 4294967295 is the largest 32-bit number, so the whole range is allowed, and an unset limit is
  // the highest that can be expressed.
  return Number("_ORVClient_Download_SizeLimitMB", 0, 4294967295u, 4294967295u);
}

// The registration triggers' test, the one the download gate asks before it holds an action
// for the download size limit: a held action is tested again once the agent is on such a relay.
bool AgentEngineHost::IsPreferredRelay() {
  return service::IsPreferredRelay(ControlManager::The());
}

bool AgentEngineHost::LockedSiteEnabled() {
  return OptionsManager::The().IsLockedSiteEnabled();
}

bool AgentEngineHost::IsLockedSite(const UStringRef<UTF8>& siteUrl) {
  const Site* site = SiteWithUrl(siteUrl);
  return site != nullptr && OptionsManager::The().IsLockedSite(*site);
}

CopiedUString<UTF8> AgentEngineHost::ContentEncodingName() {
  std::string name;
  context_.GetZQFSetName(name);
  return CopiedUString<UTF8>(View(name));
}

// ---- ActionCompletionServices.

bool AgentEngineHost::FindCompletedAction(std::uint64_t actionId, CompletedAction& action) {
  const std::uint32_t count = Index().Count();
  for (std::uint32_t i = 0; i < count; ++i) {
    // After a restart the index may not have marked the message complete yet; its file is
    // there, which is what the record needs.
    const MessageLocation& m = Index()[i];
    if (m.ContentId() != actionId || !m.File().GetSite().GetSiteType().isActionSite ||
        !Index().IsLeafOrGroupLeader(m, i))
      continue;
    action.actionId = actionId;
    action.adviceIndex = i;
    action.site = &m.File().GetSite();
    action.logId = ComputeActionIdentifier(i);
    action.subAction = Index().IsSubAction(i);
    return true;
  }
  return false;
}

// Fills the record from the running action, with the sub-action mark derived from the group. An
// action at 7 whose leader is at 5 is a sub-action; one outside a group gets its own index back
// from GroupLeaderIndex and is not.
void AgentEngineHost::DescribeRunningAction(const ActiveAction& running, CompletedAction& action) {
  action.actionId = running.ActionId();
  action.adviceIndex = running.AdviceIndex();
  action.originPragleId = running.GetOriginPragleId();
  action.site = running.GetSite();
  action.logId = ComputeActionIdentifier(running.AdviceIndex());
  action.subAction = GroupLeaderIndex(running.AdviceIndex()) != running.AdviceIndex();
}

// The running action's files stay in its own download folder until the cache takes them.
void AgentEngineHost::ReturnDownloads(const ActiveAction&) {}

void AgentEngineHost::BeforeLog(const CompletedAction& action, bool) {
  // Comes before the early return, so a report becomes due even for an action without a site or an
  // origin.
  SetReportPending();
  if (action.site == nullptr || action.originPragleId == 0)
    return;
  bool retryDelaySet = false;
  bool runToCompletion = false;
  bool abortOnError = false;
  try {
    // Evaluates the pragle the action came from, not the action itself. The three results are
    // required by the call and not used afterwards.
    Index().EvaluatePragleRelevance(action.site, action.originPragleId, retryDelaySet,
                                    runToCompletion, abortOnError);
  } catch (...) {
    // The item is evaluated again at its next turn.
  }
}

// The code and the bit that makes it count go into one stored state, so no reader finds one
// without the other.
void AgentEngineHost::RecordExitCode(const CompletedAction& action, std::int32_t exitCode) {
  if (!ValidIndex(action.adviceIndex))
    return;
  ActionState state = State(action.adviceIndex);
  state.SetExitCode(static_cast<std::int32_t>(exitCode));
  state.actionFlags |= kExitCodeValid;
  SetState(action.adviceIndex, state);
}

// Brings the entry and the engine up to date once an action has ended. The order is: mark for
// analysis, evaluate, release the running action, adjust relevance, update the state, send the
// message, save the sites. The index and content id are compared again after the steps that may
// change the list.
void AgentEngineHost::AfterCompletion(const CompletedAction& action, bool failed) {
  const std::uint32_t index = action.adviceIndex;
  if (ValidIndex(index) && Index()[index].ContentId() == action.actionId) {
    Index().MarkForAnalysis(index);
    // The action's own message is evaluated again: its success test and its group's error
    // policy decide what its end means.
    CompletionEvaluation evaluation;
    // Written once and called at one of two places, before or after the release. The site is
    // looked up through the index at the time of the call, since the entry may have moved before
    // then.
    const auto evaluate = [&] {
      try {
        Index().EvaluatePragleRelevance(&Index()[index].File().GetSite(), action.actionId,
                                        evaluation.retryDelaySet, evaluation.runToCompletion,
                                        evaluation.abortOnError);
      } catch (...) {
        // The message is evaluated again at its next turn; the outcome is still recorded.
      }
    };
    // Older content is evaluated while its action is still the running one; newer-style
    // content once the running action is cleared, as a message no action runs for, so
    // that its success test can take back the failed mark its start set.
    const bool content70 = Index()[index].Has(MessageFlag::actionContent70);
    if (!content70)
      evaluate();
    if (engine_ != nullptr)
      engine_->ReleaseActionOfInterest();
    // Releasing the action may have changed the list, so the entry is checked once more before it
    // is evaluated.
    if (content70 && ValidIndex(index) && Index()[index].ContentId() == action.actionId)
      evaluate();
    // The evaluation just done may also have changed the list. If the entry now belongs to another
    // action, its flags and state are left alone.
    if (ValidIndex(index) && Index()[index].ContentId() == action.actionId) {
      MessageLocation& entry = Index().At(index);
      // Content of the newer style that ran well and retries on a delay is done with.
      if (entry.Has(MessageFlag::actionContent70) && entry.Has(MessageFlag::relevant) &&
          evaluation.retryDelaySet && evaluation.runToCompletion && !failed) {
        // With retryDelaySet and runToCompletion both true and failed false, the entry loses its
        // applicable and relevant marks. With failed true it keeps them.
        if (entry.Has(MessageFlag::applicable))
          entry.SetApplicable(false);
        entry.SetRelevant(false, index, kRelevanceEvaluated);
      }
      // Comes after the relevance was adjusted, so the update works with the entry's final marks.
      if (engine_ != nullptr)
        UpdateCompletedActionState(*engine_, *this, *this, index, failed, evaluation);
    }
  }
  // A group's member has no message of its own: the group's comes when the group ends.
  if (engine_ != nullptr && !action.subAction)
    engine_->SendCompletionMessage(action.actionId);
  // Outside the block on purpose: the sites are saved even when the entry has gone, and only after
  // the changes above have been made.
  SaveChangedSites();
}

// Without the engine there is no history: the notation decides.
std::optional<bool> AgentEngineHost::StartRecorded(const CompletedAction& action) {
  if (engine_ == nullptr)
    return true;
  return engine_->StartRecorded(action.actionId, action.adviceIndex);
}

// The report is made due and the sites are saved even when there was no start to take back.
void AgentEngineHost::TakeBackStart(const CompletedAction& action) {
  if (engine_ != nullptr && ValidIndex(action.adviceIndex))
    engine_->TakeBackStart(action.adviceIndex);
  SetReportPending();
  SaveChangedSites();
}

// The engine is asked only when it exists and the index is valid. In the other cases the answer is
// true.
bool AgentEngineHost::TakeRunsFromHistory(const CompletedAction& action) {
  return engine_ == nullptr || !ValidIndex(action.adviceIndex) ||
         engine_->TakeRestartRunsFromHistory(action.adviceIndex);
}

bool AgentEngineHost::RunPeriodEnded(const CompletedAction& action) {
  // Without an engine the period counts as not ended.
  return engine_ != nullptr && engine_->RunPeriodEnded(action.actionId, action.adviceIndex, true);
}

// ---- ActionStateBookkeeping.

bool AgentEngineHost::MessageFailed(std::uint32_t index) {
  // An index outside the list also gives false, so the answer alone does not prove that the action
  // ran well.
  return ValidIndex(index) && Index()[index].Has(MessageFlag::failed);
}

void AgentEngineHost::SetMessageFailed(std::uint32_t index, bool failed) {
  if (ValidIndex(index))
    Index().At(index).SetFailed(failed);
}

void AgentEngineHost::ResampleAnalysis(std::uint32_t index) {
  if (!ValidIndex(index))
    return;
  // Starts as the number of entries, one past the last index. Whatever the call leaves in it is
  // not used here.
  std::uint32_t lastAction = Index().Count();
  ResampleOneActionAnalysis(true, index, Index().IsMultiActionGroupLeader(index), lastAction);
}

void AgentEngineHost::SendCompletionMessage(std::uint64_t actionId) {
  if (engine_ != nullptr)
    engine_->SendCompletionMessage(actionId);
}

// Reads just the part of the message file that belongs to the group's leader. Headers that cannot
// be parsed and files that cannot be read both give false, and other exceptions go on to the
// caller. Use the headers only after true.
bool AgentEngineHost::ReadGroupHeaders(std::uint32_t leaderIndex, ActionGroupHeaderSet& headers) {
  if (!ValidIndex(leaderIndex))
    return false;
  MessageLocation& location = Index().At(leaderIndex);
  ActionGroupHeaderSetMaker maker;
  try {
    ReadActionGroup(location.File().Location(),
                    Range<std::uint64_t>{location.RangeBegin(), location.RangeEnd()},
                    maker(headers));
  } catch (const ActionGroupHeaderError&) {
    return false;
  } catch (const FileIOError&) {
    return false;  // the group then ends as one without retries
  }
  return true;
}

// ---- ActionMessageHooks.

void AgentEngineHost::RemoveFromDownloadPendingList(std::uint64_t actionId) {
  // The same removal under the name the message hooks know; whether the action was on the list is
  // not passed on.
  RemoveFromPendingList(actionId);
}

const ActionParameterTable* AgentEngineHost::RunningActionParameters() {
  if (engine_ == nullptr)
    return nullptr;
  // Only an action of the TakenAction kind has parameters to show; for anything else, or when
  // nothing runs, the cast gives null. The table belongs to the running action, so the pointer
  // must not be kept beyond it.
  const auto* running = dynamic_cast<const TakenAction*>(engine_->ActiveAction());
  return running != nullptr ? &running->Parameters() : nullptr;
}

const ActionParameterTable* AgentEngineHost::CurrentParameters() {
  return engine_ != nullptr ? engine_->CurrentParameterTable() : nullptr;
}

// ---- AdviceListServices.

void AgentEngineHost::RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) {
  if (engine_ != nullptr)
    engine_->RemoveAdviceIndices(first, end);
  PelmOfferManager::The().RemoveAdviceIndices(first, end);
}

// Expects the ranges in rising order. With (2, 4) and (10, 12), the offer manager gets (10, 12)
// first, so (2, 4) still names the same positions when its turn comes; the other way round, the
// first removal would shift the later ones. The engine takes the whole list in one call.
void AgentEngineHost::RemoveAdviceRanges(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  if (engine_ != nullptr)
    engine_->RemoveAdviceRanges(ranges);
  // The offers are few: each range on its own, the last first, in the positions it names.
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
    PelmOfferManager::The().RemoveAdviceIndices(range->first, range->second);
}

void AgentEngineHost::AddOffer(MessageLocation&, std::uint32_t index, bool relevanceChanged) {
  PelmOfferManager::The().AddPelmOffer(index, relevanceChanged);
}

void AgentEngineHost::ClearRelevantActionList() {
  if (engine_ != nullptr)
    engine_->ClearRelevantActionList();
}

// The engine wants an index but is given an entry, so the index is searched for in three ways, the
// quickest first. If none finds the entry, the engine is not told.
void AgentEngineHost::LocationRelevant(MessageLocation& location, bool relevant) {
  if (engine_ == nullptr)
    return;
  // The entry's index: found through its file's run, else the one entry of its content id
  // that is this location.
  AdviceList& index = Index();
  const std::uint32_t count = index.Count();
  const std::uint32_t at = index.IndexOf(location);
  // The entry is compared by address, because different entries can share a content id and the
  // lookup may return one of the others.
  if (at < count && &index.At(at) == &location) {
    engine_->LocationRelevant(at, relevant);
    return;
  }
  // Starts at the first entry with this content id and goes on while the neighbours have the same
  // one. If 4 and 5 share the id and 5 is meant, 4 fails the address test and 5 passes.
  for (std::uint32_t i = index.FindContentId(location.ContentId(), 0);
       i != AdviceList::kNone && i < count && index[i].ContentId() == location.ContentId(); ++i) {
    if (&index.At(i) == &location) {
      engine_->LocationRelevant(i, relevant);
      return;
    }
  }
  // Last resort: goes through the whole list, for an entry that does not stand in the run just
  // searched.
  for (std::uint32_t i = 0; i < count; ++i)
    if (&index.At(i) == &location) {
      engine_->LocationRelevant(i, relevant);
      return;
    }
}

void AgentEngineHost::AddRelevantAction(MessageLocation& location, std::uint32_t index,
                                        bool relevanceChanged) {
  if (engine_ != nullptr)
    engine_->AddRelevantAction(index, location.ContentId(), relevanceChanged);
}

void AgentEngineHost::PurgeActivationConstraintOptimization(std::uint32_t index) {
  if (engine_ != nullptr)
    engine_->PurgeActivationConstraintOptimization(index);
}

bool AgentEngineHost::GetStopRequest() const {
  return ControlManager::The().GetStopRequest();
}

void AgentEngineHost::LogRelevant(const MessageLocation& location, bool relevant, bool plain,
                                  RelevanceReason reason) {
  // The reason is carried over by its number, so the two enumerations must keep equal values for
  // equal reasons.
  LogMessage::LocationRelevant(location, relevant, plain, static_cast<RelevanceLogReason>(reason));
}

void AgentEngineHost::LogUserRead(const MessageLocation& location, bool read) {
  LogMessage::LocationUserRead(location, read);
}

void AgentEngineHost::LogDelete(const MessageLocation& location, bool deleted) {
  LogMessage::LocationDelete(location, deleted);
}

// The UI processes keep nothing per message file, and learn of a read state through the
// message's offers, not through the index: nothing to pass on.
void AgentEngineHost::MessageFileClosing(MessageFile&) {}

// See MessageFileClosing: a read state changes nothing the UI side shows.
void AgentEngineHost::LocationChanged(const MessageLocation&) {}

// ---- The evaluation context's hooks.

namespace {

// Sets the flag and returns whether it was set before: the first call for a flag gives false, a
// second gives true. Unlike the host's methods, which pass over a bad index, this one throws
// InvalidNotation, so the expression being evaluated fails.
bool SetNotationFlag(std::uint32_t adviceIndex, std::uint32_t flagBit) {
  if (adviceIndex >= Index().Count())
    throw InvalidNotation();
  NotationReference n(Index().At(adviceIndex));
  // The action flags are 16 bits wide, so only the lower half of the given number is used.
  const std::uint16_t bit = static_cast<std::uint16_t>(flagBit);
  const bool was = (n->GetActionState().actionFlags & bit) != 0;
  // Set is called only when there is something to change; a flag already on leaves the notation
  // alone.
  if (!was)
    n.Set()->GetActionState().actionFlags |= bit;
  return was;
}

}  // namespace

// The hooks are shared by all evaluation contexts and hold a reference to the engine. The engine
// must therefore live until RemoveEngineContextHooks has run or another engine has been installed,
// which replaces these hooks.
void InstallEngineContextHooks(ActionManager& engine) {
  ClientContextHooks& hooks = ClientEvaluationContext::Hooks();
  // This hook needs no engine: it works straight on the advice list.
  hooks.setNotationFlag = SetNotationFlag;
  hooks.setClientUIHasMainDialog = [&engine](bool on) { engine.SetClientUIHasMainDialog(on); };
  hooks.setActionRunningTray = [&engine](bool on) { engine.SetActionRunningTray(on); };
  hooks.setActionRunningTopmost = [&engine](bool on) { engine.SetActionRunningTopmost(on); };
  hooks.setCompletionDialogTimeoutSeconds = [&engine](std::uint32_t s) {
    engine.SetCompletionDialogTimeoutSeconds(s);
  };
  hooks.setSuppressCompletionDialog = [&engine](bool on) {
    engine.SetSuppressCompletionDialog(on);
  };
}

// Has to run before the engine is destroyed, since the hooks would otherwise keep referring to it.
// It clears each hook the installer sets, so a hook added there must be added here too.
void RemoveEngineContextHooks() {
  ClientContextHooks& hooks = ClientEvaluationContext::Hooks();
  hooks.setNotationFlag = nullptr;
  hooks.setClientUIHasMainDialog = nullptr;
  hooks.setActionRunningTray = nullptr;
  hooks.setActionRunningTopmost = nullptr;
  hooks.setCompletionDialogTimeoutSeconds = nullptr;
  hooks.setSuppressCompletionDialog = nullptr;
}

}  // namespace orv::action_engine
