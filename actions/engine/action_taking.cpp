#include "actions/engine/action_taking.h"

#include <string>
#include <utility>

#include "actions/engine/action_completion.h"
#include "actions/engine/action_group_headers.h"
#include "actions/engine/action_log.h"
#include "actions/engine/action_signature.h"
#include "actions/engine/client_evaluation_context.h"
#include "actions/engine/download_gating.h"
#include "actions/engine/group_actions.h"
#include "actions/script/action_syntax_error.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/time/time_text.h"
#include "foundation/base_services/percent_decoder.h"
#include "content/evaluation/action_parameter_table.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/message_location.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/action_history.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

using namespace orv::commands;
using namespace orv::script;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr auto kNoRestart = ActionShellParser::CommandType(0);
constexpr auto kRestart = ActionShellParser::CommandType(28);
// A user's check against an end-user group holds this long on either side of now.
constexpr TimeInterval kGroupFilterValidity = TimeInterval::Minute() * 30;
constexpr const char* kGroupActionScript = "*** Group Action ***";

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
std::string Text(const CopiedUString<UTF8>& t) {
  return Text(t.Ref());
}
UStringRef<UTF8> Ref(const std::string& s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(b, b + s.size());
}
CopiedUString<UTF8> Copy(const std::string& s) {
  return CopiedUString<UTF8>(Ref(s));
}
std::string Bytes(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  StringReceiver collect(out);
  PercentDecoder decoder;
  StartReceiveAndEnd(decoder(collect), ConstData(text.data(), text.size()));
  return out;
}

}  // namespace

Instant GetActionIssueDate(const ActionParameterTable& parameters, bool& found) {
  UStringRef<UTF8> value;
  bool secure = false;
  if (!parameters.Find(U8("action issue date"), value, secure))
    return Instant();
  try {
    const Instant date(TextToTime(value));
    found = true;
    return date;
  } catch (const DebuggableException&) {
    // An unreadable date is no date.
    return Instant();
  }
}

ActionTakingServices::~ActionTakingServices() = default;

const ActionParameterTable* RunningActionParameters(const ActionManager& engine) {
  const auto* taken = dynamic_cast<const TakenAction*>(engine.ActiveAction());
  return taken != nullptr ? &taken->Parameters() : nullptr;
}

TakenAction::TakenAction(ActiveAction::Setup setup, TakenActionData data,
                         EvaluationContext& context, ActiveActionRecords* records)
    : TakenActionData(std::move(data)),
      ActiveAction(
          [&] {
            // The base holding the data is built first: it outlives what the action reads.
            TakenActionData& own = *this;
            setup.secureParameters = own.parameters.HaveSecureActionParameter();
            setup.downloadList = &own.downloads;
            return std::move(setup);
          }(),
          context, records) {
  client_ = dynamic_cast<ClientEvaluationContext*>(&context);
  if (client_ != nullptr) {
    client_->SetActionParameterTable(&parameters);
    client_->SetActionSite(const_cast<Site*>(GetSite()));
  }
}

TakenAction::~TakenAction() {
  if (client_ == nullptr)
    return;
  ActionParameterTable* current = nullptr;
  client_->GetActionParameterTable(&current);
  // A later action may have taken the context over already.
  if (current == &parameters) {
    client_->SetActionParameterTable(nullptr);
    client_->SetActionSite(nullptr);
  }
}

// Everything one call works with.
struct ActionTaker::Call {
  Call(const TakeActionRequest& r, RelevantActionItem* i, bool& rm)
      : request(r), item(i), remove(rm) {}
  const TakeActionRequest& request;
  RelevantActionItem* item;
  bool& remove;
  std::uint32_t index = 0;
  MessageLocation* location = nullptr;
  std::uint64_t actionId = 0;
  ActionLogID logId;
  bool isGroup = false;
  bool groupMember = false;
  bool isOffer = false;
  bool unacceptedOffer = false;
  bool parseOnly = false;
  bool userApproved = false;
  bool uiSession = false;
  bool groupEvaluated = false;
  bool lockedGroupSite = false;
  bool nested = false;
  bool started = false;
  TimeZone zone;
  EngineActionData data;
  ActionGroupHeaderSet ownHeaders;
  ActionGroupHeaderSet* headers = nullptr;
  GroupEvaluationResult group;
  Site* site = nullptr;  // the site of the message's file
};

ActionTaker::ActionTaker(ActionManager& engine, ActionEngineHost& host,
                         ActionEvaluationServices& evaluation, ActionTakingServices& services,
                         ActionBusyState& busy)
    : engine_(engine), host_(host), evaluation_(evaluation), services_(services), busy_(busy) {}

