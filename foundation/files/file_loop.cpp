#include "foundation/files/file_loop.h"

#include <errno.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/base/text/local8bit.h"
#include "foundation/files/binary8bit.h"
#include "foundation/files/file_errors.h"
#include "foundation/charsets/character_set.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::charsets;

namespace UnixPlatform {

namespace {

// The C library's alphasort, which collates by the process's locale (LC_COLLATE); names it
// finds equal (bytes that are no text in a UTF-8 locale, say) go in byte order, so that the
// order never depends on how the file system hands the entries out.
int CollatedOrder(const struct dirent** a, const struct dirent** b) {
  int order = alphasort(a, b);
  return order != 0 ? order : std::strcmp((*a)->d_name, (*b)->d_name);
}

UStringRef<Binary8Bit> RawName(const char* name) {
  auto p = reinterpret_cast<const uint8_t*>(name);
  return UStringRef<Binary8Bit>(p, p + std::strlen(name));
}

// Whether the text, written in the local encoding as every system call writes a path, gives
// back the name's own bytes. The name set and the C library's conversion can disagree (in
// the C locale the set may read bytes the library cannot write), and a text that writes
// otherwise would name another entry or none.
bool WritesBackTo(const AutoUString<UTF8>& text, const char* name) {
  try {
    AutoUString<Local8Bit> back = Transcode<Local8Bit, UTF8>(text.Ref());
    std::size_t size = std::strlen(name);
    return back.SizeInUnits() == size && std::memcmp(back.begin(), name, size) == 0;
  } catch (const base::UnixPlatform::WideToMultiByteConvertError&) {
    return false;
  }
}

}  // namespace

int SelectAllFunc(const struct dirent* entry) {
  const char* n = entry->d_name;
  return !(n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')));
}

bool MatchInternal(const UStringRef<UTF8>& name, const UStringRef<UTF8>& pattern, bool) {
  return MatchesWildcard(MakeBinary8Bit8Ref(name), MakeBinary8Bit8Ref(pattern));
}

bool MatchInternal(const UStringRef<Binary8Bit>& name, const UStringRef<Binary8Bit>& pattern,
                   bool) {
  return MatchesWildcard(name, pattern);
}

bool Match(const char* name, const UStringRef<UTF8>& pattern, bool lenient, bool flag) {
  AutoUString<UTF8> text;
  try {
    text = Transcode<UTF8, Local8Bit>(EncodingCast<UStringRef<Local8Bit>>(name));
  } catch (...) {
    if (lenient)
      return false;
    throw;
  }
  return MatchInternal(text.Ref(), pattern, flag);
}

bool Match(const char* name, const UStringRef<Binary8Bit>& pattern, bool flag) {
  return MatchInternal(RawName(name), pattern, flag);
}

FileLoop::FileLoop() = default;

FileLoop::~FileLoop() {
  ReleaseList();
}

void FileLoop::EmptyScandirList(struct dirent** list, int32_t count) {
  if (list == nullptr)
    return;
  for (int32_t i = 0; i < count; ++i)
    free(list[i]);
  free(list);
}

void FileLoop::ReleaseList() {
  EmptyScandirList(list_, count_);
  list_ = nullptr;
  count_ = 0;
  index_ = 0;
}

void FileLoop::Start(const orv::files::FileLocation& folder, bool ignoreBrokenLinks,
                     const UStringRef<UTF8>& pattern) {
  lenientNames_ = false;
  ScanFolder(folder, pattern, ignoreBrokenLinks);
}

void FileLoop::Start(const orv::files::FileLocation& folder, const UStringRef<UTF8>& pattern,
                     bool checkNameEncoding, bool keepUndecodableNames, bool ignoreBrokenLinks) {
  checkNameEncoding_ = checkNameEncoding || folder.IsBinary();
  keepUndecodableNames_ = keepUndecodableNames || folder.IsBinary();
  lenientNames_ = true;
  ScanFolder(folder, pattern, ignoreBrokenLinks);
}

void FileLoop::StartPassingOver(const orv::files::FileLocation& folder,
                                const UStringRef<UTF8>& pattern, bool checkNameEncoding,
                                bool keepUndecodableNames, bool ignoreBrokenLinks) {
  passOverFirst_ = true;
  try {
    Start(folder, pattern, checkNameEncoding, keepUndecodableNames, ignoreBrokenLinks);
  } catch (...) {
    passOverFirst_ = false;
    throw;
  }
  passOverFirst_ = false;
}

void FileLoop::ScanFolder(const orv::files::FileLocation& folder, const UStringRef<UTF8>& pattern,
                          bool ignoreBrokenLinks) {
  ignoreBrokenLinks_ = ignoreBrokenLinks;
  folder_ = folder;
  try {
    DoScanDirectory(SelectAllFunc, pattern, ignoreBrokenLinks);
  } catch (...) {
    ReleaseList();
    throw;
  }
}

void FileLoop::init(const orv::files::FileLocation& folder, bool ignoreBrokenLinks,
                    const UStringRef<UTF8>& pattern) {
  Start(folder, ignoreBrokenLinks, pattern);
}

void FileLoop::DoScanDirectory(SelectFunction select, const UStringRef<UTF8>& pattern,
                               bool ignoreBrokenLinks) {
  BuildNameList(select, pattern);
  if (!passOverFirst_ || !HasCurrent()) {
    SetLoopItem(ignoreBrokenLinks);
    return;
  }
  try {
    SetLoopItem(ignoreBrokenLinks);
  } catch (...) {
    ++*this;  // on to the first entry that can be prepared, as for every later one
  }
}

bool FileLoop::Keeps(const char* name, const UStringRef<UTF8>& pattern) const {
  if (pattern.SizeInUnits() == 0)
    return true;
  if (folder_.IsBinary()) {
    UStringRef<Binary8Bit> bytes(pattern.begin(), pattern.begin() + pattern.SizeInUnits());
    return Match(name, bytes, false);
  }
  return Match(name, pattern, lenientNames_, false);
}

void FileLoop::BuildNameList(SelectFunction select, const UStringRef<UTF8>& pattern) {
  ReleaseList();
  AutoUString<Local8Bit> path = folder_.LibPath();
  struct dirent** all = nullptr;
  errno = 0;
  // With a pattern only the names kept are put in order, after the test: a site folder of
  // many files looked through for a few would otherwise sort every name first.
  const bool sortKept = pattern.SizeInUnits() != 0;
  int n = scandir(reinterpret_cast<const char*>(path.begin()), &all, select,
                  sortKept ? nullptr : CollatedOrder);
  // An empty folder (only "." and "..", which select drops) gives 0 and no list at all.
  if (n < 0) {
    int error = errno != 0 ? errno : EIO;
    EmptyScandirList(all, n < 0 ? 0 : n);
    ThrowFileError(folder_, error);
  }
  // The entries scandir handed out are freed on every path out of here.
  int32_t kept = 0;
  try {
    for (int i = 0; i < n; ++i)
      kept += Keeps(all[i]->d_name, pattern) ? 1 : 0;
  } catch (...) {
    EmptyScandirList(all, n);
    throw;
  }
  if (kept == 0) {
    EmptyScandirList(all, n);
    return;
  }
  auto** keptList = static_cast<struct dirent**>(malloc(sizeof(struct dirent*) * size_t(kept)));
  if (keptList == nullptr) {
    EmptyScandirList(all, n);
    throw std::bad_alloc();
  }
  // The second pass repeats the test in the same order, so it keeps the same entries (a
  // transcoding that failed the first time failed the whole start already).
  int32_t at = 0;
  for (int i = 0; i < n; ++i) {
    if (at < kept && Keeps(all[i]->d_name, pattern))
      keptList[at++] = all[i];
    else
      free(all[i]);
  }
  free(all);
  if (sortKept)
    std::qsort(keptList, static_cast<size_t>(at), sizeof *keptList,
               [](const void* a, const void* b) {
                 const struct dirent* left = *static_cast<struct dirent* const*>(a);
                 const struct dirent* right = *static_cast<struct dirent* const*>(b);
                 return CollatedOrder(&left, &right);
               });
  list_ = keptList;
  count_ = at;
  index_ = 0;
}

void FileLoop::PrepareNamed(const orv::files::FileLocation& location, bool ignoreBrokenLinks) {
  item_ = UnixPlatform::FileItem(location);
  int error = item_.ReadStatus();
  item_.HandleGetError(error, ignoreBrokenLinks);
}

void FileLoop::SetLoopItem(bool ignoreBrokenLinks) {
  if (!HasCurrent())
    return;
  const char* name = list_[index_]->d_name;
  UStringRef<Local8Bit> local = EncodingCast<UStringRef<Local8Bit>>(name);
  if (!checkNameEncoding_) {
    try {
      AutoUString<UTF8> text = Transcode<UTF8, Local8Bit>(local);
      PrepareNamed(folder_.Child(text.Ref()), ignoreBrokenLinks);
    } catch (...) {
      if (lenientNames_)
        throw FileIOError(0);
      throw;
    }
    return;
  }
  // The set every path is written in: the one the start-up fixed, else the C library's.
  if (!localNames_)
    localNames_ =
        std::make_unique<CharacterSet>(base::UnixPlatform::IANAEncodingName(Local8Bit()).CName(),
                                       CharacterSet::StopOnInvalidCharacter, true);
  AutoUString<UTF8> text;
  bool decodable = localNames_->ConvertToUTF8(local, text).IsSuccess();
  // A UTF-8 set copies without looking, so UTF-8 names are checked here.
  if (decodable && (localNames_->IsUTF8() || base::UnixPlatform::Local8BitIsUTF8()))
    decodable = IsUTF8(RawName(name));
  if (decodable)
    decodable = WritesBackTo(text, name);
  if (decodable) {
    PrepareNamed(folder_.Child(text.Ref()), ignoreBrokenLinks);
    return;
  }
  if (!keepUndecodableNames_)
    throw FileIOError(0);
  PrepareNamed(orv::files::FileLocation::CreateBinaryLocation(folder_, RawName(name)),
               ignoreBrokenLinks);
}

FileLoop& FileLoop::operator++() {
  while (HasCurrent()) {
    ++index_;
    if (index_ >= count_) {
      ReleaseList();
      break;
    }
    try {
      SetLoopItem(ignoreBrokenLinks_);
      break;
    } catch (...) {
      // An entry that cannot be prepared is skipped.
    }
  }
  return *this;
}

const UnixPlatform::FileItem& FileLoop::CurrentItem() const {
  if (!HasCurrent())
    throw InvalidIteratorPosition();
  return item_;
}

}  // namespace UnixPlatform

FileLoop::FileLoop(const FileLocation& folder, const UStringRef<UTF8>& pattern, bool flag) {
  Start(folder, pattern, flag);
}

FileLoop::FileLoop(const FileLocation& folder, VelkorFileType kind) {
  Start(folder, kind);
}

bool FileLoop::FindFolder(const FileLocation& folder) {
  UnixPlatform::UnixFileInfo info;
  started_ = !folder.IsEmpty() && info.Set(folder) == 0 && S_ISDIR(info.TargetStatus().st_mode);
  if (!started_)
    ReleaseList();
  return started_;
}

void FileLoop::Start(const FileLocation& folder, const UStringRef<UTF8>& pattern, bool) {
  if (FindFolder(folder))
    init(folder, false, pattern);
}

void FileLoop::Start(const FileLocation& folder, VelkorFileType kind) {
  AutoUString<UTF8> pattern = MakeUString(U8("*"));
  pattern += AdviceFileTypes::ExtensionOfType(kind);
  Start(folder, pattern.Ref(), false);
}

void FileLoop::WildcardStart(const FileLocation& folder, const UStringRef<UTF8>& pattern) {
  Start(folder, pattern, false);
}

void FileLoop::InspectorStart(const FileLocation& folder, const UStringRef<UTF8>& pattern,
                              bool checkNameEncoding, bool keepUndecodableNames) {
  if (FindFolder(folder))
    UnixPlatform::FileLoop::Start(folder, pattern, checkNameEncoding, keepUndecodableNames, false);
}

const FileItem& FileLoop::operator*() const {
  if (!started_)
    throw FileLoopUninitialized();
  current_ = FileItem(CurrentItem());
  return current_;
}

}  // namespace orv::files
