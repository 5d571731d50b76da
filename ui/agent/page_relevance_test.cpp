/*
 * Runs the page functions with a real expression engine against a fake evaluation context and
 * checks the HTML, the queued records, the files and the log. Time is simulated twice: the
 * context's clock steps forward at each reading, so time-outs pass without waiting, while the
 * clock of the page requests stands still until a test moves it. The fixture installs both before
 * each test and removes them afterwards, because the code under test keeps them in globals. It
 * also empties the shared queue to the UI side, so that records counted in a test are its own.
 * Stop requests are tried in child processes only.
 */
#include "ui/agent/page_relevance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/evaluation_pacing.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"
#include "ui/agent/processing_instruction_receiver.h"
#include "ui/agent/relevance_text.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_ui {

namespace {

// Installs the engine from a constructor, before any test runs. The object below stands ahead of
// the two properties, and objects of one source file are initialised in order, so the engine is in
// place when they register.
struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

// An inspector that works until the evaluation is interrupted; it gives up (and answers)
// after many checks, which the tests see as a time-out that did not work.
constexpr int kSpinChecks = 100000;
// With one second per clock reading, a time-out of 60 seconds is over after about sixty readings,
// far short of the 100000 checks. The number itself appears in a page only if no interruption
// came.
integer Spin() {
  for (int i = 0; i < kSpinChecks; ++i)
    Check_For_Inspector_Interruption();
  return integer(kSpinChecks);
}
GlobalProperty<integer> spin("page test spin", "page test spins", &Spin, &DependsOnlyOnParameters);

// The agent is asked to stop while the expression runs, which ends it with an exception.
class EndedByStop : public DebuggableException {};
// The stop is set before the throw, so that it is already visible when the evaluator handles the
// error; the evaluator must then end the page instead of writing the error into it.
integer StopWhileRunning() {
  ControlManager::The().SetStopRequest(StopReason::UnexpectedError);
  throw EndedByStop();
}
GlobalProperty<integer> stopping("page test stop", "page test stops", &StopWhileRunning,
                                 &DependsOnlyOnParameters);

// What the fake control throws when the interrupter decides to act, which ends the running
// expression.
class TimedOut : public DebuggableException {};

// Sleeping returns at once, so no test waits. The stop answer here is always false and separate
// from the stop of ControlManager, which is the one the page code reads.
struct Control : TimingInspectorInterrupterPortHelper {
  void DoSleep(std::uint32_t) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override { throw TimedOut(); }
};

// Every reading of the clock moves it on by one second, so that a time-out of seconds
// passes after as many checks, with no waiting.
struct SteppingTime : PacingTimeSource {
  // The unit is microseconds, so 1000000 is the one second of each step.
  TimeMark Now() const override {
    now += 1000000;
    return TimeMark(now);
  }
  // Reads the time without moving it, so only calls of Now bring a time-out closer.
  TimeMark CoarseNow() const override { return TimeMark(now); }
  bool ProcessorTime(TimeInterval&) const override { return false; }
  // The fake's clocks move apart as the test wants: no bound holds.
  unsigned ProcessorsAtOnce() const override { return 0; }
  // Mutable because Now is const in the interface but has to advance the time.
  mutable std::int64_t now = 0;
};

// Both things the page code needs in one object: the context expressions run in and the
// interrupter that ends them.
struct TestContext : InspectorContext, TimingInspectorInterrupterPort {
  TestContext(Control& control, const SteppingTime& time)
      : TimingInspectorInterrupterPort(false, 0, 10, 0, &control, TimeInterval::Zero(), time) {}
};

struct TestPages : PageEvaluationContext {
  TestPages() : context(control, time) {}
  InspectorContext* Context() override { return &context; }
  // Notes each time-out before passing it on, so that tests can check both the value set and the
  // zero that removes it.
  void SetTimeout(TimeInterval timeout) override {
    timeouts.push_back(timeout);
    context.SetTimeout(timeout);
  }
  // The control and the time come before the context, whose constructor is given references to
  // them; members are built in this order.
  Control control;
  SteppingTime time;
  TestContext context;
  std::vector<TimeInterval> timeouts;
};

// Changed only by SetUp and by the tests, so requests made in a row all fall on the same instant
// and earn nothing in between.
std::int64_t gRequestMicroseconds = 0;
TimeMark RequestClock() {
  return TimeMark(gRequestMicroseconds);
}

class UiAgentPageRelevance : public ClientLogFixture {
 protected:
  // Installing the request clock also clears the allowances, so each test starts with a full burst
  // on every channel. The last step drops records that something earlier left in the queue.
  void SetUp() override {
    ClientLogFixture::SetUp();
    InstallPageEvaluationContext(&pages);
    gRequestMicroseconds = 0;
    SetPageRequestClock(&RequestClock);
    Drain();
  }
  void TearDown() override {
    SetPageRequestClock(nullptr);
    // The installed pointer refers to a member of this fixture, so it must be removed before the
    // fixture is destroyed.
    InstallPageEvaluationContext(nullptr);
    Drain();
    ClientLogFixture::TearDown();
  }
  // Takes everything out of the queue, so a second call returns only what was queued since. It is
  // static so that a lambda without captures can call it too.
  static std::list<std::unique_ptr<UIData>> Drain() {
    std::list<std::unique_ptr<UIData>> records;
    GetUIMainToIOManQueue().ReadMessages(records);
    return records;
  }
  std::string Preprocess(const std::string& page) {
    return StringOf(PreprocessHTMLEscapedRelevance(TextRef(page)));
  }
  std::string CacheFile(const std::string& name) const {
    return StringOf(StoragePath::GetUICacheLocation().GetDisplayPath()) + "/" + name;
  }
  // The -p option creates the cache folder on the way to "Extra", so one command serves both kinds
  // of tab.
  void MakeCache() const { RunCommand("mkdir -p " + ShellQuote(CacheFile("Extra"))); }
  TestPages pages;
};

// An instruction with another name stays in the page untouched. Several values are joined with
// nothing between them, and an expression with no values leaves an empty place rather than an
// error.
TEST_F(UiAgentPageRelevance, InstructionsAreReplacedByTheirValues) {
  struct Case {
    std::string page;
    std::string result;
  } cases[] = {
      {"<html><body>no relevance &amp; <?xml x?></body></html>",
       "<html><body>no relevance &amp; <?xml x?></body></html>"},
      {"<p><?relevance 1 + 1?></p>", "<p>2</p>"},
      {"[<?relevance (\"a\"; \"b\"; \"c\")?>]", "[abc]"},
      {"[<?relevance (\"a\"; \"b\") whose (false)?>]", "[]"},
      {"[<?relevance number of (\"a\"; \"b\") whose (false)?>]", "[0]"},
      {"<?RELEVANCE \"up\"?>-<?Relevance \"mixed\"?>", "up-mixed"},
      // Text becomes HTML: its markup is escaped by the cast.
      {"<?relevance \"<b>\"?>", "&lt;b&gt;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Preprocess(c.page), c.result) << c.page;
}

// One expression that does not parse, one that names an unknown property and one that works,
// separated by bars so that each result can be looked at alone.
TEST_F(UiAgentPageRelevance, AFailingExpressionLeavesItsErrorAndThePageGoesOn) {
  const std::string page =
      "<?relevance 1 +?>|<?relevance exists no such thing at all?>|<?relevance 3?>";
  const std::string result = Preprocess(page);
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const std::size_t bar = result.find('|', from);
    // For the last part no bar is found; the length then computed from npos is large enough for
    // substr to take the rest.
    parts.push_back(result.substr(from, bar - from));
    if (bar == std::string::npos)
      break;
    from = bar + 1;
  }
  ASSERT_EQ(parts.size(), 3u) << result;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(parts[i].rfind("&lt;", 0), 0u) << parts[i];
    // The two escaped brackets take 4 characters each, so more than 8 means that there is an error
    // sentence between them.
    EXPECT_GT(parts[i].size(), 8u) << parts[i];
    EXPECT_EQ(parts[i].substr(parts[i].size() - 4), "&gt;") << parts[i];
  }
  EXPECT_EQ(parts[2], "3");
}

// The expression raises an error whose text the page itself chose. The markup must arrive escaped,
// and since the page has nothing else, no raw "<" may be left at all.
TEST_F(UiAgentPageRelevance, AnErrorTextCannotAddMarkup) {
  const std::string result = Preprocess("<?relevance error \"<img src=x>\"?>");
  EXPECT_EQ(result.find('<'), std::string::npos) << result;
  EXPECT_NE(result.find("&lt;img src=x&gt;"), std::string::npos) << result;
}

TEST_F(UiAgentPageRelevance, ASlowExpressionIsEndedByTheTimeOut) {
  // The text and the second instruction after the slow one show that the page goes on once the
  // time-out has ended an expression.
  const std::string result = Preprocess("a<?relevance page test spin?>b<?relevance 5?>");
  EXPECT_EQ(result.find(std::to_string(kSpinChecks)), std::string::npos) << result;
  EXPECT_EQ(result.rfind("a&lt;", 0), 0u) << result;
  // Six characters: the four of "&gt;", then "b" and the value 5.
  EXPECT_EQ(result.substr(result.size() - 6), "&gt;b5") << result;
  // The setting's default of 60 seconds, removed again at the end.
  ASSERT_EQ(pages.timeouts.size(), 2u);
  EXPECT_EQ(pages.timeouts[0], TimeInterval::Second() * 60);
  EXPECT_EQ(pages.timeouts[1], TimeInterval::Zero());
}

TEST_F(UiAgentPageRelevance, TheTimeOutFollowsTheSettingAndIsRemovedOnFailure) {
  SetSetting("_ORVClient_Resource_DashboardEvalSeconds", 7);
  // The page ends inside its instruction, so the call leaves by an exception; the second recorded
  // time-out shows that the timer's destructor still ran.
  EXPECT_THROW(Preprocess("<?relevance 1"), UnclosedProcessingInstruction);
  ASSERT_EQ(pages.timeouts.size(), 2u);
  EXPECT_EQ(pages.timeouts[0], TimeInterval::Second() * 7);
  EXPECT_EQ(pages.timeouts[1], TimeInterval::Zero());
}

// Calls EvaluateString directly on the test context, with no page and no time-out around it. The
// plural flag is set for the list of three and not for the single text.
TEST_F(UiAgentPageRelevance, EvaluateStringGivesTextsPluralAndErrors) {
  TestContext& context = pages.context;
  EvaluateString_Result three = EvaluateString(&context, U8("(1; 2; 3)"), "string");
  ASSERT_EQ(three.values.size(), 3u);
  EXPECT_EQ(StringOf(three.values[2]), "3");
  EXPECT_TRUE(three.plural);
  EvaluateString_Result one = EvaluateString(&context, U8("\"x\""), "html");
  ASSERT_EQ(one.values.size(), 1u);
  EXPECT_FALSE(one.plural);
  try {
    EvaluateString(&context, U8("1 +"), "html");
    ADD_FAILURE() << "no error";
  } catch (const RelevanceStringEvaluationError& error) {
    EXPECT_FALSE(std::string(error.what()).empty());
  }
}

// Where the name after the prefix is refused, the expected name is the unchanged link, still
// percent-encoded. Such a link then fails the safety check as a whole, since it holds a colon, a
// question mark and an equals sign.
TEST_F(UiAgentPageRelevance, LinksNameSafePagesOnly) {
  struct Case {
    std::string link;
    std::string name;
    bool safe;
  } cases[] = {
      {"cid:load?page=offers.html", "offers.html", true},
      {"CID:LOAD?PAGE=My%20Page_1-a.html", "My Page_1-a.html", true},
      {"cid:load?page=.hidden", "cid:load?page=.hidden", false},
      {"cid:load?page=a/b.html", "cid:load?page=a/b.html", false},
      {"cid:load?page=..%2Fx", "cid:load?page=..%2Fx", false},
      {"cid:load?page=", "cid:load?page=", false},
      {"plain.html", "plain.html", true},
      {"http://host/x", "http://host/x", false},
  };
  for (const Case& c : cases) {
    AutoUString<UTF8> name = ParseHref(TextRef(c.link));
    EXPECT_EQ(StringOf(name), c.name) << c.link;
    EXPECT_EQ(SafePathElement(name.Ref()), c.safe) << c.link;
  }
  EXPECT_FALSE(IsExtendedTab(U8("Offers")));
  EXPECT_FALSE(IsExtendedTab(U8("Technician")));
  // Tab names are case-sensitive, unlike the link prefix.
  EXPECT_TRUE(IsExtendedTab(U8("offers")));
  EXPECT_TRUE(IsExtendedTab(U8("Extra")));
}

TEST_F(UiAgentPageRelevance, RequestedPagesAreQueuedPreprocessed) {
  MakeCache();
  WriteFile(CacheFile("page.html"), "<i><?relevance 6 * 7?></i>");
  // The two files of the same name differ in content, so the record shows which folder was read.
  WriteFile(CacheFile("Extra/page.html"), "extra");
  // Each request comes from a channel of its own, 9 to 14, so that no page is missing because of
  // the request limit.
  MakePageAvailable(U8("cid:load?page=page.html"), CopiedUString<UTF8>(U8("Dashboard")), 9);
  MakePageAvailable(U8("page.html"), CopiedUString<UTF8>(U8("Extra")), 10);
  // Nothing for a missing page, an unsafe name, an unsafe tab or an unclosed instruction.
  WriteFile(CacheFile("broken.html"), "<?relevance 1");
  MakePageAvailable(U8("missing.html"), CopiedUString<UTF8>(U8("Offers")), 11);
  MakePageAvailable(U8("cid:load?page=../page.html"), CopiedUString<UTF8>(U8("Offers")), 12);
  MakePageAvailable(U8("page.html"), CopiedUString<UTF8>(U8("../x")), 13);
  MakePageAvailable(U8("broken.html"), CopiedUString<UTF8>(U8("Offers")), 14);
  std::list<std::unique_ptr<UIData>> records = Drain();
  // Six requests, of which only the first two may produce a record.
  ASSERT_EQ(records.size(), 2u);
  std::unique_ptr<UIPageAvailableData> first, second;
  DynamicCast(first, records.front());
  DynamicCast(second, records.back());
  EXPECT_EQ(StringOf(first->page), "<i>42</i>");
  EXPECT_EQ(StringOf(first->tabId), "Dashboard");
  EXPECT_EQ(first->targetChannelId, 9u);
  EXPECT_EQ(StringOf(second->page), "extra");
  EXPECT_EQ(second->targetChannelId, 10u);
  // Every call that set the time-out removed it again.
  ASSERT_FALSE(pages.timeouts.empty());
  EXPECT_EQ(pages.timeouts.back(), TimeInterval::Zero());
}

TEST_F(UiAgentPageRelevance, DashboardsAreCopiedPreprocessedOrLeftOut) {
  MakeCache();
  const std::string source = CacheFile("dash.src"), target = CacheFile("dash.html");
  WriteFile(source, "<b><?relevance \"ok\"?></b>");
  PreprocessRelevance(LocationAt(source), LocationAt(target));
  EXPECT_EQ(ReadFile(target), "<b>ok</b>");

  // A missing source removes the old target and logs nothing.
  PreprocessRelevance(LocationAt(CacheFile("none.src")), LocationAt(target));
  // "test -e" exits with 1 when the file does not exist.
  EXPECT_EQ(RunCommand("test -e " + ShellQuote(target)), 1);
  Log::Close();
  const std::vector<std::string> before = EntryTexts();

  // The closing "?>" is missing, so preprocessing fails. The target gets old content first, to
  // show that a failure removes it and does not leave the earlier page.
  WriteFile(source, "<b><?relevance \"ok\"");
  WriteFile(target, "old");
  PreprocessRelevance(LocationAt(source), LocationAt(target));
  EXPECT_EQ(RunCommand("test -e " + ShellQuote(target)), 1);
  Log::Close();
  const std::vector<std::string> after = EntryTexts();
  // Exactly one entry more than before: the failure is logged once, and the comparison does not
  // depend on what the log already held.
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(),
            "Relevance Preprocessing failed for the following Client Dashboard: " + source);
}

