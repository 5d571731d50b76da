// The main module's small pieces over the real client log and settings files: worker log
// records from another thread onto the queue to the main thread, the action-command slot,
// the inspector blacklist entry, the inspector system data, and the lists walked by
// DelimitedStringLoop.
#include "agent/service/main_utilities.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/settings/setting_store.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/agent/neighbour_fakes.h"

using namespace orv::reports;
using namespace orv::control;
using namespace orv::agent_inspectors;

namespace orv::service {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

class MainUtilitiesTest : public ClientLogFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
  }
  void TearDown() override {
    NeighbourServices::The().SetActionSite(nullptr);
    ClientLogFixture::TearDown();
  }
};

TEST_F(MainUtilitiesTest, UploadWorkerLinesTravelAsRecordsToTheMainThread) {
  UIDataQueue queue;
  ClientUploadManagerLog adapter(&queue);
  // The worker's thread writes; nothing reaches a log file from there.
  std::thread worker([&] {
    UploadManagerLog& log = adapter;
    log.LogMessage(U8("Uploaded file abc"));
    log.LogDebugMessage(U8("chunk 3 of 9"));
  });
  worker.join();
  EXPECT_NE(::access(DayFile("20261215").c_str(), F_OK), 0);

  struct Expected {
    const char* text;
    bool debug;
  } expected[] = {{"Uploaded file abc", false}, {"UploadManager: chunk 3 of 9", true}};
  for (const Expected& e : expected) {
    std::unique_ptr<UIData> record = queue.Take();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetKind(), 22u);
    const auto& log = static_cast<const UILogData&>(*record);
    EXPECT_EQ(StringOf(log.message), e.text);
    EXPECT_EQ(log.debug, e.debug);
  }
  EXPECT_EQ(queue.Take(), nullptr);
}

// The main thread drains the queue when it looks for a command: the ordinary line goes to
// the client log with the time it was made, the debug line does not.
TEST_F(MainUtilitiesTest, TheMainThreadWritesTheUploadLinesWhenItLooksForACommand) {
  UIDataQueue queue;
  ClientUploadManagerLog adapter(&queue);
  std::thread worker([&] {
    adapter.LogMessage(U8("Uploaded file abc"));
    adapter.LogDebugMessage(U8("chunk 3 of 9"));
  });
  worker.join();
  ControlCommand command;
  EXPECT_FALSE(ReadCommand(command, queue));
  EXPECT_EQ(queue.Size(), 0u);
  const std::vector<std::string> body = BodyLines();
  ASSERT_FALSE(body.empty());
  const std::string& line = body.back();
  EXPECT_TRUE(
      std::regex_match(line, std::regex(R"(   \[ThreadTime:\d\d:\d\d:\d\d\] Uploaded file abc)")))
      << line;
  EXPECT_EQ(ReadFile(DayFile("20261215")).find("chunk 3 of 9"), std::string::npos);
}

TEST_F(MainUtilitiesTest, TheActionCommandSlotHoldsTheLastCommandUntilTheLoopTakesIt) {
  EXPECT_FALSE(IsActionCommandPending());
  EXPECT_EQ(TakeActionCommand().command, ClientCommandID::None);
  SetActionCommand(ClientCommandID::GatherAction, 41, 0);
  SetActionCommand(ClientCommandID::ForceRefresh, 42, 7);
  ASSERT_TRUE(IsActionCommandPending());
  const ControlCommand taken = TakeActionCommand();
  EXPECT_EQ(taken.command, ClientCommandID::ForceRefresh);
  EXPECT_EQ(taken.argument1, 42u);
  EXPECT_EQ(taken.argument2, 7u);
  EXPECT_EQ(taken.sequence, 0u);
  EXPECT_EQ(taken.source.SizeInUnits(), 0u);
  // Handled once: the slot is empty again.
  EXPECT_FALSE(IsActionCommandPending());
  EXPECT_EQ(TakeActionCommand().command, ClientCommandID::None);
}

TEST_F(MainUtilitiesTest, ABlacklistedInspectorIsNamedInTheClientLog) {
  ClientBlacklistLog log;
  InspectorBlacklistLog& base = log;
  const std::string name = "registry key";
  base.LogBlacklistedInspector(
      ConstData(reinterpret_cast<const unsigned char*>(name.data()),
                reinterpret_cast<const unsigned char*>(name.data()) + name.size()));
  const std::vector<std::string> body = BodyLines();
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), "   Inspector blacklisted: registry key");
}

TEST_F(MainUtilitiesTest, InspectorSystemDataCarriesTheActionLockController) {
  EXPECT_FALSE(GetInspectorSystemData(nullptr));
  struct Case {
    const char* setting;
    InspectorSystemData::ActionLockController expected;
  } cases[] = {
      {"console", InspectorSystemData::Console},
      {"Client", InspectorSystemData::Client},
      {"nobody", InspectorSystemData::Nobody},
      {"someone", InspectorSystemData::Nobody},
  };
  for (const Case& c : cases) {
    OptionsManager::The().SetActionLockController(TextRef<UTF8>(std::string(c.setting)));
    InspectorSystemData data;
    data.actionLockController = c.expected == InspectorSystemData::Client
                                    ? InspectorSystemData::Console
                                    : InspectorSystemData::Client;
    ASSERT_TRUE(GetInspectorSystemData(&data));
    EXPECT_EQ(data.actionLockController, c.expected) << c.setting;
  }
}

TEST_F(MainUtilitiesTest, OperatorSitesWaitForAnActionSite) {
  ResolveOperatorSites();
  EXPECT_EQ(Site::Count(), 0u);
  EXPECT_EQ(Site::First(), nullptr);
}

std::vector<std::string> Walk(DelimitedStringLoop& loop) {
  std::vector<std::string> items;
  for (; loop.HasItems(); loop.Next())
    items.push_back(StringOf(loop.GetStringItem()));
  return items;
}

TEST(DelimitedLists, TheDefaultOnlyFillsAnEmptyListAndIsTakenAsItIs) {
  using List = std::vector<std::string>;
  DelimitedStringLoop loop;
  loop.StartCommon(';', U8("  x;y"));  // a default is not trimmed
  EXPECT_EQ(Walk(loop), (List{"  x", "y"}));

  loop.Start(U8(" ;a"), ';');
  EXPECT_EQ(Walk(loop), (List{"", "a"}));

  loop.Start(U8("kept;list"), ';');
  loop.StartCommon(',', U8("ignored"));  // the list stays; only the separator changes
  EXPECT_EQ(Walk(loop), (List{"kept;list"}));

  loop.Start(U8("x  ;z"), ';');
  EXPECT_EQ(StringOf(loop.GetStringItem()), "x");
}

}  // namespace

}  // namespace orv::service
