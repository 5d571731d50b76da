/*
 * Decides whether an action, or the next sub-action of a group, may run now, and fills the working
 * record with what the run needs. Both forms refresh the message's relevance, read its headers,
 * apply retry rules and constraint tests, and end in the download step of the services. A refusal
 * leaves its code in the working record and, when an item is given, mostly a constraint there too.
 * The stored action state carries try counts, flags and the current sub-action from one call to
 * the next. A group is resumed from that state, and IndexGroupMembers serves its members to the
 * download prefetch.
 */
#include "actions/engine/action_state_evaluation.h"

#include <limits>
#include <vector>

#include "actions/engine/action_log.h"
#include "actions/engine/action_manager.h"
#include "actions/engine/action_message.h"
#include "actions/engine/constraint_tests.h"
#include "actions/engine/group_actions.h"
#include "actions/script/action_syntax_error.h"
#include "runtime/control/diagnostic_log.h"
#include "foundation/base/bytes/vector_appender.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "content/evaluation/action_field_receiver.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/easy_background_receiver.h"
#include "content/evaluation/message_location.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/relevant_message.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/read_file.h"
#include "foundation/files/url.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

using namespace orv::script;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

ActionEvaluationServices::~ActionEvaluationServices() = default;

namespace {

// These numbers leave the function in blockingCode, in the item's constraint and, for sub-actions,
// in the stored action state, so changing one changes what is reported and what is compared with
// stored codes.
constexpr std::uint8_t kActivation = 1;
constexpr std::uint8_t kTimeRange = 2;
constexpr std::uint8_t kStartTime = 3;
constexpr std::uint8_t kUser = 4;
constexpr std::uint8_t kRetryCount = 5;
constexpr std::uint8_t kRetryDelay = 6;
constexpr std::uint8_t kTryCount = 7;
constexpr std::uint8_t kLocked = 9;
constexpr std::uint8_t kVersion = 11;
constexpr std::uint8_t kBadContext = 201;
constexpr std::uint8_t kNoSite = 202;
constexpr std::uint8_t kActionLock = 203;
constexpr std::uint8_t kEmptyBody = 204;
constexpr std::uint8_t kNotRunnable = 205;
// This code and the next come from flags already in the action state, not from a test made here.
// When both flags are set, the restart is the one reported.
constexpr std::uint8_t kRestartRequired = 211;
constexpr std::uint8_t kLoginRequired = 212;
constexpr std::uint8_t kSiteLocked = 245;

// Used where the action is refused or cannot be read. A failed constraint test, a running retry
// delay and the action lock leave the id in the list, because those conditions may pass by
// themselves.
void RemovePending(std::uint64_t actionId) {
  ActionMessageHooks::The().RemoveFromDownloadPendingList(actionId);
}

// Code and flag belong together and are set as a pair. Code 0 with the flag clear means that
// nothing holds the action.
void Record(EngineActionData& data, std::uint8_t code) {
  data.blockingCode = code;
  data.constrained = true;
}

// The one rule of retries: an action (or a group) that was tried in this relevant period and
// stays relevant, whatever ended its run (a failed command, a failed substitution, a program
// that could not start, its downloads, or a completed run), is tried again only as its retry
// limit allows (none without the header). Its state is then marked done, which drops it from
// the engine's list until a new relevant period starts its count again. A single action
// whose header set the limit is then held by it (RecordNoMoreRetries); otherwise its code is
// left as the run left it, so the report still states why it failed. A group counts its runs
// in its leader's state.
bool NoMoreRetries(NotationReference& notation, const ActionGroupHeaderSet& headers, bool offer,
                   bool offersVersion3) {
  // An action that has not been tried yet passes without its limits being worked out.
  const ActionState& state = notation->GetActionState();
  if (state.TryCount() == 0 ||
      !ActionLimitsOf(state, false, headers.tryLimit, headers.retryLimit, offer, offersVersion3)
           .noMoreRetries)
    return false;
  // The notation is opened for change only when the flag is still missing, so repeated calls on a
  // done action write nothing.
  if ((state.actionFlags & ActionStateFlag::done) == 0) {
    ActionState& s = notation.SetMutable()->GetActionState();
    s.actionFlags = static_cast<std::uint16_t>(s.actionFlags | ActionStateFlag::done);
  }
  return true;
}

// What a done action leaves in the working record: the state as it stands, so that copying
// the record back changes nothing.
void KeepStateCode(NotationReference& notation, EngineActionData& data) {
  const ActionState& state = notation->GetActionState();
  data.constrained = (state.actionFlags & ActionStateFlag::codeInForce) != 0;
  data.blockingCode = state.actionCode;
}

// What a single action with no retry left leaves in the working record. One whose header
// gave the retry limit is held by that limit and is reported so, with the retry count code;
// without the header it keeps the state its run left.
void RecordNoMoreRetries(NotationReference& notation, const ActionGroupHeaderSet& headers,
                         EngineActionData& data) {
  // With a valid retry limit in the header the record says 5. Without one, an action that failed
  // with code 222, for example, still says 222.
  if (headers.retryLimitValid)
    Record(data, kRetryCount);
  else
    KeepStateCode(notation, data);
}

// A retry waits for the retry delay, counted from the last start (whole minutes, as the
// group form's retry delay test counts it).
bool WithinRetryDelayOfLastStart(const ActionState& state, const ActionGroupHeaderSet& headers) {
  // There is nothing to wait for before the first try, and a delay bound to a reboot is not
  // measured in minutes here.
  if (state.TryCount() == 0 || headers.ActionRetryDelayIsAfterReboot())
    return false;
  // The division drops part minutes: a delay of 90 seconds counts as 1 minute, and one of 59
  // seconds as 0, which means no wait at all.
  const std::int64_t minutes = headers.ActionRetryDelay().Microseconds() / 60000000;
  if (minutes <= 0 || state.StartTime().Microseconds() == 0)
    return false;
  // Both times are in microseconds. With a delay of 1 minute the action is still held at exactly
  // 60000000 after the start and free one microsecond later. A start time ahead of the clock gives
  // a negative difference and also holds it.
  const std::int64_t since = Instant::Now().Microseconds() - state.StartTime().Microseconds();
  return since <= minutes * 60000000;
}

// The item's record holds only the id, the code and (when given) a text.
void RecordPlain(RelevantActionItem* item, std::uint64_t actionId, std::uint8_t code,
                 const UStringRef<UTF8>* text = nullptr) {
  if (item == nullptr)
    return;
  // The reset comes first, so that fields set for an earlier constraint, such as a user count, do
  // not remain beside the new code.
  TestConstraint& c = item->constraint;
  c.Reset();
  c.actionId = actionId;
  c.code = code;
  if (text != nullptr)
    c.text = CopiedUString<UTF8>(*text);
}

ConstData Bytes(const UStringRef<UTF8>& t) {
  return ConstData(t.begin(), t.SizeInUnits());
}

// Only the type changes; the bytes are not checked for valid UTF-8 here. Script bodies go through
// ContentToUTF8 instead.
UStringRef<UTF8> TextOf(ConstData d) {
  return UStringRef<UTF8>(d.Start(), d.Start() + d.Length());
}

// The comparison is byte for byte, so "01" or "1 " does not count as "1".
bool Equals(const CopiedUString<UTF8>& t, ConstData literal) {
  return Bytes(t.Ref()) == literal;
}

bool IsEmpty(const CopiedUString<UTF8>& t) {
  return t.SizeInUnits() == 0;
}

// A decimal number that fits 64 bits; nothing else (no sign, no blanks).
bool DecimalNumber(const CopiedUString<UTF8>& text, std::uint64_t& out) {
  const UStringRef<UTF8> t = text.Ref();
  if (t.SizeInUnits() == 0)
    return false;
  std::uint64_t n = 0;
  for (const auto* p = t.begin(); p != t.end(); ++p) {
    const unsigned c = static_cast<unsigned char>(*p);
    if (c < '0' || c > '9')
      return false;
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit 5
    // gives exactly the 64-bit maximum and is taken, while a 6 lowers the bound to
    // 1844674407370955160 and the text is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - (c - '0')) / 10)
      return false;
    n = n * 10 + (c - '0');
  }
  // The output is written on success only, so a caller's variable keeps its old value when the
  // text is refused.
  out = n;
  return true;
}

// A text that is no number and the text "0" look alike here. It serves to set up evaluation
// contexts and to describe sub-actions; where the id must be right, DecimalNumber is asked
// directly.
std::uint64_t NumberOr0(const CopiedUString<UTF8>& text) {
  std::uint64_t n = 0;
  return DecimalNumber(text, n) ? n : 0;
}

// The decimal number at the start of a raw buffer (0 when none).
unsigned LeadingNumber(ConstData d) {
  std::uint64_t n = 0;
  for (std::uint64_t i = 0; i < d.Length(); ++i) {
    const unsigned char c = d.Start()[i];
    // Reading stops at the first other character, so "15 days" gives 15 and "days 15" gives 0.
    if (c < '0' || c > '9')
      break;
    n = n * 10 + (c - '0');
    // Checked after each digit, which also keeps the 64-bit sum far from overflow. A number too
    // large for unsigned gives 0 and is not cut down to fit.
    if (n > std::numeric_limits<unsigned>::max())
      return 0;
  }
  return static_cast<unsigned>(n);
}

// The subscribed site whose URL is the text; null for none and for a text that is no URL.
Site* SubscribedSite(const CopiedUString<UTF8>& url) {
  if (IsEmpty(url))
    return nullptr;
  try {
    return Site::FindSite(URL(Bytes(url.Ref())));
  } catch (const URLNonAscii&) {
    return nullptr;
  }
}

// A null site gives a null map, so evaluation contexts can be opened before it is known whether
// the site is subscribed.
const SiteMap* MapOf(const Site* site) {
  return site != nullptr ? site->GetSiteMap() : nullptr;
}

bool RunnableType(MIMEType type) {
  switch (type.AsValue()) {
    case MIMEType::ApplicationOctetStream:
    case MIMEType::ApplicationXPragleWindowsShell:
    case MIMEType::ApplicationXSh:
    // The action part's own type (the only one the message parser accepts) is an action
    // script.
    case MIMEType::ApplicationXVelkorDeVuvaziAction:
      return true;
    // Other types are refused with code 205. In a group the sub-action's evaluation also throws
    // after recording it.
    default:
      return false;
  }
}

// Re-evaluates the message's relevance and applies it; false when the message is not of
// the expected form (then it has left the download pending list).
bool ResampleMessage(std::uint32_t index, MessageLocation& location, std::uint64_t actionId,
                     MIMEType expected, MIMEType* found = nullptr) {
  try {
    RelevantMessage m(index, location);
    // The type is handed out before it is compared, so that a caller can still tell an analysis
    // from a malformed message when the result is false.
    if (found != nullptr)
      *found = m.ContentType();
    if (m.ContentType() != expected) {
      RemovePending(actionId);
      return false;
    }
    // Callers read the relevant flag from the location straight after this call, so the fresh
    // result has to be applied before returning.
    AdviceList::TheAdviceList().UpdateRelevance(location, index, m.Result(), m.Targeted(),
                                                m.Failed(), m.Expired(), m.Applicable(),
                                                m.BecameApplicable(), m.SubAction());
    return true;
  } catch (...) {
    RemovePending(actionId);
    throw;
  }
}

// Puts back the code and flag an exception found cleared, and passes the exception on.
struct CodeKeeper {
  EngineActionData& data;
  std::uint8_t code;
  bool constrained;
  // Called by hand where an exception is caught, not by a destructor, so leaving normally keeps
  // the new code.
  void Restore() {
    data.blockingCode = code;
    data.constrained = constrained;
  }
};

// The action part's headers into data, in the site map of the message's site.
// everyActivation: every "activate-when" clause in turn (single form); headerOnly: only the
// four headers of the group form. An exception puts back what kept holds and takes the
// action off the download pending list.
void ReadActionHeaders(MessageLocation& location, std::uint32_t index, EngineActionData& data,
                       bool everyActivation, bool headerOnly, InspectorContext* context,
                       CopiedUString<UTF8>* falseClause, CodeKeeper& kept, std::uint64_t actionId) {
  try {
    // The context has to stand before the fields are read, because the activation result is
    // already known when ReadFile returns.
    NewEvaluationContext scope(MapOf(&location.File().GetSite()), index, true);
    ActionFieldReceiver fields(data, everyActivation, headerOnly, context);
    // Only the bytes of the action part are read, so the parse that fills actionRange must have
    // come first.
    ReadFile(location.File().Location(), fields, data.actionRange.first, data.actionRange.second);
    // The text is handed out only when a clause was false; otherwise the caller's string stays as
    // it was.
    if (falseClause != nullptr && data.activationFalse)
      *falseClause = fields.ActivationText();
  } catch (...) {
    kept.Restore();
    RemovePending(actionId);
    throw;
  }
}

// The gate's own copies of the action's ids and contexts.
void PrepareForGate(EngineActionData& data, std::uint64_t actionId, std::uint32_t index,
                    const MessageLocation& location) {
  // The gate's fields are a base of the working record, so this fills data itself. It must be done
  // again after ids, site or content type change and before each download step.
  GateAction& gate = data;
  gate.actionId = actionId;
  gate.adviceIndex = index;
  // Both action-script types are walked for downloads; other scripts pass the gate.
  const bool actionScript = data.contentType == MIMEType::ApplicationXVelkorDeVuvaziAction ||
                            data.contentType == MIMEType::ApplicationXPragleWindowsShell;
  // Both script types are given to the gate under one value, so it needs to know only one.
  gate.scriptType = actionScript ? cActionScriptType : data.contentType.AsValue();
  // The qualifier names the field of ActionData, the one the headers filled, as the source of the
  // gate's field of the same name.
  gate.siteContext = data.ActionData::siteContext;
  gate.pragleContext = data.contentContext;
  // The site may still be unknown when a prefetch prepares the gate; its name is then empty.
  gate.siteName =
      data.site != nullptr ? CopiedUString<UTF8>(data.site->Name()) : CopiedUString<UTF8>();
  gate.messageFile = location.File().Location();
}

void LogText(const std::string& line) {
  EMsg::DebugMessage(TextOf(ConstData(line.data(), line.size())));
}

void ReadBytes(MessageLocation& location, const Range<std::uint64_t>& range,
               std::vector<unsigned char>& out, const char* label) {
  // Refused before any byte is read. A length of 4294967295 passes and 4294967296 throws. A range
  // whose end lies before its start wraps to a huge length and throws too.
  if (range.second - range.first > std::numeric_limits<std::uint32_t>::max())
    throw RequiredValueWouldOverflow();
  VectorAppender appender;
  try {
    ReadFile(location.File().Location(), appender(out), range.first, range.second, nullptr);
  } catch (const FileIOError&) {
    LogText(std::string("MFE: Turning FileIOError into MessageFileError in ") + label);
    throw MessageFileError(location.File());
  } catch (const MessageFileError&) {
    // Rethrown as it is, like the overflow below; otherwise the last handler would replace both
    // with a new MessageFileError.
    throw;
  } catch (const RequiredValueWouldOverflow&) {
    throw;
  } catch (...) {
    LogText(std::string("MFE: Turning ... into MessageFileError in ") + label);
    throw MessageFileError(location.File());
  }
}

// The body's start is counted from the start of the action part, and the body runs to the end of
// that part. With an action part at 1000 to 1500 and a body start of 120, the range is 1120 to
// 1500.
Range<std::uint64_t> BodyRange(const EngineActionData& data) {
  return Range<std::uint64_t>{data.actionRange.first + data.bodyRange.first,
                              data.actionRange.second};
}

// Also true when the body start lies past the end of the part. Asking this before BodyRange is
// used keeps a reversed range away from ReadBytes.
bool BodyEmpty(const EngineActionData& data) {
  return data.actionRange.second <= data.actionRange.first + data.bodyRange.first;
}

// The script from the body, unless one is there already; false when it does not convert.
bool ReadScript(MessageLocation& location, EngineActionData& data, const char* label,
                ActionEvaluationServices& services) {
  // A script already present wins over the body, so a record used for several bodies must have its
  // script cleared in between.
  if (!IsEmpty(data.script))
    return true;
  std::vector<unsigned char> body;
  ReadBytes(location, BodyRange(data), body, label);
  return services.ContentToUTF8(ConstData(body.data(), body.size()), data.script, label);
}

// What the constraint tests of one action or group are told.
struct TestSubject {
  // Headers and data are held by reference, so the subject must not outlive the call it is built
  // for. The tests write their code straight into the caller's record.
  const ActionGroupHeaderSet& headers;
  EngineActionData& data;
  RelevantActionItem* item;
  std::uint64_t actionId;
  UStringRef<UTF8> siteUrl;
  // Single action: a false activation is recorded as an activate-when constraint with the
  // action's content context.
  bool single;
  // The user requirement against the logged-on users (else as a relevance).
  bool loginUser;
  // A copy taken before the tests start; only the retry request flag is read from it.
  std::uint16_t actionFlags;
  bool offer;
};

// Returns false in every case, so that a failing test can record its code and leave in one
// statement.
bool Fail(const TestSubject& s, std::uint8_t code, const CopiedUString<UTF8>& relevance) {
  Record(s.data, code);
  if (s.item != nullptr)
    s.item->constraint.SetConstraint(s.actionId, code, s.siteUrl, relevance.Ref());
  return false;
}

// The group header tests in their order; false records the first that fails.
bool RunConstraintTests(const TestSubject& s, ActionEvaluationServices& services) {
  // The order decides what is reported: when the time range and the version both fail, the time
  // range is recorded and the version is not tested.
  const ActionGroupHeaderSet& h = s.headers;
  GuardReceiver guard(services.AgentContext());
  // A failing test leaves its relevance text here, and that text goes into the item's constraint.
  CopiedUString<UTF8> failed;
  if (!TestActivationConstraint(guard, h, failed)) {
    Record(s.data, kActivation);
    if (s.item != nullptr) {
      if (s.single)
        s.item->constraint.SetActivateWhenConstraint(s.actionId, kActivation, s.siteUrl,
                                                     failed.Ref(), s.data.contentContext.Ref());
      else
        s.item->constraint.SetConstraint(s.actionId, kActivation, s.siteUrl, failed.Ref());
    }
    return false;
  }
  if (!IsEmpty(h.activationConstraint))
    EMsg::ActionDebugMessage(s.actionId, U8("Activation Constraint is met"));
  if (!TestTimeRangeConstraint(guard, h, failed))
    return Fail(s, kTimeRange, failed);
  if (!TestStartTimeConstraint(guard, h, failed))
    return Fail(s, kStartTime, failed);
  // This form counts the users who are logged on, so the item also receives that count and whether
  // one of them has a user interface.
  if (s.loginUser) {
    unsigned count = 0;
    bool hasUI = false;
    if (!TestUserConstraint(services.Logins(), h, count, hasUI, failed)) {
      Record(s.data, kUser);
      if (s.item != nullptr) {
        TestConstraint& c = s.item->constraint;
        c.Reset();
        c.actionId = s.actionId;
        c.code = kUser;
        c.count = count;
        c.hasUserInterface = hasUI;
        c.text = failed;
      }
      return false;
    }
  } else if (!TestActiveUserConstraint(guard, h, failed)) {
    Record(s.data, kUser);
    if (s.item != nullptr)
      s.item->constraint.SetActivateWhenConstraint(s.actionId, kUser, s.siteUrl, failed.Ref());
    return false;
  }
  // For an offer under this version of self-service, one test takes the place of both the retry
  // count and the retry delay test.
  if (services.SelfServiceV3() && s.offer) {
    if (!TestPelmRetryConstraint(guard, h, failed)) {
      Record(s.data, kRetryDelay);
      RecordPlain(s.item, s.actionId, kRetryDelay);
      // The self-service application asked to retry: the remaining tests still run.
      if ((s.actionFlags & ActionStateFlag::retryRequested) == 0)
        return false;
    }
  } else {
    if (!TestRetryCountConstraint(guard, h, failed))
      return Fail(s, kRetryCount, failed);
    if (!TestRetryDelayConstraint(guard, h, failed))
      return Fail(s, kRetryDelay, failed);
  }
  if (!TestTryCountConstraint(guard, h, failed))
    return Fail(s, kTryCount, failed);
  TestActionDependencyConstraint(guard, h, failed);
  // An absent exemption and the value "1" both skip the lock test. With "0", a failing test is
  // recorded as code 9.
  if (!IsEmpty(h.lockingExempt) && !Equals(h.lockingExempt, ConstData("1")) &&
      !TestLockedConstraint(guard, h, failed))
    return Fail(s, kLocked, failed);
  if (!TestMinimumRequiredVersionConstraint(guard, h, failed))
    return Fail(s, kVersion, failed);
  return true;
}

// This appends and does not replace, so the target has to be empty if it is to equal the header
// afterwards.
void AppendRaw(BufferMaster& to, const ActionGroupHeaderSet::Raw& from) {
  to << from.Used();
}

// Without the header both flags keep what the caller set before. With a text other than the two
// known ones, both become false.
void CopyUserRequirement(const ActionGroupHeaderSet& h, EngineActionData& data) {
  const ConstData requirement = h.activeUserRequirement.Used();
  if (requirement.Length() == 0)
    return;
  data.noUserRequired = requirement == ConstData("None");
  data.requireUser = requirement == ConstData("RequireUser");
}

void CopyIssuer(const ActionGroupHeaderSet& h, EngineActionData& data) {
  data.userInterfaceName = h.uiName;
  data.distributor = h.distributor;
  data.issuerName = h.issuerName;
}

void CopyOffer(const ActionGroupHeaderSet& h, EngineActionData& data) {
  // Only the value 1 announces the offer; other numbers count as no.
  data.offerAnnounce = h.offerAnnounce == 1;
  data.offerCategory = h.offerUiCategory;
  data.offerHtml = h.offerUiHtml;
}

// What happens after the action: the shutdown and the closing message.
void CopyPostAction(const ActionGroupHeaderSet& h, EngineActionData& data) {
  // In a group, a sub-action's own shutdown and closing message are used only where these copies
  // left the field empty or 0.
  AppendRaw(data.postActionShutdown, h.postActionShutdown);
  data.shutdownAllowCancel = h.postActionShutdownAllowCancel;
  data.shutdownPostponeSeconds = h.postActionShutdownPostponeSeconds;
  data.postActionMessageTitle = h.postActionUiMessageTitle;
  data.postActionMessageText = h.postActionUiMessageText;
}

// What the user is asked before the action runs.
void CopyRequestValues(const ActionGroupHeaderSet& h, EngineActionData& data) {
  data.confirmationMessage = h.uiConfirmationMessage;
  data.allowPostponeSeconds = h.uiAllowPostponeSeconds;
  data.autorunSeconds = h.uiAutorunSeconds;
  data.endUserGroup = h.uiEndUserGroup;
  AppendRaw(data.deadline, h.uiDeadlineToRun);
  data.requestSave = h.uiRequestSave;
}

void CopyTitle(const ActionGroupHeaderSet& h, EngineActionData& data) {
  // An empty title in the header leaves the one that parsing the message found.
  if (!IsEmpty(h.uiMessageTitle))
    data.actionTitle = h.uiMessageTitle;
}

// Every group header value a single action in group form takes over.
void CopyGroupHeaderValues(const ActionGroupHeaderSet& h, EngineActionData& data) {
  // Stays false until ParseUI has read the text appended on the next line.
  data.hasUserInterface = false;
  AppendRaw(data.userInterface, h.ui1);
  CopyRequestValues(h, data);
  CopyTitle(h, data);
  CopyIssuer(h, data);
  data.shortDescription = h.uiShortDescription;
  CopyPostAction(h, data);
  data.progressTitle = h.uiProgressTitle;
  data.progressText = h.uiProgressText;
  CopyOffer(h, data);
  data.remoteConsoles = h.uiRemoteConsoles;
  CopyUserRequirement(h, data);
  data.trivial = h.trivialAction == 1;
  data.lockingExempt = h.lockingExempt;
}

bool ParseUI(EngineActionData& data) {
  ActionUIFlags flags;
  const ConstData text = data.userInterface.Used();
  // The flags are copied even when the text does not parse. An action about to run stops on a
  // false result, while an offer being shown ignores it.
  const bool ok = ParseActionUI(TextOf(text), flags);
  data.hasUserInterface = flags.hasUserInterface;
  data.ui1 = flags.ui1;
  data.ui2 = flags.ui2;
  data.ui3 = flags.ui3;
  return ok;
}

bool HasUIText(const EngineActionData& data) {
  return data.userInterface.Used().Length() != 0;
}

}  // namespace

