#pragma once

// Folder loops: the entries of one folder, one at a time, in the collating order of their
// names.
//
//   FileLoop loop(folder, U8("*.log"), false);      // or (folder, AdviceFileTypes::Log())
//   for (; loop.Unfinished(); ++loop)
//     Use(loop->Location(), loop->IsDirectory());
//
// A loop lists the folder once when it starts (never "." or ".."; names beginning with a
// dot are listed), keeps the names that match its pattern, and prepares each entry as a
// FileItem (foundation/files/file_item.h) when it becomes current. Two layers:
// UnixPlatform::FileLoop lists, matches and prepares; FileLoop adds the portable start rules and
// the portable view of the current entry.
//
// Patterns match the whole name: "*" any run of bytes (the empty one included), "?" exactly
// one byte (a two-byte UTF-8 character needs "??"), every other byte itself, case-sensitive.
// No escapes, no classes. The empty pattern keeps every entry. Matching takes time bounded
// by the product of the name and pattern lengths, whatever the pattern.
//
// Starting:
// - Nothing at the folder's location, or something that is not a folder (a symbolic link to
//   a folder is a folder): no error; the loop is finished and not started, and operator* and
//   operator-> raise FileLoopUninitialized.
// - A folder that cannot be listed (no permission, ...): the file error of its error number
//   for the folder (FilePermissionError for EACCES); an unreadable folder is not walked as an
//   empty one.
// - The first entry cannot be prepared (it vanished, a dangling link, an undecodable name):
//   its error leaves the start and the loop is finished (StartPassingOver skips it instead).
//   A later entry that cannot be prepared is skipped by operator++.
// Entries come in the C library's alphasort order: names compared as strcoll compares them
// in the process's LC_COLLATE locale, so plain byte order in the C locale ("C", "a", "b")
// and the locale's own elsewhere ("a", "b", "C" in en_US); names the locale finds equal
// (bytes that are no text in it) go in byte order.
//
// Lifetimes and threads: a loop owns its name list and belongs to the thread that made it;
// the item returned by operator* stays valid until the loop moves or dies. Not copyable.

#include <dirent.h>

#include <cstdint>
#include <memory>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_types.h"

namespace orv::charsets {
class CharacterSet;
}  // namespace orv::charsets

namespace orv::files {

// operator* or operator-> of a loop whose start found no folder.
class FileLoopUninitialized : public base::DebuggableException {};

namespace UnixPlatform {

// The scandir selection: every name but "." and "..".
int SelectAllFunc(const struct dirent* entry);

// The whole name against the whole pattern by MatchesWildcard (foundation/files/file_location.h),
// the file layer's one matcher; the third argument has no effect.
bool MatchInternal(const base::UStringRef<base::UTF8>& name,
                   const base::UStringRef<base::UTF8>& pattern, bool);
bool MatchInternal(const base::UStringRef<base::Binary8Bit>& name,
                   const base::UStringRef<base::Binary8Bit>& pattern, bool);
// A NUL-terminated name in the local 8-bit encoding against a UTF-8 pattern: the name is
// transcoded first; when that fails the result is false if lenient, else the failure
// propagates.
bool Match(const char* name, const base::UStringRef<base::UTF8>& pattern, bool lenient, bool);
// The raw name bytes against the pattern's bytes, without transcoding.
bool Match(const char* name, const base::UStringRef<base::Binary8Bit>& pattern, bool);

class FileLoop {
 public:
  // operator* or operator-> of a finished loop.
  class InvalidIteratorPosition : public base::DebuggableException {};

  using SelectFunction = int (*)(const struct dirent*);

  // Out of line, as the destructor: the name decoder's class is complete only in the .cpp,
  // so users need not include foundation/charsets/character_set.h.
  FileLoop();
  FileLoop(const FileLoop&) = delete;
  FileLoop& operator=(const FileLoop&) = delete;
  virtual ~FileLoop();

