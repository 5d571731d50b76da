#pragma once
// The application events of the application-usage log as relevance values: "executions"
// lists the events of one application identity, in walk order (the instances running
// when the walk begins as starts, then the logged events, then the instances still
// running as ends at the table's present time); "application usage" turns the same walk
// into timed instance counts, one per interval between events.
//
//   execution               one event: identity, time, kind, the executable's
//                           modification time, path and version
//   execution_app_iterator  the walk behind "executions <name>"
//   application_usage       the walk behind "application usages <name>": events at one
//                           time merge, a start marker only opens the first interval, an
//                           interval an end marker closes counts 0
//
// A walk goes through the process-table context's application-event operation with a
// MeasureLoggerStream (inspectors/system/measure_logger.h). It serves properties, analyses
// and queries only: while the relevance of a content item is evaluated it raises
// CannotEvaluateNow (inspectors/agent/pragle_context.h); "application usage" also accepts
// a context without the content-item area.
//
// Failures: NoInspectorContext without the content-item or the process-table area, or
// without an attached logger; InspectorPragleContextError and
// InspectorProcessTableContextError for a missing operation; auInspectorDefinedError when
// the log is off; NoSuchObject for a kind without a text.
//
// Threads: the evaluating thread.

#include <string>

#include "foundation/base/time/instant.h"
#include "inspectors/system/measure_logger.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/timed_value.h"

namespace orv::processes {

struct execution {
  static const char* TypeName() { return "execution"; }

  std::string m_identity;  // UTF-8
  base::Instant m_time;
  system::LogMeasureEventType m_type = system::StartSampling;
  base::Instant m_modificationTime;
  std::string m_path;
  std::string m_version;
};

class execution_app_iterator {
 public:
  execution First(const relevance_engine::inspector_string& key);
  execution Next(const relevance_engine::inspector_string& key);

 private:
  system::MeasureLoggerStream m_stream;
};

class application_usage {
 public:
  types::TimedValue<relevance_engine::integer> First(const relevance_engine::inspector_string& key);
  types::TimedValue<relevance_engine::integer> Next(const relevance_engine::inspector_string& key);

 private:
  system::MeasureLoggerStream m_stream;
  uint32_t m_runningCount = 0;
  base::Instant m_lastEventTime;
  bool m_haveEvent = false;
};

relevance_engine::inspector_string Identity_of_execution(const execution& e);
values::moment Time_of_execution(const execution& e);
relevance_engine::inspector_string Type_of_execution(const execution& e);
relevance_engine::inspector_string Path_of_execution(const execution& e);
values::moment ModificationTime_of_execution(const execution& e);
relevance_engine::inspector_string VersionInfo_of_execution(const execution& e);

}  // namespace orv::processes
