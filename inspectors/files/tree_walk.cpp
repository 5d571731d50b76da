#include "inspectors/files/tree_walk.h"

#include <sys/stat.h>

#include <utility>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_errors.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

bool Is(const files::UnixPlatform::FileItem& entry, mode_t type) {
  const files::UnixPlatform::UnixFileInfo& status = entry.Info();
  if (status.Kind() == files::UnixPlatform::kStatusBrokenLink ||
      status.Kind() == files::UnixPlatform::kStatusNone)
    return false;
  return (status.TargetStatus().st_mode & S_IFMT) == type;
}

unsigned DescendantFileFilter(const files::UnixPlatform::FileItem& entry) {
  if (Is(entry, S_IFDIR))
    return descendant_iterator::Descend;
  return Is(entry, S_IFREG) ? descendant_iterator::Add : descendant_iterator::Skip;
}

unsigned DescendantFolderFilter(const files::UnixPlatform::FileItem& entry) {
  return Is(entry, S_IFDIR) ? descendant_iterator::Descend | descendant_iterator::Add
                            : descendant_iterator::Skip;
}

}  // namespace

bool ancestor_iterator::Climb(InspectorResult<folder> result, const FileLocation& from) {
  if (from.IsEmpty() || from.IsRoot())
    return false;
  FileLocation parent = from.Parent();  // InvalidFileLocation for a relative path's end
  try {
    folder value{filesystem_object(parent)};
    current_ = parent;
    result.Set(std::move(value));
    return true;
  } catch (const NoSuchObject&) {
    return false;
  }
}

bool ancestor_iterator::First(InspectorResult<folder> result, const filesystem_object& object) {
  return Climb(result, object.Location());
}

bool ancestor_iterator::Next(InspectorResult<folder> result, const filesystem_object&) {
  return Climb(result, current_);
}

void descendant_iterator::Init(const folder& start) {
  levels_.clear();
  const struct stat& status = start.Status().TargetStatus();
  AddLocation(start.Location(), FolderId{status.st_dev, status.st_ino});
}

void descendant_iterator::AddLocation(const FileLocation& location, FolderId id) {
  Level level{std::make_unique<files::UnixPlatform::FileLoop>(), id};
  try {
    // Every entry: names that are not text by their bytes, dangling links as entries
    // (the filters refuse them).
    level.loop->StartPassingOver(location, UStringRef<UTF8>(), true, true, true);
  } catch (const FileIOError&) {
    // A folder that cannot be read adds nothing.
  }
  levels_.push_back(std::move(level));
}

bool descendant_iterator::OnCurrentPath(FolderId id) const {
  for (const Level& level : levels_)
    if (level.folder == id)
      return true;
  return false;
}

template <class Value>
bool descendant_iterator::NextWithFilter(InspectorResult<Value> result, Filter filter) {
  while (!levels_.empty()) {
    Check_For_Inspector_Interruption();
    files::UnixPlatform::FileLoop& loop = *levels_.back().loop;
    if (!loop.HasCurrent()) {
      levels_.pop_back();
      continue;
    }
    // A copy: entering the entry's folder pushes a level, and advancing moves this loop.
    files::UnixPlatform::FileItem entry = loop.CurrentItem();
    ++loop;
    unsigned flags = filter(entry);
    const struct stat& status = entry.Info().TargetStatus();
    const FolderId id{status.st_dev, status.st_ino};
    // A folder already on the path (a link back up the tree) would be walked again without
    // end; any other folder is walked wherever it is reached, as often as it is reached.
    if ((flags & Descend) != 0 && OnCurrentPath(id))
      continue;
    bool made = false;
    if ((flags & Add) != 0) {
      try {
        Value value{filesystem_object(entry.Location())};
        result.Set(std::move(value));
        made = true;
      } catch (const NoSuchObject&) {
        // Gone, or no longer of its kind: the walk goes on without it.
      }
    }
    if ((flags & Descend) != 0)
      AddLocation(entry.Location(), id);
    if (made)
      return true;
  }
  return false;
}

bool descendant_iterator::First(InspectorResult<file> result, const folder& start) {
  Init(start);
  return Next(result, start);
}

bool descendant_iterator::Next(InspectorResult<file> result, const folder&) {
  return NextWithFilter(result, &DescendantFileFilter);
}

bool descendant_iterator::FirstFolder(InspectorResult<folder> result, const folder& start) {
  Init(start);
  return NextFolder(result, start);
}

bool descendant_iterator::NextFolder(InspectorResult<folder> result, const folder&) {
  return NextWithFilter(result, &DescendantFolderFilter);
}

}  // namespace orv::file_inspectors
