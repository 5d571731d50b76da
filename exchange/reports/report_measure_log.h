#pragma once

// ReportMeasureLog: the measurement event log of application usage as reports move it. After
// each report that reached the server the log gets a report marker with the number the next
// report carries; before the properties of a report are evaluated the log's readers are
// rewound to the marker of the range the report covers (0 for a full report, the resend
// start of a partial one, else the report's own number), so the application-usage
// properties read the records since that report.
//
// The log itself belongs to the telemetry (agent/telemetry/measure_log.h), which lives above
// this library: the agent installs its implementation at start-up. With none installed both
// calls do nothing.
//
// Threads: the main thread only, like the report manager.
//
// Example:
//   ReportMeasureLog::Install(&agentLog);
//   ReportMeasureLog::The().ReportPosted(8);   // "> {now},8" when a record came since
//   ReportMeasureLog::The().RewindToMark(8);   // readers start at that marker

#include <cstdint>

namespace orv::reports {

class ReportMeasureLog {
 public:
  virtual ~ReportMeasureLog();
  // A report reached the server; nextSequence is the number the next report will carry.
  virtual void ReportPosted(std::uint32_t nextSequence);
  // The readers start at the marker of this report sequence number.
  virtual void RewindToMark(std::uint32_t sequence);

  // The installed log, or one that does nothing.
  static ReportMeasureLog& The();
  // Borrowed: it must outlive its use. Null removes it.
  static void Install(ReportMeasureLog* log);
};

}  // namespace orv::reports
