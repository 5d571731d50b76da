#pragma once

// UNIXDynamicLib: a library the agent does not link against, loaded at run time with the
// dynamic loader, its functions resolved in one pass and handed out by index. A binding
// says three things: the loader mode (specifyOpenMode), the files to try in order
// (specifyLibPaths: none means the running process itself) and the symbol names in index
// order (specifySymNames, one nextSymName call per name).
//
// open() loads and resolves once; while closed it starts over, so a library that failed to
// load is tried again at the next open. The lookup is all-or-nothing: a missing required
// name unloads the library again and leaves the object closed with its table unchanged.
// The loader's own error text is not passed on.
//
// Example:
//   class LibZ : public UNIXDynamicLib {
//     int specifyOpenMode() override { return RTLD_LAZY; }
//     void specifyLibPaths() override { nextLibPath("libz.so.1"); }
//     void specifySymNames() override { nextSymName("zlibVersion", kRequired); }
//   };
//   LibZ lib; lib.open();
//   auto version = reinterpret_cast<const char* (*)()>(lib.getSym(0));
//
// Threads: open, close and the symbol lookups of one object are guarded by its lock; the
// addresses handed out stay valid until close.

#include <string>
#include <utility>
#include <vector>

#include "foundation/base/threads/checked_locks.h"

namespace orv::system {

class UNIXDynamicLib {
 public:
  // 0 required, anything else optional.
  using SymRequired = int;
  static constexpr SymRequired kRequired = 0;
  static constexpr SymRequired kOptional = 1;

  // close(kThrowOnFailure) raises CloseError when unloading fails.
  using ThrowBehavior = int;
  static constexpr ThrowBehavior kThrowOnFailure = 1;
  static constexpr ThrowBehavior kNoThrow = 0;

  class Error {
   public:
    virtual ~Error() = default;
  };
  class LibOperationFailed : public Error {};
  class OpenError : public LibOperationFailed {};
  class SymError : public LibOperationFailed {
   public:
    explicit SymError(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

   private:
    std::string name_;
  };
  class CloseError : public LibOperationFailed {};
  class SymNotFound : public Error {};
  class Invalid : public Error {};
  class Uninitialized : public Error {};

  // Owns one loader handle; dlclose at destruction.
  class HandleCloser {
   public:
    explicit HandleCloser(void* handle = nullptr) : handle_(handle) {}
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;
    ~HandleCloser();
    // Unloads; true when the loader reported failure. The handle is gone either way.
    bool close();
    void* get() const { return handle_; }
    void* release() { return std::exchange(handle_, nullptr); }
    void reset(void* handle);

   private:
    void* handle_;
  };

  UNIXDynamicLib() = default;
  UNIXDynamicLib(const UNIXDynamicLib&) = delete;
  UNIXDynamicLib& operator=(const UNIXDynamicLib&) = delete;
  virtual ~UNIXDynamicLib();

  // Raises OpenError or SymError; nothing when open already.
  void open();
  // Raises Uninitialized while closed, Invalid for an index outside the table, SymNotFound
  // for a missing optional name.
  void* getSym(int index) const;
  bool foundSym(int index) const;
  void close(ThrowBehavior behavior);
  bool isOpen() const;

 protected:
  virtual int specifyOpenMode() = 0;
  virtual void specifyLibPaths() = 0;
  virtual void specifySymNames() = 0;

  void nextLibPath(const std::string& path);
  void nextSymName(const char* name, SymRequired required);

 private:
  void* openLib() ORV_REQUIRES(lock_);
  void lookupSyms(void* handle) ORV_REQUIRES(lock_);
  bool foundSymLocked(int index) const ORV_REQUIRES(lock_);

  mutable base::CheckedRecursiveMutex lock_;
  HandleCloser handle_ ORV_GUARDED_BY(lock_);
  std::vector<void*> symbols_ ORV_GUARDED_BY(lock_);
  // Filled by the subclass's specify steps, which open calls under the lock.
  std::vector<std::string> candidatePaths_;
  std::vector<std::pair<std::string, SymRequired>> requestedNames_;
};

}  // namespace orv::system