namespace {

// The converted form of a text in the content encoding; empty when it does not convert, so
// that nothing undecodable reaches a user.
CopiedUString<UTF8> Converted(ActionEvaluationServices& evaluation, const std::string& bytes,
                              const char* label) {
  CopiedUString<UTF8> out;
  if (bytes.empty() || !evaluation.ContentToUTF8(ConstData(bytes.data(), bytes.size()), out, label))
    return CopiedUString<UTF8>();
  return out;
}

void SetFailure(ActionState& state, std::uint8_t code) {
  state.actionFlags |= ActionStateFlag::codeInForce;
  state.actionCode = code;
}

}  // namespace

void ActionTaker::Fail(Call& call, std::uint16_t line, std::uint8_t code) {
  const std::uint64_t id = call.group.subId != 0 ? call.group.subId : call.actionId;
  const std::uint32_t index = call.group.subId != 0 ? call.group.subIndex : call.index;
  engine_.SetActiveAction(std::make_unique<ActiveAction>(
      id, index, line, code, services_.ActionContext(), services_.ActionRecords()));
}

bool ActionTaker::TakeAction(const TakeActionRequest& request, RelevantActionItem* item,
                             bool& remove) {
  Call call(request, item, remove);
  remove = false;
  AdviceList& list = AdviceList::TheAdviceList();
  call.index = request.adviceIndex;
  if (call.index >= list.Count())
    throw NoSuchAction();
  call.location = &list.At(call.index);
  call.actionId = call.location->ContentId();
  call.logId = ComputeActionIdentifier(call.index);
  call.group.subIndex = call.index;
  call.group.subId = call.actionId;
  const MessageFlags flags = call.location->Flags();
  call.isGroup = (flags & MessageFlag::leaf) == 0;
  if (call.isGroup && !list.IsMultiActionGroupLeader(call.index)) {
    host_.LogActionMessage(call.index, "Badly formed action.");
    Fail(call, 0, taking_codes::badlyFormed);
    throw ActionSyntaxError(0, "Non-specific syntax error.");
  }
  call.groupMember = (flags & MessageFlag::multiActionGroup) != 0;
  call.isOffer = (flags & MessageFlag::offer) != 0;
  call.parseOnly = request.restartType != kNoRestart;
  call.userApproved = request.userApproved;
  call.site = &call.location->File().GetSite();

  // The item's headers were read when it entered the list; else they are read here.
  if (item != nullptr && item->groupHeaders) {
    call.headers = item->groupHeaders.get();
  } else {
    ActionGroupHeaderSetMaker maker;
    try {
      ReadActionGroup(call.location->File().Location(),
                      Range<std::uint64_t>{call.location->RangeBegin(), call.location->RangeEnd()},
                      maker(call.ownHeaders));
    } catch (const ActionGroupHeaderError&) {
      host_.LogActionMessage(call.index, "Badly formed action headers.");
      Fail(call, 0, taking_codes::badlyFormed);
      throw ActionSyntaxError(0, "Non-specific syntax error.");
    } catch (...) {
      host_.LogActionMessage(call.index, "Failed reading action group headers.");
      throw;
    }
    call.headers = &call.ownHeaders;
  }
  call.zone = call.headers->useUtc != 0 ? TimeZone() : TimeZone::Local();

  // The parameters of the action being taken are seen by the parameter look-up only while
  // the call runs.
  struct ClearCurrent {
    ActionManager& engine;
    ~ClearCurrent() { engine.SetCurrentParameterTable(nullptr); }
  } clearCurrent{engine_};
  const auto failed = [&](std::uint16_t line, std::uint8_t code, const char* text) {
    Fail(call, line, code);
    if (call.isGroup) {
      ActionState state = host_.State(call.index);
      UpdateGroupActive(call.group.firstRun, state, *call.location, call.group.subNumber);
      host_.SetState(call.index, state);
    }
    host_.LogActionMessage(call.index, text);
  };
  try {
    return Take(call);
  } catch (const DownloadJobFailed&) {
    failed(0, taking_codes::downloadFailed, "DownloadJobFailed");
    throw;
  } catch (const DownloadJobHashMismatch&) {
    failed(0, taking_codes::hashMismatch, "DownloadJobHashMismatch");
    throw;
  } catch (const DownloadConfigurationError&) {
    failed(0, taking_codes::downloadConfiguration, "DownloadConfigurationError");
    throw;
  } catch (const ActionSyntaxError& e) {
    failed(e.LineNumber(), taking_codes::badlyFormed, e.MessageText());
    throw;
  } catch (const ActionParameterDecryptionFailure& e) {
    // A value this agent cannot open makes the action unusable here, as a badly formed one
    // is: it ends failed instead of being tried again on every pass.
    failed(e.Line(), taking_codes::badlyFormed, e.what());
    throw;
  } catch (const MessageFileError& e) {
    std::string line =
        "ActionManager::TakeAction Problematic file " + Text(e.File().Location().Name().NameURef());
    if (!call.isGroup)
      line += " pragle " + std::to_string(call.actionId);
    host_.LogActionMessage(call.index, line);
    AdviceList::TheAdviceList().Problematic(e.File(), true);
    throw;
  } catch (...) {
    host_.LogActionMessage(call.index, "Unspecified action exception");
    throw;
  }
}

