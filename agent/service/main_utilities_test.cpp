// The main module's small pieces over the real client log, diagnostic log and settings
// files: worker log records from another thread to the logs, the inspector blacklist entry,
// the inspector system data, and the lists walked by DelimitedStringLoop.
#include "agent/service/main_utilities.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "base/threads/main_thread.h"
#include "settings/setting_store.h"
#include "testing/agent/client_log_fixture.h"

namespace {

class MainUtilitiesTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
  }
  void TearDown() override {
    NeighbourServices::The().SetActionSite(nullptr);
    ClientLogFixture::TearDown();
  }

  // The diagnostic log on at the debug level, into a file of the test.
  void DiagnosticLogOn() {
    ASSERT_TRUE(UnixPlatform::ORVSettingStore().Set(U8("Client"), U8("_ORVClient_EMsg_Detail"),
                                                    U8("100"), Instant::Now(), nullptr));
    ASSERT_TRUE(UnixPlatform::ORVSettingStore().Set(U8("Client"), U8("_ORVClient_EMsg_File"),
                                                    TextRef(diagnosticFile), Instant::Now(),
                                                    nullptr));
    OptionCache::The().MarkForReload();
    EMsg::SetLogDetail();
  }
  std::string DiagnosticText() const {
    try {
      return ReadFile(diagnosticFile);
    } catch (const std::exception&) {
      return "";
    }
  }

  TempFolder diagnostics;
  std::string diagnosticFile = diagnostics.File("events.txt");
};

UILogData LogRecord(const char* text, bool debug, unsigned hour, unsigned minute, unsigned second) {
  UILogData record;
  record.created.time = TimeOfDay{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute),
                                  static_cast<uint8_t>(second)};
  record.text = TextRef<UTF8>(std::string(text));
  record.debug = debug;
  return record;
}

TEST_F(MainUtilitiesTest, UploadWorkerLinesTravelAsRecordsAndReachTheirLogs) {
  std::mutex lock;
  std::vector<UILogData> queue;
  ClientUploadManagerLog adapter([&](UILogData record) {
    std::lock_guard<std::mutex> hold(lock);
    queue.push_back(std::move(record));
  });
  // The worker's thread writes; nothing reaches a log file from there.
  const Instant before = Instant::Now();
  std::thread worker([&] {
    UploadManagerLog& log = adapter;
    log.LogMessage(U8("Uploaded file abc"));
    log.LogDebugMessage(U8("chunk 3 of 9"));
  });
  worker.join();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(StringOf(queue[0].text), "Uploaded file abc");
  EXPECT_FALSE(queue[0].debug);
  EXPECT_EQ(StringOf(queue[1].text), "UploadManager: chunk 3 of 9");
  EXPECT_TRUE(queue[1].debug);
  // Made at the local time of the call (the fixture's zone is GMT).
  const int64_t made = Instant(queue[0].created).Microseconds() / 1000000;
  EXPECT_GE(made, before.Microseconds() / 1000000);
  EXPECT_LE(made, Instant::Now().Microseconds() / 1000000);

  DiagnosticLogOn();
  WriteWorkerLogRecord(LogRecord("Uploaded file abc", false, 9, 5, 7));
  WriteWorkerLogRecord(LogRecord("UploadManager: chunk 3 of 9", true, 23, 59, 0));
  const std::vector<std::string> body = BodyLines();
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), "   [ThreadTime:09:05:07] Uploaded file abc");
  const std::string client = ReadFile(DayFile("20261215"));
  EXPECT_EQ(client.find("chunk 3 of 9"), std::string::npos) << client;
  const std::string diagnostic = DiagnosticText();
  EXPECT_NE(diagnostic.find("[ThreadTime:23:59:00] UploadManager: chunk 3 of 9"),
            std::string::npos)
      << diagnostic;
}

TEST_F(MainUtilitiesTest, AnAdapterWithoutAWriterDropsItsLines) {
  ClientUploadManagerLog adapter{ClientUploadManagerLog::Writer()};
  adapter.LogMessage(U8("nowhere"));
  adapter.LogDebugMessage(U8("nowhere either"));
  EXPECT_NE(::access(DayFile("20261215").c_str(), F_OK), 0);
}

TEST_F(MainUtilitiesTest, WorkerLinesKeepTheirTextAsItIs) {
  struct Case {
    UILogData record;
    const char* line;
  } cases[] = {
      {LogRecord("", false, 0, 0, 0), "[ThreadTime:00:00:00] "},
      {LogRecord("100% done; [x]", false, 12, 1, 2), "[ThreadTime:12:01:02] 100% done; [x]"},
      {LogRecord("caf\xc3\xa9", true, 7, 8, 9), "[ThreadTime:07:08:09] caf\xc3\xa9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringOf(WorkerLogLine(c.record)), c.line);
}

TEST_F(MainUtilitiesTest, ABlacklistedInspectorIsNamedInTheClientLog) {
  ClientBlacklistLog log;
  InspectorBlacklistLog& base = log;
  const std::string name = "registry key";
  base.LogBlacklistedInspector(ConstData(reinterpret_cast<const unsigned char*>(name.data()),
                                         reinterpret_cast<const unsigned char*>(name.data()) +
                                             name.size()));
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
