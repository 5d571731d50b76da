#pragma once

// MeasureLogger: what the process table hands its application events to. The measure
// logger itself (the measurement log and its replay) lives higher up; it implements this
// interface and is attached with ProcessTable::SetMeasureLogger at start-up, so the table
// never depends on it.
//
//   LogMeasureEventType   the kind of an application event (numbers shared with the log)
//   MeasureLogger         the two calls the table makes
//
// Threads: called on the thread that refreshes the table (the agent's main thread).
//
// Example:
//   class Recorder : public MeasureLogger {
//     void RecordEventApp(LogMeasureEventType kind, Instant when, unsigned instance,
//                         const UStringRef<UTF8>& version, const UStringRef<UTF8>& path,
//                         Instant modified) override { ... }
//     void SampleTimeStamp(Instant when) override { ... }
//   };
//   ProcessTable::TheProcessTable().SetMeasureLogger(&recorder);

#include "base/text/ustring.h"
#include "base/time/instant.h"

enum LogMeasureEventType : unsigned {
  StartSampling = 0,
  ApplicationStart = 1,
  ApplicationEnd = 2,
  EndSampling = 3,
};

class MeasureLogger {
 public:
  virtual ~MeasureLogger() = default;

  // One application start or end: the instance number is the count of instances of the
  // executable running before the event; version and path are the executable's, modified
  // its modification time. Views valid during the call only.
  virtual void RecordEventApp(LogMeasureEventType kind, Instant when, unsigned instance,
                              const UStringRef<UTF8>& version, const UStringRef<UTF8>& path,
                              Instant modified) = 0;
  // The time stamp of one completed refresh of the table.
  virtual void SampleTimeStamp(Instant when) = 0;
};