  // Records the flag and the folder, clears the lenient-names flag and lists the folder.
  // With ignoreBrokenLinks a dangling link becomes an entry (kind 2) instead of an error.
  void Start(const orv::files::FileLocation& folder, bool ignoreBrokenLinks,
             const base::UStringRef<base::UTF8>& pattern);
  // The start of the folder inspectors and of folder-contents deletion. checkNameEncoding:
  // decode each name strictly (an undecodable name raises FileIOError with error 0, or with
  // keepUndecodableNames is kept under its raw bytes). Sets the lenient-names flag: names
  // that cannot be transcoded do not match, and without checkNameEncoding a failure to
  // prepare an entry is a FileIOError with error 0. A folder held as raw bytes forces both
  // name flags on.
  void Start(const orv::files::FileLocation& folder, const base::UStringRef<base::UTF8>& pattern,
             bool checkNameEncoding, bool keepUndecodableNames, bool ignoreBrokenLinks);
  // The five-argument start, but an entry that cannot be prepared is passed over wherever it
  // stands, the first one included: the folder inspectors list what a folder holds, and a
  // first name that vanished (or cannot be examined) after the listing must not empty it.
  // Only a folder that cannot be listed raises.
  void StartPassingOver(const orv::files::FileLocation& folder,
                        const base::UStringRef<base::UTF8>& pattern, bool checkNameEncoding,
                        bool keepUndecodableNames, bool ignoreBrokenLinks);
  // The three-argument start; on failure the list is released before the error passes on.
  void init(const orv::files::FileLocation& folder, bool ignoreBrokenLinks,
            const base::UStringRef<base::UTF8>& pattern);

  // To the next entry that can be prepared; past the last, the loop finishes and frees its
  // list. Nothing when finished.
  FileLoop& operator++();

  bool HasCurrent() const { return list_ != nullptr && index_ < count_; }
  const UnixPlatform::FileItem& CurrentItem() const;

 protected:
  void DoScanDirectory(SelectFunction select, const base::UStringRef<base::UTF8>& pattern,
                       bool ignoreBrokenLinks);
  void BuildNameList(SelectFunction select, const base::UStringRef<base::UTF8>& pattern);
  void SetLoopItem(bool ignoreBrokenLinks);
  static void EmptyScandirList(struct dirent** list, int32_t count);
  void ReleaseList();

 private:
  // Both starts: records the folder and the flag and lists; the list is released when that
  // fails.
  void ScanFolder(const orv::files::FileLocation& folder,
                  const base::UStringRef<base::UTF8>& pattern, bool ignoreBrokenLinks);
  bool Keeps(const char* name, const base::UStringRef<base::UTF8>& pattern) const;
  void PrepareNamed(const orv::files::FileLocation& location, bool ignoreBrokenLinks);

  UnixPlatform::FileItem item_;
  orv::files::FileLocation folder_;
  struct dirent** list_ = nullptr;
  int32_t count_ = 0;
  int32_t index_ = 0;
  bool ignoreBrokenLinks_ = false;
  bool checkNameEncoding_ = false;
  bool keepUndecodableNames_ = false;
  bool lenientNames_ = false;
  bool passOverFirst_ = false;
  std::unique_ptr<charsets::CharacterSet> localNames_;  // opened on first strict decoding
};

}  // namespace UnixPlatform

class FileLoop : public UnixPlatform::FileLoop {
 public:
  FileLoop() = default;
  // The flag has no effect (callers pass it; the loop is the same either way).
  FileLoop(const FileLocation& folder, const base::UStringRef<base::UTF8>& pattern, bool flag);
  FileLoop(const FileLocation& folder, VelkorFileType kind);

  void Start(const FileLocation& folder, const base::UStringRef<base::UTF8>& pattern, bool flag);
  // The pattern "*" and the kind's extension ("*" alone for the kinds without one).
  void Start(const FileLocation& folder, VelkorFileType kind);
  void WildcardStart(const FileLocation& folder, const base::UStringRef<base::UTF8>& pattern);
  // The five-argument platform start with dangling links reported as errors.
  void InspectorStart(const FileLocation& folder, const base::UStringRef<base::UTF8>& pattern,
                      bool checkNameEncoding, bool keepUndecodableNames);

  bool Unfinished() const { return started_ && HasCurrent(); }
  bool Started() const { return started_; }

  const FileItem& operator*() const;
  const FileItem* operator->() const { return &**this; }

 private:
  // Whether a folder (or a link to one) is at the location; clears the list when not.
  bool FindFolder(const FileLocation& folder);

  bool started_ = false;
  mutable FileItem current_;
};

}  // namespace orv::files
