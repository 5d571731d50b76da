// The control manager's command filter and services over the real site list, the client
// log and the command poller.
#include "agent/service/control_command_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "agent/service/command_polling.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/bytes/checksum.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/threads/main_thread.h"
#include "trust/registry/site.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/agent/command_test_support.h"
#include "testing/agent/neighbour_fakes.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;

namespace {

const std::string kSite = "http://relay.example:52311/cgi-bin/vkenterprise/sites/example";

class ControlCommandServicesTest : public ClientLogFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    control.SetCommandQueue(queue);
    InstallControlCommandServices(control);
    control.CommandHooks().setLastCommandTime = nullptr;  // no evaluation manager here
    NeighbourServices& n = NeighbourServices::The();
    n.actions.receivedDownloadPing = [this](std::uint64_t id) { pings.push_back(id); };
    n.actions.receivedDownloadCRCPing = [this](std::uint32_t crc) { crcPings.push_back(crc); };
  }
  void TearDown() override {
    NeighbourServices& n = NeighbourServices::The();
    n.SetActionSite(nullptr);
    n.actions.receivedDownloadPing = nullptr;
    n.actions.receivedDownloadCRCPing = nullptr;
    ClientLogFixture::TearDown();
  }

  EventMaster stopEvent;
  std::atomic<bool> killFlag{false};
  UIDataQueue queue;
  ControlManager control{stopEvent, killFlag};
  std::vector<std::uint64_t> pings;
  std::vector<std::uint32_t> crcPings;
};

TEST_F(ControlCommandServicesTest, FilterOfEachCommand) {
  Site* site = MakeSite("example", CustomSite("example"), kSite);
  ASSERT_NE(site, nullptr);
  site->SetVersionInfo(5, TextToManyVersion(ConstData("9,5")));
  struct Case {
    const char* name;
    bool actionSite;
    ControlCommand command;
    bool waits;
    std::string entry;  // the client-log line, empty for none; a prefix when it ends in "*"
  } cases[] = {
      {"gather action without an action site",
       false,
       {ClientCommandID::GatherAction, 6, 0},
       false,
       ""},
      {"gather action, version up to date",
       true,
       {ClientCommandID::GatherAction, 5, 0},
       false,
       "GatherAction command received.  Version up to date, gathering skipped."},
      {"gather action, new version", true, {ClientCommandID::GatherAction, 6, 0}, true, ""},
      {"multi-part gather action without an action site",
       false,
       {ClientCommandID::GatherActionMV, 1, 0},
       false,
       ""},
      {"multi-part gather action, trailing zeros aside",
       true,
       {ClientCommandID::GatherActionMV, ManyVersionCrc("9,5,0,0"), 0},
       false,
       "GatherActionMV command received.  Version up to date, gathering skipped."},
      {"multi-part gather action, new version",
       true,
       {ClientCommandID::GatherActionMV, ManyVersionCrc("9,6"), 0},
       true,
       ""},
      {"gather by hash, no such site",
       false,
       {ClientCommandID::GatherHash, 6, UrlCrc("http://x/")},
       false,
       "GatherHash command received. No matching site"},
      {"gather by hash, site current",
       false,
       {ClientCommandID::GatherHash, 5, UrlCrc(kSite)},
       false,
       "GatherHash command received. Already have site 'example' (version *"},
      {"gather by hash, new version",
       false,
       {ClientCommandID::GatherHash, 6, UrlCrc(kSite)},
       true,
       ""},
      {"multi-part gather by hash, site current",
       false,
       {ClientCommandID::GatherHashMV, ManyVersionCrc("9,5"), UrlCrc(kSite)},
       false,
       "GatherHashMV command received. Already have site 'example' (version *"},
      {"download ping",
       false,
       {ClientCommandID::DownloadAvailable, 2, 1},
       false,
       "DownloadPing command received (ID=4294967298)"},
      {"download checksum ping",
       false,
       {ClientCommandID::DownloadCRC, 77, 0},
       false,
       "DownloadCRCPing command received"},
      {"wake from deep sleep",
       false,
       {ClientCommandID::WakeFromDeepSleep, 0, 0},
       false,
       "WakeFromDeepSleep command received"},
      {"anything else waits", false, {ClientCommandID::PushNotification, 0, 0}, true, ""},
      {"force refresh waits", false, {ClientCommandID::ForceRefresh, 0, 0}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_log_internal::ResetForTesting();
    std::filesystem::remove(DayFile("20261215"));
    NeighbourServices::The().SetActionSite(c.actionSite ? site : nullptr);
    EXPECT_EQ(ControlCommandWaits(control, c.command), c.waits);
    std::vector<std::string> entries = EntryTexts();
    if (c.entry.empty()) {
      EXPECT_EQ(entries, std::vector<std::string>{});
    } else if (c.entry.back() == '*') {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].rfind(c.entry.substr(0, c.entry.size() - 1), 0), 0u) << entries[0];
    } else {
      EXPECT_EQ(entries, std::vector<std::string>{c.entry});
    }
  }
  EXPECT_EQ(pings, std::vector<std::uint64_t>{4294967298u});
  EXPECT_EQ(crcPings, std::vector<std::uint32_t>{77});
}

TEST_F(ControlCommandServicesTest, WakeFromDeepSleepClearsTheMark) {
  GetIOManToCtrlManQueue().SetWakeFromDeepSleepCommand();
  EXPECT_TRUE(base::UnixPlatform::WaitForSingleEvent(GetIOManToCtrlManQueue().GetDeepSleepEvent(),
                                                     TimeInterval::Zero()));
  EXPECT_FALSE(
      ControlCommandWaits(control, ControlCommand(ClientCommandID::WakeFromDeepSleep, 0, 0)));
  EXPECT_FALSE(GetIOManToCtrlManQueue().GetWakeFromDeepSleepCommand());
  EXPECT_FALSE(base::UnixPlatform::WaitForSingleEvent(GetIOManToCtrlManQueue().GetDeepSleepEvent(),
                                                      TimeInterval::Zero()));
}

// A notified command reaches the command poller, so a poll does not queue it again.
TEST_F(ControlCommandServicesTest, NotifiedCommandsReachThePoller) {
  ASSERT_TRUE(queue.WriteMessage(std::make_unique<UIControlCommandData>(
      ControlCommand(ClientCommandID::ResendReport, 3, 4, 41))));
  ControlCommand taken = control.GetPendingCommand();
  EXPECT_EQ(taken.command, ClientCommandID::ResendReport);
  EXPECT_EQ(CommandPollingManager::The().ResendSequence(), 41u);
}

}  // namespace

}  // namespace orv::service