bool ActionTaker::Take(Call& call) {
  EngineActionData& data = call.data;
  ActionGroupHeaderSet& headers = *call.headers;

  // A distributor's action runs only while the distributor's site is subscribed.
  if (call.site->GetSiteType().isMailboxSite) {
    const Site* distributor = Site::FindSiteWithName(headers.distributor.Ref());
    if (distributor == nullptr || !host_.SiteHasActionMark(*distributor)) {
      if (call.item != nullptr) {
        // With its code, so the re-test looks for the site again.
        call.item->constraint.Reset();
        call.item->constraint.actionId = call.actionId;
        call.item->constraint.code = TestConstraint::actionSiteName;
        call.item->constraint.text = headers.distributor;
      }
      engine_.RemoveFromDownloadPendingList(call.actionId);
      ActionState state = host_.State(call.index);
      SetFailure(state, taking_codes::distributorMissing);
      host_.SetState(call.index, state);
      return false;
    }
  }

  ActionEvaluationOptions options;
  options.parseOnly = call.parseOnly;
  const ActionState initial = host_.State(call.index);
  call.unacceptedOffer =
      call.isOffer && (initial.actionFlags & ActionStateFlag::offerAccepted) == 0;
  options.unacceptedOffer = call.unacceptedOffer;
  options.preCacheStage =
      services_.PreCacheStageEnabled() && headers.downloadDuringPrecacheStage != 0;
  options.continueWhenDiskLimited =
      options.preCacheStage && services_.PreCacheContinueWhenDiskLimited();

  // The evaluation fills the parameters; the parameter look-up sees them from here on.
  engine_.SetCurrentParameterTable(&data.parameters, call.actionId);
  bool proceed = false;
  if (call.isGroup) {
    call.lockedGroupSite = evaluation_.LockedSiteEnabled() && evaluation_.IsLockedSite(*call.site);
    if (!call.lockedGroupSite) {
      call.groupEvaluated = true;
      proceed = EvaluateMultiActionState(call.index, *call.location, headers, data, options,
                                         call.item, call.group, evaluation_);
    }
  } else {
    proceed = EvaluateActionState(call.index, *call.location, &headers, data, options, call.item,
                                  evaluation_);
  }

  if (proceed) {
    if (call.unacceptedOffer) {
      if (!host_.SelfServiceEnabled()) {
        UIOfferRequest offer;
        offer.actionId = call.actionId;
        offer.category = Converted(evaluation_, Text(data.offerCategory), "offer category");
        offer.html = Converted(evaluation_, Text(data.offerHtml), "offer html");
        offer.title = Converted(evaluation_, Text(data.actionTitle), "offer title");
        offer.issuerName = Converted(evaluation_, Text(data.issuerName), "issuer name");
        offer.shortDescription =
            Converted(evaluation_, Text(data.shortDescription), "short description");
        bool given = false;
        offer.restartType =
            IncludedRestartCommand(kNoRestart, Ref(Bytes(data.postActionShutdown.Used())), 0, given,
                                   offer.restartDelaySeconds);
        bool found = false;
        offer.issued = GetActionIssueDate(data.parameters, found);
        if (call.isGroup) {
          std::uint16_t count = 0;
          std::string ids;
          GetSubActionIds(call.index, count, ids);
          offer.subActionIds = Copy(ids);
        }
        offer.metadata = CopiedUString<UTF8>(headers.ActionUIMetaData());
        offer.correlation = CopiedUString<UTF8>(headers.PragleCorrelation());
        offer.relevant = (call.location->Flags() & MessageFlag::relevant) != 0;
        offer.acceptedBefore = (call.location->Flags() & MessageFlag::beenAccepted) != 0;
        host_.SendOffer(offer);
      }
      CopyBlockingCode(call, false);
      host_.SetReportPending();
      host_.MarkActionAnalysisForEvaluation(call.index, call.actionId);
      return true;
    }

    if (data.site != nullptr && evaluation_.PeerCacheActive())
      evaluation_.AddListToPeerCache(*data.site, call.group.subId, data.downloadList);
    call.uiSession = host_.ExistsUILocalLogin() || host_.ExistsUIRemoteLogin();
    // A group asks its user once, before its first sub-action.
    if (call.isGroup && !call.group.firstRun)
      call.userApproved = true;

    if ((!call.userApproved && data.hasUserInterface) || (call.parseOnly && call.uiSession))
      return RequestUser(call);
    if (call.parseOnly)
      return StageRestart(call);
    if (!Start(call))
      return false;
  } else if (call.isGroup && call.group.groupDone && call.group.firstRun) {
    // Nothing left to run and never started.
    call.remove = true;
    return false;
  } else if (call.isGroup && (!call.groupEvaluated || !call.group.groupDone)) {
    if (call.lockedGroupSite) {
      data.constrained = true;
      data.blockingCode = taking_codes::groupSiteLocked;
      if (call.item != nullptr) {
        // With the site's URL, so the re-test sees the site leave the locked list.
        call.item->constraint.Reset();
        call.item->constraint.actionId = call.actionId;
        call.item->constraint.code = taking_codes::groupSiteLocked;
        call.item->constraint.text = CopiedUString<UTF8>(call.site->SiteLocator().Text());
        call.item->constraint.count = TestConstraint::kHeldWhileLocked;
      }
    }
  } else if (call.isGroup) {
    EndFinishedGroup(call);
  }
  return Finish(call);
}

