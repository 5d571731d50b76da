#pragma once

// Resource properties: read access by name to the program's version properties, the values
// a version resource would hold ("FileVersion", "ProductVersion", "ProductName",
// "FileDescription", "InternalName", "OriginalFilename", "Comments"). The relevance
// inspectors answer a request for one version property of the agent with it.
//
//   VersionStringResource::versionMap   the process-wide table, name to value, ordered
//                                       bytewise by name; filled by a static initialiser
//                                       before main runs and never changed afterwards.
//                                       Each program's table is its own (the agent's and the
//                                       query tools' differ), so the definition comes with
//                                       the settings store's build the program links
//                                       (foundation/settings/version_resource.h)
//   GetResourceProperty(name)           the value stored under exactly this name
//                                       (case-sensitive, bytewise); ResourceError otherwise
//
// Lifetimes and threads: the table is read-only once main runs, so any thread may look up
// without a lock, and a returned view stays valid until the process ends. Lookups from
// other static initialisers are not supported (the table may not be built yet).
//
// Example:
//   UStringRef<UTF8> v = GetResourceProperty(U8("FileVersion"));   // "10.0.14.63"
//   GetResourceProperty(U8("fileversion"));                         // throws ResourceError

#include <map>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::base_services {

class ResourceError : public base::DebuggableException {};

// Bytewise order of the names' UTF-8 bytes; a proper prefix orders first.
struct ResourceNameOrder {
  bool operator()(const base::CopiedUString<base::UTF8>& a,
                  const base::CopiedUString<base::UTF8>& b) const;
};

struct VersionStringResource {
  using Map =
      std::map<base::CopiedUString<base::UTF8>, base::CopiedUString<base::UTF8>, ResourceNameOrder>;
  static const Map versionMap;
};

base::UStringRef<base::UTF8> GetResourceProperty(const base::UStringRef<base::UTF8>& name);

}  // namespace orv::base_services
