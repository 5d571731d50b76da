#include "actions/engine/agent_action_engine.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "actions/commands/mirror_download_action_parser.h"
#include "actions/engine/agent_transform.h"
#include "actions/engine/client_download_jobs.h"
#include "actions/engine/client_mirror_download_action_parser.h"
#include "actions/engine/group_actions.h"
#include "actions/peercache/peer_cache.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/registration_triggers.h"
#include "foundation/base/numbers/numeral.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/message_location.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/storage_path.h"
#include "exchange/relay/registration_manager.h"
#include "foundation/settings/setting_value.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "trust/transcoding/client_transcode.h"
#include "trust/credentials/client_authentication.h"
#include "ui/agent/pelm_offer_manager.h"

using namespace orv::peercache;
using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::agent_ui;
using namespace orv::service;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::credentials;
using namespace orv::registry;
using namespace orv::transcoding;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> View(const char* text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  return UStringRef<UTF8>(p, p + std::char_traits<char>::length(text));
}

bool Setting(const char* name, bool otherwise) {
  return EngineSettingOn(name, otherwise);
}

std::uint32_t Number(const char* name, std::uint32_t low, std::uint32_t high,
                     std::uint32_t otherwise) {
  return EngineSettingNumber(name, low, high, otherwise);
}

// The action's parameters as the agent's walk adds to them.
class ParameterTarget : public ActionParameterTarget {
 public:
  explicit ParameterTarget(ActionParameterTable& table) : table_(table) {}
  AddResult Add(const UStringRef<UTF8>& text, bool) override {
    switch (table_.Add(text, false)) {
      case ActionParameterTable::added:
        return kAdded;
      case ActionParameterTable::exists:
        return kAlreadyDefined;
      case ActionParameterTable::transcode:
        return kTranscodeFault;
      default:
        return kSyntaxFault;
    }
  }

 private:
  ActionParameterTable& table_;
};

