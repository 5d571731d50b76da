#include "content/evaluation/velkor_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/threads/yield.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/pragle_callbacks.h"
#include "foundation/files/url.h"
#include "relevance/engine/inspector_expression.h"
#include "trust/registry/site_map_holder.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::agent_inspectors;
using namespace orv::values;
using namespace orv::http;

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::transcoding;

using namespace orv::agent_state;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

// Records the sleeps the interrupter asks for instead of sleeping.
class RecordingController : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(std::uint32_t ms) override { sleeps.push_back(ms); }
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
  std::vector<std::uint32_t> sleeps;
};

bool tricklingProcess = false;
bool TrickleProcessRuns() {
  return tricklingProcess;
}

class VelkorContextTest : public SiteFixture {
 protected:
  // As the agent's composition root does: long inspectors reach the current context.
  void SetUp() override {
    SiteFixture::SetUp();
    InstallGuardExpressionEngine();
  }
  void TearDown() override {
    VelkorContext::SetTrickleQuery(nullptr);
    tricklingProcess = false;
    SiteMapHolder::SetCurrentSite(nullptr);
    AdviceList::TheAdviceList().SetCurrentEvaluationIndex(AdviceList::kNone);
    AdviceList::TheAdviceList().SetEvaluatingPragleRelevance(true);
    SiteFixture::TearDown();
  }
  RecordingController control;
};

TEST_F(VelkorContextTest, StartsWithTheIdlePacingAndBecomesTheBackgroundContext) {
  EXPECT_EQ(AdviceListReceiver::context, nullptr);
  {
    VelkorContext context(&control);
    EXPECT_EQ(AdviceListReceiver::context, &context);
    EXPECT_TRUE(context.UseCpuTime());
    EXPECT_EQ(context.SleepInterval(), TimeInterval::Millisecond() * 480);
    EXPECT_EQ(context.WorkInterval(), TimeInterval::Millisecond() * 10);
    EXPECT_EQ(context.InterruptInterval(), TimeInterval::Second() * 5);
    EXPECT_FALSE(context.Trickling());
    EXPECT_EQ(context.TrickleSleep(), 125u);
    EXPECT_EQ(context.YieldSleep(), 10u);
    EXPECT_EQ(context.SleepTime(), TimeInterval::Zero());
  }
  EXPECT_EQ(AdviceListReceiver::context, nullptr);  // no dangling context after it ends
}

