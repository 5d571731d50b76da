#pragma once
// The inspector blacklist: properties and casts an administrator has switched off.
//
// The text is a ";"-separated list of inspector names; each entry is trimmed of ASCII
// white space and lower-cased (ASCII only), empty entries are ignored, duplicates
// collapse. Matching is exact against the canonical names:
//   a property  its name, then " <" index type ">" unless the index type is world (""),
//               then " of <" object type ">" unless the object type is world:
//               "operating system", "file <string>", "line <integer> of <file>"
//   a cast      "<" source type "> as " cast name: "<integer> as string"
// Each property has two names, one per phrase (singular and plural).
//
// The type registry builds one list per validation and keeps blacklisted entries in its
// tables, marked, reporting each blacklisted name to an InspectorBlacklistLog when one is
// given. Read-only once built.
//
// Example:
//   InspectorBlacklist list(ConstData("  Name Of <File> ;"));
//   list.IsBlacklisted(ConstData("name"), ConstData(""), ConstData("file"));   // true

#include <set>
#include <string>

#include "foundation/base/bytes/data.h"

namespace orv::relevance_engine {

std::string MakeInspectorBlacklistName(base::ConstData propertyName, base::ConstData indexTypeName,
                                       base::ConstData objectTypeName);
std::string MakeInspectorBlacklistName(base::ConstData typeName, base::ConstData castName);

class InspectorBlacklist {
 public:
  explicit InspectorBlacklist(base::ConstData text);

  // Trims and lower-cases one entry and keeps it unless it is empty.
  void AddInspector(base::ConstData entry);

  // entry without leading and trailing tab, line feed, carriage return and space.
  static base::ConstData Trim(base::ConstData entry);
  // entry with "A" to "Z" made "a" to "z"; every other byte, 128 and above too, unchanged.
  static std::string ToLower(base::ConstData entry);

  bool IsEmpty() const { return entries_.empty(); }
  const std::set<std::string>& Entries() const { return entries_; }

  // The property form (name, index type name, object type name); false for an empty list.
  bool IsBlacklisted(base::ConstData propertyName, base::ConstData indexTypeName,
                     base::ConstData objectTypeName) const;
  // The cast form (source type name, cast name).
  bool IsBlacklisted(base::ConstData typeName, base::ConstData castName) const;

 private:
  std::set<std::string> entries_;
};

// Receives every blacklist name the registry leaves out, once per name and validation.
class InspectorBlacklistLog {
 public:
  virtual ~InspectorBlacklistLog() = default;
  virtual void LogBlacklistedInspector(base::ConstData blacklistName) = 0;
};

}  // namespace orv::relevance_engine
