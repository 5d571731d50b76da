#include "inspectors/system/process_table_context.h"

namespace orv::system {

using namespace orv::base;

InspectorProcessTableContext::~InspectorProcessTableContext() = default;

namespace {

// The table, refreshed first when a refresh was requested.
ProcessTable& Table() {
  ProcessTable& table = ProcessTable::TheProcessTable();
  if (table.RefreshRequested())
    table.BeginLoop();
  return table;
}

bool SGetProcessName(unsigned index, AutoUString<UTF8>& path, bool& isFirst, bool& exists) {
  return Table().GetProcessName(index, path, isFirst, exists);
}
bool SGetProcessByName(const UStringRef<UTF8>& ident, AutoUString<UTF8>& path, bool& exists) {
  return Table().GetProcessByName(ident, path, exists);
}
bool SGetProcessActive(unsigned index) {
  return Table().GetProcessActive(index);
}
bool SGetProcessActiveByName(const UStringRef<UTF8>& ident, AutoUString<UTF8>& path, bool& exists) {
  return Table().GetProcessActiveByName(ident, path, exists);
}
const ProcessEntry* SGetProcessEntry(unsigned index) {
  return Table().GetProcessEntry(index);
}
const ProcessEntry* SGetProcessEntryByName(const UStringRef<UTF8>& path) {
  return Table().GetProcessEntryByName(path);
}
bool SGetAppUsage(const UStringRef<UTF8>& ident, ProcessStatImage*& image, unsigned& count,
                  unsigned& running, void* (*allocate)(unsigned long)) {
  return Table().GetAppUsage(ident, image, count, running, allocate);
}
bool SGetAppEvent(const UStringRef<UTF8>& ident, MeasureLoggerStream& stream) {
  return Table().FindAppEvent(ident, stream);
}
unsigned SGetInstance() {
  return Table().ChangeCount();
}

}  // namespace

void FillProcessTableContext(InspectorProcessTableContext& context) {
  context.GetProcessName = &SGetProcessName;
  context.GetProcessByName = &SGetProcessByName;
  context.GetProcessActive = &SGetProcessActive;
  context.GetProcessActiveByName = &SGetProcessActiveByName;
  context.GetProcessEntry = &SGetProcessEntry;
  context.GetProcessEntryByName = &SGetProcessEntryByName;
  context.GetAppEvent = &SGetAppEvent;
  context.GetAppUsage = &SGetAppUsage;
  context.GetInstance = &SGetInstance;
}

}  // namespace orv::system