// Yield and trickle reached the way long inspectors reach them: through the base library's
// YieldTimeSlice() and Trickle(), with the context current.
TEST_F(VelkorContextTest, YieldAndTrickleSleepThroughTheController) {
  struct Case {
    const char* id;
    bool trickling;
    bool queryInstalled;
    bool processRuns;
    std::vector<std::uint32_t> yieldThenTrickle;  // the sleeps of one yield and one trickle
  };
  const Case cases[] = {
      {"off", false, true, true, {10}},
      {"on-no-query", true, false, true, {10}},
      {"on-no-process", true, true, false, {10}},
      {"on-process", true, true, true, {10, 125}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    RecordingController controller;
    VelkorContext context(&controller);
    context.SetTrickling(c.trickling);
    VelkorContext::SetTrickleQuery(c.queryInstalled ? &TrickleProcessRuns : nullptr);
    tricklingProcess = c.processRuns;
    {
      InspectorContextMaintainer current(&context);
      YieldTimeSlice();
      Trickle();
    }
    EXPECT_EQ(controller.sleeps, c.yieldThenTrickle);
    YieldTimeSlice();  // no context current: nothing sleeps
    Trickle();
    EXPECT_EQ(controller.sleeps, c.yieldThenTrickle);
  }
}

TEST_F(VelkorContextTest, ChangedSleepTimesAreUsed) {
  VelkorContext context(&control);
  context.SetTrickling(true);
  context.SetTrickleSleep(40);
  context.SetYieldSleep(3);
  VelkorContext::SetTrickleQuery(&TrickleProcessRuns);
  tricklingProcess = true;
  InspectorContextMaintainer current(&context);
  Trickle();
  YieldTimeSlice();
  EXPECT_EQ(control.sleeps, (std::vector<std::uint32_t>{40, 3}));
}

TEST_F(VelkorContextTest, InspectorsFindTheAgentAreas) {
  VelkorContext context(&control);
  InspectorContextMaintainer current(&context);

  const InspectorSiteContext& sites = CurrentContextArea<InspectorSiteContext>();
  EXPECT_EQ(sites.groupMembership, &AdviceList::ContextGetGroupFromId);
  EXPECT_NE(sites.list, nullptr);  // the EvalContext tables are filled

  const InspectorPragleContext& items = CurrentContextArea<InspectorPragleContext>();
  EXPECT_EQ(items.properties, &FRGetPragleProperties);
  EXPECT_EQ(items.headerSize, &FRGetPragleHeaderSize);
  EXPECT_EQ(items.headerData, &FRGetPragleHeaderData);
  EXPECT_EQ(items.header, &FRGetPragleHeaderField);
  ASSERT_NE(items.changeCount, nullptr);
  EXPECT_EQ(items.changeCount(), AdviceList::ContextGetChangeCount());
  ASSERT_NE(items.evaluatingRelevance, nullptr);
  const bool before = items.evaluatingRelevance();
  for (bool flag : {false, true}) {
    NewEvaluationContext evaluating(nullptr, 7, flag);
    EXPECT_EQ(items.evaluatingRelevance(), flag);
  }
  EXPECT_EQ(items.evaluatingRelevance(), before);
  ASSERT_NE(items.filesMissing, nullptr);
  EXPECT_EQ(items.filesMissing(), AdviceList::FilesMissing());

  // The interrupter the engine asks during long evaluations is the context's own port.
  EXPECT_EQ(&InspectorContextMaintainer::CurrentInterrupter(),
            static_cast<const InspectorInterrupter*>(&context));
  (void)CurrentContextArea<AuthenticationContext>();
  (void)CurrentContextArea<InspectorTranscodeContext>();
  (void)CurrentContextArea<InspectorYieldContext>();
}

class FixedStatus : public InspectorStatusContext {
 public:
  bool GetUploadStatusString(AutoUString<UTF8>& text) const override {
    text = AutoUString<UTF8>();
    text += U8("3 of 5 files");
    return true;
  }
};

class FixedCloud : public InspectorCloudContext {
 public:
  bool GetCloudDataRefresh() const override { return true; }
  CloudData GetCloudInspectorData(CloudProviderName) const override {
    CloudData data;
    data.provider = CloudProviderName::GoogleCloudPlatform;
    data.document += U8("{\"zone\":\"a\"}");
    return data;
  }
};

TEST_F(VelkorContextTest, OwnerAreasAnswerAsAbsentUntilInstalled) {
  VelkorContext context(&control);
  InspectorContextMaintainer current(&context);
  const auto& status = CurrentContextArea<InspectorStatusContext>();
  const auto& cloud = CurrentContextArea<InspectorCloudContext>();
  const auto& a2a = CurrentContextArea<InspectorA2AContext>();

  AutoUString<UTF8> text;
  text += U8("untouched");
  EXPECT_FALSE(status.GetUploadStatusString(text));
  EXPECT_EQ(StringOf(text.Ref()), "untouched");
  EXPECT_FALSE(cloud.GetCloudDataRefresh());
  CloudData data = cloud.GetCloudInspectorData(CloudProviderName::VMware);
  EXPECT_EQ(data.provider, CloudProviderName::VMware);
  EXPECT_EQ(StringOf(data.document.Ref()), "{}");
  EXPECT_FALSE(a2a.IsAgentActive());
  EXPECT_FALSE(a2a.IsQuarantined());
  EXPECT_FALSE(a2a.GetQuarantineState(text));
  EXPECT_EQ(StringOf(text.Ref()), "untouched");
  EXPECT_FALSE(a2a.ExistAgentInterface(U8("peer")));
  InspectorA2AContext::Position at = 9;
  a2a.StartAgentInterface(at);
  EXPECT_TRUE(a2a.FinishedAgentInterface(at));  // an empty table

  FixedStatus fixedStatus;
  FixedCloud fixedCloud;
  context.InstallStatus(&fixedStatus);
  context.InstallCloud(&fixedCloud);
  EXPECT_TRUE(status.GetUploadStatusString(text));
  EXPECT_EQ(StringOf(text.Ref()), "3 of 5 files");
  EXPECT_TRUE(cloud.GetCloudDataRefresh());
  data = cloud.GetCloudInspectorData(CloudProviderName::Unknown);
  EXPECT_EQ(data.provider, CloudProviderName::GoogleCloudPlatform);
  EXPECT_EQ(StringOf(data.document.Ref()), "{\"zone\":\"a\"}");

  context.InstallStatus(nullptr);
  EXPECT_FALSE(status.GetUploadStatusString(text));
}

class FixedRestarts : public PendingRestartInspectorContext {
 public:
  bool IsAnyRestartPending() const override { return true; }
  bool IsRestartPending(const UStringRef<UTF8>& name) const override {
    return StringOf(name) == "patch";
  }
  AutoUString<UTF8> GetPendingRestartName(unsigned index) const override {
    if (index != 0)
      throw NoSuchObject();
    AutoUString<UTF8> name;
    name += U8("patch");
    return name;
  }
};

AutoUString<UTF8> RegisteredThrough() {
  AutoUString<UTF8> text;
  text += U8("00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1");
  return text;
}

TEST_F(VelkorContextTest, AgentOnlyAreasAnswerAsAbsentUntilTheirOwnersInstallThem) {
  VelkorContext context(&control);
  InspectorContextMaintainer current(&context);
  const auto& restarts = CurrentContextArea<PendingRestartInspectorContext>();
  const auto& wakeOnLan = CurrentContextArea<WakeOnLanContext>();
  (void)CurrentContextArea<InspectorDeploymentContext>();

  EXPECT_FALSE(restarts.IsAnyRestartPending());
  EXPECT_FALSE(restarts.IsRestartPending(U8("patch")));
  EXPECT_THROW(restarts.GetPendingRestartName(0), NoSuchObject);
  IPAddressUnified address;
  std::string mac = "untouched";
  EXPECT_FALSE(wakeOnLan.GetAddress(address));
  EXPECT_FALSE(wakeOnLan.GetMacAddress(mac));
  EXPECT_EQ(mac, "untouched");

  FixedRestarts fixedRestarts;
  ClientWakeOnLanContext registered(&RegisteredThrough);
  context.InstallPendingRestarts(&fixedRestarts);
  context.InstallWakeOnLan(&registered);
  EXPECT_TRUE(restarts.IsAnyRestartPending());
  EXPECT_TRUE(restarts.IsRestartPending(U8("patch")));
  EXPECT_EQ(StringOf(restarts.GetPendingRestartName(0).Ref()), "patch");
  EXPECT_THROW(restarts.GetPendingRestartName(1), NoSuchObject);
  EXPECT_TRUE(wakeOnLan.GetMacAddress(mac));
  EXPECT_EQ(mac, "00-11-22-33-44-55");
  IPSubnetUnified subnet;
  EXPECT_TRUE(wakeOnLan.GetSubnetAddress(subnet));
  EXPECT_EQ(subnet.prefixLength, 16);

  context.InstallWakeOnLan(nullptr);
  EXPECT_FALSE(wakeOnLan.GetMacAddress(mac));
}

TEST_F(VelkorContextTest, PlainAgentAreasHoldTheAgentsOperations) {
  VelkorContext context(&control);
  InspectorContextMaintainer current(&context);
  const auto& sets = CurrentContextArea<InspectorCharacterSetContext>();
  EXPECT_EQ(sets.reportSetName, &GetClientTranscodeReportSetName);
  EXPECT_EQ(sets.zqfSetName, &GetClientTranscodeZqfSetName);
  EXPECT_EQ(sets.localSetName, &GetClientTranscodeLocalSetName);
  ASSERT_NE(sets.ianaCharacterSets, nullptr);
  std::list<std::string> names;
  sets.ianaCharacterSets(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "UTF-8"), names.end());
  // Filled by the owners at start-up; an agent without them reads zero or empty.
  const auto& times = CurrentContextArea<InspectorEvaluationManagerContext>();
  EXPECT_EQ(times.lastCommandTime, nullptr);
  EXPECT_EQ(times.lastReportTime, nullptr);
  EXPECT_EQ(CurrentContextArea<InspectorPluginBlackListContext>().blackListedPlugins, nullptr);
  EXPECT_EQ(CurrentContextArea<InspectorAnalysisContext>().currentAnalysisData, nullptr);
  EXPECT_EQ(CurrentContextArea<InspectorSystemContext>().systemData, nullptr);
}

