/*
 * Turns the records the action engine fills into relevance values: a status word, constraint
 * codes, a one-line text and single properties. World lookups call the function table of the
 * current context area, which fills a fresh record that is then wrapped in an action; the property
 * functions read only that record. Where something is missing, lookups throw NoSuchObject, while
 * properties taking an InspectorResult return false and leave it unset. The offer iterator finds
 * ids through the content-item area and ends in the lookup by id; the header iterator passes a
 * message built from the record to the content-item headers.
 */
#include "content/agent_state/action.h"

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/stored_vocabulary.h"
#include "inspectors/agent/pragle_context.h"
#include "content/agent_state/site.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_state {

namespace {

// One code carries three overlapping meanings. The download failures 213 to 215 also lie above
// 200, so a held action with code 214 has plain constraint 0, system constraint 14 and download
// failure 1.
constexpr std::uint8_t kLastPlainConstraint = 200;
constexpr std::uint8_t kFirstDownloadFailure = 213;
constexpr std::uint8_t kLastDownloadFailure = 215;

void Put(std::string& out, ConstData bytes) {
  out.append(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
}

void PutBool(std::string& out, ConstData tag, bool value) {
  Put(out, tag);
  Put(out, value ? cActionValueTrue : cActionValueFalse);
}

// The value is unsigned, so callers with signed fields must narrow them first; a plain -1 would
// print as a 20-digit number.
void PutNumber(std::string& out, ConstData tag, std::uint64_t value) {
  Put(out, tag);
  out += std::to_string(value);
}

// Whole seconds, truncated towards zero, as the low 32 bits; a zero time is left out.
void PutTime(std::string& out, ConstData tag, const Instant& time) {
  // The test is on microseconds, not on the seconds printed: a time of 500,000 microseconds is not
  // left out and prints as 0.
  if (time.Microseconds() == 0)
    return;
  // Division drops the fraction towards zero and the cast wraps negatives: -1,500,000 microseconds
  // gives -1, printed as 4294967295.
  const std::int64_t seconds = time.Microseconds() / 1000000;
  PutNumber(out, tag, static_cast<std::uint32_t>(seconds));
}

}  // namespace

UStringRef<UTF8> ActionStatus(const InspectorActionData& d) {
  // Running outranks every other flag, so the tests below hold only for an action that is not
  // running now.
  if (d.active)
    return cActionValueRunning;
  if (d.pending) {
    if (d.constrained)
      return cActionValueWaiting;
    if (d.firstActiveCount == 0)
      return cActionValueNotExecuted;
    // The action has run and is still pending. For a single action that alone means failure; a
    // group leader may still be pending without having failed, so its groupFailed flag decides.
    if (!d.groupLeader || d.groupFailed)
      return cActionValueFailed;
    return cActionValueExecuted;
  }
  // From here the action is not pending, and the constrained flag no longer plays a part.
  if (d.firstActiveCount == 0)
    return cActionValueNotRelevant;
  // groupFailed counts only for a leader; any other action that ran and is no longer pending is
  // Executed.
  if (d.groupLeader && d.groupFailed)
    return cActionValueFailed;
  return cActionValueExecuted;
}

bool ConstraintValue(const InspectorActionData& d, std::uint8_t& value) {
  if (!d.constrained)
    return false;
  // A held action with a code above 200 still has a value here, 0, and the true result; only an
  // action that is not held has none.
  value = d.constraint <= kLastPlainConstraint ? d.constraint : 0;
  return true;
}

bool SystemConstraintValue(const InspectorActionData& d, std::uint8_t& value) {
  // On true the value is at least 1, since 201 maps to 1.
  if (!d.constrained || d.constraint <= kLastPlainConstraint)
    return false;
  value = static_cast<std::uint8_t>(d.constraint - kLastPlainConstraint);
  return true;
}

bool DownloadFailureValue(const InspectorActionData& d, std::uint8_t& value) {
  if (!d.constrained || d.constraint < kFirstDownloadFailure || d.constraint > kLastDownloadFailure)
    return false;
  // Code 213 maps to 0, so 0 is a real value and only the return value tells whether there is a
  // failure.
  value = static_cast<std::uint8_t>(d.constraint - kFirstDownloadFailure);
  return true;
}

std::string ActionStateText(const InspectorActionData& d) {
  std::string out;
  PutBool(out, cActionTagPending, d.pending);
  PutNumber(out, cActionTagId, d.id);
  PutTime(out, cActionTagDateTrue, d.dateTrue);
  PutTime(out, cActionTagDateFalse, d.dateFalse);
  PutBool(out, cActionTagConstrained, d.constrained);
  // One variable serves all three rules: each writes it before returning true, and it is printed
  // only then, so no earlier value slips through.
  std::uint8_t code = 0;
  if (ConstraintValue(d, code))
    PutNumber(out, cActionTagConstraint, code);
  if (SystemConstraintValue(d, code))
    PutNumber(out, cActionTagSystemConstraint, code);
  if (DownloadFailureValue(d, code))
    PutNumber(out, cActionTagDownloadFailed, code);
  PutNumber(out, cActionTagFirstActiveCount, d.firstActiveCount);
  PutNumber(out, cActionTagActiveCount, d.activeCount);
  PutNumber(out, cActionTagActiveLineNumber, d.activeLineNumber);
  PutTime(out, cActionTagActiveStartTime, d.activeStartTime);
  PutNumber(out, cActionTagLastActiveLineNumber, d.lastActiveLineNumber);
  PutTime(out, cActionTagLastActiveTime, d.lastActiveTime);
  PutTime(out, cActionTagLastChangeTime, d.lastChangeTime);
  PutBool(out, cActionTagWaitingForDownloads, d.waitingForDownloads);
  PutBool(out, cActionTagActive, d.active);
  Put(out, cActionTagStatus);
  const UStringRef<UTF8> status = ActionStatus(d);
  out.append(reinterpret_cast<const char*>(status.begin()), status.SizeInUnits());
  PutBool(out, cActionTagPendingRestart, d.pendingRestart);
  PutBool(out, cActionTagPendingLogin, d.pendingLogin);
  if (d.groupLeader) {
    // Only a leader has these tags. The casts print a negative number as its low 32 bits, and an
    // ordinal of -1 means none, so its tag is left out.
    PutNumber(out, cActionTagActionId, static_cast<std::uint32_t>(d.subActionId));
    if (d.subActionOrdinal != -1)
      PutNumber(out, cActionTagSubActionOrdinal, static_cast<std::uint32_t>(d.subActionOrdinal));
  }
  if (d.exitCodeValid) {
    Put(out, cActionTagExitCode);
    // Converted directly rather than through PutNumber, whose unsigned parameter would lose the
    // sign of a negative exit code.
    out += std::to_string(d.exitCode);
  }
  Put(out, cActionTagEnd);
  return out;
}

// ---- the world's actions ---------------------------------------------------------------

namespace {

// A plain function whose address can be handed to the lookup by id, which may call it while
// searching.
void CheckForInspectorInterruption() {
  Check_For_Inspector_Interruption();
}

using Operation = InspectorActionContext::ActionDataFunction;

// The record an operation of the action area fills; NoSuchObject when it says there is none.
action Fetch(Operation InspectorActionContext::Table::*which) {
  // The caller names the table entry by member pointer, so the current and the active action share
  // one path. A null entry means the area does not offer the operation, a different failure from
  // an operation that finds nothing.
  const InspectorActionContext& area = CurrentContextArea<InspectorActionContext>();
  const Operation operation = area.Operations().*which;
  if (operation == nullptr)
    throw InspectorActionContextError();
  InspectorActionData data;
  if (!operation(area, data))
    throw NoSuchObject();
  return action(data);
}

inspector_string Parameter(const inspector_string& name, const InspectorActionData& d) {
  // The lookup function travels in the record itself; without one the action has no parameters to
  // read.
  if (d.findParameter == nullptr)
    throw NoSuchObject();
  UStringRef<UTF8> value;
  if (!d.findParameter(d.id, name.Ref(), value))
    throw NoSuchObject();
  // The value exactly as the action set it.
  return inspector_string(MakeUString(value));
}

integer Number(std::int64_t value) {
  return integer(static_cast<long long>(value));
}

bool Time(InspectorResult<moment> result, const Instant& time) {
  if (time.Microseconds() == 0)
    return false;
  result.Set(AsMoment(time));
  return true;
}

// Adapts the three code rules above to the property form: the rule is passed in as a function, and
// its false becomes a missing value.
bool Code(InspectorResult<integer> result, bool (*rule)(const InspectorActionData&, std::uint8_t&),
          const action& a) {
  std::uint8_t value = 0;
  if (!rule(a.Data(), value))
    return false;
  result.Set(Number(value));
  return true;
}

inspector_string Text(const UStringRef<UTF8>& text) {
  return AsInspectorString(text);
}

}  // namespace

action CurrentActionOfWorld() {
  return Fetch(&InspectorActionContext::Table::currentAction);
}

action ActiveActionOfWorld() {
  return Fetch(&InspectorActionContext::Table::activeAction);
}

action ActionByIdOfWorld(unsigned long long id) {
  // 0xffffffff itself is still looked up; 0x100000000 is the first id refused.
  if (id > 0xffffffffull)
    throw NoSuchObject();
  const InspectorActionContext& area = CurrentContextArea<InspectorActionContext>();
  const auto operation = area.Operations().actionById;
  if (operation == nullptr)
    throw InspectorActionContextError();
  InspectorActionData data;
  // This operation also takes the id and the interruption check, so it cannot go through Fetch.
  if (!operation(area, id, data, &CheckForInspectorInterruption))
    throw NoSuchObject();
  return action(data);
}

inspector_string ActionParameter(const inspector_string& name, const action& a) {
  return Parameter(name, a.Data());
}

inspector_string CurrentActionParameter(const inspector_string& name) {
  // The current action is fetched anew on each call, so with no current action this throws before
  // any name is looked up.
  return Parameter(name, CurrentActionOfWorld().Data());
}

void FingerprintCurrentAction(Fingerprinter& fingerprinter) {
  // Fetch is not used here because it throws when there is no action, and that absence is itself a
  // state to fingerprint.
  const InspectorActionContext& area = CurrentContextArea<InspectorActionContext>();
  const Operation operation = area.Operations().currentAction;
  if (operation == nullptr)
    throw InspectorActionContextError();
  InspectorActionData data;
  // Which action is current, then its two counts; no action reads as id 0 with counts 0.
  // The counts alone would take another action with the same counts, or an action that
  // never ran in place of none, for no change.
  unsigned char bytes[1 + 8 + 4] = {};
  if (operation(area, data)) {
    // The layout is 13 bytes: this presence flag, eight for the id and two for each count. The
    // flag keeps an action with id 0 and no runs apart from no action.
    bytes[0] = 1;
    // The id is written low byte first whatever the machine's order: 258 gives 2, 1 and then
    // zeros.
    for (int i = 0; i < 8; ++i)
      bytes[1 + i] = static_cast<unsigned char>(data.id >> (8 * i));
    // Brace initialisation does not compile if either field grows wider than 16 bits, so the copy
    // keeps filling exactly the last four bytes.
    const std::uint16_t counts[2] = {data.firstActiveCount, data.activeCount};
    std::memcpy(bytes + 9, counts, sizeof counts);
  }
  fingerprinter.Accumulate(ConstData(bytes, bytes + sizeof bytes));
}

action relevant_offer_action_iterator::First(const site& s) {
  position_ = 0;
  return Next(s);
}

action relevant_offer_action_iterator::Next(const site& s) {
  const InspectorPragleContext& area = CurrentContextArea<InspectorPragleContext>();
  if (area.evaluatingRelevance == nullptr)
    throw InspectorPragleContextError();
  if (area.evaluatingRelevance())
    throw CannotEvaluateNow();
  if (area.properties == nullptr)
    throw InspectorPragleContextError();
  InspectorPragleData item;
  // The index goes both ways: it holds the position to search from on entry and that of the offer
  // found on return.
  item.index = position_;
  if (!area.properties(&s.Entry(), &item, true, true))
    throw NoSuchObject();
  // Moves past the offer found, so a find at 4 resumes at 5. This comes before the lookup by id,
  // which may throw, so a further request would not meet the same offer again.
  position_ = item.index + 1;
  return ActionByIdOfWorld(item.id);
}

namespace {

// The action's message as a content item: its index, id and pending flag, the header fields
// left for the content-item area to fill.
pragle MessageOf(const action& a) {
  // Built afresh from the record on each header request. The place in the headers is kept by the
  // iterator, so pass the same action from the first request to the last.
  InspectorPragleData item;
  item.relevant = a.Data().pending;
  item.id = a.Data().id;
  item.index = a.Data().adviceIndex;
  return pragle(item);
}

}  // namespace

pragle_header action_header_iterator::First(const action& a) {
  return headers_.First(MessageOf(a));
}
pragle_header action_header_iterator::Next(const action& a) {
  return headers_.Next(MessageOf(a));
}
pragle_header action_header_iterator::FirstNamed(const inspector_string& name, const action& a) {
  return headers_.FirstNamed(name, MessageOf(a));
}
pragle_header action_header_iterator::NextNamed(const inspector_string& name, const action& a) {
  return headers_.NextNamed(name, MessageOf(a));
}

// ---- properties of an action ---------------------------------------------------------------

integer ActionId(const action& a) {
  return integer(static_cast<long long>(a.Data().id));
}
bool ActionConstraint(InspectorResult<integer> result, const action& a) {
  return Code(result, &ConstraintValue, a);
}
bool ActionSystemConstraint(InspectorResult<integer> result, const action& a) {
  return Code(result, &SystemConstraintValue, a);
}
bool ActionDownloadFailure(InspectorResult<integer> result, const action& a) {
  return Code(result, &DownloadFailureValue, a);
}
// The engine keeps the persistent constraint code in the detail byte of the record.
integer ActionPersistentConstraint(const action& a) {
  // Unlike the three codes above, this does not depend on the action being held.
  return Number(a.Data().constraintDetail);
}
integer ActionFirstActiveCount(const action& a) {
  return Number(a.Data().firstActiveCount);
}
integer ActionActiveCount(const action& a) {
  return Number(a.Data().activeCount);
}
bool ActionActiveLineNumber(InspectorResult<integer> result, const action& a) {
  // A group leader has no active line here, though its text form still prints one and the last
  // active line below is given for it too.
  if (a.Data().groupLeader)
    return false;
  result.Set(Number(a.Data().activeLineNumber));
  return true;
}
integer ActionLastActiveLineNumber(const action& a) {
  return Number(a.Data().lastActiveLineNumber);
}
bool ActionOriginPragleId(InspectorResult<integer> result, const action& a) {
  // Id 0 stands for no origin.
  if (a.Data().originId == 0)
    return false;
  result.Set(integer(static_cast<long long>(a.Data().originId)));
  return true;
}
bool ActionExitCode(InspectorResult<integer> result, const action& a) {
  // The validity flag decides, not the number, so an exit code of 0 is a real value.
  if (!a.Data().exitCodeValid)
    return false;
  result.Set(Number(a.Data().exitCode));
  return true;
}
bool ActionPendingTime(InspectorResult<moment> result, const action& a) {
  // The pending time is when the record's state turned true, the complete time below when it
  // turned false; a zero time gives no value.
  return Time(result, a.Data().dateTrue);
}
bool ActionCompleteTime(InspectorResult<moment> result, const action& a) {
  return Time(result, a.Data().dateFalse);
}
bool ActionActiveStartTime(InspectorResult<moment> result, const action& a) {
  return Time(result, a.Data().activeStartTime);
}
bool ActionLastActiveTime(InspectorResult<moment> result, const action& a) {
  return Time(result, a.Data().lastActiveTime);
}
bool ActionLastChangeTime(InspectorResult<moment> result, const action& a) {
  return Time(result, a.Data().lastChangeTime);
}
boolean ActionPending(const action& a) {
  return a.Data().pending;
}
boolean ActionConstrained(const action& a) {
  return a.Data().constrained;
}
boolean ActionWaitingForDownload(const action& a) {
  return a.Data().waitingForDownloads;
}
boolean ActionActive(const action& a) {
  return a.Data().active;
}
boolean ActionPendingRestart(const action& a) {
  return a.Data().pendingRestart;
}
boolean ActionPendingLogin(const action& a) {
  return a.Data().pendingLogin;
}
boolean ActionGroupLeader(const action& a) {
  return a.Data().groupLeader;
}
boolean ActionOffer(const action& a) {
  return a.Data().offer;
}
boolean ActionOfferAccepted(const action& a) {
  return a.Data().offerAccepted;
}
inspector_string ActionStatusString(const action& a) {
  return Text(ActionStatus(a.Data()));
}
inspector_string ActionAsString(const action& a) {
  const std::string text = ActionStateText(a.Data());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return AsInspectorString(ConstData(p, p + text.size()));
}

}  // namespace orv::agent_state
