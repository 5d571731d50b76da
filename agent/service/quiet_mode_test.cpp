#include "agent/service/quiet_mode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/control/control_manager.h"
#include "agent/service/busy_tracker.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/threads/main_thread.h"
#include "exchange/reports/upload_manager.h"
#include "testing/agent/client_log_fixture.h"

using namespace orv::reports;
using namespace orv::control;
using namespace orv::base;
using namespace orv::files;

namespace orv::service {

namespace {

UStringRef<UTF8> View(const char* text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  return UStringRef<UTF8>(p, p + std::strlen(text));
}

Instant At(unsigned hour, unsigned minute, unsigned second = 0, unsigned day = 15) {
  return Instant(GmtSeconds(2026, December, day, hour, minute, second) * 1000000);
}

class QuietLog : public UploadManagerLog {
 public:
  void LogMessage(const UStringRef<UTF8>&) override {}
  void LogDebugMessage(const UStringRef<UTF8>&) override {}
};

TEST(QuietStartTime, OnlyHourColonMinuteIsAccepted) {
  struct Case {
    const char* text;
    bool accepted;
    std::uint32_t second;
  } cases[] = {
      {"22:30", true, 81000},
      {"7:30", true, 27000},
      {"07:05", true, 25500},
      {"0:0", true, 0},
      {"23:59", true, 86340},
      {"7:30:15", true, 27000},
      {"7:30:xx", true, 27000},
      {"24:00", false, 0},
      {"7:60", false, 0},
      {"7", false, 0},
      {":30", false, 0},
      {"7:3a", false, 0},
      {"", false, 0},
      {"7:", false, 0},
      {" 7:30", false, 0},
      {"7 :30", false, 0},
      {"99999999999:00", false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t second = 12345;
    EXPECT_EQ(ParseQuietStartTime(View(c.text), second), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(second, c.second) << c.text;
    }
  }
}

TEST(QuietWindow, TheWindowOfTheDayBeforeHoldsTheSmallHours) {
  struct Case {
    Instant now;
    std::int32_t zone;
    bool inside;
    Instant start;
  } cases[] = {
      // 22:30 for 8 hours, GMT.
      {At(2, 0), 0, true, At(22, 30, 0, 14)},
      {At(23, 0), 0, true, At(22, 30)},
      {At(22, 30), 0, true, At(22, 30)},
      {At(6, 29, 59), 0, true, At(22, 30, 0, 14)},
      {At(6, 30), 0, false, At(22, 30)},
      {At(22, 29, 59), 0, false, At(22, 30)},
      {At(12, 0), 0, false, At(22, 30)},
      // The same local window an hour east of GMT: 21:30 to 05:30 GMT.
      {At(21, 30), 3600, true, At(21, 30)},
      {At(5, 29), 3600, true, At(21, 30, 0, 14)},
      {At(5, 30), 3600, false, At(21, 30)},
      // Five hours west: local 22:30 is 03:30 GMT the next day.
      {At(3, 30), -18000, true, At(3, 30)},
      {At(3, 29), -18000, false, At(3, 30)},
  };
  for (const Case& c : cases) {
    Instant start, end;
    EXPECT_EQ(QuietWindowAt(c.now, c.zone, 81000, 28800, start, end), c.inside)
        << c.now.Microseconds() << " " << c.zone;
    EXPECT_EQ(start, c.start) << c.now.Microseconds() << " " << c.zone;
    EXPECT_EQ(end, start + TimeInterval::Second() * 28800);
  }
}

// Quiet mode over its own control manager, the client log in a temporary folder (GMT), and
// the neighbours' hooks recorded.
class QuietModeTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    uploadManager = std::make_unique<UploadManager>(U8("upload"), uploadLog, false, FileLocation());
    control.SetClock([this] { return now; });
    NeighbourServices& n = NeighbourServices::The();
    n.downloads.pause = [this] { ++downloadPauses; };
    n.compliance.pause = [this] { ++compliancePauses; };
    n.compliance.resume = [this] { ++complianceResumes; };
    n.ui.startQuietMode = [this](std::int64_t s, std::int64_t e) {
      uiStart = s;
      uiEnd = e;
      started = true;
    };
    n.ui.endQuietMode = [this] { ++uiEnds; };
    n.actions.isActiveAction = [this] { return actionActive; };
  }
  void TearDown() override {
    uploadManager.reset();
    NeighbourServices& n = NeighbourServices::The();
    n.downloads = DownloadServices();
    n.compliance = ComplianceServices();
    n.ui = UserInterfaceServices();
    n.actions = ActionEngineServices();
    ClientLogFixture::TearDown();
  }

  void Configure(bool enable, const std::string& start, std::uint32_t seconds) {
    SetSetting("_ORVClient_Resource_QuietEnable", enable ? 1 : 0);
    SetTextSetting("_ORVClient_Resource_QuietStartTime", start);
    SetSetting("_ORVClient_Resource_QuietSeconds", seconds);
  }

  // Each slice moves the clock on by its length; sleeps are counted.
  void SimulatedSlices() {
    control.SetSliceSleeper([this](std::uint32_t ms) {
      now += TimeInterval::Millisecond() * ms;
      ++slices;
      busyWhileQuiet = busyWhileQuiet && busy.IsBusy();
      if (duringSlice)
        duringSlice();
    });
  }

