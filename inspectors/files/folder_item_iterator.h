#pragma once

// The listings of one folder's entries of one kind ("files of folder", "folders of
// folder", and every other kind a visitor names): the iterator state of the plural
// properties, one level deep.
//
//   folder_item_iterator<Visitor>   the state of one listing: a folder loop (files/
//                                   file_loop.h) over the folder's entries
//   file_visitor, folder_visitor    the two kinds of this file; others are written the same
//
// A visitor is an empty class with
//   using Value = ...;                                      what the listing yields
//   static bool Accepts(const UnixPlatform::FileItem&);     the entry's kind, on the status
//                                                           the loop read (dangling links
//                                                           come as entries of kind 2)
//   static Value Make(const FileLocation&);                 the value, with its status read
//                                                           afresh; NoSuchObject when the
//                                                           entry is gone or changed kind
//
// The four starts:
//   Start          every entry; a name that is not text in the local encoding is reached
//                  by its bytes (a byte location), so it is listed and can be opened
//   StringStart    only the entries whose names are text (UTF-8 under a UTF-8 locale)
//   BinaryStart    every entry, as Start
//   FilteredStart  the entries whose names match the pattern (foundation/files/file_location.h,
//                  MatchesWildcard: "*", "?", bytes otherwise, case-sensitive, whole name)
// Below a folder held as bytes every listing is a binary one.
//
// Entries come in the folder loop's order (the names collated as the process's locale
// collates them: byte order in the C locale); "." and ".." never.
// A folder that is gone, is no folder or cannot be read lists nothing, without error. An
// entry that cannot be examined, a dangling link, or one that vanished or changed kind
// between the loop's read and the making of its value is skipped and the listing goes on.
// The engine's interruption checks between values apply; the listing adds none.
//
// The members are the never-raising form of relevance/types/reflection_support.h: they set
// the next value and answer true, or answer false at the end.
//
// Threads: one state per evaluation, on its thread.
//
// Example (a registration line):
//   IteratedPropertyOf<folder_item_iterator<file_visitor>, folder, file> files(
//       "file", "files", &folder_item_iterator<file_visitor>::Start,
//       &folder_item_iterator<file_visitor>::Next, UnknownDependency);

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_loop.h"
#include "inspectors/files/filesystem_object.h"
#include "relevance/engine/registration_templates.h"

namespace orv::file_inspectors {

struct file_visitor {
  using Value = file;
  static bool Accepts(const files::UnixPlatform::FileItem& item) { return item.IsFile(); }
  static file Make(const files::FileLocation& location) {
    return file(filesystem_object(location));
  }
};

struct folder_visitor {
  using Value = folder;
  static bool Accepts(const files::UnixPlatform::FileItem& item) { return item.IsDirectory(); }
  static folder Make(const files::FileLocation& location) {
    return folder(filesystem_object(location));
  }
};

template <class Visitor>
class folder_item_iterator {
 public:
  using Value = typename Visitor::Value;

  bool Start(relevance_engine::InspectorResult<Value> result, const folder& parent) {
    Begin(parent, base::UStringRef<base::UTF8>(), false);
    return Next(result, parent);
  }
  bool StringStart(relevance_engine::InspectorResult<Value> result, const folder& parent) {
    Begin(parent, base::UStringRef<base::UTF8>(), true);
    return Next(result, parent);
  }
  bool BinaryStart(relevance_engine::InspectorResult<Value> result, const folder& parent) {
    return Start(result, parent);
  }
  bool FilteredStart(relevance_engine::InspectorResult<Value> result,
                     const relevance_engine::inspector_string& pattern, const folder& parent) {
    // An empty pattern keeps every entry; one with a NUL byte can match no name.
    if (std::find(pattern.Begin(), pattern.End(), 0) != pattern.End())
      return false;
    Begin(parent, pattern.Ref(), false);
    return Next(result, parent);
  }

  bool Next(relevance_engine::InspectorResult<Value> result, const folder&) {
    for (; loop_.HasCurrent(); ++loop_) {
      const files::UnixPlatform::FileItem& item = loop_.CurrentItem();
      if (textOnly_ && item.Location().IsBinary())
        continue;
      if (!Accepts(item))
        continue;
      try {
        Value value = Visitor::Make(item.Location());
        ++loop_;
        result.Set(std::move(value));
        return true;
      } catch (const base::NoSuchObject&) {
        // Gone or changed since the loop read it: the others are still there.
      }
    }
    return false;
  }
  bool FilteredNext(relevance_engine::InspectorResult<Value> result,
                    const relevance_engine::inspector_string&, const folder& parent) {
    return Next(result, parent);
  }

 private:
  static bool Accepts(const files::UnixPlatform::FileItem& item) {
    try {
      return Visitor::Accepts(item);
    } catch (const files::FileIOError&) {
      return false;  // no status
    }
  }

  void Begin(const folder& parent, const base::UStringRef<base::UTF8>& pattern, bool textOnly) {
    const files::FileLocation& location = parent.Location();
    textOnly_ = textOnly && !location.IsBinary();
    // The folder as it is now: gone or no longer a folder lists nothing.
    files::UnixPlatform::UnixFileInfo now;
    if (now.Set(location) != 0 || !S_ISDIR(now.TargetStatus().st_mode))
      return;
    try {
      // Names kept under their bytes when they are not text, dangling links as entries
      // (the visitor decides on them).
      loop_.StartPassingOver(location, pattern, true, true, true);
    } catch (const files::FileIOError&) {
      // A folder that cannot be read lists nothing.
    }
  }

  files::UnixPlatform::FileLoop loop_;
  bool textOnly_ = false;
};

}  // namespace orv::file_inspectors
