#include "foundation/base_services/temporary_files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base/format/format.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/unique_names.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

namespace {

void DeleteQuietly(const FileLocation& location) {
  try {
    ForceNonexistence(location);
  } catch (...) {
    // A temporary file that cannot be removed is left behind; the owner is going away and
    // has no one to tell.
  }
}

const char* CPath(const AutoUString<Local8Bit>& path) {
  return reinterpret_cast<const char*>(path.begin());
}

// realpath of the location; empty when it cannot be resolved.
std::string Resolved(const FileLocation& location) {
  AutoUString<Local8Bit> path = location.LibPath();
  std::unique_ptr<char, void (*)(void*)> resolved(realpath(CPath(path), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool WithinOrEqual(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) != 0)
    return false;
  if (path.size() == root.size())
    return true;
  return root == "/" || path[root.size()] == '/';
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TemporaryFileLocation

TemporaryFileLocation::TemporaryFileLocation()
    : location_(CreateUniqueFileLocation(U8("velkor"))) {}

TemporaryFileLocation::TemporaryFileLocation(const FileLocation& folder)
    : location_(CreateUniqueFileLocation(folder, U8("velkor"))) {}

TemporaryFileLocation& TemporaryFileLocation::operator=(const TemporaryFileLocation& other) {
  // Holders of one file have one name: nothing to let go of.
  if (this == &other || location_.Compare(other.location_) == 0)
    return *this;
  if (OnlyHolder())
    DeleteQuietly(location_);
  ReferenceCounterPL::operator=(other);
  location_ = other.location_;
  return *this;
}

TemporaryFileLocation::~TemporaryFileLocation() {
  if (OnlyHolder())
    DeleteQuietly(location_);
}

void TemporaryFileLocation::Delete() {
  DeleteQuietly(location_);
}

// ---------------------------------------------------------------------------------------
// Client data scratch names

FileLocation TemporaryClientDataFileLocation(const UStringRef<UTF8>& baseName) {
  // Main thread only, so the counter needs no lock.
  static uint32_t counter = 0;
  RequireMainThread();
  USAsciiStringOfCapacity<21> number = MakeAsciiSignedDecimalNumeral64(counter, 1);
  ConstData digits = number;
  AutoUString<UTF8> name =
      MakeUString(FormatPlusArguments(U8("__{b}{n}")) + baseName +
                  UStringRef<UTF8>(digits.Start(), digits.Start() + digits.Length()));
  ++counter;
  FileLocation location(StoragePath::GetDataLocation(), name.Ref());
  ForceNonexistenceWithRetry(location, ClientFileRetryLog::The());
  return location;
}

FileRemover::~FileRemover() {
  RequireMainThread();
  try {
    ForceNonexistenceWithRetry(location_, ClientFileRetryLog::The());
  } catch (...) {
    // Removal is best effort: a destructor has no caller to tell.
  }
}

// ---------------------------------------------------------------------------------------
// Safe sub-locations

FileLocation MakeSafeSubLocation(const FileLocation& base, const UStringRef<UTF8>& relativePath) {
  // 1. Split, cutting at a NUL.
  const uint8_t* begin = relativePath.begin();
  const uint8_t* end = begin + relativePath.SizeInUnits();
  if (const void* nul = memchr(begin, 0, size_t(end - begin)))
    end = static_cast<const uint8_t*>(nul);
  std::vector<UStringRef<UTF8>> components;
  for (const uint8_t* p = begin;;) {
    const uint8_t* q = p;
    while (q != end && *q != '/' && *q != '\\')
      ++q;
    UStringRef<UTF8> component(p, q);
    // 2. Resolve "." and ".." within the path itself.
    size_t n = component.SizeInUnits();
    if (n == 0 || (n == 1 && p[0] == '.')) {
      // dropped
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      if (!components.empty())
        components.pop_back();
    } else {
      components.push_back(component);
    }
    if (q == end)
      break;
    p = q + 1;
  }

  // 3. Below the base, refusing links that lead out of it.
  FileLocation result = base;
  std::string root;
  bool examining = true;
  for (const UStringRef<UTF8>& component : components) {
    result = FileLocation(result, component);
    if (!examining)
      continue;
    AutoUString<Local8Bit> path = result.LibPath();
    struct stat info;
    if (lstat(CPath(path), &info) != 0) {
      examining = false;  // nothing here, so nothing below
      continue;
    }
    if (!S_ISLNK(info.st_mode))
      continue;
    if (root.empty()) {
      root = Resolved(base);
      if (root.empty())
        throw SubLocationEscapesBase();
    }
    std::string target = Resolved(result);
    if (target.empty() || !WithinOrEqual(root, target))
      throw SubLocationEscapesBase();
  }
  return result;
}

}  // namespace orv::base_services
