#include "agent/program/telemetry_startup.h"

#include <memory>

#include "agent/service/neighbour_services.h"
#include "agent/telemetry/measure_log.h"
#include "files/storage_path.h"
#include "inspectors/system/process_table.h"

namespace {

ClientMeasureLogger& MeasureLog() {
  static ClientMeasureLogger* log = [] {
    const FileLocation& global = StoragePath::GetGlobalLocation();
    auto* made = new ClientMeasureLogger(global.Child(U8("measure.log")),
                                         global.Child(U8("measure.tmp")),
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

}  // namespace

void InstallTelemetryServices() {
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
