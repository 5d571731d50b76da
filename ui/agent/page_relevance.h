#pragma once
// The relevance inside the pages the agent shows through the UI program: every "<?relevance
// expression?>" in a page is evaluated on the main thread and replaced by its values as
// HTML, so that the UI receives plain HTML.
//
//   PreprocessHTMLEscapedRelevance(text)    a text, under the dashboard evaluation time-out
//                                          ("_ORVClient_Resource_DashboardEvalSeconds")
//   PreprocessRelevance(file)               a file's content (callers set the time-out)
//   PreprocessRelevance(source, target)     a dashboard file to its preprocessed copy; a
//                                          failure logs the source's path to the client log
//                                          and leaves no target; a missing source leaves no
//                                          target and no log line
//   MakePageAvailable(link, tab, originator)  the page a link of the UI names, from the UI
//                                          cache folder (an extended tab: its own sub-folder),
//                                          queued to the UI side as a page record; any
//                                          failure sends nothing. Each UI channel (the
//                                          originator) may ask for 5 pages at once and one
//                                          more per second after that; more are dropped,
//                                          so that no UI can keep the main thread evaluating
//   ParseHref, SafePathElement, IsExtendedTab, the four built-in tab names
//   TimingInspectorInterrupterPortSetTimer  scoped time-out of the page evaluation context
//
// Values: each instruction's expression is evaluated to "html" (EvaluateString) and its
// values are written one after the other. An expression that fails, or that the time-out
// interrupts, leaves "&lt;", its error sentence (HTML-escaped, so that no error text can add
// markup) and "&gt;" in its place, and the page goes on. A stop request raises
// StopRequestReceived (also when the stop is what ended the expression); a page that ends inside an
// instruction raises UnclosedProcessingInstruction; an instruction name over 64 bytes DataOverflow.
// The three preprocessing functions return no partial result.
//
// The evaluation context lives in the agent above this library: the agent installs it at
// start-up (InstallPageEvaluationContext). Without one, every expression fails
// ("&lt;...&gt;"). The time-out objects do not nest: the innermost destructor removes it.
//
// Threads: the preprocessing functions and MakePageAvailable run on the main thread
// (RequireMainThread); the record crosses to the UI I/O thread through WriteToIOMan.
//
// Example:
//   InstallPageEvaluationContext(&agentPages);
//   AutoUString<UTF8> html = PreprocessHTMLEscapedRelevance(U8("<p><?relevance 1+1?></p>"));
//   // "<p>2</p>"

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"

namespace orv::files {
class FileLocation;
}  // namespace orv::files
namespace orv::relevance_engine {
class InspectorContext;
}  // namespace orv::relevance_engine

namespace orv::agent_ui {

// Raised when the agent was asked to stop while a page was being evaluated.
class StopRequestReceived : public base::DebuggableException {};

// What the page evaluation runs in: the agent's evaluation context and its time-out.
class PageEvaluationContext {
 public:
  virtual ~PageEvaluationContext();
  virtual relevance_engine::InspectorContext* Context() = 0;
  // Zero removes the time-out; otherwise it counts from now.
  virtual void SetTimeout(base::TimeInterval timeout) = 0;
};

// Borrowed until replaced; null removes it. Main thread.
void InstallPageEvaluationContext(PageEvaluationContext* context);

// The clock of the page requests' allowance (null: the monotonic clock); every channel
// starts afresh. For tests.
using PageRequestClock = base::TimeMark (*)();
void SetPageRequestClock(PageRequestClock clock);

class TimingInspectorInterrupterPortSetTimer {
 public:
  explicit TimingInspectorInterrupterPortSetTimer(base::TimeInterval timeout);
  ~TimingInspectorInterrupterPortSetTimer();
  TimingInspectorInterrupterPortSetTimer(const TimingInspectorInterrupterPortSetTimer&) = delete;
  TimingInspectorInterrupterPortSetTimer& operator=(const TimingInspectorInterrupterPortSetTimer&) =
      delete;
};

base::AutoUString<base::UTF8> PreprocessHTMLEscapedRelevance(
    const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> PreprocessRelevance(const files::FileLocation& file);
void PreprocessRelevance(const files::FileLocation& source, const files::FileLocation& target);

void MakePageAvailable(const base::UStringRef<base::UTF8>& link,
                       const base::CopiedUString<base::UTF8>& tab, std::uint32_t originator);
base::AutoUString<base::UTF8> ParseHref(const base::UStringRef<base::UTF8>& link);
bool SafePathElement(const base::UStringRef<base::UTF8>& name);
bool IsExtendedTab(const base::UStringRef<base::UTF8>& tab);

base::CopiedUString<base::UTF8> OffersTabID();
base::CopiedUString<base::UTF8> ProgressTabID();
base::CopiedUString<base::UTF8> LegacyDashboardTabID();
base::CopiedUString<base::UTF8> TechnicianDashboardTabID();

}  // namespace orv::agent_ui
