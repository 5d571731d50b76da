#pragma once

// ClientMeasureLogger: the measurement event log, the agent's record of application usage
// between reports, with its readers for the process table (inspectors/system/measure_logger.h).
//
// Files (the agent passes the global data folder's "measure.log", "measure.tmp", "measure.tim"):
//   log        one record per line, each ending in CR LF, appended only:
//                "> {seconds},{report sequence}"       report marker
//                "F {seconds},0"                        the agent stopped
//                "S {seconds},{count},{modified},{len},{version},{len},{path}"   start
//                "E ..."                                the same fields for an end
//              seconds are whole seconds since 1970 (unsigned 32-bit); the length prefixes
//              let a version or path hold commas
//   time stamp the decimal seconds of the last sample, rewritten at most once per period
//              while the clock runs forward (at once when it went back)
//   scratch    the log's kept tail while purging, then moved over the log
//
// Records are written only while active (Startup .. Shutdown); a report marker only when an
// application record came since the last one, otherwise the previous marker stands for the
// new number. RewindToMark positions the readers at a report's marker; PurgeToMark cuts the
// log so that it begins at that marker. Readers skip malformed lines (another tag, seconds
// that do not read or are 0, an application record that does not parse or name the
// application) and read a missing log as empty where the contract says so. A last line
// without its line ending is a record whose write was cut short (a killed agent, a full
// disk): readers stop before it, and the next append cuts it off and takes its place.
//
// Failures: RecordEventReport, RecordEventApp, ProcessClientRestart, Reset, RewindToMark and
// PurgeToMark swallow every failure; RecordEventFinish and SampleTimeStamp raise
// MeasureLogError when the file cannot be opened or written; EstablishInitialCounts and
// FindAppEvent raise it for a log that cannot be read, and RequiredValueWouldOverflow for a
// log beyond 4294967295 bytes.
//
// Threads: the agent's main thread only; nothing is locked.
//
// Example:
//   ClientMeasureLogger log(global.Child(U8("measure.log")), global.Child(U8("measure.tmp")),
//                           global.Child(U8("measure.tim")), 300);
//   log.Startup();
//   log.RecordEventApp(ApplicationStart, now, 0, U8(""), U8("/usr/bin/bash"), modified);
//   log.RecordEventReport(now, 8);     // "> {now},8"
//   log.RewindToMark(8);               // readers start at that marker

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "inspectors/system/measure_logger.h"

namespace orv::telemetry {

class MeasureLogError : public base::DebuggableException {};

// The fields of an application record after its seconds and their comma, when its path's
// last component is the name (ignoring case). Pure; the parser the fuzz target drives.
struct MeasureRecordFields {
  std::uint32_t count = 0;
  std::uint32_t modifiedSeconds = 0;
  std::string version;
  std::string path;
};
bool ParseMeasureRecord(std::string_view record, std::string_view name, MeasureRecordFields& out);
// The seconds of a record line after its two-character tag: the first comma-terminated
// prefix that reads as a plain decimal; 0 when none does.
std::uint32_t MeasureRecordSeconds(std::string_view line);
// The offset of the last marker numbered at most sequence (before the first one that
// reaches it) in the log text, with its time; 0 when none.
std::uint64_t LocateMeasureMarker(std::string_view log, std::uint32_t sequence,
                                  base::Instant& time);

class ClientMeasureLogger : public system::MeasureLogger {
 public:
  ClientMeasureLogger(const files::FileLocation& log, const files::FileLocation& scratch,
                      const files::FileLocation& timeStamp, std::uint64_t samplePeriodSeconds);
  ~ClientMeasureLogger() override;
  ClientMeasureLogger(const ClientMeasureLogger&) = delete;
  ClientMeasureLogger& operator=(const ClientMeasureLogger&) = delete;

  void Startup() { active_ = true; }
  // Ends the instances still counted (forEachCount gives them) at the last sample time.
  void Shutdown();
  void Reset();
  void ProcessClientRestart();
  bool Active() const { return active_; }

  void RecordEventReport(base::Instant when, std::uint32_t sequence);
  void RecordEventFinish(base::Instant when);
  void RecordEventApp(system::LogMeasureEventType kind, base::Instant when, unsigned instance,
                      const base::UStringRef<base::UTF8>& version,
                      const base::UStringRef<base::UTF8>& path, base::Instant modified) override;
  void SampleTimeStamp(base::Instant now) override;
  void RewindToMark(std::uint32_t sequence);
  void PurgeToMark(std::uint32_t sequence);

  bool EstablishInitialCounts(uint64_t& resume, uint64_t start, system::ProcessCounts& counts,
                              const base::UStringRef<base::UTF8>& name, base::Instant& first,
                              base::Instant& last) override;
  bool FindAppEvent(const base::UStringRef<base::UTF8>& name,
                    system::MeasureLoggerStream& stream) override;

  // The instances counted now, for Shutdown: each with its count, version, path and
  // modification time. Empty: none. The agent gives the process table's entries.
  struct Counted {
    unsigned count;
    std::string version;
    std::string path;
    base::Instant modified;
  };
  std::function<void(const std::function<void(const Counted&)>&)> forEachCount;

  std::uint64_t BaseOffset() const { return baseOffset_; }

 private:
  std::uint64_t Append(const std::string& record);
  std::string ReadLogFrom(std::uint64_t offset) const;  // MeasureLogError when unreadable

  bool active_ = false;
  base::Instant lastWrite_;
  base::Instant lastSample_;
  bool markerNeeded_ = true;
  std::uint64_t markerSequence_ = 0;
  std::uint64_t markerOffset_ = 0;
  base::Instant markerTime_;
  std::uint64_t baseOffset_ = 0;
  files::FileLocation log_;
  files::FileLocation scratch_;
  files::FileLocation timeStamp_;
  std::uint64_t samplePeriod_;
};

}  // namespace orv::telemetry