namespace {

// Where the running action's content goes.
ActiveContentKind KindOf(MIMEType type) {
  // The action part's own type and the older script type both carry an action script.
  if (type == MIMEType::ApplicationXVelkorDeVuvaziAction ||
      type == MIMEType::ApplicationXPragleWindowsShell)
    return ActiveContentKind::ActionScript;
  if (type == MIMEType::ApplicationXSh || type == MIMEType::ApplicationOctetStream)
    return ActiveContentKind::ShellScript;
  return ActiveContentKind::Other;
}

std::string TypeName(MIMEType type) {
  const char* sub = type.Name();
  if (sub == nullptr)
    return std::string();
  const char* major = type.Major() == MIMEMajorType::Application ? "application/"
                      : type.Major() == MIMEMajorType::Text      ? "text/"
                                                                 : "";
  return std::string(major) + sub;
}

// The run-at time the user interface gave the action.
Instant RunAtTime(const ActionState& state) {
  return state.RunAt();
}

}  // namespace

void ActionTaker::MarkRestartPending(std::uint32_t index) {
  ActionState state = host_.State(index);
  SetFailure(state, taking_codes::restartPending);
  host_.SetState(index, state);
}

bool ActionTaker::RequestUser(Call& call) {
  EngineActionData& data = call.data;
  const TakeActionRequest& r = call.request;
  AdviceList& list = AdviceList::TheAdviceList();
  const ActionState state = host_.State(call.index);
  const bool postTitleEmpty = data.postActionMessageTitle.SizeInUnits() == 0;
  bool groupRestartQuestion = false;
  if (call.groupMember && !call.isGroup && call.parseOnly)
    groupRestartQuestion = true;
  if (call.isGroup && (state.actionFlags & ActionStateFlag::codeInForce) != 0 &&
      state.actionCode == taking_codes::restartPending &&
      (state.CurrentLine() <= GetNumSubActions(call.index) || postTitleEmpty))
    groupRestartQuestion = true;
  const bool restartQuestion =
      groupRestartQuestion || (call.parseOnly && (r.restartPreset || postTitleEmpty));

  CopiedUString<UTF8> title;
  CopiedUString<UTF8> text;
  bool allowCancel = false;
  bool second = false;
  std::uint32_t postpone = 0;
  std::uint32_t delaySeconds = 0;
  if (call.parseOnly) {
    title =
        Converted(evaluation_, PercentDecoded(Text(data.postActionMessageTitle)), "message title");
    text = Converted(evaluation_, PercentDecoded(Text(data.postActionMessageText)), "message text");
    allowCancel = data.shutdownAllowCancel == 1;
    postpone = r.restartPreset ? r.delaySeconds : data.shutdownPostponeSeconds;
    delaySeconds = r.delaySeconds;
  } else {
    // Nothing the message shows a user is believed before its signature is.
    CopiedUString<UTF8> signer;
    const FileLocation& file = call.location->File().Location();
    const bool signedOk =
        mastheadSet_ ? CheckActionSignatureFor(ActionSignaturePurpose::ui, host_, *call.item, file,
                                               call.site, signer, masthead_)
                     : CheckActionSignatureFor(ActionSignaturePurpose::ui, host_, *call.item, file,
                                               call.site, signer);
    if (!signedOk)
      return false;
    title = Copy(PercentDecoded(Text(data.actionTitle)));
    text = Copy(PercentDecoded(Text(data.userInterfaceText)));
    allowCancel = data.ui3;
    second = data.ui2;
    postpone = data.allowPostponeSeconds;
    delaySeconds = data.autorunSeconds;
  }

  host_.SetReportPending();
  host_.MarkActionAnalysisForEvaluation(call.index, call.actionId);
  if (data.site != nullptr)
    StoragePath::DeleteIfEqualToOrBelowDataLocation(
        StoragePath::SiteDownloadLocation(data.site->SiteFolder()));

  const CopiedUString<UTF8> uiName =
      Converted(evaluation_, Text(data.userInterfaceName), "ui name");
  const CopiedUString<UTF8> script = call.isGroup ? Copy(kGroupActionScript) : data.script;
  Instant time = RunAtTime(state);
  const std::string deadline = Bytes(data.deadline.Used());
  if (!deadline.empty()) {
    try {
      time = Instant(TextToTime(Ref(deadline), call.zone));
    } catch (const DebuggableException&) {
      // An unreadable deadline leaves the run-at time.
    }
  }
  bool force = r.useDelay;
  const ActionShellParser::CommandType shownType =
      IncludedRestartCommand(r.restartType, Ref(Bytes(data.postActionShutdown.Used())),
                             r.delaySeconds, force, delaySeconds);

  UIActionRequest request;
  request.actionId = call.actionId;
  request.restartType = shownType;
  request.metadata = CopiedUString<UTF8>(call.headers->ActionUIMetaData());
  const auto holdWalk = [&](std::uint32_t index, std::uint64_t id) {
    if (call.item != nullptr && call.item->adviceIndex == index && call.item->actionId == id) {
      call.item->walkHold = true;
      return;
    }
    try {
      engine_.FindRelevantActionInSet(index, id).walkHold = true;
    } catch (const RelevantActionNotFound&) {
      // Not on the list: nothing to hold.
    }
  };
  const std::uint32_t leader = host_.GroupLeaderIndex(call.index);
  if (restartQuestion) {
    if (groupRestartQuestion && call.isGroup) {
      delaySeconds = 30;
      force = false;
      time = Instant();
    }
    request.force = force;
    request.requestSave = true;
    request.restartQuestion = true;
    request.postponeSeconds = r.restartPreset ? delaySeconds : 0;
    request.delaySeconds = delaySeconds;
    request.time = time;
    request.requestedRestartType = r.restartType;
    // The dialog lists a request by its title: the question names the action it comes from.
    request.title = uiName;
    request.texts.push_back(uiName);
    host_.SendActionRequest(request);
    if (call.groupMember && !call.isGroup)
      holdWalk(leader, list.At(leader).ContentId());
    else
      holdWalk(call.index, call.actionId);
  } else {
    holdWalk(call.index, call.actionId);
    if ((call.location->Flags() & MessageFlag::actionContent70) == 0) {
      data.requireUser = data.ui1;
      data.noUserRequired = !data.ui1;
    }
    const bool plain = call.parseOnly || uiName.SizeInUnits() == 0;
    request.force = force;
    request.allowCancel = allowCancel;
    request.secondFlag = second;
    request.requestSave = data.requestSave == 1;
    request.remoteConsoles = data.remoteConsoles == 1;
    request.noUserRequired = data.noUserRequired;
    request.requireUser = data.requireUser;
    request.postponeSeconds = r.restartRetry ? 0 : postpone;
    request.delaySeconds = delaySeconds;
    request.time = call.parseOnly ? Instant() : time;
    request.title = plain ? title : uiName;
    if (plain) {
      request.texts = {text, text};
    } else {
      request.texts = {Converted(evaluation_, Text(data.shortDescription), "short description"),
                       Converted(evaluation_, Text(data.confirmationMessage), "confirmation")};
    }
    request.script = script;
    request.endUserGroup = data.endUserGroup;
    if (call.parseOnly) {
      request.requestedRestartType = r.restartType;
      request.texts.push_back(uiName);
    }
    host_.SendActionRequest(request);
  }

  if (groupRestartQuestion) {
    MarkRestartPending(call.index);
    host_.SetGlobalRestartPending();
    if (call.groupMember && !call.isGroup)
      MarkRestartPending(leader);
  } else if (call.parseOnly) {
    MarkRestartPending(call.index);
    host_.SetGlobalRestartPending();
    if (call.isGroup && call.group.subIndex != call.index)
      MarkRestartPending(call.group.subIndex);
  }
  return true;
}