struct Current {
  SiteMap* site;
  std::uint32_t index;
  bool evaluating;
  bool operator==(const Current&) const = default;
};
Current Now() {
  const AdviceList& index = AdviceList::TheAdviceList();
  return {SiteMapHolder::GetCurrentSite(), index.CurrentEvaluationIndex(),
          index.EvaluatingPragleRelevance()};
}

TEST_F(VelkorContextTest, NestedScopesRestoreInReverseOrder) {
  Site* news = MakeSite("news", OperatorSite(1));
  Site* tools = MakeSite("tools", OperatorSite(2));
  const Current outside = Now();
  {
    NewEvaluationContext first(news->GetSiteMap(), 3, true);
    const Current inFirst = Now();
    EXPECT_EQ(inFirst, (Current{news->GetSiteMap(), 3, true}));
    {
      NewEvaluationContext second(tools->GetSiteMap(), 0xffffffff, false);
      EXPECT_EQ(Now(), (Current{tools->GetSiteMap(), 0xffffffff, false}));
      {
        NewEvaluationContext byHeader{ConstData()};  // empty: all stay
        EXPECT_EQ(Now(), (Current{tools->GetSiteMap(), 0xffffffff, false}));
      }
    }
    EXPECT_EQ(Now(), inFirst);
    // An evaluation that throws out of a scope still restores it.
    try {
      NewEvaluationContext failing(tools->GetSiteMap(), 9, false);
      throw std::runtime_error("inspector failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Now(), inFirst);
  }
  EXPECT_EQ(Now(), outside);
}

TEST_F(VelkorContextTest, SiteContextHeaderSelectsTheSiteForOneMessage) {
  Site* news = MakeSite("news", OperatorSite(1));
  Site* tools = MakeSite("tools", OperatorSite(2));
  struct Case {
    const char* id;
    std::string header;
    SiteMap* expected;
  };
  const Case cases[] = {
      {"subscribed", "http://relay.example:52311/gather/tools", tools->GetSiteMap()},
      {"not-subscribed", "http://relay.example:52311/gather/other", nullptr},
      {"not-a-url", "http://relay.example/\xc3\xa9t\xc3\xa9", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    NewEvaluationContext outer(news->GetSiteMap(), 4, true);
    {
      NewEvaluationContext message(ConstData(c.header.data(), c.header.size()));
      EXPECT_EQ(Now(), (Current{c.expected, 4, true}));  // index and flag stay
    }
    EXPECT_EQ(Now(), (Current{news->GetSiteMap(), 4, true}));
  }
}

}  // namespace

}  // namespace orv::evaluation
