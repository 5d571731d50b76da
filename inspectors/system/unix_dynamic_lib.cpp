#include "inspectors/system/unix_dynamic_lib.h"

#include <dlfcn.h>

namespace orv::system {

UNIXDynamicLib::HandleCloser::~HandleCloser() {
  if (handle_ != nullptr)
    dlclose(handle_);
}

bool UNIXDynamicLib::HandleCloser::close() {
  if (handle_ == nullptr)
    return false;
  const int result = dlclose(handle_);
  handle_ = nullptr;
  return result != 0;
}

void UNIXDynamicLib::HandleCloser::reset(void* handle) {
  if (handle_ != nullptr)
    dlclose(handle_);
  handle_ = handle;
}

UNIXDynamicLib::~UNIXDynamicLib() {
  candidatePaths_.clear();
  requestedNames_.clear();
  // handle_ unloads the library as the last member to go.
}

void UNIXDynamicLib::open() {
  base::CheckedHold hold(lock_);
  if (handle_.get() != nullptr)
    return;
  HandleCloser loaded(openLib());
  lookupSyms(loaded.get());  // a failure unloads the library on the way out
  handle_.reset(loaded.release());
}

void* UNIXDynamicLib::openLib() {
  const int mode = specifyOpenMode();
  candidatePaths_.clear();
  specifyLibPaths();
  std::vector<std::string> paths = std::move(candidatePaths_);
  candidatePaths_.clear();
  if (paths.empty()) {
    void* self = dlopen(nullptr, mode);
    if (self == nullptr)
      throw OpenError();
    return self;
  }
  for (const std::string& path : paths) {
    if (void* handle = dlopen(path.c_str(), mode))
      return handle;
  }
  throw OpenError();
}

void UNIXDynamicLib::lookupSyms(void* handle) {
  requestedNames_.clear();
  specifySymNames();
  std::vector<std::pair<std::string, SymRequired>> names = std::move(requestedNames_);
  requestedNames_.clear();
  std::vector<void*> table;
  table.reserve(names.size());
  for (const auto& [name, required] : names) {
    void* address = dlsym(handle, name.c_str());
    if (address == nullptr && required == kRequired)
      throw SymError(name);
    table.push_back(address);
  }
  symbols_ = std::move(table);
}

bool UNIXDynamicLib::foundSymLocked(int index) const {
  if (handle_.get() == nullptr)
    throw Uninitialized();
  if (index < 0 || static_cast<std::size_t>(index) >= symbols_.size())
    throw Invalid();
  return symbols_[static_cast<std::size_t>(index)] != nullptr;
}

bool UNIXDynamicLib::foundSym(int index) const {
  base::CheckedHold hold(lock_);
  return foundSymLocked(index);
}

void* UNIXDynamicLib::getSym(int index) const {
  base::CheckedHold hold(lock_);
  if (!foundSymLocked(index))
    throw SymNotFound();
  return symbols_[static_cast<std::size_t>(index)];
}

void UNIXDynamicLib::close(ThrowBehavior behavior) {
  base::CheckedHold hold(lock_);
  if (handle_.get() == nullptr)
    return;
  symbols_.clear();
  const bool failed = handle_.close();
  if (failed && behavior == kThrowOnFailure)
    throw CloseError();
}

bool UNIXDynamicLib::isOpen() const {
  base::CheckedHold hold(lock_);
  return handle_.get() != nullptr;
}

void UNIXDynamicLib::nextLibPath(const std::string& path) {
  candidatePaths_.push_back(path);
}

void UNIXDynamicLib::nextSymName(const char* name, SymRequired required) {
  requestedNames_.emplace_back(name, required);
}

}  // namespace orv::system
