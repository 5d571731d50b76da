#include "programs/agent/telemetry_startup.h"

#include <memory>

#include "actions/engine/client_evaluation_context.h"
#include "runtime/control/client_log.h"
#include "agent/service/neighbour_services.h"
#include "agent/telemetry/measure_log.h"
#include "agent/telemetry/power_history.h"
#include "foundation/files/storage_path.h"
#include "inspectors/system/process_table.h"
#include "inspectors/system/sessions.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/reports/report_measure_log.h"

using namespace orv::action_engine;
using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::base;
using namespace orv::files;

namespace orv::orvclient {

namespace {

ClientMeasureLogger& MeasureLog() {
  static ClientMeasureLogger* log = [] {
    const FileLocation& global = StoragePath::GetGlobalLocation();
    auto* made =
        new ClientMeasureLogger(global.Child(U8("measure.log")), global.Child(U8("measure.tmp")),
                                global.Child(U8("measure.tim")), 300);
    made->forEachCount = [](const std::function<void(const ClientMeasureLogger::Counted&)>& visit) {
      ProcessTable& table = ProcessTable::TheProcessTable();
      // The count is read again after each entry, as the table may grow meanwhile.
      for (unsigned i = 0; i < table.GetProcessCount(); ++i) {
        const ProcessEntry* entry = table.GetProcessEntry(i);
        if (entry == nullptr || entry->m_previousCount == 0)
          continue;
        const auto version = entry->m_version.Ref();
        const auto path = entry->m_path.Ref();
        visit({entry->m_previousCount,
               std::string(reinterpret_cast<const char*>(version.begin()), version.SizeInUnits()),
               std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits()),
               entry->m_modificationTime});
      }
    };
    return made;
  }();  // lives until the process ends, like the process table that points at it
  return *log;
}

// The report manager's marks on the measurement log, at the process table's sample time.
class AgentReportMeasureLog : public ReportMeasureLog {
 public:
  void ReportPosted(std::uint32_t nextSequence) override {
    MeasureLog().RecordEventReport(ProcessTable::TheProcessTable().Now(), nextSequence);
  }
  void RewindToMark(std::uint32_t sequence) override { MeasureLog().RewindToMark(sequence); }
};

}  // namespace

void InstallTelemetryServices() {
  static AgentReportMeasureLog* reportLog = new AgentReportMeasureLog;
  ReportMeasureLog::Install(reportLog);
  TelemetryServices& t = NeighbourServices::The().telemetry;
  t.measureLoggerStartup = [] {
    MeasureLog().Startup();
    ProcessTable::TheProcessTable().SetMeasureLogger(&MeasureLog());
  };
  t.measureLoggerShutdown = [] {
    MeasureLog().Shutdown();
    ProcessTable::TheProcessTable().SetMeasureLogger(nullptr);
  };
  t.measureLoggerReset = [] { MeasureLog().Reset(); };
  t.measureLoggerProcessClientRestart = [] { MeasureLog().ProcessClientRestart(); };
}

void MeasureLogPurge(std::uint32_t sequence) {
  MeasureLog().PurgeToMark(sequence);
}

void MeasureLogReset() {
  MeasureLog().Reset();
}

PowerHistory* CreateAgentPowerHistory() {
  static PowerHistoryLogger* store = new PowerHistoryLogger;  // inert on this platform
  return new PowerHistory(
      *store,
      PowerHistory::Hooks{
          .serverTime = [] { return RegistrationManager::GetApparentServerDate(); },
          .clientLog =
              [](const std::string& line) {
                const auto* begin = reinterpret_cast<const std::uint8_t*>(line.data());
                Log::MakeEntry(UStringRef<UTF8>(begin, begin + line.size()));
              },
          .loggedOnSessions =
              [] {
                std::vector<std::uint32_t> numbers;
                for (const SessionInfo& session : system::UnixPlatform::GetLoggedOnSessions())
                  numbers.push_back(static_cast<std::uint32_t>(session.m_sessionId));
                return numbers;
              },
      });
}

void InstallPowerHistoryServices(PowerHistory* history) {
  TelemetryServices& t = NeighbourServices::The().telemetry;
  if (history == nullptr) {
    // No recorder (none made, or destroyed at the end of the run): its events go nowhere.
    t.powerHistoryInitialize = [](const PowerHistorySettings&) {};
    t.powerHistoryProcessEventsAndMonitors = [] {};
    t.powerHistoryStopTriggered = [] {};
    t.powerHistoryActivity = [](std::uint32_t, TimeMark, std::uint32_t) {};
    // The setting is written; with no recorder there is nothing to apply it to.
    ClientContextHooks& h = ClientEvaluationContext::Hooks();
    h.setPowerHistoryIdleThreshold = [](TimeInterval) {};
    h.setPowerHistorySlidingWindow = [](TimeInterval) {};
    h.setPowerHistoryMonitorPollPeriod = [](TimeInterval) {};
    h.setPowerHistoryForcedCleanupPeriod = [](TimeInterval) {};
    h.setPowerHistoryMaximumNumberOfEvents = [](std::uint32_t) {};
    h.setPowerHistoryEnable = [](bool) {};
    return;
  }
  t.powerHistoryInitialize = [history](const PowerHistorySettings& s) {
    history->Initialize(TimeInterval::Day() * s.trackingWindowDays,
                        TimeInterval::Second() * s.monitorPollPeriodSeconds,
                        TimeInterval::Minute() * s.forcedCleanupPeriodMinutes,
                        TimeInterval::Second() * s.periodSeconds,
                        TimeInterval::Second() * s.idleThresholdSeconds, s.maximumNumberOfEvents,
                        s.enabled, FileLocation(s.location.Ref()));
  };
  t.powerHistoryProcessEventsAndMonitors = [history] { history->ProcessEventsAndMonitors(); };
  t.powerHistoryStopTriggered = [history] { history->StopTriggered(); };
  t.powerHistoryActivity = [history](std::uint32_t event, TimeMark mark, std::uint32_t session) {
    switch (event) {
      case UserActive:
        history->ActiveEventTriggered(mark, session);
        return;
      case UserIdle:
        history->IdleEventTriggered(mark, session);
        return;
      case UserLogOn:
        history->LogOnEventTriggered(mark, session);
        return;
      case UserLogOff:
        history->LogOffEventTriggered(mark, session);
        return;
      default:
        return;
    }
  };
  // A "setting" command's changes reach the recorder at once.
  ClientContextHooks& h = ClientEvaluationContext::Hooks();
  h.setPowerHistoryIdleThreshold = [history](TimeInterval t) {
    history->SetIdleThresholdTriggered(t);
  };
  h.setPowerHistorySlidingWindow = [history](TimeInterval t) {
    history->SetTrackingWindowTriggered(t);
  };
  h.setPowerHistoryMonitorPollPeriod = [history](TimeInterval t) {
    history->SetMonitorPollPeriodTriggered(t);
  };
  h.setPowerHistoryForcedCleanupPeriod = [history](TimeInterval t) {
    history->SetForcedCleanupPeriodTriggered(t);
  };
  h.setPowerHistoryMaximumNumberOfEvents = [history](std::uint32_t n) {
    history->SetMaximumNumberOfEventsTriggered(n);
  };
  h.setPowerHistoryEnable = [history](bool on) {
    if (on)
      history->EnablePowerHistoryTriggered();
    else
      history->DisablePowerHistoryTriggered();
  };
}

}  // namespace orv::orvclient
