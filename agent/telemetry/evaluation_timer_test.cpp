#include "agent/telemetry/evaluation_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/evaluation/message_location.h"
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

  ClientEvaluationTimers contentTimers;
  {
    ClientContentEvaluationTimer outer(U8("Analysis"), byId, 5);
    // The content layer's timers, nested inside the agent's.
    contentTimers.Begin("Background Evaluation", byOffset);
    contentTimers.End();
    // A numbered one: the property or analysis it evaluates follows the title.
    contentTimers.Begin("Evaluate Property", byId, 9);
    contentTimers.End();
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
}

}  // namespace

}  // namespace orv::telemetry
