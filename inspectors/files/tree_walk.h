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
//                         first, each folder's entries in the folder loop's order (byte
//                         order of the names, hidden names included), a folder's contents
//                         right after its own entry. Links are judged by what they point
//                         to and links to folders are walked into; dangling links, devices,
//                         fifos and sockets yield nothing. The starting folder is never a
//                         result.
//
// Link loops end: a folder (by device and inode) that is already on the way down from the
// starting folder is neither entered again nor yielded, so a link to an ancestor adds
// nothing, while a second way to a folder elsewhere (a link to a sibling) is walked as any
// folder. A folder that cannot be read adds nothing; an entry that vanishes or changes
// kind while the walk reaches it is skipped. Every step asks whether the evaluation must
// stop (Check_For_Inspector_Interruption).
//
// Memory: one folder loop per level of the current path, nothing per result.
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
#include <vector>

#include "files/file_item.h"
#include "files/file_loop.h"
#include "files/file_location.h"
#include "inspectors/files/filesystem_object.h"
#include "relevance/engine/registration_templates.h"

class ancestor_iterator {
 public:
  bool First(InspectorResult<folder> result, const filesystem_object& object);
  bool Next(InspectorResult<folder> result, const filesystem_object& object);

 private:
  bool Climb(InspectorResult<folder> result, const FileLocation& from);
  FileLocation current_;
};

class descendant_iterator {
 public:
  // What a filter answers of one entry: bits Descend and Add.
  enum DescendAndAddFlags : unsigned { Skip = 0, Descend = 1, Add = 2 };
  using Filter = unsigned (*)(const UnixPlatform::FileItem& entry);

  bool First(InspectorResult<file> result, const folder& start);
  bool Next(InspectorResult<file> result, const folder& start);
  bool FirstFolder(InspectorResult<folder> result, const folder& start);
  bool NextFolder(InspectorResult<folder> result, const folder& start);

 private:
  struct Level {
    std::unique_ptr<UnixPlatform::FileLoop> loop;
    dev_t device;
    ino_t inode;
  };
  void Init(const folder& start);
  // Enters the folder at the location when it is not on the current path already.
  void AddLocation(const FileLocation& location, const struct stat& status);
  bool OnPath(const struct stat& status) const;
  // The next entry the filter adds, or false at the end.
  template <class Value>
  bool NextWithFilter(InspectorResult<Value> result, Filter filter);

  std::vector<Level> levels_;
};