bool ActionTaker::StageRestart(Call& call) {
  const TakeActionRequest& r = call.request;
  host_.ForceReport();
  host_.MarkActionAnalysisForEvaluation(call.index, call.actionId);
  engine_.EnterRestartOnlyState(call.actionId, r.restartType, r.useDelay);
  MarkRestartPending(call.index);
  if (call.groupMember && !call.isGroup)
    MarkRestartPending(host_.GroupLeaderIndex(call.index));
  else if (call.isGroup && call.group.subIndex != call.index)
    MarkRestartPending(call.group.subIndex);
  ActionState state = host_.State(call.index);
  state.actionFlags |= ActionStateFlag::restartPending;
  if (r.restartType == kRestart)
    state.actionFlags |= ActionStateFlag::restartNotShutdown;
  else
    state.actionFlags &= static_cast<std::uint16_t>(~ActionStateFlag::restartNotShutdown);
  host_.SetState(call.index, state);
  host_.SetGlobalRestartPending();
  return true;
}

bool ActionTaker::Start(Call& call) {
  EngineActionData& data = call.data;
  ActionGroupHeaderSet& headers = *call.headers;
  AdviceList& list = AdviceList::TheAdviceList();
  RelevantActionItem spare(call.index, call.actionId);
  RelevantActionItem& item = call.item != nullptr ? *call.item : spare;

  // Every run is proved again, whatever was proved before.
  CopiedUString<UTF8> signer;
  const FileLocation& file = call.location->File().Location();
  const bool signedOk = mastheadSet_
                            ? CheckActionSignatureFor(ActionSignaturePurpose::execution, host_,
                                                      item, file, call.site, signer, masthead_)
                            : CheckActionSignatureFor(ActionSignaturePurpose::execution, host_,
                                                      item, file, call.site, signer);
  if (!signedOk)
    return false;

  const ActionState initial = host_.State(call.index);
  if (data.requireUser && data.endUserGroup.SizeInUnits() != 0) {
    const Instant now = host_.Now();
    const bool recent = item.groupFilterSatisfied &&
                        item.groupFilterTime < now + kGroupFilterValidity &&
                        now < item.groupFilterTime + kGroupFilterValidity;
    if (!recent) {
      item.walkHold = true;
      item.groupFilterSatisfied = false;
      UIActionRequest check;
      check.actionId = call.actionId;
      check.remoteConsoles = true;
      check.noUserRequired = data.noUserRequired;
      check.requireUser = data.requireUser;
      check.groupFilter = true;
      check.time = RunAtTime(initial);
      check.endUserGroup = data.endUserGroup;
      check.metadata = CopiedUString<UTF8>(headers.ActionUIMetaData());
      host_.SendActionRequest(check);
      return false;
    }
  }

  // Only the action's own "post-action-shutdown" reaches the running action.
  ActionShellParser::CommandType restartType = kNoRestart;
  std::uint32_t restartDelay = 0;
  bool delayGiven = false;
  bool preset = false;
  const std::string postAction = Bytes(data.postActionShutdown.Used());
  if (!call.isGroup && !postAction.empty()) {
    GetRestartTypeAndDelay(Ref(postAction), restartType, restartDelay, delayGiven);
    preset = true;
  }

  const std::uint64_t subId = call.group.subId;
  const std::uint32_t subIndex = call.group.subIndex;
  FileLocation downloadFolder;
  if (data.site != nullptr) {
    downloadFolder = StoragePath::SiteDownloadLocation(data.site->SiteFolder());
    // Downloads only in branches the walk did not take leave no file to move.
    const bool hasDownloads = call.item == nullptr || (!call.item->downloadStateFlags[0] &&
                                                       call.item->downloadStateFlags[1] &&
                                                       data.downloadList.AnyRequired(0));
    if (KindOf(data.contentType) == ActiveContentKind::ActionScript && hasDownloads) {
      // The folder holds this action's files and nothing else.
      StoragePath::DeleteIfEqualToOrBelowDataLocation(downloadFolder);
      ForceDirectoryExistenceWithRetry(downloadFolder);
      ActionDownloadJobs* jobs = engine_.DownloadJobs();
      if (jobs == nullptr || !jobs->MoveFiles(subId, data.site->Name(), downloadFolder)) {
        host_.LogActionMessage(subIndex, "MoveFiles before running action failed");
        if (jobs != nullptr)
          jobs->Cancel(subId, data.site->Name());
        throw DownloadJobFailed();
      }
    } else {
      ForceDirectoryExistenceWithRetry(downloadFolder);
    }
  }

  if (data.parameters.Count() != 0)
    data.parameters.RemovePreDownloadEntries();

  if (!call.isGroup) {
    host_.LogActionMessage(call.index, action_log_texts::startingAction);
  } else {
    if (call.group.firstRun)
      host_.LogActionMessage(call.index, action_log_texts::startingGroupAction);
    host_.LogActionMessage(subIndex, action_log_texts::startingSubAction);
  }

  // The history and the progress records.
  CopiedUString<UTF8> displayName = Converted(evaluation_, Text(data.userInterfaceName), "ui name");
  if (displayName.SizeInUnits() == 0)
    displayName = Converted(evaluation_, Text(data.actionTitle), "title");
  std::string actionName = Text(displayName);
  if (call.group.title.SizeInUnits() != 0)
    actionName += " - " + Text(call.group.title);
  const bool hadUserInterface = data.hasUserInterface || call.isOffer ||
                                data.progressTitle.SizeInUnits() != 0 ||
                                data.progressText.SizeInUnits() != 0;
  std::string subIds;
  if (call.isGroup && call.group.firstRun) {
    std::uint16_t count = 0;
    GetSubActionIds(call.index, count, subIds);
  }
  const CopiedUString<UTF8> issuer = Converted(evaluation_, Text(data.issuerName), "issuer name");
  ActionHistoryEntry entry;
  entry.logId = call.logId;
  entry.actionId = subId;
  entry.groupRow = call.isGroup;
  entry.secondFlag = call.group.firstRun;
  entry.hadUserInterface = hadUserInterface;
  entry.trivial = data.trivial;
  entry.isOffer = call.isOffer;
  bool found = false;
  entry.issued = GetActionIssueDate(data.parameters, found);
  entry.issuerName = issuer;
  entry.groupName = displayName;
  entry.subActionIds = Copy(subIds);
  entry.actionName = Copy(actionName);
  if (host_.SelfServiceEnabled())
    entry.metadata = CopiedUString<UTF8>(headers.ActionUIMetaData());
  entry.script = data.script;
  entry.scriptType = Copy(TypeName(data.contentType));
  CreateActionHistoryEntry(engine_.History(), entry);
  if (call.isGroup && call.group.firstRun) {
    UIProgressRequest groupProgress;
    groupProgress.actionId = call.actionId;
    groupProgress.group = true;
    groupProgress.offer = call.isOffer;
    groupProgress.trivial = data.trivial;
    groupProgress.hadUserInterface = hadUserInterface;
    groupProgress.issuerName = issuer;
    groupProgress.name = displayName;
    groupProgress.subActionIds = Copy(subIds);
    host_.SendActionProgress(groupProgress);
  }
  UIProgressRequest progress;
  progress.actionId = subId;
  progress.offer = call.isOffer;
  progress.trivial = data.trivial;
  progress.hadUserInterface = hadUserInterface;
  progress.issuerName = issuer;
  progress.name = Copy(actionName);
  host_.SendActionProgress(progress);
  if (data.parameters.Count() != 0 && engine_.History() != nullptr) {
    const ActionState subState = host_.State(subIndex);
    const std::uint16_t instance =
        static_cast<std::uint16_t>(subState.RunCount() + (subState.TryCount() == 0 ? 1 : 0));
    ActionHistoryDetails details;
    if (engine_.History()->ReadActionHistoryDetails(subId, instance, details)) {
      std::string user = Text(details.userName);
      // One line: a line end in the name would end the parameter early.
      std::erase_if(user, [](char c) { return c == '\r' || c == '\n'; });
      data.parameters.Add(Ref("\"action end user name\" = \"" + user + "\""), false);
    }
  }

  ActionState state = host_.State(call.index);
  if ((state.actionFlags & ActionStateFlag::retryRequested) != 0) {
    state.actionFlags &= static_cast<std::uint16_t>(~ActionStateFlag::retryRequested);
    host_.SetState(call.index, state);
  }
  if (call.isGroup && call.group.firstRun)
    list.ClearAllChildFailedValid(call.index);
  engine_.SetDesiredFipsModeAtStart(host_.DesiredFipsMode());

  ActiveAction::Setup setup;
  setup.actionId = subId;
  setup.adviceIndex = subIndex;
  setup.script = Text(data.script);
  setup.kind = KindOf(data.contentType);
  setup.site = data.site;
  if (data.site != nullptr)
    setup.siteFolder = data.site->SiteFolder();
  setup.siteNotationFolder = downloadFolder;
  setup.dataFolder = services_.DataFolder();
  setup.originPragleId = data.originContentId;
  setup.restartType = restartType;
  setup.restartUseDelay = delayGiven;
  setup.restartDelaySeconds = restartDelay;
  setup.restartPreset = preset;
  TakenActionData owned{data.parameters, data.downloadList};
  engine_.SetActiveAction(std::make_unique<TakenAction>(
      std::move(setup), std::move(owned), services_.ActionContext(), services_.ActionRecords()));
  call.started = true;

  {
    base::CheckedHold lock(busy_.lock);
    busy_.busyActionId = subId;
    busy_.busy = true;
    busy_.second = true;
  }
  services_.GoNormal();
  if (call.isGroup) {
    ActionState leader = host_.State(call.index);
    UpdateGroupActive(call.group.firstRun, leader, *call.location, call.group.subNumber);
    host_.SetState(call.index, leader);
  }
  host_.SaveChangedSites();

  const bool progressTexts =
      data.progressTitle.SizeInUnits() != 0 || data.progressText.SizeInUnits() != 0;
  if (call.uiSession && progressTexts) {
    item.SetCompletionStrings(
        Converted(evaluation_, Text(data.progressTitle), "progress title").Ref(),
        Converted(evaluation_, Text(data.progressText), "progress text").Ref());
    UIMessageRequest message;
    message.actionId = call.actionId;
    message.title = Copy(PercentDecoded(Text(data.progressTitle)));
    message.text = Copy(PercentDecoded(Text(data.progressText)));
    message.endUserGroup = data.endUserGroup;
    message.remoteConsoles = true;
    host_.SendUIMessage(message);
  } else if (call.isOffer) {
    const CopiedUString<UTF8> name =
        Converted(evaluation_, Text(data.userInterfaceName), "ui name");
    item.SetCompletionStrings(name.Ref(), name.Ref());
  }
  return true;
}