// A single action, in group form when the message has the newer content and headers are given,
// otherwise in the old form. True means parsed, an offer to show, or accepted by the download
// step. False with code 0 and no constraint can mean that the action is no longer relevant. The
// item and the headers may be null; without headers the retry rules are left out.
bool EvaluateActionState(std::uint32_t messageIndex, MessageLocation& location,
                         const ActionGroupHeaderSet* headers, EngineActionData& data,
                         const ActionEvaluationOptions& options, RelevantActionItem* item,
                         ActionEvaluationServices& services) {
  NotationReference notation(location);
  const std::uint64_t actionId = location.ContentId();
  const bool parseOnly = options.parseOnly;

  if (!parseOnly) {
    // Relevance is refreshed before the flags are looked at. A parse-only call leaves both alone
    // and works on the message as it stands.
    if (!ResampleMessage(messageIndex, location, actionId, MIMEType::MultipartRelated))
      return false;
    // No longer relevant: nothing holds it back, it is simply not to run.
    if (!location.Has(MessageFlag::relevant)) {
      data.blockingCode = 0;
      data.constrained = false;
      return false;
    }
    const std::uint16_t flags = notation->GetActionState().actionFlags;
    const std::uint8_t mark = (flags & TestConstraint::restartRequiredFlag) != 0 ? kRestartRequired
                              : (flags & TestConstraint::loginRequiredFlag) != 0 ? kLoginRequired
                                                                                 : 0;
    if (mark != 0) {
      Record(data, mark);
      RecordPlain(item, actionId, mark);
      RemovePending(actionId);
      return false;
    }
  }

  // Taken before the two fields are cleared below; taken afterwards, it would put back the cleared
  // values instead of the earlier ones.
  CodeKeeper kept{data, data.blockingCode, data.constrained};
  data.blockingCode = 0;
  data.constrained = false;
  // The default while no header states a requirement, since CopyUserRequirement changes nothing
  // when the text is empty.
  data.noUserRequired = true;

  const bool groupForm = location.Has(MessageFlag::actionContent70) && headers != nullptr;
  if (!ParseAction(location, data.actionRange, data.uiRange, data.actionTitle)) {
    RemovePending(actionId);
    return false;
  }

  if (groupForm) {
    const ActionGroupHeaderSet& h = *headers;
    data.distributionPeriodNumber = h.distributionPeriod;
    ReadActionHeaders(location, messageIndex, data, false, true, services.AgentContext(), nullptr,
                      kept, actionId);
    // Looked up before the prefetch and the tests, because the gate, the peer cache and the site
    // map of the context all depend on it.
    data.site = SubscribedSite(data.siteContext);
    // The same rule as the single form's, before anything is fetched again; the retry delay
    // is the constraint tests' below.
    if (!options.unacceptedOffer && !parseOnly &&
        NoMoreRetries(notation, h, location.Has(MessageFlag::offer), services.SelfServiceV3())) {
      RecordNoMoreRetries(notation, h, data);
      // The item says 5 in both cases, while the working record may still hold the code of the
      // failed run.
      RecordPlain(item, actionId, kRetryCount);
      RemovePending(actionId);
      return false;
    }
    auto prefetch = [&](bool preCache) {
      // The gate's fields must be current before the download step is asked, because it works on
      // the same record.
      PrepareForGate(data, actionId, messageIndex, location);
      if (!services.ProcessDownloadPrefetch(messageIndex, location, data, item, preCache,
                                            options.continueWhenDiskLimited))
        return false;
      // The peer download cache learns what the action will fetch.
      if (data.site != nullptr)
        services.AddListToPeerCache(*data.site, actionId, data.downloadList);
      return true;
    };
    // In the pre-cache stage the files are fetched before the constraint tests, so a start time
    // still to come does not keep them from being fetched.
    if (options.preCacheStage && !parseOnly && !prefetch(true))
      return false;
    // An offer not yet accepted skips the tests, unless the services want offers shown only after
    // all constraints are met.
    if (!parseOnly && (!options.unacceptedOffer || services.PresentOfferAfterAllConstraints())) {
      OriginPragleID origin(NumberOr0(data.contentContext));
      NewEvaluationContext scope(MapOf(data.site), messageIndex, true);
      // The two true values after the site URL select the single-action recording and the test
      // against the logged-on users.
      const TestSubject subject{h,
                                data,
                                item,
                                actionId,
                                data.siteContext.Ref(),
                                true,
                                true,
                                notation->GetActionState().actionFlags,
                                location.Has(MessageFlag::offer)};
      if (!RunConstraintTests(subject, services))
        return false;
    }
    // This second prefetch and the one above exclude each other through preCacheStage, so one call
    // makes at most one of them. Here the constraint tests have already passed.
    if (!options.unacceptedOffer && !options.preCacheStage && !parseOnly &&
        services.PeerCacheActive() && !prefetch(false))
      return false;
    CopyGroupHeaderValues(h, data);
  } else {
    CopiedUString<UTF8> falseClause;
    ReadActionHeaders(location, messageIndex, data, true, false, services.AgentContext(),
                      &falseClause, kept, actionId);
    if (data.activationFalse) {
      // The code is the activation count left by the field receiver, not the fixed activation
      // code.
      data.blockingCode = data.activationCount;
      data.constrained = true;
    }
    // A parse-only call goes on past this point and returns with the false activation still
    // recorded in data.
    if (!options.unacceptedOffer && !parseOnly && data.constrained) {
      if (item != nullptr)
        item->constraint.SetActivateWhenConstraint(actionId, data.blockingCode,
                                                   data.siteContext.Ref(), falseClause.Ref(),
                                                   data.contentContext.Ref());
      RemovePending(actionId);
      return false;
    }
    // An offer is not held by its clauses here: acceptance comes first.
    if (options.unacceptedOffer) {
      data.blockingCode = 0;
      data.constrained = false;
    }
    if (!options.unacceptedOffer && !parseOnly && headers != nullptr) {
      // The limit is asked before the delay: an action with no tries left leaves the pending list,
      // while one that only waits stays in it.
      if (NoMoreRetries(notation, *headers, location.Has(MessageFlag::offer),
                        services.SelfServiceV3())) {
        RecordNoMoreRetries(notation, *headers, data);
        RecordPlain(item, actionId, kRetryCount);
        RemovePending(actionId);
        return false;
      }
      // A self-service offer has the self-service application's own retry rule instead.
      const bool selfServiceOffer = location.Has(MessageFlag::offer) && services.SelfServiceV3();
      if (!selfServiceOffer && WithinRetryDelayOfLastStart(notation->GetActionState(), *headers)) {
        Record(data, kRetryDelay);
        RecordPlain(item, actionId, kRetryDelay);
        return false;
      }
    }
    // Here the period is still raw header text and is turned into a number, while the group form
    // takes it ready-made from the headers.
    data.distributionPeriodNumber = LeadingNumber(data.distributionPeriod.Used());
    data.site = SubscribedSite(data.siteContext);
  }

  // The common tail.
  if (data.parameters.Count() != 0) {
    data.parameters.MarkPreDownloadEntries();
    // Decrypting needs the item, so without one the secure parameters stay as they were read.
    if (item != nullptr && data.parameters.HaveSecureActionParameter())
      services.DecryptSecureParameters(*item, data);
  }
  if (!parseOnly) {
    std::uint64_t origin = 0;
    // The strict check of the id. A context of "12a" counted as 0 for the tests above and is
    // refused here with code 201.
    if (!DecimalNumber(data.contentContext, origin)) {
      RemovePending(actionId);
      Record(data, kBadContext);
      return false;
    }
    data.originContentId = origin;
    if (data.site == nullptr) {
      RemovePending(actionId);
      Record(data, kNoSite);
      // The URL that matched no subscribed site goes along, so the constraint names it.
      const UStringRef<UTF8> text = data.siteContext.Ref();
      RecordPlain(item, actionId, kNoSite, &text);
      return false;
    }
    if (BodyEmpty(data)) {
      RemovePending(actionId);
      Record(data, kEmptyBody);
      return false;
    }
  }
  if (groupForm) {
    if (parseOnly)
      return true;
    if (options.unacceptedOffer) {
      if (HasUIText(data))
        ParseUI(data);
      // Code 0 with the flag set means that nothing failed and the offer still waits for
      // acceptance. Since the result is true, a caller has to look at constrained as well before
      // running anything.
      data.blockingCode = 0;
      data.constrained = true;
      return true;
    }
  }

  // Only the old form reads a separate UI part, and only when the header has UI text; the group
  // form takes its texts from the headers.
  if (!groupForm && data.uiRange.second > data.uiRange.first && HasUIText(data)) {
    std::vector<unsigned char> ui;
    ReadBytes(location, data.uiRange, ui, "EvaluateActionState");
    data.userInterfaceText = CopiedUString<UTF8>(TextOf(ConstData(ui.data(), ui.size())));
  }
  // Only a parse-only call can reach this with an empty body, because the others were refused with
  // code 204.
  if (!BodyEmpty(data) && !ReadScript(location, data, "EvaluateActionState", services)) {
    services.SetTranscodeConstraint(data, messageIndex, item);
    return false;
  }
  if (!RunnableType(data.contentType)) {
    Record(data, kNotRunnable);
    return false;
  }
  if (parseOnly)
    return true;

  const UStringRef<UTF8> siteText = data.siteContext.Ref();
  // With "0" both the general lock and the site's lock hold the action, with "1" neither does, and
  // with no value or another text only the site's lock counts.
  const bool exemptOff = Equals(data.lockingExempt, ConstData("0"));
  const bool exemptOn = Equals(data.lockingExempt, ConstData("1"));
  if ((exemptOff && IsActionLockActive()) || (!exemptOn && IsActionLockActive(data.site))) {
    Record(data, kActionLock);
    RecordPlain(item, actionId, kActionLock, &siteText);
    return false;
  }
  if (services.LockedSiteEnabled()) {
    // On a locked site the content type and the script decide. On other sites an absent exemption
    // or "1" passes, and a value such as "0" is refused with code 245.
    const bool allowed = services.IsLockedSite(*data.site)
                             ? LockedSiteAction(data.contentType, data.script.Ref())
                             : IsEmpty(data.lockingExempt) || exemptOn;
    if (!allowed) {
      RemovePending(actionId);
      Record(data, kSiteLocked);
      RecordPlain(item, actionId, kSiteLocked, &siteText);
      return false;
    }
  }
  if (HasUIText(data) && !ParseUI(data))
    return false;

  NewEvaluationContext scope(MapOf(data.site), messageIndex, true);
  OriginPragleID origin(data.originContentId);
  // The gate is filled again even after a prefetch, because the script, the UI flags and the
  // checked origin id have been added since.
  PrepareForGate(data, actionId, messageIndex, location);
  return services.ProcessDistributionPeriodAndDownloads(messageIndex, location, data,
                                                        ComputeActionIdentifier(messageIndex), item,
                                                        options.continueWhenDiskLimited);
}

