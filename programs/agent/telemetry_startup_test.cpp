// What start-up connects of the telemetry: the user-interface channel's session records
// reach the power history through the engine host, and the report manager's marks reach the
// measurement log in the global data folder.
#include "programs/agent/telemetry_startup.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "actions/engine/agent_engine_host.h"
#include "agent/service/neighbour_services.h"
#include "agent/telemetry/power_history.h"
#include "foundation/files/storage_path.h"
#include "exchange/reports/report_measure_log.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/site_fixture.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"

using namespace orv::action_engine;
using namespace orv::agent_ui;
using namespace orv::messages;
using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::reports;
using namespace orv::control;
using namespace orv::base;
using namespace orv::files;

namespace orv::orvclient {

namespace {

class TelemetryStartup : public SiteFixture {};

// The records as the UI I/O manager queues them for the main thread, read by the engine
// host and handed on as the action manager does (activity at the record's mark, log-on and
// log-off now).
TEST_F(TelemetryStartup, SessionRecordsOfTheUserInterfaceChannelReachThePowerHistory) {
  std::unique_ptr<PowerHistory> history(CreateAgentPowerHistory());
  const Instant before = history->GetCurrentInstant();
  history->Initialize(TimeInterval::Day() * 14, TimeInterval::Second() * 60,
                      TimeInterval::Minute() * 60, TimeInterval::Second() * 120,
                      TimeInterval::Second() * 600, 20000, true,
                      LocationAt(root.File("PowerHistory.db")));
  InstallPowerHistoryServices(history.get());
  struct Uninstall {
    ~Uninstall() { InstallPowerHistoryServices(nullptr); }
  } uninstall;

  // A UI program's time marks: the idle notice 5 s ago, the active one now.
  const TimeMark now = TimeMark::Now();
  const std::int64_t idleMark = now.Microseconds() - TimeInterval::Second().Microseconds() * 5;
  UIDataQueue& toMain = GetIOManToUIMainQueue();
  toMain.WriteMessage(std::make_unique<UIActivityTrackingLogOn>(3));
  toMain.WriteMessage(std::make_unique<UIActivityTracking>(idleMark, 102, 3));
  toMain.WriteMessage(std::make_unique<UIActivityTracking>(now.Microseconds(), 7, 3));  // not one
  toMain.WriteMessage(std::make_unique<UIActivityTracking>(now.Microseconds(), 101, 3));
  toMain.WriteMessage(std::make_unique<UIActivityTrackingLogOn>(4));
  toMain.WriteMessage(std::make_unique<UIActivityTrackingLogOff>(3));

  AgentEngineHost host;
  std::vector<EngineUIReply> replies;
  for (EngineUIReply r; host.NextUIReply(r); r = EngineUIReply())
    replies.push_back(r);
  ASSERT_EQ(replies.size(), 6u);
  ASSERT_TRUE(std::holds_alternative<ui_reply::Activity>(replies[1]));
  EXPECT_EQ(std::get<ui_reply::Activity>(replies[1]).time, Instant(idleMark));
  for (const EngineUIReply& r : replies) {
    if (const auto* a = std::get_if<ui_reply::Activity>(&r))
      host.ActivityEvent(ui_reply::Activity::kTypeId, a->event, a->time, a->session);
    else if (const auto* on = std::get_if<ui_reply::LogOn>(&r))
      host.ActivityEvent(ui_reply::LogOn::kTypeId, 0, host.Now(), on->session);
    else if (const auto* off = std::get_if<ui_reply::LogOff>(&r))
      host.ActivityEvent(ui_reply::LogOff::kTypeId, 0, host.Now(), off->session);
    else
      ADD_FAILURE() << "a reply of another kind, index " << r.index();
  }
  history->ProcessEventsAndMonitors();
  const Instant after = history->GetCurrentInstant();

  std::vector<std::uint32_t> types;
  for (const PowerEvent& e : history->GetSystemPowerEvents()) {
    types.push_back(e.type);
    EXPECT_FALSE(e.time < before) << e.type;
    EXPECT_FALSE(after < e.time) << e.type;  // marks read as marks: nothing in the future
  }
  // Session 3 logs on, goes idle and active again; 4 logs on while 3 is active; 3 logs off
  // and leaves 4 logged on and active.
  EXPECT_EQ(types, (std::vector<std::uint32_t>{TrackingStart, UserLogOn, UserIdle, UserActive}));
  std::vector<std::uint32_t> four;
  for (const PowerEvent& e : history->GetActivityEvents(4))
    four.push_back(e.type);
  EXPECT_EQ(four, (std::vector<std::uint32_t>{TrackingStart, UserLogOn}));
  EXPECT_TRUE(history->GetActivityEvents(3).empty());  // its list went with the log-off
}

TEST_F(TelemetryStartup, PostedReportsMarkTheGlobalMeasureLog) {
  StoragePath::CreateGlobalLocation();
  InstallTelemetryServices();
  TelemetryServices& t = NeighbourServices::The().telemetry;
  Require(t.measureLoggerStartup);
  const std::string log = StringOf(StoragePath::GetGlobalLocation().PathRef()) + "/measure.log";
  ReportMeasureLog::The().ReportPosted(5);
  const std::string marker = ReadFile(log);
  EXPECT_EQ(marker.substr(0, 2), "> ");
  EXPECT_EQ(marker.substr(marker.size() - 4), ",5\r\n");
  ReportMeasureLog::The().ReportPosted(6);  // no usage record since: the marker stands
  EXPECT_EQ(ReadFile(log), marker);
  ReportMeasureLog::The().RewindToMark(6);
  Require(t.measureLoggerShutdown);
  Require(t.measureLoggerReset);
  ReportMeasureLog::Install(nullptr);
}

}  // namespace

}  // namespace orv::orvclient
