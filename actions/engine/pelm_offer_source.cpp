#include "actions/engine/pelm_offer_source.h"

#include <limits>
#include <string>
#include <vector>

#include "actions/engine/action_completion.h"
#include "actions/engine/action_group_headers.h"
#include "actions/engine/action_manager.h"
#include "actions/engine/action_message.h"
#include "actions/engine/action_taking.h"
#include "actions/engine/group_actions.h"
#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "agent/telemetry/evaluation_timer.h"
#include "foundation/base/bytes/vector_appender.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "content/evaluation/action_data.h"
#include "content/evaluation/action_field_receiver.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/message_location.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/relevant_message.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/read_file.h"
#include "exchange/reports/report_content.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "trust/transcoding/client_transcode.h"
#include "ui/agent/page_relevance.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"

using namespace orv::script;
using namespace orv::agent_ui;
using namespace orv::messages;
using namespace orv::telemetry;
using namespace orv::reports;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::file_inspectors;
using namespace orv::values;

namespace orv::action_engine {

using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

MessageLocation& Entry(std::uint32_t index) {
  return AdviceList::TheAdviceList().At(index);
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(b, b + s.size());
}

const SiteMap* MapOf(const MessageLocation& location) {
  return location.File().GetSite().GetSiteMap();
}

// A header text percent-decoded from the content character set.
CopiedUString<UTF8> Decoded(const CopiedUString<UTF8>& text, const std::string& charset) {
  AutoUString<UTF8> out = PercentDecodeToUTF8WithEncoding(
      text.Ref(), IANANamedTextEncoding(charset.c_str()), CharacterSet::InvalidCharacterAction(0));
  return CopiedUString<UTF8>(out.Ref());
}

// The action part's fields; false when the message holds no single action part.
bool ReadActionPart(const MessageLocation& location, std::uint32_t index,
                    Range<std::uint64_t>& range, ActionData& data) {
  Range<std::uint64_t> uiRange;
  CopiedUString<UTF8> title;
  if (!ParseAction(location, range, uiRange, title))
    return false;
  NewEvaluationContext scope(MapOf(location), index, true);
  ActionFieldReceiver fields(data, false, false, nullptr);
  ReadFile(location.File().Location(), fields, range.first, range.second);
  return true;
}

// One action's script, or the error record in its place.
void SendTheAction(std::uint32_t index, const PelmOfferHeaders& headers) {
  MessageLocation& location = Entry(index);
  const std::uint64_t id = location.ContentId();
  std::string type;
  try {
    Range<std::uint64_t> range;
    ActionData data;
    if (!ReadActionPart(location, index, range, data))
      return;
    const std::uint64_t start = range.first + data.bodyRange.first;
    if (range.second < start || range.second - start > std::numeric_limits<std::uint32_t>::max())
      throw RequiredValueWouldOverflow();
    const char* sub = data.contentType.Name();
    type = sub != nullptr ? sub : "";
    std::vector<unsigned char> body;
    VectorAppender appender;
    ReadFile(location.File().Location(), appender(body), start, range.second, nullptr);
    AutoUString<UTF8> script;
    const auto* p = body.data();
    if (!ClientZqfToUTF8(UStringRef<IANANamedTextEncoding>(p, p + body.size()), script,
                         "PelmOfferManager"))
      return;
    WriteToIOMan(std::make_unique<UIActionScriptData>(id, View(type), script.Ref(),
                                                      headers.group.Ref(), headers.remote));
  } catch (...) {
    try {
      WriteToIOMan(std::make_unique<UIActionScriptData>(id, View(type),
                                                        U8("Error collecting action script"),
                                                        headers.group.Ref(), headers.remote));
    } catch (...) {
      // Not even the error text reached the dialogs; the offer is shown again at the next refresh.
    }
    EMsg::DebugMessage(U8("Error sending ActionScript to Pelm."));
  }
}

// Issue dates and restart commands of a group's sub-actions, from their own messages.
class SubActionReader : public SubActionFacts {
 public:
  bool IssueDate(std::uint32_t index, Instant& date) override {
    ActionData data;
    Range<std::uint64_t> range;
    if (!ReadActionPart(Entry(index), index, range, data))
      return false;
    bool found = false;
    date = GetActionIssueDate(data.parameters, found);
    return found;
  }
  std::uint32_t RestartCommandType(std::uint32_t index) override {
    ActionData data;
    Range<std::uint64_t> range;
    if (!ReadActionPart(Entry(index), index, range, data))
      return 0;
    return RestartType(data);
  }
  static std::uint32_t RestartType(const ActionData& data) {
    bool given = false;
    std::uint32_t delay = 0;
    const auto& used = data.postActionShutdown.Used();
    const auto* p = reinterpret_cast<const std::uint8_t*>(used.Start());
    return static_cast<std::uint32_t>(IncludedRestartCommand(ActionShellParser::CommandType(0),
                                                             UStringRef<UTF8>(p, p + used.Length()),
                                                             0, given, delay));
  }
};

}  // namespace

std::uint32_t MessageIndexOfferSource::Count() {
  return AdviceList::TheAdviceList().Count();
}

std::uint64_t MessageIndexOfferSource::ContentId(std::uint32_t index) {
  return Entry(index).ContentId();
}

bool MessageIndexOfferSource::Relevant(std::uint32_t index) {
  return Entry(index).Has(MessageFlag::relevant);
}