void ActionTaker::EndFinishedGroup(Call& call) {
  AdviceList& list = AdviceList::TheAdviceList();
  ActionState state = host_.State(call.index);
  SetGroupInactive(state, host_.Now());
  host_.SetState(call.index, state);
  engine_.RecordGroupEnd(call.index);
  list.ClearAllChildBecameApplicable(call.index);
  host_.LogActionMessage(call.index, action_log_texts::endingGroupCompleted);
  ActionShellParser::CommandType type = kNoRestart;
  std::uint32_t delay = 0;
  bool given = false;
  const std::string postAction = Bytes(call.headers->postActionShutdown.Used());
  if (!postAction.empty())
    GetRestartTypeAndDelay(Ref(postAction), type, delay, given);
  if (type != kNoRestart) {
    const std::uint32_t at = engine_.FindActionLocation(call.actionId, false);
    ActionState s = host_.State(at);
    s.actionFlags |= ActionStateFlag::restartPending;
    if (type == kRestart)
      s.actionFlags |= ActionStateFlag::restartNotShutdown;
    else
      s.actionFlags &= static_cast<std::uint16_t>(~ActionStateFlag::restartNotShutdown);
    host_.SetState(at, s);
    TakeActionRequest restart;
    restart.adviceIndex = at;
    restart.useDelay = given;
    restart.delaySeconds = delay;
    restart.restartType = type;
    bool removeNone = false;
    TakeAction(restart, nullptr, removeNone);
    call.nested = true;
  }
  if (call.isOffer && engine_.CanDisplayOffers())
    services_.ResampleOfferAnalysis(call.index);
  services_.SendCompletionMessage(call.actionId);
}

