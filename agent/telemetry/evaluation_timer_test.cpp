#include "agent/telemetry/evaluation_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/message_location.h"
#include "exchange/relay/registration_manager.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_value.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::file_inspectors;
using namespace orv::values;

namespace orv::telemetry {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::settings;
using namespace orv::relay;

namespace {

class EvaluationTimer : public SiteFixture {};

std::vector<std::string> Descriptions() {
  unsigned count = 0;
  const TrackingLogEntry* log = ClientContentEvaluationTimer::GetLog(count);
  std::vector<std::string> out;
  for (unsigned i = 0; log != nullptr && i < count; ++i)
    out.push_back(StringOf(log[i].description.Ref()));
  return out;
}

// One process, one reading of the settings: the first timer reads them.
TEST_F(EvaluationTimer, TimersOfTheAgentAndTheContentLayerFeedOneProfile) {
  TempFolder out;
  ASSERT_TRUE(SetSettingValueNumeric(U8("_ORVClient_Resource_TrackingCount"), 4));
  ASSERT_TRUE(SetOptionValueFileLocation(FileLocationOptionId::ORVClient_Resource_TrackingFile,
                                         LocationAt(out.File("profile/usage.txt"))));
  Site* site = MakeSite("news", OperatorSite(1));
  MessageFile file(*site, site->SiteFolder().Child(U8("a.zqf")));
  PersistentMessageLocationData at;
  at.rangeBegin = 298;
  MessageLocation byOffset(file, 0, at);
  MessageLocation byId(file, 1, at, 77);

  InstallEvaluationTimerServices();
  {
    ClientContentEvaluationTimer outer(U8("Analysis"), byId, 5);
    {
      // The content layer's timers, nested inside the agent's.
      ContentEvaluationTimer inner("Background Evaluation", byOffset);
    }
    {
      // A numbered one: the property or analysis it evaluates follows the title.
      ContentEvaluationTimer property("Evaluate Property", byId, 9);
    }
    ClientContentEvaluationTimer item(U8("Compliance Designator"), U8("D"));
    // The outer evaluation lasts a measurable time longer than the ones inside it.
    const TimeMark start = TimeMark::Now();
    while (TimeMark::Now() - start < TimeInterval::Millisecond() * 2) {
    }
  }
  const std::vector<std::string> all = Descriptions();
  ASSERT_EQ(all.size(), 4u);
  std::vector<std::string> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"D:Compliance Designator", "news.77:Analysis 5",
                                              "news.77:Evaluate Property 9",
                                              "news.a.zqf@0000012a:Background Evaluation"}));
  // The outer timer lasted longest; the file was written once the list filled.
  EXPECT_EQ(all[0], "news.77:Analysis 5");
  const std::string text = ReadFile(out.File("profile/usage.txt"));
  EXPECT_NE(text.find("Tracking: Top 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Samples:4\n"), std::string::npos) << text;
  BackgroundEvaluationServices::Install(nullptr);
}

// The content layer's expiry of an action is the registration manager's: its end time is
// measured against the relay's date as the last registration gave it, not the computer's.
TEST_F(EvaluationTimer, AnEndTimeHasPassedByTheRelaysDate) {
  RegistrationManager::The().CorrectTime(U8("Sun, 06 Nov 1994 08:49:37 GMT"), false,
                                         Instant::Now());
  InstallEvaluationTimerServices();
  const BackgroundEvaluationServices& services = BackgroundEvaluationServices::The();
  const struct {
    const char* endTime;
    bool gmt, expired;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:36 +0000", true, true},
      // Long past by the computer's clock, still ahead by the relay's.
      {"Sun, 06 Nov 1994 09:49:37 +0000", true, false},
      {"06 Nov 1994 10:49:37 +0100", false, false},
      {"not a date", true, true},
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.endTime);
    const UStringRef<UTF8> text(p, p + std::char_traits<char>::length(c.endTime));
    EXPECT_EQ(services.IsExpired(text, c.gmt), c.expired) << c.endTime;
  }
  BackgroundEvaluationServices::Install(nullptr);
  ResetRegistrationManagerState();
}

}  // namespace

}  // namespace orv::telemetry
