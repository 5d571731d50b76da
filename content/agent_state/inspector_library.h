#pragma once
// The relevance type "module": one entry of the process's list of inspector modules
// (InspectorLibraryList, content/evaluation/eval_context.h), reached only through the
// library area of the evaluation context, and the program's version facts
// (GetResourceProperty, foundation/base_services/resource_properties.h), which belong to the
// program, not to a module: every module answers the same "name", "version" and "version string".
//
//   inspector_library           the value: a pointer to a list entry (entries never move
//                               or disappear while the process runs; the value owns nothing)
//   Module(name)                "module <string>": the first entry whose name has exactly
//                               these bytes (case, blanks and normalisation all matter)
//   inspector_library_iterator  "modules": every entry in list order
//   VersionString(key, module)  "version string <string> of <module>": the version text
//                               under exactly that key; an empty text is a value
//   GetName, Version            "name" (key "ModuleName") and "version" (key
//                               "ProductVersion", read as a version)
//
// Failures: NoInspectorContext without the library area; InspectorLibraryContextError
// (inspectors/agent/agent_state_areas.h) when the area lacks the operation; NoSuchObject for
// a name no module carries, past the last module, for a key the table lacks.
//
// Threads: the evaluating thread; the list and the table are written only at start-up.
//
// Example:
//   inspector_library m = Module(AsInspectorString(U8("HostApplication")));
//   Version(m);                                  // 10.0.14.63

#include <cstdint>

#include "relevance/engine/inspector_string.h"
#include "relevance/types/inspector_version.h"

namespace orv::evaluation {
struct InspectorLibraryInfo;
}  // namespace orv::evaluation

namespace orv::agent_state {

class inspector_library {
 public:
  explicit inspector_library(const evaluation::InspectorLibraryInfo* info) : info_(info) {}
  const evaluation::InspectorLibraryInfo* Info() const { return info_; }
  static const char* TypeName() { return "module"; }

 private:
  const evaluation::InspectorLibraryInfo* info_;
};

inspector_library Module(const relevance_engine::inspector_string& name);
relevance_engine::inspector_string VersionString(const relevance_engine::inspector_string& key,
                                                 const inspector_library& module);
relevance_engine::inspector_string GetName(const inspector_library& module);
types::UnixPlatform::inspector_version Version(const inspector_library& module);

class inspector_library_iterator {
 public:
  inspector_library First();
  inspector_library Next();

 private:
  std::uint32_t next_ = 0;
};

}  // namespace orv::agent_state
