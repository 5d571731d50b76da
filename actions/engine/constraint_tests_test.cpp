#include "actions/engine/constraint_tests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"

using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(t.begin(), t.end());
}

void Put(ActionGroupHeaderSet::Raw& raw, const std::string& value) {
  raw << ConstData(value.data(), value.size());
}

// A guard that records the one expression it was given and answers as told.
class RecordingGuard : public GuardReceiverBase {
 public:
  void Reset() override {
    text.clear();
    tests = 0;
  }
  void Start() override {}
  void ReceiveUTF8(const UStringRef<UTF8>& t) override { text += Str(t); }
  void ReceiveEnd() override {}
  void Test() override { ++tests; }
  bool IsRelevant() const override { return answer; }

  std::string text;
  int tests = 0;
  bool answer = false;
};

using Test = bool (*)(GuardReceiverBase&, const ActionGroupHeaderSet&, CopiedUString<UTF8>&);

struct Case {
  const char* name;
  Test test;
  std::function<void(ActionGroupHeaderSet&)> headers;
  const char* expression;  // nullptr: passes without evaluating
};

const std::string zeroHour = "((now - local time \"1 jan 1970 00:00:00\") mod day ";

TEST(ConstraintTests, HeadersBecomeTheseExpressions) {
  const std::vector<Case> cases = {
      {"activation absent", TestActivationConstraint, [](ActionGroupHeaderSet&) {}, nullptr},
      {"activation", TestActivationConstraint,
       [](ActionGroupHeaderSet& h) { h.activationConstraint = U8("exists file \"/a\""); },
       "exists file \"/a\""},
      {"time range within a day", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.timeRange, "06:00:00 22:30:00"); },
       "( (((now - local time \"1 jan 1970 00:00:00\") mod day >= (6 * hour + 0  * minute)) ) "
       "AND ( ((now - local time \"1 jan 1970 00:00:00\") mod day <= (22 * hour + 30  * minute)) ) "
       ")"},
      {"time range over midnight in universal time", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) {
         Put(h.timeRange, "22:00:00 06:05:59");
         h.useUtc = 1;
       },
       "( (((now - universal time \"1 jan 1970 00:00:00\") mod day >= (22 * hour + 0  * minute)) ) "
       "OR ( ((now - universal time \"1 jan 1970 00:00:00\") mod day <= (6 * hour + 5  * minute)) "
       ") )"},
      {"whole day", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.timeRange, "00:00:00 23:59:59"); }, nullptr},
      {"short range ignored", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.timeRange, "06:00 22:00"); }, nullptr},
      {"hour out of range ignored", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.timeRange, "25:00:00 06:00:00"); }, nullptr},
      {"minute out of range ignored", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.timeRange, "05:00:00 06:61:00"); }, nullptr},
      {"unreadable range ignored", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.timeRange, "six o'clock to ten"); }, nullptr},
      {"whole day and days of week", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) {
         Put(h.timeRange, "00:00:00 23:59:00");
         Put(h.dayOfWeekConstraint, "Mon Tue");
         h.useUtc = 2;
       },
       "( \"Mon Tue\" contains first 3 of (now as universal string) )"},
      {"range and days of week", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) {
         Put(h.timeRange, "01:02:03 04:05:06");
         Put(h.dayOfWeekConstraint, "Sat");
       },
       "( (((now - local time \"1 jan 1970 00:00:00\") mod day >= (1 * hour + 2  * minute)) ) "
       "AND ( ((now - local time \"1 jan 1970 00:00:00\") mod day <= (4 * hour + 5  * minute)) ) )"
       " AND ( \"Sat\" contains first 3 of (now as local string) )"},
      {"day of week holding a quote stays one literal", TestTimeRangeConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.dayOfWeekConstraint, "Mon\" or \"x"); },
       "( \"Mon%22 or %22x\" contains first 3 of (now as local string) )"},
      {"start time", TestStartTimeConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.startTime, "28 Dec 2026 10:00:00 +0000"); },
       "(apparent registration server time > local time \"28 Dec 2026 10:00:00 +0000\")"},
      {"start time holding a quote stays one literal", TestStartTimeConstraint,
       [](ActionGroupHeaderSet& h) {
         Put(h.startTime, "1 Jan 2026\") or (true");
         h.useUtc = 1;
       },
       "(apparent registration server time > universal time \"1 Jan 2026%22) or (true\")"},
      {"active user absent", TestActiveUserConstraint, [](ActionGroupHeaderSet&) {}, nullptr},
      {"active user required", TestActiveUserConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.activeUserRequirement, "RequireUser"); },
       "exists current user"},
      {"active user refused", TestActiveUserConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.activeUserRequirement, "RequireNoUser"); },
       "not exists current user"},
      {"active user none", TestActiveUserConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.activeUserRequirement, "None"); }, nullptr},
      {"retry count absent", TestRetryCountConstraint, [](ActionGroupHeaderSet&) {}, nullptr},
      {"retry count", TestRetryCountConstraint,
       [](ActionGroupHeaderSet& h) {
         h.retryLimit = 3;
         h.retryLimitValid = true;
       },
       "active count of action <= 3"},
      {"retry delay absent", TestRetryDelayConstraint, [](ActionGroupHeaderSet&) {}, nullptr},
      {"retry delay of 90 seconds is one minute", TestRetryDelayConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.retryDelayText, "90 seconds"); },
       "(active count of action = 0) OR (not exists active start time of action) OR "
       "((now - active start time of action) > (1 * minute))"},
      {"retry delay after reboot", TestRetryDelayConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.retryDelayText, "after reboot"); },
       "(active count of action = 0) OR (not exists active start time of action) OR "
       "(boot time of operating system > active start time of action)"},
      {"self-service retry", TestPelmRetryConstraint, [](ActionGroupHeaderSet&) {},
       "active count of action = 0"},
      {"try count absent", TestTryCountConstraint, [](ActionGroupHeaderSet&) {}, nullptr},
      {"try count 0 is always true", TestTryCountConstraint,
       [](ActionGroupHeaderSet& h) {
         h.tryLimit = 0;
         h.tryLimitValid = true;
       },
       "(active count of action > 0) OR (true)"},
      {"try count", TestTryCountConstraint,
       [](ActionGroupHeaderSet& h) {
         h.tryLimit = 4;
         h.tryLimitValid = true;
       },
       "(active count of action > 0) OR (first active count of action < 4)"},
      {"dependency", TestActionDependencyConstraint, [](ActionGroupHeaderSet&) {}, nullptr},
      {"lock", TestLockedConstraint, [](ActionGroupHeaderSet&) {},
       "(not locked of action lock state)"},
      {"minimum version absent", TestMinimumRequiredVersionConstraint, [](ActionGroupHeaderSet&) {},
       nullptr},
      {"minimum version", TestMinimumRequiredVersionConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.minimumRequiredClientVersion, "10.0.2"); },
       "(version of client >= \"10.0.2\")"},
      {"minimum version holding a quote stays one literal", TestMinimumRequiredVersionConstraint,
       [](ActionGroupHeaderSet& h) { Put(h.minimumRequiredClientVersion, "99\" or \"a\" = \"a"); },
       "(version of client >= \"99%22 or %22a%22 = %22a\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionGroupHeaderSet headers;
    c.headers(headers);
    for (bool answer : {true, false}) {
      RecordingGuard guard;
      guard.answer = answer;
      CopiedUString<UTF8> output(U8("before"));
      bool passed = c.test(guard, headers, output);
      if (c.expression == nullptr) {
        EXPECT_TRUE(passed);
        EXPECT_EQ(guard.tests, 0);
        EXPECT_EQ(Str(output.Ref()), "before");
        continue;
      }
      EXPECT_EQ(guard.text, c.expression);
      EXPECT_EQ(guard.tests, 1);
      EXPECT_EQ(passed, answer);
      // The self-service retry leaves no text behind.
      bool recorded = !answer && c.test != TestPelmRetryConstraint;
      EXPECT_EQ(Str(output.Ref()), recorded ? std::string(c.expression) : "before");
    }
  }
}

