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
// The index keeps only a hash of each location with its record, 16 bytes a location, not
// the paths: a pass over a site of many files holds a few bytes a file more, not a copy of
// every path. A location found by its hash is compared with the record's own location (or
// its notation files') before it is taken, so that two paths of the same hash are told apart.
//
// The index is a snapshot: records added to or removed from the site after it was made are
// not seen, so a pass makes its own and drops it before records go. Main thread only, like
// the site.

#include <cstddef>
#include <vector>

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
  struct Entry {
    std::size_t hash;
    registry::MessageFile* file;
  };
  // Sorted by hash; among equal hashes in the site's order.
  std::vector<Entry> files_;
  // Each record twice: its notation file's hash and its temporary notation file's.
  std::vector<Entry> notationFiles_;
};

}  // namespace orv::gather
