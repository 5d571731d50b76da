#include "exchange/reports/report_measure_log.h"

#include "foundation/base/seams/seams.h"

namespace orv::reports {

namespace {

ReportMeasureLog* g_installed = nullptr;

}  // namespace

ReportMeasureLog::~ReportMeasureLog() = default;
// The log that The() gives where the program installed none (the report library on its own,
// without the telemetry above it): no log, so no marker to write or rewind to.
void ReportMeasureLog::ReportPosted(std::uint32_t) {}
void ReportMeasureLog::RewindToMark(std::uint32_t) {}  // no log (see ReportPosted)

ReportMeasureLog& ReportMeasureLog::The() {
  static ReportMeasureLog none;
  return g_installed != nullptr ? *g_installed : none;
}

void ReportMeasureLog::Install(ReportMeasureLog* log) {
  base::seams::MarkInstalled(base::seams::Seam::ReportMeasureLog, log != nullptr);
  g_installed = log;
}

}  // namespace orv::reports
