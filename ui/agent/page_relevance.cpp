/*
 * Turns the relevance instructions inside a page into HTML text and hands finished pages to the UI
 * side. Each preprocessing call builds its own chain: text enters a filter, which passes ordinary
 * content to a collector and the content of each relevance instruction to an evaluator that writes
 * its values into the same collector. The result is read from the collector only after the whole
 * input has gone through, so an exception on the way yields no page. The evaluation context, the
 * request clock and the per-channel allowances are shared globals without locks, which rely on
 * callers staying on the main thread.
 */
#include "ui/agent/page_relevance.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/clock.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/read_file.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "ui/agent/processing_instruction_receiver.h"
#include "ui/agent/relevance_text.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"
#include "foundation/base/seams/seams.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace orv::agent_ui {

namespace {

// Null until one is installed, so each use here checks it first.
PageEvaluationContext* gContext = nullptr;

// The reference is made from pointers into the string, so the string must stay alive and unchanged
// while the result is in use.
UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

ConstData Bytes(const UStringRef<UTF8>& s) {
  return ConstData(s.begin(), s.begin() + s.SizeInUnits());
}

// Collects the page being produced.
class PageCollector : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { text.clear(); }
  void Receive(ConstData d) override { text.append(d.begin(), d.end()); }
  void ReceiveEnd() override {}  // the page is read whole at the end
  std::string text;
};

// Called before an expression, between its values and after its failure, so that a stop is noticed
// at each point where the evaluator has control.
void ThrowIfStopRequested() {
  if (ControlManager::The().GetStopRequest())
    throw StopRequestReceived();
}

// Works byte by byte, which is sound for UTF-8: the bytes of a multi-byte character are all 0x80
// or above and never equal one of the four escaped characters. The text "<b>" leaves as
// "&lt;b&gt;".
void WriteEscaped(DataReceiver& out, const UStringRef<UTF8>& text) {
  std::string escaped;
  for (const std::uint8_t* p = text.begin(); p != text.begin() + text.SizeInUnits(); ++p) {
    switch (*p) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped.push_back(static_cast<char>(*p));
    }
  }
  out.Receive(ConstData(escaped.data(), escaped.data() + escaped.size()));
}

// The evaluator of each relevance instruction: its content is the expression.
class PageAvailableProcessingInstructionEvaluator : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit PageAvailableProcessingInstructionEvaluator(DataReceiver& output) : output_(&output) {}

  // One evaluator object serves every instruction of a page, so the previous expression has to be
  // dropped here.
  void Start() override { expression_.clear(); }
  // Content may come in several pieces; nothing is evaluated until the end is received.
  void Receive(ConstData d) override { expression_.append(d.begin(), d.end()); }
  void ReceiveEnd() override {
    ThrowIfStopRequested();
    try {
      InspectorContext* context = gContext != nullptr ? gContext->Context() : nullptr;
      // The values are already HTML because of the "html" cast, so they are written as they are;
      // escaping them again would turn "&lt;" into "&amp;lt;". Only the error text below goes
      // through WriteEscaped. Exceptions other than RelevanceStringEvaluationError pass through
      // and end the page.
      const EvaluateString_Result result = EvaluateString(context, View(expression_), "html");
      for (const CopiedUString<UTF8>& value : result.values) {
        ThrowIfStopRequested();
        output_->Receive(Bytes(value.Ref()));
      }
    } catch (const RelevanceStringEvaluationError& error) {
      // A stop that ended the evaluation ends the page, not only this value.
      ThrowIfStopRequested();
      output_->Receive(ConstData("&lt;"));
      WriteEscaped(*output_, error.uwhat());
      output_->Receive(ConstData("&gt;"));
    }
  }

 private:
  std::string expression_;
  DataReceiver* output_;
};

// The chain of one call: the filter, its evaluator and the page collector, inside a fresh
// evaluation scope with no site.
class Preprocessor {
 public:
  // The filter's plain output and the evaluator's values both go to page_, which keeps them in
  // page order. The members refer to one another, so page_ is declared before the evaluator that
  // points to it, and the filter, which uses both, comes last and is destroyed first.
  Preprocessor() : scope_(nullptr, 0, false), evaluator_(page_) {
    filter_.RegisterEvaluator(ConstData("Relevance"), evaluator_);
    filter_.RegisterEvaluator(ConstData("relevance"), evaluator_);
    filter_(page_);
  }
  DataReceiver& Input() { return filter_; }
  AutoUString<UTF8> Result() const { return MakeUString(View(page_.text)); }