// ---- Multiple-action groups ----------------------------------------------------------

namespace {

// Flag and code change together, so a cleared flag also replaces an old code with the one given.
void SetFailedCode(ActionState& state, bool failed, std::uint8_t code) {
  if (failed)
    state.actionFlags |= ActionStateFlag::codeInForce;
  else
    state.actionFlags &= static_cast<std::uint16_t>(~ActionStateFlag::codeInForce);
  state.actionCode = code;
}

// The leader's current sub-action (from 1) becomes number, when it is another.
void SetCurrentSubAction(MessageLocation& leader, std::uint16_t number) {
  NotationReference n(leader);
  // Written only when the number differs, so an unchanged leader is not opened for change.
  if (n->GetActionState().CurrentLine() != number)
    n.Set()->GetActionState().SetCurrentLine(number);
}

// One sub-action's relevance again; false (notApplicable set) when it is not relevant or is
// an analysis.
bool ResampleRelevance(MessageLocation& location, std::uint32_t index, std::uint64_t actionId,
                       bool& notApplicable) {
  MIMEType found = MIMEType::Unknown;
  if (!ResampleMessage(index, location, actionId, MIMEType::MultipartRelated, &found)) {
    // An analysis inside a group is passed over. Another unexpected type makes the group malformed
    // and throws; the message has already left the pending list by then.
    if (found == MIMEType::ApplicationXVelkorDeVuvaziAnalysis) {
      notApplicable = true;
      return false;
    }
    throw ActionSyntaxError(0);
  }
  if (location.Has(MessageFlag::relevant))
    return true;
  notApplicable = true;
  return false;
}

// The group's activation constraint for one sub-action.
bool CheckUserConstraint(const EngineActionData& sub, const ActionGroupHeaderSet& headers,
                         std::uint32_t subIndex, std::uint32_t leaderIndex, bool& skipped,
                         bool& inactive, GroupActivationConstraint* activation,
                         ActionEvaluationServices& services) {
  // The constraint belongs to the group, but it is evaluated with the origin and site of the
  // sub-action, so its answer can differ between members.
  OriginPragleID origin(NumberOr0(sub.contentContext));
  CurrentSite site(sub.siteContext.Ref());
  GuardReceiver guard(services.AgentContext());
  CopiedUString<UTF8> failed;
  if (TestActivationConstraint(guard, headers, failed))
    return true;
  // skipped lets the walk go on to the next member, and inactive makes it remember that this one
  // was held by activation.
  skipped = true;
  inactive = true;
  // The member is noted by its distance from the leader in the advice list: a leader at 40 and a
  // member at 43 give 3.
  if (activation != nullptr)
    activation->AddSubAction(NumberOr0(sub.contentContext), subIndex - leaderIndex,
                             sub.siteContext.Ref(), headers.activationConstraint.Ref());
  return false;
}

struct SubActionCall {
  // On a first run a pending login holds the sub-action; later in the run only a pending restart
  // does.
  bool firstRun;
  std::uint32_t subIndex;
  std::uint32_t leaderIndex;
  MessageLocation& subLocation;
  // The group's period on the first run and 0 afterwards, so a group that has started is not
  // spread out again between its sub-actions.
  unsigned distributionPeriod;
  const ActionGroupHeaderSet& headers;
  GroupActivationConstraint* activation;
  RelevantActionItem* item;
};

// True means the sub-action may run. False with skipped set tells the caller to try the next
// member; false without it stops the group at this one, with the code in data. A malformed
// sub-action throws.
bool EvaluateSubActionState(const SubActionCall& call, EngineActionData& data, bool& skipped,
                            bool& inactive, CopiedUString<UTF8>& title,
                            ActionEvaluationServices& services) {
  MessageLocation& location = call.subLocation;
  const std::uint64_t subId = location.ContentId();
  skipped = false;
  if (!ResampleRelevance(location, call.subIndex, subId, skipped))
    return false;

  // The headers go into a record of their own, so they cannot overwrite the group's values in
  // data; the fields a run needs are copied over below.
  EngineActionData sub;
  CallParseAction(location, sub.actionRange, sub.uiRange, subId, nullptr, title);
  // Holds the group's record although the headers are read into sub, so an exception leaves the
  // code the group had before.
  CodeKeeper kept{data, data.blockingCode, data.constrained};
  data.blockingCode = 0;
  data.constrained = false;
  CopiedUString<UTF8> falseClause;
  ReadActionHeaders(location, call.subIndex, sub, false, false, services.AgentContext(),
                    &falseClause, kept, subId);
  if (sub.activationFalse) {
    skipped = true;
    inactive = true;
    if (call.activation != nullptr)
      call.activation->AddSubAction(NumberOr0(sub.contentContext), call.subIndex - call.leaderIndex,
                                    sub.siteContext.Ref(), falseClause.Ref());
    return false;
  }
  if (location.Has(MessageFlag::actionContent70) &&
      !CheckUserConstraint(sub, call.headers, call.subIndex, call.leaderIndex, skipped, inactive,
                           call.activation, services))
    return false;

  if (sub.parameters.Count() != 0) {
    sub.parameters.MarkPreDownloadEntries();
    if (call.item != nullptr && sub.parameters.HaveSecureActionParameter())
      services.DecryptSecureParameters(*call.item, sub);
  }
  data.contentContext = sub.contentContext;
  data.siteContext = sub.siteContext;
  data.bodyRange = sub.bodyRange;
  data.contentType = sub.contentType;
  data.actionRange = sub.actionRange;
  data.uiRange = sub.uiRange;
  // The group's value wins and the sub-action fills only what is still empty or 0. This holds for
  // the shutdown and closing message fields that follow.
  if (data.postActionShutdown.Used().Length() == 0)
    data.postActionShutdown << sub.postActionShutdown.Used();
  if (data.shutdownAllowCancel == 0)
    data.shutdownAllowCancel = sub.shutdownAllowCancel;
  if (data.shutdownPostponeSeconds == 0)
    data.shutdownPostponeSeconds = sub.shutdownPostponeSeconds;
  if (IsEmpty(data.postActionMessageTitle))
    data.postActionMessageTitle = sub.postActionMessageTitle;
  if (IsEmpty(data.postActionMessageText))
    data.postActionMessageText = sub.postActionMessageText;
  data.parameters = sub.parameters;

  // The sub-action's own site comes first, and the action site stands in when its URL matches no
  // subscription.
  data.site = SubscribedSite(data.siteContext);
  if (data.site == nullptr)
    data.site = services.ActionSite();
  // The id is written straight into data. A bad one throws here, while a single action is refused
  // with code 201.
  if (!DecimalNumber(data.contentContext, data.originContentId)) {
    RemovePending(subId);
    throw ActionSyntaxError(0);
  }
  if (data.site == nullptr) {
    RemovePending(subId);
    Record(data, kNoSite);
    return false;
  }
  {
    NotationReference n(location);
    // The sub-action's own largest download size, as the gate kept it.
    data.downloadSize = n->GetActionState().LargestDownloadSize();
    const std::uint16_t flags = n->GetActionState().actionFlags;
    const std::uint8_t mark = (flags & TestConstraint::restartRequiredFlag) != 0 ? kRestartRequired
                              : call.firstRun && (flags & TestConstraint::loginRequiredFlag) != 0
                                  ? kLoginRequired
                                  : 0;
    if (mark != 0) {
      Record(data, mark);
      RemovePending(subId);
      return false;
    }
  }
  // An empty sub-action is passed over and the group goes on; a single action with an empty body
  // is refused with code 204.
  if (BodyEmpty(data)) {
    RemovePending(subId);
    skipped = true;
    return false;
  }
  // Each sub-action runs its own script.
  data.script = CopiedUString<UTF8>();
  if (!ReadScript(location, data, "EvaluateSubActionState", services)) {
    services.SetTranscodeConstraint(data, call.subIndex, call.item);
    return false;
  }
  if (!RunnableType(data.contentType)) {
    Record(data, kNotRunnable);
    throw ActionSyntaxError(0);
  }
  if (HasUIText(data) && !ParseUI(data))
    return false;

  // Set from the call and not from the sub-action's own header, so the group's period applies.
  data.distributionPeriodNumber = call.distributionPeriod;
  NewEvaluationContext scope(MapOf(data.site), call.subIndex, true);
  OriginPragleID origin(data.originContentId);
  PrepareForGate(data, subId, call.subIndex, location);
  return services.ProcessDistributionPeriodAndDownloads(
      call.subIndex, location, data, ComputeActionIdentifier(call.subIndex), call.item, false);
}

// The group values every sub-action of a run shares, and those of a first run.
void CopyGroupRunValues(const ActionGroupHeaderSet& h, EngineActionData& data, bool firstRun) {
  data.progressTitle = h.uiProgressTitle;
  data.progressText = h.uiProgressText;
  data.hasUserInterface = false;
  AppendRaw(data.userInterface, h.ui1);
  // Confirmation, postponement and message text belong to the start of the group, so they are not
  // copied again for the later sub-actions.
  if (firstRun) {
    CopyRequestValues(h, data);
    data.userInterfaceText = h.uiMessageText;
  }
  data.shortDescription = h.uiShortDescription;
  CopyTitle(h, data);
  CopyIssuer(h, data);
  CopyPostAction(h, data);
  data.remoteConsoles = h.uiRemoteConsoles;
  CopyUserRequirement(h, data);
  data.trivial = h.trivialAction == 1;
}

}  // namespace

