#pragma once

// OmittedFileList: the names of a site's files that the agent has decided to leave out.
// Background evaluation adds a file it found not targeted at this computer; gathering
// consults the list when it synchronizes, extracts or patches the site's files. Every Site
// owns one, kept in its data folder as "__OmittedFileList", loaded with the site and written
// when the site is saved.
//
// The file (integers little-endian, texts as WriteUTF8File string records):
//   ">RazovazevuDedoro Omitted Files"   title record
//   ">Version 2"                        version record
//   check value                         8 bytes, given by the site at save time
//   count                               4 bytes
//   names                               count records, in the set's order
//
// Names are kept as an ordered set of UTF-8 texts (byte-wise order, a prefix first) and
// compared exactly: case matters.
//
// Loading never fails: a missing, foreign (other title or version), stale (other check
// value) or damaged file gives an empty list, or the names read before the damage. A name
// longer than a record can be written with (kLongestUTF8FileText, 1022 bytes) is damage
// too, so that what loads can always be saved. Saving writes only after a change and never
// raises; a failed write is logged (SiteServices::DebugMessage) and keeps the list marked
// changed, so the next save tries again.
//
// Main thread only.
//
// Example:
//   OmittedFileList omitted(dataFolder);
//   omitted.Load(computerId);
//   omitted.AddOmittedFile(FileName(U8("Patch12.msg")));
//   omitted.Save(computerId);                         // writes __OmittedFileList

#include <cstdint>
#include <set>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::registry {

inline constexpr char cOMITTED_FILE_LIST_NAME[] = "__OmittedFileList";
inline constexpr char cOMITTED_FILE_LIST_TITLE[] = ">RazovazevuDedoro Omitted Files";
inline constexpr char cOMITTED_FILE_LIST_VERSION[] = ">Version 2";

class OmittedFileList {
 public:
  // Empty and unchanged; the file is the folder's child "__OmittedFileList". Reads nothing.
  explicit OmittedFileList(const files::FileLocation& folder);

  bool IsOmittedFile(const files::FileName& name) const;
  // Inserts the name (once) and marks the list changed, also when it was listed already.
  void AddOmittedFile(const files::FileName& name);

  // Replaces the names by the file's; clears the changed mark.
  void Load(unsigned long long checkValue);
  // Writes the file when the list changed since the last load or save.
  void Save(unsigned long long checkValue);

  bool Changed() const { return changed_; }
  const std::set<base::CopiedUString<base::UTF8>>& Names() const { return names_; }
  const files::FileLocation& Location() const { return location_; }

 private:
  std::set<base::CopiedUString<base::UTF8>> names_;
  bool changed_ = false;
  files::FileLocation location_;
};

}  // namespace orv::registry
