#pragma once
// The application events of the application-usage log as relevance values: "executions"
// lists the events of one application identity, in walk order (the instances running
// when the walk begins as starts, then the logged events, then the instances still
// running as ends at the table's present time).
//
//   execution               one event: identity, time, kind, the executable's
//                           modification time, path and version
//   execution_app_iterator  the walk behind "executions <name>"
//
// A walk goes through the process-table context's application-event operation with a
// MeasureLoggerStream (inspectors/system/measure_logger.h). It serves properties, analyses
// and queries only: while the relevance of a content item is evaluated it raises
// CannotEvaluateNow (inspectors/agent/pragle_context.h).
//
// Failures: NoInspectorContext without the content-item or the process-table area, or
// without an attached logger; InspectorPragleContextError and
// InspectorProcessTableContextError for a missing operation; auInspectorDefinedError when
// the log is off; NoSuchObject for a kind without a text.
//
// Threads: the evaluating thread.

#include <string>

#include "base/time/instant.h"
#include "inspectors/system/measure_logger.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/inspector_string.h"

struct execution {
  static const char* TypeName() { return "execution"; }

  std::string m_identity;  // UTF-8
  Instant m_time;
  LogMeasureEventType m_type = StartSampling;
  Instant m_modificationTime;
  std::string m_path;
  std::string m_version;
};

class execution_app_iterator {
 public:
  execution First(const inspector_string& key);
  execution Next(const inspector_string& key);

 private:
  MeasureLoggerStream m_stream;
};

inspector_string Identity_of_execution(const execution& e);
moment Time_of_execution(const execution& e);
inspector_string Type_of_execution(const execution& e);
inspector_string Path_of_execution(const execution& e);
moment ModificationTime_of_execution(const execution& e);
inspector_string VersionInfo_of_execution(const execution& e);