// True means that the sub-action named in result may run, or that the values for parsing or for an
// offer are filled in. False with groupDone set means that no member is left; otherwise data tells
// what holds the group, unless the leader is malformed or the prefetch stopped the call.
bool EvaluateMultiActionState(std::uint32_t leaderIndex, MessageLocation& leader,
                              const ActionGroupHeaderSet& headers, EngineActionData& data,
                              const ActionEvaluationOptions& options, RelevantActionItem* item,
                              GroupEvaluationResult& result, ActionEvaluationServices& services) {
  const std::uint64_t actionId = leader.ContentId();
  const bool parseOnly = options.parseOnly;
  if (!parseOnly && !ResampleMessage(leaderIndex, leader, actionId, MIMEType::MultipartDigest))
    return false;

  data.blockingCode = 0;
  data.constrained = false;
  NotationReference notation(leader);
  const unsigned period = headers.distributionPeriod;
  // This is a copy, so started, the flags and the current sub-action stay as they were on entry
  // even after the notation is written below.
  const ActionState leaderState = notation->GetActionState();
  // An end line other than 0 marks a group under way; the tests and the prefetch are not made
  // again between its sub-actions.
  const bool started = leaderState.EndLine() != 0;
  // The item's fourth download-state flag: the group's downloads were started ahead.
  const bool prefetched = item != nullptr && item->downloadStateFlags[3];

  if (!prefetched && options.preCacheStage && !parseOnly && !started) {
    // A group that ended and may not start over fetches nothing again: the same rule as
    // the tests' below, before the members' files are asked for.
    if (!(options.unacceptedOffer && !services.PresentOfferAfterAllConstraints()) &&
        NoMoreRetries(notation, headers, leader.Has(MessageFlag::offer),
                      services.SelfServiceV3())) {
      // Unlike a single action with a retry limit, a group keeps its state's code in data; only
      // the item receives 5.
      KeepStateCode(notation, data);
      RecordPlain(item, actionId, kRetryCount);
      RemovePending(actionId);
      return false;
    }
    if (!services.ProcessGroupDownloadPrefetch(leaderIndex, leader, item, data, period,
                                               options.continueWhenDiskLimited))
      return false;
  }
  // Set after the prefetch had its chance, so the next evaluation with this item does not start
  // the same downloads again.
  if (options.continueWhenDiskLimited && item != nullptr)
    item->downloadStateFlags[3] = true;

  const bool skipTests = (options.unacceptedOffer && !services.PresentOfferAfterAllConstraints()) ||
                         parseOnly || started;
  if (!skipTests) {
    const std::uint16_t flags = leaderState.actionFlags;
    const std::uint8_t mark = (flags & TestConstraint::restartRequiredFlag) != 0 ? kRestartRequired
                              : (flags & TestConstraint::loginRequiredFlag) != 0 ? kLoginRequired
                                                                                 : 0;
    if (mark != 0) {
      Record(data, mark);
      RecordPlain(item, actionId, mark);
      return false;
    }
    // A group that ended (completed, or failed but retriable) and stays relevant starts over
    // only as its retry limit allows; its retry delay is the tests' below.
    if (NoMoreRetries(notation, headers, leader.Has(MessageFlag::offer),
                      services.SelfServiceV3())) {
      KeepStateCode(notation, data);
      RecordPlain(item, actionId, kRetryCount);
      RemovePending(actionId);
      return false;
    }
    const Site& site = leader.File().GetSite();
    NewEvaluationContext scope(site.GetSiteMap(), leaderIndex, true);
    // The first flag is false, so a failed activation is recorded as an ordinary constraint. The
    // user test is chosen by whether the leader has the newer content.
    const TestSubject subject{headers,
                              data,
                              item,
                              actionId,
                              site.SiteLocator().Text(),
                              false,
                              leader.Has(MessageFlag::actionContent70),
                              flags,
                              leader.Has(MessageFlag::offer)};
    if (!RunConstraintTests(subject, services))
      return false;
  }

  if (parseOnly) {
    CopyPostAction(headers, data);
    CopyIssuer(headers, data);
    AppendRaw(data.deadline, headers.uiDeadlineToRun);
    data.shortDescription = headers.uiShortDescription;
    data.requestSave = headers.uiRequestSave;
    data.remoteConsoles = headers.uiRemoteConsoles;
    data.trivial = headers.trivialAction == 1;
    // Both defaults are set before CopyUserRequirement, which leaves them as they are when the
    // header is absent.
    data.noUserRequired = true;
    data.requireUser = false;
    CopyUserRequirement(headers, data);
    return true;
  }

  const std::uint16_t current = leaderState.CurrentLine();
  if (!IsEmpty(headers.lockingExempt) && !Equals(headers.lockingExempt, ConstData("1")) &&
      IsActionLockActive()) {
    // The current number counts from 1 and the member lookup from 0, and a lookup that finds
    // nothing returns the list's size. With three members and a current number of 4, member 3 does
    // not exist, so the group is reported done and not held by the lock.
    if (started && current != 0 &&
        FindSubActionAdviceListIndex(leaderIndex, current - 1u) ==
            AdviceList::TheAdviceList().Count()) {
      result.groupDone = true;
      result.subNumber = static_cast<std::uint16_t>(current - 1u);
      return false;
    }
    Record(data, kActionLock);
    RecordPlain(item, actionId, kActionLock);
    return false;
  }

  // The offer is answered from the group headers alone, before the sub-actions are evaluated. It
  // stays marked as constrained with code 0, as for a single action.
  if (options.unacceptedOffer) {
    CopyIssuer(headers, data);
    CopyOffer(headers, data);
    data.endUserGroup = headers.uiEndUserGroup;
    data.remoteConsoles = headers.uiRemoteConsoles;
    AppendRaw(data.postActionShutdown, headers.postActionShutdown);
    CopyTitle(headers, data);
    if (HasUIText(data))
      ParseUI(data);
    data.blockingCode = 0;
    data.constrained = true;
    return true;
  }

  result.firstRun = !started;
  const bool firstRun = result.firstRun;
  // Turns the stored number, which counts from 1, into an index: 3 becomes 2. A first run begins
  // at 0 whatever the state says.
  std::uint16_t subNumber = firstRun || current == 0 ? 0 : static_cast<std::uint16_t>(current - 1u);
  CopyGroupRunValues(headers, data, firstRun);
  GroupActivationConstraint activation;
  bool someInactive = false;

  // The sub-actions are listed in one walk; the loop goes on from the current one.
  const std::vector<std::uint32_t> subs = SubActionIndices(leaderIndex);
  AdviceList& list = AdviceList::TheAdviceList();
  // Both counters move together. When the stored position lies past the last member, the loop does
  // not run and the group ends below.
  for (std::size_t k = subNumber; k < subs.size(); ++k, ++subNumber) {
    MessageLocation& subLocation = list.At(subs[k]);
    bool skipped = false;
    bool inactive = false;
    result.subIndex = subs[k];
    result.subId = subLocation.ContentId();
    const SubActionCall call{firstRun, subs[k],     leaderIndex, subLocation, firstRun ? period : 0,
                             headers,  &activation, item};
    const bool ready =
        EvaluateSubActionState(call, data, skipped, inactive, result.title, services);
    result.subNumber = subNumber;
    if (ready) {
      // The leader's number only moves forward: for index 2 a stored 0 becomes 3, and a stored 3
      // is left alone.
      NotationReference n(leader);
      if (n->GetActionState().CurrentLine() <= subNumber)
        n.Set()->GetActionState().SetCurrentLine(static_cast<std::uint16_t>(subNumber + 1u));
      if (firstRun && options.continueWhenDiskLimited)
        services.LogRemovedFiles(leaderIndex, data.site);
      return true;
    }
    // The group stops here. The reason is kept in the sub-action's own state, written only if it
    // differs, and the leader is pointed at this member.
    if (!skipped) {
      NotationReference n(subLocation);
      const ActionState& s = n->GetActionState();
      if (((s.actionFlags & ActionStateFlag::codeInForce) != 0) != data.constrained ||
          s.actionCode != data.blockingCode)
        SetFailedCode(n.Set()->GetActionState(), data.constrained, data.blockingCode);
      SetCurrentSubAction(leader, static_cast<std::uint16_t>(subNumber + 1u));
      return false;
    }
    // A member passed over for its activation gets code 1 in its own state, even though the walk
    // goes on.
    if (inactive) {
      NotationReference n(subLocation);
      const ActionState& s = n->GetActionState();
      if ((s.actionFlags & ActionStateFlag::codeInForce) == 0 || s.actionCode != kActivation)
        SetFailedCode(n.Set()->GetActionState(), true, kActivation);
      someInactive = true;
    }
  }
  result.subNumber = subNumber;

  // On a first run that found nothing to run, one inactive member is enough to hold the group by
  // activation and not end it, since the constraint may become true later.
  if (firstRun && someInactive) {
    Record(data, kActivation);
    // When the list of constraints has overflowed, the item gets no details; the code in data
    // still tells the reason. The item receives a copy, because activation ends with this call.
    if (item != nullptr && !activation.Overflow())
      item->constraint.SetActivation(actionId,
                                     std::make_unique<GroupActivationConstraint>(activation));
    return false;
  }
  result.groupDone = true;
  // Points one past the last member: with three members the number becomes 4, which the lock check
  // above recognises as a finished group.
  if (!firstRun)
    SetCurrentSubAction(leader, static_cast<std::uint16_t>(subNumber + 1u));
  return false;
}