 private:
  NewEvaluationContext scope_;
  PageCollector page_;
  PageAvailableProcessingInstructionEvaluator evaluator_;
  ProcessingInstructionReceiver filter_;
};

TimeInterval DashboardTimeout() {
  return TimeInterval::Second() *
         GetOptionValueNumeric(NumericOptionId::ORVClient_Resource_DashboardEvalSeconds);
}

// The timer's destructor calls this too, possibly while another exception is unwinding; one
// escaping from there would terminate the process, hence the catch of everything.
void SetContextTimeout(TimeInterval timeout) {
  try {
    if (gContext != nullptr)
      gContext->SetTimeout(timeout);
  } catch (...) {
    // The time-out is a courtesy to the user; the page goes on without it.
  }
}

// Page requests of one UI channel: a burst of kRequestBurst, then one per kRequestRefill.
constexpr double kRequestBurst = 5;
const TimeInterval kRequestRefill = TimeInterval::Second();
PageRequestClock gRequestClock = &TimeMark::Now;

// Tokens are fractional: half a second earns half a token, which is kept until a later request
// completes it.
struct RequestAllowance {
  double tokens = kRequestBurst;
  TimeMark last;
};
std::map<std::uint32_t, RequestAllowance> gAllowances;

// Each request costs one token; a channel without one is refused.
bool TakeRequestToken(std::uint32_t originator) {
  const TimeMark now = gRequestClock();
  // A channel seen for the first time gets a full burst and only has its time noted. A known one
  // earns by elapsed time: with 0 tokens left and 2 seconds gone it holds 2, and after an hour the
  // minimum caps it at 5.
  auto [entry, added] = gAllowances.try_emplace(originator);
  RequestAllowance& allowance = entry->second;
  if (added) {
    allowance.last = now;
  } else {
    // The lower bound of zero below keeps a clock reading earlier than the last one from taking
    // tokens away.
    const double earned = static_cast<double>((now - allowance.last).Microseconds()) /
                          static_cast<double>(kRequestRefill.Microseconds());
    allowance.tokens = std::min(kRequestBurst, allowance.tokens + std::max(0.0, earned));
    // Moved on even when the request is then refused; the time since the last reading is already
    // counted in the tokens and must not be earned twice.
    allowance.last = now;
  }
  if (allowance.tokens < 1)
    return false;
  allowance.tokens -= 1;
  return true;
}

