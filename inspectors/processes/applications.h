#pragma once
// The applications of the process table as relevance values: those running at the last
// refresh and every one seen running since the program started, by identity (the part of
// the executable's path after its last "/") or all in turn, in table order.
//
//   RunApp_of, RecentApp_of        the first running / any entry whose identity equals the
//                                  key exactly; NoSuchObject when there is none
//   running_app_iterator           the plural "running applications"
//   recent_app_iterator            the plural "recent applications"
//   DependsOnProcessTable          the fingerprint of results that depend on the table: its
//                                  change count
//
// A value is an "application" made from the entry's path: with the file's information,
// and accepted only when it is an existing regular file, when the executable existed at
// its first sighting; the path alone otherwise (only short names are known). The plurals
// skip the entries whose value cannot be made; the keyed lookups give NoSuchObject.
//
// The table is reached only through the current context's InspectorProcessTableContext
// (inspectors/system/process_table_context.h): NoInspectorContext without one,
// InspectorProcessTableContextError for an empty slot.
//
// Example:
//   application editor = RunApp_of(AsInspectorString(U8("vi")));

#include "inspectors/files/filesystem_object.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::processes {

file_inspectors::application RunApp_of(const relevance_engine::inspector_string& key);
file_inspectors::application RecentApp_of(const relevance_engine::inspector_string& key);
void DependsOnProcessTable(relevance_engine::Fingerprinter& fingerprinter);

class running_app_iterator {
 public:
  bool First(relevance_engine::InspectorResult<file_inspectors::application> result);
  bool Next(relevance_engine::InspectorResult<file_inspectors::application> result);

 private:
  unsigned index_ = 0;
};

class recent_app_iterator {
 public:
  bool First(relevance_engine::InspectorResult<file_inspectors::application> result);
  bool Next(relevance_engine::InspectorResult<file_inspectors::application> result);

 private:
  unsigned index_ = 0;
};

}  // namespace orv::processes
