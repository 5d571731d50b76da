#include "foundation/base/threads/sharing.h"

#include <thread>

namespace orv::base {

namespace {

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

SharingLink::SharingLink(const SharingLink& other) {
  const std::uintptr_t word = other.Shared();
  BlockOf(word)->count.fetch_add(1, std::memory_order_relaxed);
  block_.store(word, std::memory_order_relaxed);
}

SharingLink& SharingLink::operator=(const SharingLink& other) {
  SharingLink copy(other);
  swap(copy);
  return *this;  // the old share goes with `copy`
}

std::uintptr_t SharingLink::Shared() const {
  std::uintptr_t word = block_.load(std::memory_order_acquire);
  if (word != 0)
    return word;
  // Alone so far: the first copy makes the block. Several threads may copy from this
  // link at once; one block wins and the others are dropped.
  Block* fresh = new Block;
  const auto made = reinterpret_cast<std::uintptr_t>(fresh);
  if (block_.compare_exchange_strong(word, made, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
    return made;
  delete fresh;
  return word;
}

bool SharingLink::Release() noexcept {
  std::uintptr_t word = block_.load(std::memory_order_relaxed);
  if (word == kReleased)
    return false;
  block_.store(kReleased, std::memory_order_relaxed);
  if (word == 0)
    return true;  // alone without a block
  Block* block = BlockOf(word);
  // The last holder may skip the atomic step: nobody else can reach the block.
  if ((block->count.load(std::memory_order_acquire) & ~kLockBit) != 1 &&
      (block->count.fetch_sub(1, std::memory_order_acq_rel) & ~kLockBit) != 1)
    return false;
  if ((word & kEmbedded) == 0)
    delete block;
  return true;
}

void SharingLink::Lock(Block& block) noexcept {
  for (unsigned spins = 0;; ++spins) {
    std::uint64_t count = block.count.load(std::memory_order_relaxed);
    if ((count & kLockBit) == 0 &&
        block.count.compare_exchange_weak(count, count | kLockBit, std::memory_order_acquire,
                                          std::memory_order_relaxed))
      return;
    if (spins < 64)
      Pause();
    else
      std::this_thread::yield();
  }
}

void SharingLink::Unlock(Block& block) noexcept {
  block.count.fetch_sub(kLockBit, std::memory_order_release);
}

void SharingLink::UnlockAndCount(Block& block) noexcept {
  // The lock bit is set, so subtracting it less one clears it and adds this holder.
  block.count.fetch_sub(kLockBit - 1, std::memory_order_release);
}

}  // namespace orv::base
