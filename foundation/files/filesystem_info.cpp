#include "foundation/files/filesystem_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::files;

namespace UnixPlatform {

void FilesystemInfo::init(bool mustExist, bool acceptDangling) {
  status_.Set(location_);
  FileStatusKind kind = status_.Kind();
  if ((kind == kStatusNone && mustExist) || (kind == kStatusBrokenLink && !acceptDangling))
    throw NoSuchObject();
  if (kind != kStatusThroughLink && kind != kStatusBrokenLink)
    return;
  // The whole text, however long: a link's size in its status can be 0 (some file
  // systems) or stale, so grow until readlink leaves room to spare.
  AutoUString<Local8Bit> path = location_.LibPath();
  std::vector<char> buffer(1024);
  for (;;) {
    ssize_t n =
        ::readlink(reinterpret_cast<const char*>(path.begin()), buffer.data(), buffer.size());
    if (n < 1)
      throw NoSuchObject();
    if (size_t(n) < buffer.size()) {
      const uint8_t* text = reinterpret_cast<const uint8_t*>(buffer.data());
      // A link whose text is no text in the local encoding is still an entry: only asking
      // for its text fails.
      linkTextUnreadable_ = false;
      try {
        linkValue_ = base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(text, text + n));
      } catch (const base::UnixPlatform::MultiByteToWideConvertError&) {
        linkTextUnreadable_ = true;
      }
      return;
    }
    buffer.resize(buffer.size() * 2);
  }
}

AutoUString<UTF8> FilesystemInfo::Name() const {
  return MakeUString(location_.Name().NameURef());
}

AutoUString<Binary8Bit> FilesystemInfo::BinaryName() const {
  return MakeUString(location_.Name().NameBinaryRef());
}

UStringRef<UTF8> FilesystemInfo::LinkValue() const {
  FileStatusKind kind = status_.Kind();
  if (kind != kStatusThroughLink && kind != kStatusBrokenLink)
    throw NoSuchObject();
  if (linkTextUnreadable_)
    throw base::UnixPlatform::MultiByteToWideConvertError();
  return linkValue_.Ref();
}

}  // namespace UnixPlatform

namespace {

using Identity = std::pair<dev_t, ino_t>;

// Lists every entry: dangling links come as entries (they add nothing) and names that do
// not decode keep their raw bytes, so they are counted too.
void StartLoop(UnixPlatform::FileLoop& loop, const FileLocation& folder) {
  loop.Start(folder, U8(""), true, true, true);
}

uint64_t DiskUsageBelow(const FileLocation& folder, std::vector<Identity>& ancestors) {
  uint64_t total = 0;
  UnixPlatform::FileLoop loop;
  StartLoop(loop, folder);
  for (; loop.HasCurrent(); ++loop) {
    const UnixPlatform::FileItem& entry = loop.CurrentItem();
    if (entry.IsFile()) {
      total += uint64_t(entry.Info().TargetStatus().st_size);
    } else if (entry.IsDirectory()) {
      const struct stat& st = entry.Info().TargetStatus();
      Identity id{st.st_dev, st.st_ino};
      // Links are followed, so a link back up the tree would be walked without end.
      if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
        throw FileIOError(entry.Location(), ELOOP);
      ancestors.push_back(id);
      total += DiskUsageBelow(entry.Location(), ancestors);
      ancestors.pop_back();
    }
  }
  return total;
}

}  // namespace

uint64_t DiskUsage(const FileLocation& folder) {
  if (!UnixPlatform::Exists(folder))
    return 0;
  uint64_t total = 0;
  UnixPlatform::FileLoop loop;
  StartLoop(loop, folder);
  for (; loop.HasCurrent(); ++loop)
    if (loop.CurrentItem().IsFile())
      total += uint64_t(loop.CurrentItem().Info().TargetStatus().st_size);
  return total;
}

uint64_t DiskUsageRecursive(const FileLocation& folder) {
  if (folder.IsEmpty())
    return 0;
  std::vector<Identity> ancestors;
  AutoUString<Local8Bit> path = folder.LibPath();
  struct stat st;
  if (::stat(reinterpret_cast<const char*>(path.begin()), &st) == 0)
    ancestors.push_back({st.st_dev, st.st_ino});
  return DiskUsageBelow(folder, ancestors);
}

bool SameFileContent(const FileLocation& a, const FileLocation& b) {
  UnixPlatform::UnixFileInfo sa, sb;
  sa.Set(a);
  sb.Set(b);
  bool missingA = sa.Kind() == UnixPlatform::kStatusNone;
  bool missingB = sb.Kind() == UnixPlatform::kStatusNone;
  if (missingA || missingB)
    return missingA && missingB;
  if (sa.TargetStatus().st_size != sb.TargetStatus().st_size)
    return false;
  if (sa.TargetStatus().st_size == 0)
    return true;

  FileReadingPath pathA(a, false), pathB(b, false);
  uint8_t areaA[2048], areaB[2048];
  FileReadingLoop loopA(Data(areaA, areaA + sizeof areaA), pathA, 0);
  FileReadingLoop loopB(Data(areaB, areaB + sizeof areaB), pathB, 0);
  // The chunks of the two loops need not be cut alike: compare what both hold, then advance
  // whichever is used up.
  ConstData chunkA = loopA.Chunk(), chunkB = loopB.Chunk();
  for (;;) {
    if (loopA.Done() || loopB.Done())
      return loopA.Done() && loopB.Done() && chunkA.Length() == 0 && chunkB.Length() == 0;
    size_t n = std::min(chunkA.Length(), chunkB.Length());
    if (n > 0 && std::memcmp(chunkA.Start(), chunkB.Start(), n) != 0)
      return false;
    chunkA = ConstData(chunkA.Start() + n, chunkA.Start() + chunkA.Length());
    chunkB = ConstData(chunkB.Start() + n, chunkB.Start() + chunkB.Length());
    if (chunkA.Length() == 0) {
      ++loopA;
      if (!loopA.Done())
        chunkA = loopA.Chunk();
    }
    if (chunkB.Length() == 0) {
      ++loopB;
      if (!loopB.Done())
        chunkB = loopB.Chunk();
    }
  }
}

void RenameFileWithRetry(const FileLocation& from, const FileLocation& to, unsigned maxAttempts,
                         unsigned waitArgument, void (*wait)(unsigned), unsigned& attempts,
                         unsigned& errorCode, CopiedUString<UTF8>& errorText) {
  attempts = 0;
  errorCode = 0;
  while (attempts < maxAttempts) {
    bool retryable = false;
    try {
      ForceMoveFile(from, to);
      return;
    } catch (const FileIOError& error) {
      errorCode = unsigned(error.GetCode());
      const std::string& name = ClassNameOf(typeid(error));
      const uint8_t* text = reinterpret_cast<const uint8_t*>(name.data());
      errorText = UStringRef<UTF8>(text, text + name.size());
      retryable = IsRetryableFileFailure(error);
    } catch (...) {
      errorCode = 0;
      errorText = U8("Unknown error");
    }
    ++attempts;
    if (!retryable)
      return;  // a later attempt cannot change the outcome
    if (wait != nullptr)
      wait(waitArgument);
  }
}

}  // namespace orv::files
