#pragma once
// Thread-safe shared counts and the counted pointer built on them.
//
//   SharingLink     one holder's share in a group of holders, counted with an
//                   atomic counter. A lone link owns no block at all: the
//                   counter (a heap block of 8 bytes) is made by the first copy.
//   SharingCounted  a base for objects that carry their counter inside them, so
//                   that pointing at one never allocates a block.
//   SharingPtr<T>   a pointer to T plus a SharingLink; every copy shares the
//                   object, and the holder that brings the count to 0 deletes
//                   the object (when not null) and frees the block. An empty
//                   pointer owns no block and is always alone; moving a pointer
//                   leaves the source empty and never touches the count.
//
// Threads: holders of one object may be made and destroyed on different
// threads at the same time, and several threads may copy from one holder at
// once. The object itself is not protected: share an object across threads
// only when it is immutable or locks itself. One holder (one SharingLink or
// SharingPtr variable) is changed (assigned, moved, released, destroyed) by one
// thread at a time, and not while other threads copy from it.
//
// Example:
//
//   SharingPtr<Settings> mine(new Settings);
//   SharingPtr<Settings> theirs = mine;   // count 2
//   std::thread([copy = theirs] { Use(*copy); }).detach();
//   // whichever holder goes last deletes the Settings

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace orv::base {

class SharingCounted;

class SharingLink {
 public:
  // Alone, without a block.
  SharingLink() noexcept = default;
  SharingLink(const SharingLink& other);
  // Takes over other's share; other is left alone (as a new link).
  SharingLink(SharingLink&& other) noexcept : block_(other.block_.load(std::memory_order_relaxed)) {
    other.block_.store(0, std::memory_order_relaxed);  // the caller's own: no atomic step
  }
  SharingLink& operator=(const SharingLink& other);
  SharingLink& operator=(SharingLink&& other) noexcept {
    SharingLink taken(std::move(other));
    swap(taken);
    return *this;  // the old share goes with `taken`
  }
  ~SharingLink() { Release(); }

  // True when this is the only holder.
  bool Alone() const {
    std::uintptr_t word = block_.load(std::memory_order_acquire);
    if (word == 0)
      return true;
    if (word == kReleased)
      return false;
    return (BlockOf(word)->count.load(std::memory_order_acquire) & ~kLockBit) == 1;
  }
  // Exchanges the shares of two links without touching a count: both belong to
  // the caller.
  void swap(SharingLink& other) noexcept {
    std::uintptr_t mine = block_.load(std::memory_order_relaxed);
    block_.store(other.block_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.block_.store(mine, std::memory_order_relaxed);
  }

  // Gives up this holder's share: true when it was the last one (a heap block
  // is then freed). The link is left without a share and may only be
  // destroyed or assigned to afterwards (Release then returns false).
  bool Release() noexcept;

  // Makes this link a holder in other's group and then releases its old
  // share (the result is Release()'s for that old share). `whileLocked()`
  // runs under the group's lock just before the count is raised, so that what
  // it does to the shared object is serialised with every other join of the
  // group (a release never needs it: the holder joined from keeps its share, so
  // no release during a join is the last); when it throws, nothing has changed.
  template <class F>
  bool JoinGroupOf(const SharingLink& other, F&& whileLocked) {
    const std::uintptr_t word = other.Shared();
    Block* joined = BlockOf(word);
    Lock(*joined);
    try {
      std::forward<F>(whileLocked)();
    } catch (...) {
      Unlock(*joined);
      throw;
    }
    UnlockAndCount(*joined);
    SharingLink old(word);
    swap(old);
    return old.Release();
  }

 private:
  friend class SharingCounted;
  template <class T>
  friend class SharingPtr;

  // The count of holders. Its top bit is the group's lock, held only while a
  // JoinGroupOf runs its function.
  struct Block {
    std::atomic<std::uint64_t> count{1};
  };
  static constexpr std::uint64_t kLockBit = std::uint64_t(1) << 63;
  // block_ is 0 for a link alone without a block, kReleased after Release, or
  // a Block's address, with kEmbedded set when the block lives inside a
  // SharingCounted object (the object's owner frees it, not the link).
  static constexpr std::uintptr_t kEmbedded = 1;
  static constexpr std::uintptr_t kReleased = 2;

  // Adopts a share already counted in the block (tagged as in block_).
  explicit SharingLink(std::uintptr_t block) noexcept : block_(block) {}
  // The (tagged) block of this link's group, made (count 1, this link's share)
  // when the link is alone without one; safe while other threads copy from it.
  std::uintptr_t Shared() const;
  static Block* BlockOf(std::uintptr_t word) { return reinterpret_cast<Block*>(word & ~kEmbedded); }
  static void Lock(Block& block) noexcept;
  static void Unlock(Block& block) noexcept;
  static void UnlockAndCount(Block& block) noexcept;

  mutable std::atomic<std::uintptr_t> block_{0};
};

// Objects that count their own holders: a SharingPtr<T> to a T derived from
// SharingCounted uses the counter inside the object and allocates nothing. A
// copy of such an object is a new object without holders. Where the kind is
// also declared SharingCountedInside (below), its handles are a bare pointer.
class SharingCounted {
 protected:
  SharingCounted() noexcept = default;
  SharingCounted(const SharingCounted&) noexcept {}
  SharingCounted& operator=(const SharingCounted&) noexcept { return *this; }
  ~SharingCounted() = default;

  // For kinds that let go of some of their holders themselves (a container freeing its
  // children without destroying the pointers that held them): whether one holder is left,
  // and giving up n shares at once, true when they were the last (the caller then deletes
  // the object).
  bool HasOneHolder() const noexcept { return Alone(); }
  bool LeaveShares(std::uint64_t n) noexcept {
    return (sharingCount_.count.load(std::memory_order_acquire) & ~SharingLink::kLockBit) == n ||
           (sharingCount_.count.fetch_sub(n, std::memory_order_acq_rel) & ~SharingLink::kLockBit) ==
               n;
  }
  // For kinds that hand out many holders of one object in a row: n shares counted in one
  // step, each taken later by a SharingPtr::AdoptCountedShare, and those never taken given
  // back with LeaveShares.
  void AddShares(std::uint64_t n) noexcept {
    sharingCount_.count.fetch_add(n, std::memory_order_relaxed);
  }

 private:
  template <class T>
  friend class SharingPtr;
  // The first holder's share, for the pointer that adopts a fresh object.
  SharingLink Adopt() noexcept {
    Start();
    return SharingLink(reinterpret_cast<std::uintptr_t>(&sharingCount_) | SharingLink::kEmbedded);
  }
  void Start() noexcept { sharingCount_.count.store(1, std::memory_order_relaxed); }
  void Join() noexcept { sharingCount_.count.fetch_add(1, std::memory_order_relaxed); }
  bool Alone() const noexcept {
    return (sharingCount_.count.load(std::memory_order_acquire) & ~SharingLink::kLockBit) == 1;
  }
  // Gives up one share: true when it was the last (the last holder skips the atomic step,
  // as nobody else can reach the object).
  bool Leave() noexcept {
    return Alone() || (sharingCount_.count.fetch_sub(1, std::memory_order_acq_rel) &
                       ~SharingLink::kLockBit) == 1;
  }
  SharingLink::Block sharingCount_;
};

// Declares that every T derives from SharingCounted, so that SharingPtr<T> is a bare
// pointer (8 bytes instead of 16). Specialise it as true beside T's declaration, before
// any SharingPtr<T> is used; the pointer checks the claim where it adopts an object.
template <class T>
struct SharingCountedInside : std::false_type {};

template <class T>
class SharingPtr {
  static constexpr bool kInside = SharingCountedInside<T>::value;
  struct NoLink {};

 public:
  // Holds null, without a block.
  SharingPtr() noexcept = default;
  // Becomes the only holder of a newly allocated object (null allowed).
  explicit SharingPtr(T* fresh) : object_(fresh) {
    static_assert(!kInside || std::is_base_of_v<SharingCounted, T>,
                  "SharingCountedInside<T> claims a counter that T does not have");
    if constexpr (std::is_base_of_v<SharingCounted, T>) {
      if (fresh != nullptr) {
        if constexpr (kInside)
          Counter()->Start();
        else
          link_ = static_cast<SharingCounted*>(fresh)->Adopt();
      }
    }
  }
  // Becomes a holder of an object through a share already counted in it (added with
  // SharingCounted::AddShares), without touching the count.
  static SharingPtr AdoptCountedShare(T* object) noexcept {
    static_assert(kInside, "only objects that count their own holders have counted shares");
    SharingPtr taken;
    taken.object_ = object;
    return taken;
  }
  SharingPtr(const SharingPtr& other) : object_(other.object_) {
    if (object_ != nullptr) {
      if constexpr (kInside)
        Counter()->Join();
      else
        link_ = other.link_;
    }
  }
  SharingPtr(SharingPtr&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), link_(std::move(other.link_)) {}
  SharingPtr& operator=(const SharingPtr& other) {
    SharingPtr copy(other);
    swap(copy);
    return *this;  // the old object is released with `copy`
  }
  SharingPtr& operator=(SharingPtr&& other) noexcept {
    SharingPtr taken(std::move(other));
    swap(taken);
    return *this;  // the old object is released with `taken`
  }
  // Most pointers that die hold nothing (they were moved from): that test is inlined where
  // they die, the release of a share is not.
  ~SharingPtr() {
    if (object_ != nullptr)
      ReleaseShare();
  }

  T* Get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // True when no other holder shares the object (always for an empty pointer).
  bool Alone() const {
    if (object_ == nullptr)
      return true;
    if constexpr (kInside)
      return Counter()->Alone();
    else
      return link_.Alone();
  }

  void swap(SharingPtr& other) noexcept {
    std::swap(object_, other.object_);
    if constexpr (!kInside)
      link_.swap(other.link_);
  }

 private:
  [[gnu::noinline]] void ReleaseShare() noexcept {
    bool last;
    if constexpr (kInside)
      last = Counter()->Leave();
    else
      last = link_.Release();
    if (last)
      delete object_;
  }
  SharingCounted* Counter() const {
    return static_cast<SharingCounted*>(const_cast<std::remove_cv_t<T>*>(object_));
  }

  T* object_ = nullptr;
  [[no_unique_address]] std::conditional_t<kInside, NoLink, SharingLink> link_;
};

}  // namespace orv::base