bool MessageIndexOfferSource::ActionContent(std::uint32_t index) {
  return Entry(index).Has(MessageFlag::actionContent70);
}

bool MessageIndexOfferSource::OfferAcceptedInNotation(std::uint32_t index) {
  BufferedNotationReference n(Entry(index));
  return (n->GetActionState().actionFlags & ActionStateFlag::offerAccepted) != 0;
}

std::uint32_t MessageIndexOfferSource::RunCount(std::uint32_t index) {
  BufferedNotationReference n(Entry(index));
  return n->GetActionState().RunCount();
}

bool MessageIndexOfferSource::IsGroupLeader(std::uint32_t index) {
  return AdviceList::TheAdviceList().IsMultiActionGroupLeader(index);
}

// The index hands every offer message in on each of its passes, so it keeps no mark.
void MessageIndexOfferSource::MarkRegistered(std::uint32_t) {}

PelmOfferHeaders MessageIndexOfferSource::ReadHeaders(std::uint32_t index) {
  MessageLocation& location = Entry(index);
  ActionGroupHeaderSet set;
  ActionGroupHeaderSetMaker maker;
  ReadActionGroup(location.File().Location(),
                  Range<std::uint64_t>{location.RangeBegin(), location.RangeEnd()}, maker(set));
  PelmOfferHeaders headers;
  headers.remote = set.uiRemoteConsoles == 1;
  headers.group = set.uiEndUserGroup;
  headers.correlation = CopiedUString<UTF8>(set.PragleCorrelation());
  return headers;
}

std::unique_ptr<UIOfferData> MessageIndexOfferSource::MakeOffer(std::uint32_t index,
                                                                const PelmOfferHeaders&) {
  MessageLocation& location = Entry(index);
  const bool leader = IsGroupLeader(index);
  ActionData data;
  if (!leader) {
    Range<std::uint64_t> range;
    if (!ReadActionPart(location, index, range, data))
      data = ActionData();
  }
  ActionGroupHeaderSet set;
  ActionGroupHeaderSetMaker maker;
  ReadActionGroup(location.File().Location(),
                  Range<std::uint64_t>{location.RangeBegin(), location.RangeEnd()}, maker(set));
  std::string charset;
  GetClientTranscodeZqfSetName(charset);

  auto offer = std::make_unique<UIOfferData>();
  const CopiedUString<UTF8> name = Decoded(set.uiName, charset);
  offer->title = name.SizeInUnits() != 0 ? name : Decoded(set.postActionUiMessageTitle, charset);
  offer->category = Decoded(set.offerUiCategory, charset);
  const CopiedUString<UTF8> html = Decoded(set.offerUiHtml, charset);
  offer->description = CopiedUString<UTF8>(PreprocessHTMLEscapedRelevance(html.Ref()).Ref());
  offer->announce = set.offerAnnounce == 1;
  offer->postActionBehaviour = static_cast<std::int32_t>(SubActionReader::RestartType(data));
  bool found = false;
  offer->issueDate = GetActionIssueDate(data.parameters, found);
  if (leader) {
    SubActionReader facts;
    std::uint16_t count = 0;
    std::string ids;
    std::uint32_t command = 0;
    Instant date;
    bool dateFound = false;
    GetSubActionIds(index, count, ids, &facts, &command, found ? nullptr : &date,
                    found ? nullptr : &dateFound);
    offer->subActionCount = count;
    offer->subActionIds = CopiedUString<UTF8>(View(ids));
    offer->postActionBehaviour = static_cast<std::int32_t>(command);
    if (!found && dateFound)
      offer->issueDate = date;
  }
  offer->metadata = CopiedUString<UTF8>(set.ActionUIMetaData());
  offer->actionState = CopiedUString<UTF8>(View(GetLastActionStateString(location.ContentId())));
  offer->beenAccepted = location.Has(MessageFlag::beenAccepted);
  return offer;
}

void MessageIndexOfferSource::SendActionBody(std::uint32_t index, bool groupLeader,
                                             const PelmOfferHeaders& headers) {
  if (!groupLeader) {
    SendTheAction(index, headers);
    return;
  }
  for (std::uint32_t n = 0; n <= 0xFFFF; ++n) {
    if (StopRequested())
      return;
    const std::uint32_t sub = FindSubActionAdviceListIndex(index, n);
    if (sub >= Count())
      return;
    SendTheAction(sub, headers);
    Balance();
  }
}

void MessageIndexOfferSource::EvaluateRelevance(std::uint32_t index) {
  AdviceList& list = AdviceList::TheAdviceList();
  MessageLocation& location = list.At(index);
  ClientContentEvaluationTimer timer(U8("Evaluate Correlated Offer State"), location);
  RelevantMessage m(index, location);
  list.UpdateRelevance(location, index, m.Result(), m.Targeted(), m.Failed(), m.Expired(),
                       m.Applicable(), m.BecameApplicable(), m.SubAction());
}

bool MessageIndexOfferSource::StopRequested() {
  return ControlManager::The().GetStopRequest();
}

void MessageIndexOfferSource::Balance() {
  ClientCpuBudget::The().Balance();
}

void InstallMessageIndexOfferSource() {
  static MessageIndexOfferSource source;
  PelmOfferManager::The().InstallSource(&source);
}

}  // namespace orv::action_engine
