#include "inspectors/processes/usage_summaries.h"

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/storage_path.h"
#include "inspectors/files/storage_folders.h"
#include "inspectors/system/process_table_context.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::processes {

namespace {

void* ApplicationUsageSummary_Allocate_Inspector_Memory(unsigned long size) {
  return Allocate_Inspector_Memory(size);
}

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(bytes, bytes + text.size());
}

bool FolderThere(const FileLocation& folder) {
  try {
    return folder.IsDirectory();
  } catch (...) {
    return false;
  }
}

moment Time(int64_t microseconds) {
  return AsMoment(Instant(microseconds));
}

}  // namespace

ApplicationUsageSummary ApplicationUsageSummary_maker(const inspector_string& name) {
  if (name.Begin() == name.End())
    throw NoSuchObject();
  const InspectorProcessTableContext& table = CurrentContextArea<InspectorProcessTableContext>();
  if (table.GetAppUsage == nullptr)
    throw InspectorProcessTableContextError();
  ProcessStatImage* image = nullptr;
  unsigned count = 0, running = 0;
  if (!table.GetAppUsage(UStringRef<UTF8>(name.Begin(), name.End()), image, count, running,
                         &ApplicationUsageSummary_Allocate_Inspector_Memory))
    throw NoSuchObject();
  ApplicationUsageSummary summary;
  summary.m_summaryName.assign(reinterpret_cast<const char*>(name.Begin()),
                               reinterpret_cast<const char*>(name.End()));
  summary.m_runningInstances = running;
  auto records = std::make_shared<std::vector<UsageRecord>>();
  for (unsigned i = 0; image != nullptr && i < count; ++i) {
    const ProcessEntryImage& entry = image->Entries()[i];
    UsageRecord record;
    record.fields = entry;
    record.fields.m_path = nullptr;
    if (entry.m_path != nullptr) {
      record.hasPath = true;
      record.path = entry.m_path;
    }
    summary.m_totalRunCount += entry.m_starts;
    if (entry.m_firstSeen < summary.m_firstStartTime)
      summary.m_firstStartTime = entry.m_firstSeen;
    if (entry.m_lastStart > summary.m_lastStartTime)
      summary.m_lastStartTime = entry.m_lastStart;
    if (entry.m_lastSeen > summary.m_lastTimeSeen)
      summary.m_lastTimeSeen = entry.m_lastSeen;
    summary.m_totalDuration += entry.m_runTime;
    records->push_back(std::move(record));
  }
  summary.m_records = std::move(records);
  return summary;
}

ApplicationUsageSummary app_usage_summary_iterator::Start() {
  m_folder = GlobalDataLocationOfEvaluation().Child(U8(cRESERVED_USAGE_DIRECTORY_STATISTICS));
  if (!FolderThere(m_folder))
    throw NoSuchObject();
  m_fileLoop = std::make_unique<FileLoop>(m_folder, U8("*.stat"), false);
  return Next();
}

ApplicationUsageSummary app_usage_summary_iterator::Next() {
  if (!FolderThere(m_folder))
    throw NoSuchObject();
  while (m_fileLoop != nullptr && m_fileLoop->Unfinished()) {
    AutoUString<UTF8> base = (*m_fileLoop)->Location().Name().BaseNameString();
    ++*m_fileLoop;
    try {
      return ApplicationUsageSummary_maker(AsInspectorString(base.Ref()));
    } catch (...) {
      // A file whose summary cannot be made is passed over.
    }
  }
  throw NoSuchObject();
}

inspector_string GetName(const ApplicationUsageSummary& s) {
  return AsInspectorString(Ref(s.m_summaryName));
}

integer GetTotalRunCount(const ApplicationUsageSummary& s) {
  return integer(static_cast<int64_t>(s.m_totalRunCount));
}

moment GetFirstStartTime(const ApplicationUsageSummary& s) {
  return Time(s.m_firstStartTime);
}

moment GetLastStartTime(const ApplicationUsageSummary& s) {
  return Time(s.m_lastStartTime);
}

moment GetLastTimeSeen(const ApplicationUsageSummary& s) {
  return Time(s.m_lastTimeSeen);
}

time_interval GetTotalDuration(const ApplicationUsageSummary& s) {
  return time_interval(integer(s.m_totalDuration));
}

boolean GetRunning(const ApplicationUsageSummary& s) {
  return s.m_runningInstances != 0;
}

std::string ApplicationUsageSummaryInstance::GetVersion() const {
  const char* version = Record().fields.m_version;
  return std::string(version, strnlen(version, sizeof Record().fields.m_version));
}

ApplicationUsageSummaryInstance ausIntance_iterator::First(const ApplicationUsageSummary& s) {
  m_index = 0;
  return Next(s);
}

ApplicationUsageSummaryInstance ausIntance_iterator::Next(const ApplicationUsageSummary& s) {
  if (s.m_records == nullptr || m_index >= s.m_records->size())
    throw NoSuchObject();
  ApplicationUsageSummaryInstance instance;
  instance.m_records = s.m_records;
  instance.m_index = m_index++;
  instance.m_summaryName = s.m_summaryName;
  return instance;
}

inspector_string GetName(const ApplicationUsageSummaryInstance& i) {
  return AsInspectorString(Ref(i.m_summaryName));
}

integer GetTotalRunCount(const ApplicationUsageSummaryInstance& i) {
  return integer(static_cast<int64_t>(i.Record().fields.m_starts));
}

moment GetFirstStartTime(const ApplicationUsageSummaryInstance& i) {
  return Time(i.Record().fields.m_firstSeen);
}

moment GetLastStartTime(const ApplicationUsageSummaryInstance& i) {
  return Time(i.Record().fields.m_lastStart);
}

moment GetLastTimeSeen(const ApplicationUsageSummaryInstance& i) {
  return Time(i.Record().fields.m_lastSeen);
}

time_interval GetTotalDuration(const ApplicationUsageSummaryInstance& i) {
  return time_interval(integer(i.Record().fields.m_runTime));
}

integer GetSize(const ApplicationUsageSummaryInstance& i) {
  // A size beyond the largest integer (a damaged file) has no value rather than a
  // negative one.
  uint64_t size = i.Record().fields.m_size;
  if (size > static_cast<uint64_t>(INT64_MAX))
    throw NoSuchObject();
  return integer(static_cast<int64_t>(size));
}

inspector_string GetStringVersion(const ApplicationUsageSummaryInstance& i) {
  return AsInspectorString(Ref(i.GetVersion()));
}

types::UnixPlatform::inspector_version GetVersion(const ApplicationUsageSummaryInstance& i) {
  return types::UnixPlatform::AsVersion(GetStringVersion(i));
}

inspector_string GetImagePath(const ApplicationUsageSummaryInstance& i) {
  if (!i.Record().hasPath)
    throw NoSuchObject();
  return AsInspectorString(Ref(i.Record().path));
}

}  // namespace orv::processes
