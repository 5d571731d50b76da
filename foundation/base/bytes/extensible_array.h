#pragma once

// ExtensibleArray<T, N>: a growable array whose elements never move. The
// first N elements live inside the owning object; further ones live in heap
// blocks of doubling size, so a pointer to an element stays valid until that
// element is released. Use it where objects must keep their address (type
// definitions, stacks of parsers).
//
// Storage model (ExtensibleArrayBase, untyped): block 0 is the owner's S
// bytes; block k (1..23) has S * 2^k bytes and is allocated on demand. The
// blocks form one virtual byte space in which block k covers
// [S * (2^k - 1), S * (2^(k+1) - 1)); element i lives at offset
// i * elementSize. Capacity: S * (2^24 - 1) bytes, and offsets are 32-bit;
// growing past either throws std::length_error.
//
// Contracts: the owner keeps block 0 alive as long as the array; the array
// frees blocks 1..23. Only the last element can be released, so the array
// works as a stack with indexed access. Not thread-safe: one thread at a
// time, or under the owner's lock.
//
// Example:
//   ExtensibleArray<Definition, 64> definitions;
//   Definition* d = definitions.Allocate(name);   // constructed in place
//   definitions[0];                               // the same object, same address forever
//   definitions.Release(1);                       // destroys it

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/base/bytes/data.h"

namespace orv::base {

class ExtensibleArrayBase {
 public:
  static constexpr int maxBlocks = 24;

  // firstBlock is the owner's storage; its length should be a multiple of
  // elementSize.
  ExtensibleArrayBase(std::uint32_t elementSize, Data firstBlock);
  ExtensibleArrayBase(const ExtensibleArrayBase&) = delete;
  ExtensibleArrayBase& operator=(const ExtensibleArrayBase&) = delete;
  // Frees every allocated block from 1 up; block 0 is the owner's.
  ~ExtensibleArrayBase();

  // Storage for a new last element of size bytes (allocating its block when
  // needed). Throws std::bad_alloc, or std::length_error past the capacity.
  void* Allocate(std::uint32_t size);
  // Releases the last element when p is its address; otherwise nothing.
  void Release(const void* p);
  // Removes the last n elements (at most Count()); frees blocks beyond those
  // that cover twice the bytes still in use.
  void Release(std::uint32_t n);
  // Count 0; frees the allocated blocks from 1 up.
  void ReleaseAll();

  std::uint32_t Count() const { return count_; }
  // Address of element i, for i below Count(). Inline, in 32 bits: every indexed access
  // comes here, and the offsets of elements that exist fit (Allocate refuses the rest).
  void* At(std::uint32_t i) const {
    const std::uint32_t offset = elementSize_ * i;
    const int k = std::bit_width(offset / firstBlockSize_ + 1) - 1;
    return blocks_[k] + (offset - firstBlockSize_ * ((std::uint32_t{1} << k) - 1));
  }

 private:
  void FreeBlocksFrom(int k);

  std::uint32_t elementSize_;
  std::uint32_t firstBlockSize_;
  std::uint32_t count_ = 0;
  unsigned char* blocks_[maxBlocks] = {};
};

template <class T, std::size_t N>
class ExtensibleArray : public ExtensibleArrayBase {
  static_assert(N > 0, "the embedded block holds at least one element");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "heap blocks use default alignment");

 public:
  ExtensibleArray() : ExtensibleArrayBase(sizeof(T), Data(storage_, sizeof storage_)) {}
  ~ExtensibleArray() { Release(Count()); }

  // Constructs a new last element from args; returns it.
  template <class... Args>
  T* Allocate(Args&&... args) {
    void* p = ExtensibleArrayBase::Allocate(sizeof(T));
    try {
      return ::new (p) T(std::forward<Args>(args)...);
    } catch (...) {
      ExtensibleArrayBase::Release(std::uint32_t{1});
      throw;
    }
  }

  // Destroys the last n elements, last first, then releases their storage.
  void Release(std::uint32_t n) {
    if (n > Count())
      n = Count();
    for (std::uint32_t i = Count(); i > Count() - n; --i)
      (*this)[i - 1].~T();
    ExtensibleArrayBase::Release(n);
  }
  // Destroys and releases the last element when p is it; otherwise nothing.
  void Release(const T* p) {
    if (Count() != 0 && p == &(*this)[Count() - 1])
      Release(std::uint32_t{1});
  }
  void ReleaseAll() {
    Release(Count());
    ExtensibleArrayBase::ReleaseAll();
  }

  T& operator[](std::uint32_t i) { return *std::launder(static_cast<T*>(At(i))); }
  const T& operator[](std::uint32_t i) const { return *std::launder(static_cast<const T*>(At(i))); }

 private:
  alignas(T) unsigned char storage_[N * sizeof(T)];
};

}  // namespace orv::base
