#pragma once
// The stored usage statistics of tracked applications as relevance values.
//
//   ApplicationUsageSummary          one application's records (one per distinct
//                                    executable) totalled: starts, first and last start,
//                                    last sighting, run time, whether it runs now
//   ApplicationUsageSummary_maker    the summary of a name, through the process-table
//                                    context's records operation (GetAppUsage)
//   app_usage_summary_iterator       one summary per ".stat" file of the statistics folder
//                                    ("UsageData" in the evaluation's global data folder),
//                                    the files whose summary cannot be made passed over
//   ApplicationUsageSummaryInstance  one record of a summary
//   ausIntance_iterator              the instances of a summary, in record order
//
// A summary owns a copy of its records, so it and its instances never depend on the memory
// the records operation filled. Start counts are totalled as 32-bit numbers that wrap; the
// first start time starts from the largest time, the last ones from 1970; times are the
// records' signed microseconds since 1970.
//
// Failures: NoSuchObject for an empty name or a name the context has no records for;
// NoInspectorContext without a process-table context (or without a storage area, for the
// plural); InspectorProcessTableContextError when the records operation is missing; the
// records operation's own errors (summaries off, a name not tracked, a bad file) pass on
// from the singular phrase.
//
// Threads: the evaluating thread.
//
// Example:
//   ApplicationUsageSummary s = ApplicationUsageSummary_maker(AsInspectorString(U8("vi")));
//   GetTotalRunCount(s);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/file_loop.h"
#include "foundation/files/file_location.h"
#include "inspectors/system/usage_statistics.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/inspector_version.h"

namespace orv::processes {

struct UsageRecord {
  system::ProcessEntryImage fields{};  // m_path unused: the path is kept below
  bool hasPath = false;
  std::string path;
};

class ApplicationUsageSummary {
 public:
  static const char* TypeName() { return "application usage summary"; }

  std::string m_summaryName;  // UTF-8
  uint32_t m_totalRunCount = 0;
  int64_t m_firstStartTime = INT64_MAX;
  int64_t m_lastStartTime = 0;
  int64_t m_lastTimeSeen = 0;
  int64_t m_totalDuration = 0;
  uint32_t m_runningInstances = 0;
  std::shared_ptr<const std::vector<UsageRecord>> m_records;
};

ApplicationUsageSummary ApplicationUsageSummary_maker(
    const relevance_engine::inspector_string& name);

class app_usage_summary_iterator {
 public:
  ApplicationUsageSummary Start();
  ApplicationUsageSummary Next();

 private:
  files::FileLocation m_folder;
  std::unique_ptr<files::FileLoop> m_fileLoop;
};

relevance_engine::inspector_string GetName(const ApplicationUsageSummary& s);
relevance_engine::integer GetTotalRunCount(const ApplicationUsageSummary& s);
values::moment GetFirstStartTime(const ApplicationUsageSummary& s);
values::moment GetLastStartTime(const ApplicationUsageSummary& s);
values::moment GetLastTimeSeen(const ApplicationUsageSummary& s);
values::time_interval GetTotalDuration(const ApplicationUsageSummary& s);
relevance_engine::boolean GetRunning(const ApplicationUsageSummary& s);

class ApplicationUsageSummaryInstance {
 public:
  static const char* TypeName() { return "application usage summary instance"; }

  const UsageRecord& Record() const { return (*m_records)[m_index]; }
  // The version bytes up to the first NUL (all 32 when none is).
  std::string GetVersion() const;

  std::shared_ptr<const std::vector<UsageRecord>> m_records;
  std::size_t m_index = 0;
  std::string m_summaryName;
};

class ausIntance_iterator {
 public:
  ApplicationUsageSummaryInstance First(const ApplicationUsageSummary& s);
  ApplicationUsageSummaryInstance Next(const ApplicationUsageSummary& s);

 private:
  uint32_t m_index = 0;
};

relevance_engine::inspector_string GetName(const ApplicationUsageSummaryInstance& i);
relevance_engine::integer GetTotalRunCount(const ApplicationUsageSummaryInstance& i);
values::moment GetFirstStartTime(const ApplicationUsageSummaryInstance& i);
values::moment GetLastStartTime(const ApplicationUsageSummaryInstance& i);
values::moment GetLastTimeSeen(const ApplicationUsageSummaryInstance& i);
values::time_interval GetTotalDuration(const ApplicationUsageSummaryInstance& i);
relevance_engine::integer GetSize(const ApplicationUsageSummaryInstance& i);
relevance_engine::inspector_string GetStringVersion(const ApplicationUsageSummaryInstance& i);
types::UnixPlatform::inspector_version GetVersion(const ApplicationUsageSummaryInstance& i);
relevance_engine::inspector_string GetImagePath(const ApplicationUsageSummaryInstance& i);

}  // namespace orv::processes
