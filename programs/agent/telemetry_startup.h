#pragma once
// The agent's telemetry at start-up: the measurement event log in the global data folder
// ("measure.log", "measure.tmp", "measure.tim", a stamp every 300 s) behind the neighbour
// hooks of agent/service/neighbour_services.h; opening the gate attaches it to the process
// table, closing it detaches it. The MeasureLog* calls reach the same log for
// registration's marks, and InstallTelemetryServices installs it as the report manager's
// ReportMeasureLog (exchange/reports/report_measure_log.h): a marker at the process table's sample
// time after each posted report, the readers rewound before a report's properties. Main
// thread only.

#include <cstdint>

namespace orv::telemetry {
class PowerHistory;
}  // namespace orv::telemetry

namespace orv::orvclient {

void InstallTelemetryServices();
// The agent's power history over the inert store (the process entry owns it) and its hooks:
// initialization, the pass, the stop event and the "setting" command's changes.
telemetry::PowerHistory* CreateAgentPowerHistory();
// Null: hooks that record nothing, as when the recorder is gone.
void InstallPowerHistoryServices(telemetry::PowerHistory* history);
void MeasureLogPurge(std::uint32_t sequence);
void MeasureLogReset();

}  // namespace orv::orvclient