TEST_F(UiAgentPageRelevance, EachChannelsPageRequestsAreLimited) {
  MakeCache();
  WriteFile(CacheFile("page.html"), "<?relevance 1?>");
  // Asks for the page the given number of times and returns how many records reached the queue;
  // refused requests leave none.
  auto request = [](std::uint32_t channel, int times) {
    for (int i = 0; i < times; ++i)
      MakePageAvailable(U8("page.html"), CopiedUString<UTF8>(U8("Offers")), channel);
    return Drain().size();
  };
  EXPECT_EQ(request(1, 8), 5u);  // the burst
  EXPECT_EQ(request(2, 2), 2u);  // another channel has its own allowance
  // No time has passed since the burst, so channel 1 has 0 tokens, whatever channel 2 did.
  EXPECT_EQ(request(1, 1), 0u);
  // From 0 tokens, 2 seconds give 2, so the third of the next requests is refused.
  gRequestMicroseconds += 2000000;  // two seconds earn two requests
  EXPECT_EQ(request(1, 3), 2u);
  // 3600 tokens would be earned, but the cap leaves 5.
  gRequestMicroseconds += 3600000000LL;  // an hour does not earn more than the burst
  EXPECT_EQ(request(1, 8), 5u);
}

// A stop request ends the page, also when it ended the last expression with an error; a
// page is never handed on half evaluated. The stop is for good, so each case runs in a child.
TEST_F(UiAgentPageRelevance, AStopRequestEndsThePage) {
  // In this style the child runs the test program anew up to the death test, instead of going on
  // from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first page meets a stop that was set beforehand and ends before its expression is
  // evaluated; the second sets the stop from inside its expression.
  for (const char* page : {"<?relevance 1?>", "a<?relevance page test stop?>"}) {
    ORV_EXPECT_EXIT(
        {
          if (std::string(page).find("stop") == std::string::npos)
            ControlManager::The().SetStopRequest(StopReason::UnexpectedError);
          try {
            // Exit code 3 means that StopRequestReceived arrived; returning normally leads to code
            // 1, which fails the test.
            Preprocess(page);
          } catch (const StopRequestReceived&) {
            std::_Exit(3);
          }
          std::_Exit(1);
        },
        ::testing::ExitedWithCode(3), "")
        << page;
  }
}

}  // namespace

}  // namespace orv::agent_ui