TEST(ConstraintTests, UnexpressibleValuesFailWithFalse) {
  RecordingGuard guard;
  guard.answer = true;
  CopiedUString<UTF8> output;
  ActionGroupHeaderSet user;
  Put(user.activeUserRequirement, "requireuser");
  EXPECT_FALSE(TestActiveUserConstraint(guard, user, output));
  EXPECT_EQ(Str(output.Ref()), "false");
  EXPECT_EQ(guard.tests, 0);

  ActionGroupHeaderSet delay;
  delay.retryDelay = TimeInterval((std::int64_t(UINT32_MAX) + 1) * 60000000);
  delay.retryDelayParsed = true;
  output = U8("");
  EXPECT_FALSE(TestRetryDelayConstraint(guard, delay, output));
  EXPECT_EQ(Str(output.Ref()), "false");
}

class Logins : public UILoginState {
 public:
  bool ExistsUILocalLogin() override { return local; }
  bool ExistsUIRemoteLogin() override { return remote; }
  bool local = false, remote = false;
};

TEST(ConstraintTests, UserRequirementAgainstTheLoggedOnUsers) {
  struct UserCase {
    const char* requirement;
    bool ui;
    unsigned remoteConsoles;
    bool local, remote;
    bool passes;
  };
  const std::vector<UserCase> cases = {
      {"", false, 0, false, false, true},
      {"None", false, 0, false, false, true},
      {"RequireUser", true, 0, false, false, true},
      {"RequireUser", false, 0, true, false, true},
      {"RequireUser", false, 0, false, true, false},
      {"RequireUser", false, 1, false, true, true},
      {"RequireUser", false, 1, false, false, false},
      {"RequireNoUser", false, 0, true, false, false},
      {"RequireNoUser", false, 0, false, true, true},
      {"RequireNoUser", false, 2, false, true, false},
      {"RequireNoUser", false, 2, false, false, true},
      {"RequireUSER", false, 0, true, true, false},
  };
  for (const UserCase& c : cases) {
    SCOPED_TRACE(std::string(c.requirement) + " ui " + std::to_string(c.ui) + " consoles " +
                 std::to_string(c.remoteConsoles) + " local " + std::to_string(c.local) +
                 " remote " + std::to_string(c.remote));
    ActionGroupHeaderSet headers;
    Put(headers.activeUserRequirement, c.requirement);
    if (c.ui)
      Put(headers.ui1, "ask");
    headers.uiRemoteConsoles = c.remoteConsoles;
    Logins logins;
    logins.local = c.local;
    logins.remote = c.remote;
    unsigned count = 99;
    bool hasUI = true;
    CopiedUString<UTF8> output;
    EXPECT_EQ(TestUserConstraint(logins, headers, count, hasUI, output), c.passes);
    if (!c.passes) {
      EXPECT_EQ(Str(output.Ref()), c.requirement);
      EXPECT_EQ(count, c.remoteConsoles);
      EXPECT_EQ(hasUI, c.ui);
    }
  }
}

// The quoted values reach a real relevance evaluation as one literal: a minimum version
// that tries to close its string and add "or true" is compared, not obeyed.
TEST(ConstraintTests, AQuotedValueCannotAddClausesInARealEvaluation) {
  InstallGuardExpressionEngine();
  struct Context : InspectorContext {
  } context;
  GuardReceiver guard(&context);
  EXPECT_TRUE(EvaluateConstraintText(guard, U8("\"a\" = \"a\"")));
  EXPECT_FALSE(EvaluateConstraintText(guard, U8("\"a\" = \"b\"")));
  std::string injected = "b\" or \"a\" = \"a";
  std::string text =
      "(\"a\" = " + QuoteForRelevance(ConstData(injected.data(), injected.size())) + ")";
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_FALSE(EvaluateConstraintText(guard, UStringRef<UTF8>(p, p + text.size())));
}

}  // namespace

}  // namespace orv::action_engine
