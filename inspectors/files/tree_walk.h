#pragma once

// Walks up and down the folder tree.
//
//   ancestor_iterator     "ancestors of <filesystem object>": the parent folder, its parent
//                         and so on up to "/", climbing the path's text (the parent of
//                         /a/b/link/x is /a/b/link whatever link points to); the object
//                         itself never. The list ends at the first ancestor that is no
//                         folder; a relative path raises InvalidFileLocation where it runs
//                         out of "/".
//   descendant_iterator   "descendants of <folder>": every regular file below the folder;
//                         "descendant folders of <folder>": every folder below it. Depth
//                         first, each folder's entries in the folder loop's order (the
//                         names collated by the locale, hidden names included), a
//                         folder's contents right after its own entry. Links are judged
//                         by what they point to and links to folders are walked into;
//                         dangling links, devices, fifos and sockets yield nothing. The
//                         starting folder is never a result.
//
// Only cycles are cut: a folder (by device and inode) that is already on the current path,
// the starting folder included, is neither entered again nor yielded, so a link back up the
// tree adds nothing, while every other way to a folder (a link to a sibling, a second
// mount) is walked like the folder itself, in walking order. A folder that cannot be read
// adds nothing; an entry that vanishes or changes kind while the walk reaches it is
// skipped. Every step asks whether the evaluation must stop
// (Check_For_Inspector_Interruption), so a walk of a large tree (a folder under /proc links
// to "/") ends at the evaluation's time limit.
//
// Memory: one folder loop, with its folder's device and inode, per level of the current
// path; nothing per file or per folder left behind.
//
// The members are the never-raising form of relevance/types/reflection_support.h (true with
// a value, false at the end). Threads: one state per evaluation, on its thread.
//
// Example (registration lines):
//   IteratedPropertyOf<descendant_iterator, folder, file> descendants(
//       "descendant", "descendants", &descendant_iterator::First, &descendant_iterator::Next,
//       UnknownDependency);

#include <sys/types.h>

#include <memory>
#include <utility>
#include <vector>

#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_loop.h"
#include "inspectors/files/filesystem_object.h"
#include "relevance/engine/registration_templates.h"

namespace orv::file_inspectors {

class ancestor_iterator {
 public:
  bool First(relevance_engine::InspectorResult<folder> result, const filesystem_object& object);
  bool Next(relevance_engine::InspectorResult<folder> result, const filesystem_object& object);

 private:
  bool Climb(relevance_engine::InspectorResult<folder> result, const files::FileLocation& from);
  files::FileLocation current_;
};

class descendant_iterator {
 public:
  // What a filter answers of one entry: bits Descend and Add.
  enum DescendAndAddFlags : unsigned { Skip = 0, Descend = 1, Add = 2 };
  using Filter = unsigned (*)(const files::UnixPlatform::FileItem& entry);

  bool First(relevance_engine::InspectorResult<file> result, const folder& start);
  bool Next(relevance_engine::InspectorResult<file> result, const folder& start);
  bool FirstFolder(relevance_engine::InspectorResult<folder> result, const folder& start);
  bool NextFolder(relevance_engine::InspectorResult<folder> result, const folder& start);

 private:
  using FolderId = std::pair<dev_t, ino_t>;
  struct Level {
    std::unique_ptr<files::UnixPlatform::FileLoop> loop;
    FolderId folder;
  };
  void Init(const folder& start);
  // Pushes a loop over the folder at the location, whose device and inode are given.
  void AddLocation(const files::FileLocation& location, FolderId id);
  bool OnCurrentPath(FolderId id) const;
  // The next entry the filter adds, or false at the end.
  template <class Value>
  bool NextWithFilter(relevance_engine::InspectorResult<Value> result, Filter filter);

  std::vector<Level> levels_;
};

}  // namespace orv::file_inspectors