  // Whether the upload worker was asked to pause: the request, or the pause it led to (the
  // worker takes the request up on its own thread).
  bool UploadsPausing() const {
    return uploadManager->IsPauseRequested() || uploadManager->IsPaused();
  }
  // Waits (bounded) for the worker's thread to have paused.
  bool UploadsPaused() const {
    for (int i = 0; i < 10000 && !uploadManager->IsPaused(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return uploadManager->IsPaused();
  }

  bool Logged(const std::string& line) {
    for (const std::string& l : BodyLines())
      if (l == "   " + line)
        return true;
    return false;
  }

  EventMaster stopEvent;
  std::atomic<bool> killFlag{false};
  ControlManager control{stopEvent, killFlag};
  Instant now = At(10, 1);
  BusyTracker busy;
  QuietLog uploadLog;
  std::unique_ptr<UploadManager> uploadManager;
  int downloadPauses = 0, compliancePauses = 0, complianceResumes = 0, uiEnds = 0;
  std::int64_t uiStart = 0, uiEnd = 0;
  std::atomic<bool> started{false};
  bool actionActive = false;
  int slices = 0;
  bool busyWhileQuiet = true;
  std::function<void()> duringSlice;
};

TEST_F(QuietModeTest, TheMainThreadStaysUntilTheWindowEnds) {
  Configure(true, "10:00", 180);
  SimulatedSlices();
  HandleQuietMode(control, *uploadManager, busy);
  EXPECT_GE(now, At(10, 3));
  EXPECT_LT(now, At(10, 4));
  EXPECT_EQ(slices, 2 * 240);  // two sleeps of 60 s in 250 ms slices
  EXPECT_TRUE(busyWhileQuiet);
  EXPECT_FALSE(busy.IsBusy());
  EXPECT_EQ(downloadPauses, 1);
  EXPECT_EQ(compliancePauses, 1);
  EXPECT_EQ(complianceResumes, 1);
  EXPECT_EQ(uiStart, GmtSeconds(2026, December, 15, 10, 0));
  EXPECT_EQ(uiEnd, GmtSeconds(2026, December, 15, 10, 3));
  EXPECT_EQ(uiEnds, 1);
  EXPECT_TRUE(UploadsPaused());
  EXPECT_TRUE(Logged("Start quiet mode."));
  EXPECT_TRUE(Logged("End quiet mode."));
}

TEST_F(QuietModeTest, ABusyFlagAlreadySetStaysSet) {
  Configure(true, "10:00", 120);
  SimulatedSlices();
  busy.SetBusy(true);
  HandleQuietMode(control, *uploadManager, busy);
  EXPECT_TRUE(busy.IsBusy());
  EXPECT_EQ(uiEnds, 1);
}

TEST_F(QuietModeTest, NothingHappensOutsideAWindow) {
  struct Case {
    const char* what;
    bool enable;
    std::string start;
    std::uint32_t seconds;
    bool action;
  } cases[] = {
      {"off", false, "10:00", 3600, false},      {"window not begun", true, "10:02", 3600, false},
      {"window over", true, "9:00", 60, false},  {"zero length", true, "10:00", 0, false},
      {"too long", true, "10:00", 72001, false}, {"bad start", true, "10:0x", 3600, false},
      {"no minutes", true, "10", 3600, false},   {"action running", true, "10:00", 3600, true},
  };
  SimulatedSlices();
  for (const Case& c : cases) {
    Configure(c.enable, c.start, c.seconds);
    actionActive = c.action;
    HandleQuietMode(control, *uploadManager, busy);
    EXPECT_EQ(slices, 0) << c.what;
    EXPECT_EQ(compliancePauses + downloadPauses + uiEnds, 0) << c.what;
    EXPECT_FALSE(started) << c.what;
    EXPECT_FALSE(UploadsPausing()) << c.what;
  }
  // The longest window honoured.
  Configure(true, "10:00", 72000);
  actionActive = false;
  duringSlice = [this] { now = At(9, 0); };
  HandleQuietMode(control, *uploadManager, busy);
  EXPECT_TRUE(started);
}

TEST_F(QuietModeTest, AClockSetBackBeforeTheStartEndsTheWait) {
  Configure(true, "10:00", 3600);
  SimulatedSlices();
  duringSlice = [this] {
    if (slices == 3)
      now = At(9, 30);
  };
  HandleQuietMode(control, *uploadManager, busy);
  EXPECT_EQ(slices, 240);  // the sleep in progress, then the check
  EXPECT_EQ(uiEnds, 1);
  EXPECT_EQ(complianceResumes, 1);
}

TEST_F(QuietModeTest, AStopFromAnotherThreadEndsQuietModeWithinASlice) {
  // The real clock and the real slice waits: the window began a minute or two ago and
  // lasts three minutes, so a wait that ignored the stop would end with the window, late.
  control.SetClock(nullptr);
  const Instant real = Instant::Now() - TimeInterval::Minute();
  const TimeObject local(real, TimeZone::Local());
  Configure(true, std::to_string(local.time.hour) + ":" + std::to_string(local.time.minute), 180);

  std::thread stopper([this] {
    for (int i = 0; i < 20000 && !started; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    control.SetStopRequest(StopReason::ServiceManagerStopRequest);
  });
  const auto begin = std::chrono::steady_clock::now();
  HandleQuietMode(control, *uploadManager, busy);
  const auto waited = std::chrono::steady_clock::now() - begin;
  stopper.join();
  EXPECT_TRUE(started);
  // Far below one 60 s sleep: the stop cut the sleep short.
  EXPECT_LT(waited, std::chrono::seconds(45));
  EXPECT_EQ(uiEnds, 1);
  EXPECT_EQ(complianceResumes, 1);
  EXPECT_TRUE(Logged("End quiet mode."));
  EXPECT_FALSE(busy.IsBusy());
}

}  // namespace

}  // namespace orv::service