// ---- The group's members as its download prefetch walks them.

bool IndexGroupMembers::Member(std::uint16_t number, GroupMember& member) {
  AdviceList& list = AdviceList::TheAdviceList();
  const std::uint32_t index = FindSubActionAdviceListIndex(leaderIndex_, number);
  if (index >= list.Count())
    return false;
  MessageLocation& location = list.At(index);
  member = GroupMember();
  member.relevant = location.Has(MessageFlag::relevant);
  if (!member.relevant)
    return true;
  const std::uint64_t id = location.ContentId();
  EngineActionData sub;
  CopiedUString<UTF8> title;
  CallParseAction(location, sub.actionRange, sub.uiRange, id, nullptr, title);
  CodeKeeper kept{group_, group_.blockingCode, group_.constrained};
  ReadActionHeaders(location, index, sub, false, false, services_.AgentContext(), nullptr, kept,
                    id);
  if (sub.parameters.Count() != 0) {
    sub.parameters.MarkPreDownloadEntries();
    if (item_ != nullptr && sub.parameters.HaveSecureActionParameter())
      services_.DecryptSecureParameters(*item_, sub);
  }
  // The group's record takes on the values of the member at hand, so after the walk it holds those
  // of the last relevant one.
  group_.contentContext = sub.contentContext;
  group_.siteContext = sub.siteContext;
  group_.bodyRange = sub.bodyRange;
  group_.contentType = sub.contentType;
  group_.actionRange = sub.actionRange;
  group_.parameters = sub.parameters;
  parameters_ = sub.parameters;
  // A member without a site of its own runs for the action site, as its evaluation says.
  sub.site = SubscribedSite(sub.siteContext);
  if (sub.site == nullptr)
    sub.site = services_.ActionSite();
  group_.site = sub.site;
  PrepareForGate(sub, id, index, location);
  // Copies only the gate's part of the local record, which ends with this call, so PrepareForGate
  // has to come before it.
  member.action = static_cast<const GateAction&>(sub);
  member.notation = ReadGateNotation(location);
  // The bytes are handed over as read, without the conversion to UTF-8 that ReadScript makes
  // before a run.
  if (!BodyEmpty(sub)) {
    std::vector<unsigned char> body;
    ReadBytes(location, BodyRange(sub), body, "ProcessDownloadPrefetch");
    member.scriptBytes.assign(body.begin(), body.end());
  }
  return true;
}

void IndexGroupMembers::SetMember(std::uint16_t number, const GroupMember& member) {
  AdviceList& list = AdviceList::TheAdviceList();
  const std::uint32_t index = FindSubActionAdviceListIndex(leaderIndex_, number);
  // The index is looked up again and may no longer be found. A member that was not relevant is not
  // written back, because its notation was not read.
  if (index < list.Count() && member.relevant)
    WriteGateNotation(list.At(index), member.notation);
}

void IndexGroupMembers::MemberReady(std::uint16_t, const GroupMember& member,
                                    bool continueWhenDiskLimited) {
  // Without a site there is neither a peer cache list to extend nor a site to log removed files
  // for.
  if (member.action.site == nullptr)
    return;
  services_.AddListToPeerCache(*member.action.site, member.action.actionId,
                               member.action.downloadList);
  if (continueWhenDiskLimited)
    services_.LogRemovedFiles(leaderIndex_, member.action.site);
}

}  // namespace orv::action_engine