void ActionTaker::CopyBlockingCode(Call& call, bool constrainMembers) {
  const EngineActionData& data = call.data;
  ActionState state = host_.State(call.index);
  const bool failedBit = (state.actionFlags & ActionStateFlag::codeInForce) != 0;
  if (data.constrained == failedBit && data.blockingCode == state.actionCode)
    return;
  // A group that becomes blocked holds its members from the current one on (a retry count,
  // code 5, leaves them as they are).
  if (constrainMembers && data.constrained && state.actionCode == 0 && data.blockingCode != 5) {
    const std::uint32_t n =
        state.EndLine() == 0 || state.CurrentLine() == 0 ? 0 : state.CurrentLine() - 1u;
    ConstrainSubActions(call.index, FindSubActionAdviceListIndex(call.index, n),
                        GateCode::groupMemberReady);
  }
  if (data.constrained)
    state.actionFlags |= ActionStateFlag::codeInForce;
  else
    state.actionFlags &= static_cast<std::uint16_t>(~ActionStateFlag::codeInForce);
  state.actionCode = data.blockingCode;
  host_.SetState(call.index, state);
}

bool ActionTaker::Finish(Call& call) {
  if (!call.nested)
    CopyBlockingCode(call, call.isGroup);
  if (!call.started)
    return false;
  engine_.CountCreateDelete();
  services_.ActionProcessingStarted();
  return true;
}

}  // namespace orv::action_engine
