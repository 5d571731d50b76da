#pragma once

// The site's message files and their local notation files by location, gathered once per
// pass: a pass over a list or a folder then finds each record at a constant price, where
// asking the site walks all of its records for every entry.
//
//   MessageFileIndex index(site);
//   MessageFile* file = index.Find(location);        // as Site::FindMessageFile
//   bool local = index.IsNotationFile(location);     // a record's notation or temporary
//                                                    // notation file
//
// The index is a snapshot: records added to or removed from the site after it was made are
// not seen, so a pass makes its own and drops it before records go. Main thread only, like
// the site.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/files/file_location.h"

namespace orv::registry {
class MessageFile;
class Site;
}  // namespace orv::registry

namespace orv::gather {

class MessageFileIndex {
 public:
  explicit MessageFileIndex(const registry::Site& site);
  // The first record of the site (in the site's order) at the location, or null.
  registry::MessageFile* Find(const files::FileLocation& location) const;
  bool IsNotationFile(const files::FileLocation& location) const;

 private:
  std::unordered_map<std::string, registry::MessageFile*> files_;
  std::unordered_set<std::string> notationFiles_;
};

}  // namespace orv::gather
