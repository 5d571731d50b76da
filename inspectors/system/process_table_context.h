#pragma once

// InspectorProcessTableContext: how the inspectors of the process table reach it. They
// never call ProcessTable themselves: they cross-cast the thread's current inspector
// context to this area and call its slots, which the evaluation contexts fill with the
// wrappers below (FillProcessTableContext). An empty slot is an operation this context does
// not offer: the inspector raises InspectorProcessTableContextError.
//
// Every wrapper takes ProcessTable::TheProcessTable(), runs a refresh first when one was
// requested (RequestRefresh), then calls the table's operation of the same name; GetInstance
// gives the table's change count.
//
// Threads: the main thread (the agent's, or a query tool's only thread).
//
// Example:
//   struct Context : InspectorContext, InspectorProcessTableContext {} context;
//   FillProcessTableContext(context);

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "inspectors/system/process_table.h"

namespace orv::system {

class InspectorProcessTableContextError : public base::DebuggableException {};

class InspectorProcessTableContext {
 public:
  virtual ~InspectorProcessTableContext();
  bool (*GetProcessName)(unsigned index, base::AutoUString<base::UTF8>& path, bool& isFirst,
                         bool& exists) = nullptr;
  bool (*GetProcessByName)(const base::UStringRef<base::UTF8>& ident,
                           base::AutoUString<base::UTF8>& path, bool& exists) = nullptr;
  bool (*GetProcessActive)(unsigned index) = nullptr;
  bool (*GetProcessActiveByName)(const base::UStringRef<base::UTF8>& ident,
                                 base::AutoUString<base::UTF8>& path, bool& exists) = nullptr;
  const ProcessEntry* (*GetProcessEntry)(unsigned index) = nullptr;
  const ProcessEntry* (*GetProcessEntryByName)(const base::UStringRef<base::UTF8>& path) = nullptr;
  bool (*GetAppEvent)(const base::UStringRef<base::UTF8>& ident,
                      MeasureLoggerStream& stream) = nullptr;
  bool (*GetAppUsage)(const base::UStringRef<base::UTF8>& ident, ProcessStatImage*& image,
                      unsigned& count, unsigned& running,
                      void* (*allocate)(unsigned long)) = nullptr;
  unsigned (*GetInstance)() = nullptr;
};

// Fills every slot with the table's wrappers.
void FillProcessTableContext(InspectorProcessTableContext& context);

}  // namespace orv::system
