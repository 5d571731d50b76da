#pragma once
// Thread-safe shared counts and the counted pointer built on them.
//
//   SharingLink    one holder's share of a heap block that counts the holders
//                  under the block's own (recursive) lock. A link always has a
//                  block: a new link makes one with count 1.
//   SharingPtr<T>  a pointer to T plus a SharingLink; every copy shares the
//                  object, and the holder that brings the count to 0 deletes
//                  the object (when not null) and frees the block.
//
// Threads: holders of one object may be made and destroyed on different
// threads at the same time. The object itself is not protected: share an
// object across threads only when it is immutable or locks itself. One holder
// (one SharingLink or SharingPtr variable) is used by one thread at a time.
//
// Example:
//
//   SharingPtr<Settings> mine(new Settings);
//   SharingPtr<Settings> theirs = mine;   // count 2
//   std::thread([copy = theirs] { Use(*copy); }).detach();
//   // whichever holder goes last deletes the Settings

#include <cstdint>
#include <utility>

#include "base/threads/mutex.h"

class SharingLink {
 public:
  SharingLink();
  SharingLink(const SharingLink& other);
  SharingLink& operator=(const SharingLink& other);
  ~SharingLink();

  // True when this is the only holder.
  bool Alone() const;
  // Exchanges the blocks of two links, without locking: both belong to the
  // caller.
  void swap(SharingLink& other) noexcept { std::swap(block_, other.block_); }

  // Gives up this holder's share: true when it was the last one (the block
  // is then freed). The link is left without a block and may only be
  // destroyed or assigned to afterwards.
  bool Release();

  // Makes this link a holder in other's group and then releases its old
  // share (the result is Release()'s for that old share). `whileLocked()`
  // runs under the group's lock just before the count is raised, so that what
  // it does to the shared object is serialised with every other join and
  // release of the group; when it throws, nothing has changed.
  template <class F>
  bool JoinGroupOf(const SharingLink& other, F&& whileLocked) {
    Block* joined = other.block_;
    {
      auto count = joined->count.Acquire();
      std::forward<F>(whileLocked)();
      ++*count;
    }
    SharingLink old(joined);
    swap(old);
    return old.Release();
  }

 private:
  struct Block {
    MutexGuarded<std::uint64_t> count{1};
  };
  // Adopts a share already counted in `block`.
  explicit SharingLink(Block* block) : block_(block) {}
  Block* block_;
};

template <class T>
class SharingPtr {
 public:
  // Holds null, with a fresh link.
  SharingPtr() = default;
  // Becomes the only holder of a newly allocated object (null allowed).
  explicit SharingPtr(T* fresh) : object_(fresh) {}
  SharingPtr(const SharingPtr& other) : object_(other.object_), link_(other.link_) {}
  SharingPtr& operator=(const SharingPtr& other) {
    SharingPtr copy(other);
    swap(copy);
    return *this;  // the old object is released with `copy`
  }
  ~SharingPtr() {
    if (link_.Release())
      delete object_;
  }

  T* Get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // True when no other holder shares the object.
  bool Alone() const { return link_.Alone(); }

  void swap(SharingPtr& other) noexcept {
    std::swap(object_, other.object_);
    link_.swap(other.link_);
  }

 private:
  T* object_ = nullptr;
  SharingLink link_;
};