// A line "begin prefetch block" (letter case and leading blanks aside).
bool HasPrefetchBlock(const UStringRef<UTF8>& script) {
  static const std::string kBegin = "begin prefetch block";
  const std::string text(reinterpret_cast<const char*>(script.begin()), script.SizeInUnits());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::size_t first = text.find_first_not_of(" \t", at);
    if (first < end && end - first >= kBegin.size()) {
      bool same = true;
      for (std::size_t i = 0; i < kBegin.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(text[first + i])) == kBegin[i];
      if (same)
        return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

// ---- The gate's script walks.

void AgentDownloadListBuilder::SyntaxCheckAction(const UStringRef<UTF8>& script,
                                                 const UStringRef<UTF8>&, bool& hasDownloadCommands,
                                                 bool& hasPrefetchBlock) {
  MirrorDownloadActionParser parser;
  DownloadList list;
  WinVersion minimum;
  bool downloads = false;
  // A command the agent does not know fails the action here, before anything is fetched.
  parser.BuildMirrorDownloadList(script, list, minimum, downloads, {.syntaxCheck = true});
  hasDownloadCommands = downloads;
  hasPrefetchBlock = HasPrefetchBlock(script);
}

void AgentDownloadListBuilder::BuildDownloadListFromAction(GateAction& action, DownloadList& list,
                                                           bool& hasDownloadCommands, bool& built,
                                                           int pace) {
  // The walk's "parameter" lines go into the action's own table, where its substitutions
  // read them; the engine drops them again before the action runs.
  ActionParameterTable scratch;
  ParameterTarget target(parameters_ != nullptr ? *parameters_ : scratch);
  const std::string id = std::to_string(action.actionId);
  const FileLocation folder = StoragePath::GetGlobalLocation()
                                  .Child(View(cRESERVED_DIRECTORY_DOWNLOAD))
                                  .Child(action.siteName.Ref())
                                  .Child(View(id.c_str()));
  ClientDownloadRelations relations;
  // Before a prefetch plug-in runs, the files collected so far go to the peer download cache.
  ClientPeerCacheHandOff peers(ClientDownloadManager::The());
  // While the action's job runs its folder is the job's: a half-written file there is
  // neither checked (a mismatch would fail the action) nor moved; the walk then counts
  // every file as still to fetch and the gate finds the job in progress.
  const bool jobRunning =
      ClientDownloadManager::The().GetActiveDownloadRef(action.actionId).has_value();
  ClientMirrorDownloadActionParser parser(context_, &target, jobRunning ? nullptr : &relations,
                                          &peers, folder, folder.Child(View("named")));
  WinVersion minimum;
  bool downloads = false;
  // The walk answers whether files are still to fetch: the gate then works on the list.
  built = parser.BuildMirrorDownloadList(action.script.Ref(), list, minimum, downloads,
                                         {.actionId = action.actionId,
                                          .syntaxCheck = false,
                                          .needToDownloadArgument = pace,
                                          .siteName = action.siteName.Ref()});
  hasDownloadCommands = downloads;
}

// ---- The evaluation's neighbours.

AgentEvaluationServices::AgentEvaluationServices(AgentEngineHost& host, ActionManager& engine)
    : host_(host),
      engine_(engine),
      builder_(host.Context()),
      gate_(host, engine, Settings(), builder_) {}

DownloadGateSettings AgentEvaluationServices::Settings() {
  DownloadGateSettings s;
  s.retryHashMismatch = Setting("_ORVClient_Download_RetryHashMismatch", true);
  s.sizeLimitMB = Number("_ORVClient_Download_SizeLimitMB", 0, 4294967295u, 4294967295u);
  s.fastHashVerify = Setting("_ORVClient_Download_FastHashVerify", false);
  s.minimumDiskFreeMB = Number("_ORVClient_Download_MinimumDiskFreeMB", 0, 4294967295u, 20);
  s.preCacheStageDiskLimitMB =
      Number("_ORVClient_Download_PreCacheStageDiskLimitMB", 0, 4294967295u, 250);
  s.normalStageDiskLimitMB =
      Number("_ORVClient_Download_NormalStageDiskLimitMB", 0, 4294967295u, 2048);
  // Until registration supplies these the gate holds every action with downloads.
  s.mirrorDownloadUrlConfigured = !OptionsManager::The().MirrorDownloadUrl().IsEmpty();
  s.preferredRelay = IsPreferredRelay(ControlManager::The());
  s.dynamicDownloadsCompatible = RegistrationManager::The().IsDynamicDownloadsCompatible();
  return s;
}

InspectorContext* AgentEvaluationServices::AgentContext() {
  return AdviceListReceiver::context;
}

UILoginState& AgentEvaluationServices::Logins() {
  return static_cast<ConstraintEnvironment&>(host_);
}

bool AgentEvaluationServices::PresentOfferAfterAllConstraints() {
  return Setting("_ORVClient_ActionManager_PresentOfferAfterAllConstraints", false);
}

bool AgentEvaluationServices::SelfServiceV3() {
  return PelmOfferManager::The().PelmV3();
}

bool AgentEvaluationServices::LockedSiteEnabled() {
  return OptionsManager::The().IsLockedSiteEnabled();
}

bool AgentEvaluationServices::IsLockedSite(const Site& site) {
  return OptionsManager::The().IsLockedSite(site);
}

bool AgentEvaluationServices::ContentToUTF8(ConstData bytes, CopiedUString<UTF8>& out,
                                            const char* label) {
  const auto* p = bytes.Start();
  AutoUString<UTF8> converted;
  if (!ClientZqfToUTF8(UStringRef<IANANamedTextEncoding>(p, p + bytes.Length()), converted, label))
    return false;
  out = CopiedUString<UTF8>(converted.Ref());
  return true;
}

Site* AgentEvaluationServices::ActionSite() {
  return NeighbourServices::The().GetActionSite();
}

void AgentEvaluationServices::DecryptSecureParameters(RelevantActionItem& item,
                                                      EngineActionData& data) {
  AdviceList& index = AdviceList::TheAdviceList();
  if (item.adviceIndex >= index.Count())
    throw ActionParameterDecryptionFailure(0, U8("Action Parameter Decryption Failure."));
  const MessageFile& file = index[item.adviceIndex].File();
  DecryptActionParameters(
      item, StoragePath::SiteFileList(file.GetSite().DataFolder()), file.Location().Name(),
      [] { return ClientAuthentication::GetClientAuthenticationCredentials().privateKey; },
      data.parameters);
}

bool AgentEvaluationServices::PeerCacheActive() {
  return KestrinDownloadCache::The().IsPeerClientActive();
}

// The files the action's job has placed so far go into the peer cache folder (copies: the
// action still runs with its own), and the peers hear that this agent holds them.
void AgentEvaluationServices::AddListToPeerCache(const Site& site, std::uint64_t actionId,
                                                 const DownloadList& list) {
  ClientDownloadManager::The().AddListToKestrinCache(site.Name(), actionId, list,
                                                     ClientDownloadManager::CopySource);
}

bool AgentEvaluationServices::ProcessDownloadPrefetch(std::uint32_t /*messageIndex*/,
                                                      MessageLocation& location,
                                                      EngineActionData& data,
                                                      RelevantActionItem* item, bool preCache,
                                                      bool continueWhenDiskLimited) {
  gate_.SetSettings(Settings());
  const AgentDownloadListBuilder::ParameterScope parameters(builder_, data.parameters);
  GateNotation notation = ReadGateNotation(location);
  const std::string bytes(reinterpret_cast<const char*>(data.script.Ref().begin()),
                          data.script.SizeInUnits());
  const bool go = gate_.ProcessDownloadPrefetch(
      data, notation, item, bytes,
      [](const std::string& text, CopiedUString<UTF8>& out) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
        out = CopiedUString<UTF8>(UStringRef<UTF8>(p, p + text.size()));
        return true;
      },
      data.distributionPeriodNumber, preCache, continueWhenDiskLimited);
  WriteGateNotation(location, notation);
  return go;
}

// Every member's downloads start before the group's own tests, from the member the last
// pass waited at.
bool AgentEvaluationServices::ProcessGroupDownloadPrefetch(
    std::uint32_t leaderIndex, MessageLocation& leader, RelevantActionItem* item,
    EngineActionData& data, unsigned periodMinutes, bool continueWhenDiskLimited) {
  gate_.SetSettings(Settings());
  IndexGroupMembers members(leaderIndex, data, item, *this);
  const AgentDownloadListBuilder::ParameterScope parameters(builder_, members.Parameters());
  // Without an item of the engine's list the walk starts at the first member each time.
  RelevantActionItem scratch(leaderIndex, leader.ContentId());
  const bool go = gate_.ProcessGroupDownloadPrefetch(
      item != nullptr ? *item : scratch, members,
      [this](const std::string& bytes, CopiedUString<UTF8>& out) {
        return ContentToUTF8(ConstData(bytes.data(), bytes.size()), out, "ProcessDownloadPrefetch");
      },
      periodMinutes, true, continueWhenDiskLimited);
  return go;
}

bool AgentEvaluationServices::ProcessDistributionPeriodAndDownloads(
    std::uint32_t /*messageIndex*/, MessageLocation& location, EngineActionData& data,
    const ActionLogID&, RelevantActionItem* item, bool continueWhenDiskLimited) {
  gate_.SetSettings(Settings());
  const AgentDownloadListBuilder::ParameterScope parameters(builder_, data.parameters);
  GateNotation notation = ReadGateNotation(location);
  const bool go = gate_.ProcessDistributionPeriodAndDownloads(
      data.distributionPeriodNumber, data, notation, item, false, continueWhenDiskLimited);
  WriteGateNotation(location, notation);
  return go;
}

void AgentEvaluationServices::SetTranscodeConstraint(EngineActionData& data,
                                                     std::uint32_t /*messageIndex*/,
                                                     RelevantActionItem* item) {
  gate_.SetTranscodeConstraint(data, item);
}

// The members whose pre-cached files another job's download evicted to make room say so
// once, from the "removed" mark in their download folders.
void AgentEvaluationServices::LogRemovedFiles(std::uint32_t leaderIndex, const Site* site) {
  AdviceList& list = AdviceList::TheAdviceList();
  std::vector<std::pair<std::uint32_t, std::uint64_t>> members;
  for (const std::uint32_t i : SubActionIndices(leaderIndex))
    if (i < list.Count())
      members.emplace_back(i, list[i].ContentId());
  gate_.LogRemovedFiles(StoragePath::GetGlobalLocation().Child(View(cRESERVED_DIRECTORY_DOWNLOAD)),
                        site != nullptr ? site->Name() : UStringRef<UTF8>(), members);
}

// ---- Taking's neighbours.

bool AgentTakingServices::PreCacheStageEnabled() {
  return Setting("_ORVClient_Download_PreCacheStageEnabled", true);
}

bool AgentTakingServices::PreCacheContinueWhenDiskLimited() {
  return Setting("_ORVClient_Download_PreCacheStageContinueWhenDiskLimited", false);
}

EvaluationContext& AgentTakingServices::ActionContext() {
  return host_.Context();
}

ActiveActionRecords* AgentTakingServices::ActionRecords() {
  return &host_.Records();
}

FileLocation AgentTakingServices::DataFolder() {
  return StoragePath::GetDataLocation();
}

void AgentTakingServices::GoNormal() {
  EvaluationManager::The().GoNormal();
}

void AgentTakingServices::ActionProcessingStarted() {
  EvaluationManager& evaluation = EvaluationManager::The();
  if (evaluation.GetProcessingAction())
    return;
  evaluation.SetProcessingAction();
  evaluation.RestartNormal();
}

void AgentTakingServices::ResampleOfferAnalysis(std::uint32_t adviceIndex) {
  AdviceList& index = AdviceList::TheAdviceList();
  if (adviceIndex < index.Count())
    index.MarkForAnalysis(adviceIndex);
}

void AgentTakingServices::SendCompletionMessage(std::uint64_t actionId) {
  if (ActionManager* engine = host_.Engine())
    engine->SendCompletionMessage(actionId);
}

// ---- The whole.

AgentActionEngine::AgentActionEngine() {
  host.SetEngine(&engine);
  host.SetTaker(&taker);
}

AgentActionEngine::~AgentActionEngine() {
  host.SetTaker(nullptr);
  host.SetEngine(nullptr);
}

}  // namespace orv::action_engine
