// The agent's answers to the action analyses: a changed result becomes the run's state in
// the action history and a progress record on the way to the user interface.
#include "actions/engine/action_report.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <memory>
#include <vector>

#include "actions/engine/action_manager.h"
#include "runtime/control/control_commands.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/foundation/test_support.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"

using namespace orv::agent_ui;
using namespace orv::base;
using namespace orv::control;
using namespace orv::files;
using namespace orv::settings;

namespace orv::action_engine {

namespace {

std::list<std::unique_ptr<UIData>> SentToTheUI() {
  std::list<std::unique_ptr<UIData>> sent;
  GetUIMainToIOManQueue().ReadMessages(sent);
  return sent;
}

TEST(AgentReportActionEngine, TheProgressOfAnAnalysisGoesToTheUIAsAProgressRecord) {
  FakeActionEngineHost host;
  ActionManager manager(host);
  AgentReportActionEngine analyses(manager);
  SentToTheUI();
  analyses.SendActionProgress(42, 3, "Running: step two", true);
  analyses.SendActionProgress(43, 1, "", false);
  std::list<std::unique_ptr<UIData>> sent = SentToTheUI();
  ASSERT_EQ(sent.size(), 2u);
  std::vector<const UIActionProgressData*> records;
  for (const auto& r : sent) {
    ASSERT_EQ(r->GetKind(), UIActionProgressData::kTypeId);
    records.push_back(static_cast<const UIActionProgressData*>(r.get()));
  }
  EXPECT_EQ(records[0]->actionId, 42u);
  EXPECT_EQ(records[0]->tryCount, 3u);
  EXPECT_EQ(records[0]->reserved, 0u);
  EXPECT_EQ(records[0]->statusText, "Running: step two");
  EXPECT_EQ(records[0]->bytesDownloaded, 0u);
  EXPECT_EQ(records[0]->bytesToDownload, 0u);
  EXPECT_TRUE(records[0]->offer);
  EXPECT_EQ(records[1]->actionId, 43u);
  EXPECT_EQ(records[1]->tryCount, 1u);
  EXPECT_FALSE(records[1]->offer);
}

TEST(AgentReportActionEngine, AChangedResultIsTheStateOfTheRunInTheHistory) {
  TempFolder dir;
  FakeActionEngineHost host;
  ActionManager manager(host);
  manager.InitializeActionHistory(LocationAt(dir.File("ActionHistory.db")));
  ASSERT_NE(manager.History(), nullptr);
  manager.History()->CreatePerActionData(7, U8("operator"), host.now, U8("Patch"), U8("exit 0"),
                                         U8("sh"), U8(""), false, false, false, false, U8(""));
  AgentReportActionEngine analyses(manager);
  analyses.UpdatePerActionInstantiationState(7, 2, 1, host.now, 3, "Fixed: caf\xc3\xa9");
  std::vector<ActionHistoryItem> items;
  manager.History()->ReadActionHistoryItems({host.now - TimeInterval::Day(), host.now}, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].totalActiveCount, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(items[0].state.Ref().begin()),
                        items[0].state.Ref().SizeInUnits()),
            "Fixed: caf\xc3\xa9");
}

}  // namespace

}  // namespace orv::action_engine
