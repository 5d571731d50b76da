#include "foundation/settings/system_root.h"

#include <atomic>
#include <cstring>

#include "foundation/files/storage_path.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

FileLocation& Root() {
  static FileLocation root(U8("/"));
  return root;
}

std::atomic<unsigned> changes{0};

}  // namespace

FileLocation SettingsSystemRoot::Get() {
  return Root();
}

void SettingsSystemRoot::Set(const FileLocation& root) {
  Root() = root;
  changes.fetch_add(1, std::memory_order_release);
}

void SettingsSystemRoot::Reset() {
  Root() = FileLocation(U8("/"));
  changes.fetch_add(1, std::memory_order_release);
}

unsigned SettingsSystemRoot::Changes() {
  return changes.load(std::memory_order_acquire);
}

FileLocation SettingsSystemRoot::Under(const char* absolutePath) {
  const auto* p = reinterpret_cast<const uint8_t*>(absolutePath);
  UStringRef<UTF8> path(p, p + std::strlen(absolutePath));
  if (Root().IsRoot())
    return FileLocation(path);
  // Child drops the path's leading "/".
  return Root().Child(path);
}

FileLocation SettingsSystemRoot::LibraryRoot() {
  return Under(StoragePath::kDefaultLibRoot);
}

}  // namespace orv::settings