// Plain ASCII ranges, independent of the locale. Slash, backslash, colon, percent and every
// non-ASCII byte fail.
bool IsSafeByte(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

PageEvaluationContext::~PageEvaluationContext() = default;

void InstallPageEvaluationContext(PageEvaluationContext* context) {
  base::seams::MarkInstalled(base::seams::Seam::PageEvaluationContext, context != nullptr);
  gContext = context;
}

// The allowances are cleared because their time marks come from the previous clock and cannot be
// compared with those of the new one.
void SetPageRequestClock(PageRequestClock clock) {
  gRequestClock = clock != nullptr ? clock : &TimeMark::Now;
  gAllowances.clear();
}

TimingInspectorInterrupterPortSetTimer::TimingInspectorInterrupterPortSetTimer(
    TimeInterval timeout) {
  SetContextTimeout(timeout);
}

// Runs on exceptions as well, so a page that fails does not leave its time-out in force for later
// evaluations.
TimingInspectorInterrupterPortSetTimer::~TimingInspectorInterrupterPortSetTimer() {
  SetContextTimeout(TimeInterval::Zero());
}

AutoUString<UTF8> PreprocessHTMLEscapedRelevance(const UStringRef<UTF8>& text) {
  RequireMainThread();
  Preprocessor chain;
  // Declared after the chain, so the time-out is removed before the evaluation scope ends.
  TimingInspectorInterrupterPortSetTimer timer(DashboardTimeout());
  DataReceiver& input = chain.Input();
  input.Start();
  input.Receive(Bytes(text));
  input.ReceiveEnd();
  return chain.Result();
}

// Sets no time-out of its own; MakePageAvailable holds a timer around its call.
AutoUString<UTF8> PreprocessRelevance(const FileLocation& file) {
  RequireMainThread();
  Preprocessor chain;
  ReadFile(file, chain.Input(), 0, nullptr);
  return chain.Result();
}

void PreprocessRelevance(const FileLocation& source, const FileLocation& target) {
  // The old target goes first, so that neither a missing source nor a failure can leave a stale
  // page behind.
  ForceNonexistenceWithRetry(target, ClientFileRetryLog::The());
  try {
    if (!Exists(source))
      return;
    // The page is complete in memory before the target is opened, so a failing evaluation never
    // creates a file. The second removal, in the catch, covers a failure while writing. The catch
    // also takes StopRequestReceived, which is then logged like other failures and does not reach
    // the caller.
    AutoUString<UTF8> page = PreprocessRelevance(source);
    FileWritingPath out(target, OpenNewFileOrAsNewFile);
    FileWriter writer(out, 0);
    writer << Bytes(page.Ref());
    out.Close();
  } catch (...) {
    AutoUString<UTF8> line =
        MakeUString(U8("Relevance Preprocessing failed for the following Client Dashboard: "));
    line += source.GetDisplayPath();
    Log::MakeEntry(line.Ref());
    ForceNonexistenceWithRetry(target, ClientFileRetryLog::The());
  }
}

void MakePageAvailable(const UStringRef<UTF8>& link, const CopiedUString<UTF8>& tab,
                       std::uint32_t originator) {
  try {
    AutoUString<UTF8> name = ParseHref(link);
    // The name is checked first, so an unsafe link costs no token; an unsafe tab or a missing file
    // is found later and does cost one.
    if (!SafePathElement(name.Ref()) || !TakeRequestToken(originator))
      return;
    TimingInspectorInterrupterPortSetTimer timer(DashboardTimeout());
    FileLocation folder = StoragePath::GetUICacheLocation();
    // Built-in tabs share the cache folder itself: "page.html" for "Dashboard" is read from there,
    // for "Extra" from the sub-folder "Extra". The tab comes from the request and becomes part of
    // a path, so it must pass the same check as the name.
    if (IsExtendedTab(tab.Ref())) {
      if (!SafePathElement(tab.Ref()))
        return;
      folder = folder.Child(tab.Ref());
    }
    AutoUString<UTF8> page = PreprocessRelevance(folder.Child(name.Ref()));
    WriteToIOMan(std::make_unique<UIPageAvailableData>(page.Ref(), tab.Ref(), originator));
  } catch (...) {
    // A page the UI asked for that cannot be made is simply not sent.
  }
}

// Returns the decoded page name only if it is safe, otherwise the link exactly as given.
// "cid:load?page=..%2Fx" decodes to the name "../x", which is refused, so the whole link comes
// back. The result may therefore be unsafe, and callers must check it with SafePathElement.
AutoUString<UTF8> ParseHref(const UStringRef<UTF8>& link) {
  static const UStringRef<UTF8> kPrefix = U8("cid:load?page=");
  AutoUString<UTF8> decoded = PercentDecodeUTF8(link);
  if (StartsWithIgnoringCase(decoded.Ref(), kPrefix)) {
    const UStringRef<UTF8> rest(decoded.Ref().begin() + kPrefix.SizeInUnits(),
                                decoded.Ref().begin() + decoded.Ref().SizeInUnits());
    if (SafePathElement(rest))
      return MakeUString(rest);
  }
  return MakeUString(link);
}

// The empty test must come first, as the next one reads the first byte. Refusing a leading dot
// rules out "." and ".."; dots further on are harmless without a separator, so "a..b" passes.
bool SafePathElement(const UStringRef<UTF8>& name) {
  if (name.SizeInUnits() == 0 || name.begin()[0] == '.')
    return false;
  for (const std::uint8_t* p = name.begin(); p != name.begin() + name.SizeInUnits(); ++p)
    if (!IsSafeByte(*p))
      return false;
  return true;
}

// Compared byte for byte, so "offers" counts as extended. An empty tab does too, and
// SafePathElement then refuses it in MakePageAvailable.
bool IsExtendedTab(const UStringRef<UTF8>& tab) {
  for (const UStringRef<UTF8> builtIn :
       {U8("Offers"), U8("Progress"), U8("Dashboard"), U8("Technician")}) {
    if (Bytes(tab) == Bytes(builtIn))
      return false;
  }
  return true;
}

// These four names must stay equal to the list in IsExtendedTab; a name changed in one place only
// would send its pages to a sub-folder.
CopiedUString<UTF8> OffersTabID() {
  return CopiedUString<UTF8>(U8("Offers"));
}
CopiedUString<UTF8> ProgressTabID() {
  return CopiedUString<UTF8>(U8("Progress"));
}
CopiedUString<UTF8> LegacyDashboardTabID() {
  return CopiedUString<UTF8>(U8("Dashboard"));
}
CopiedUString<UTF8> TechnicianDashboardTabID() {
  return CopiedUString<UTF8>(U8("Technician"));
}

}  // namespace orv::agent_ui
