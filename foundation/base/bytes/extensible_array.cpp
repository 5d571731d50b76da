#include "foundation/base/bytes/extensible_array.h"

#include <bit>
#include <cassert>
#include <stdexcept>

namespace orv::base {

namespace {

// floor(log2(x)) for x >= 1: the index of the highest set bit.
int HighestBit(std::uint64_t x) {
  return std::bit_width(x) - 1;
}

}  // namespace

ExtensibleArrayBase::ExtensibleArrayBase(std::uint32_t elementSize, Data firstBlock)
    : elementSize_(elementSize), firstBlockSize_(static_cast<std::uint32_t>(firstBlock.Length())) {
  assert(elementSize_ != 0 && firstBlockSize_ % elementSize_ == 0 && firstBlockSize_ != 0);
  blocks_[0] = firstBlock.Start();
}

ExtensibleArrayBase::~ExtensibleArrayBase() {
  for (int k = 1; k < maxBlocks; ++k)
    ::operator delete(blocks_[k]);
}

void* ExtensibleArrayBase::Allocate(std::uint32_t size) {
  const std::uint64_t s = firstBlockSize_;
  const std::uint64_t offset = std::uint64_t{size} * count_;
  // Offsets are 32-bit and there are 24 blocks; beyond either the block index
  // would run off the table.
  if (offset + size > UINT32_MAX || offset / s + 1 >= (std::uint64_t{1} << maxBlocks)) {
    throw std::length_error("ExtensibleArray capacity exceeded");
  }
  const int k = HighestBit(offset / s + 1);
  const std::uint64_t blockStart = s * ((std::uint64_t{1} << k) - 1);
  if (blocks_[k] == nullptr) {
    blocks_[k] = static_cast<unsigned char*>(::operator new(s << k));
  }
  ++count_;
  return blocks_[k] + (offset - blockStart);
}

void ExtensibleArrayBase::Release(const void* p) {
  if (count_ != 0 && p == At(count_ - 1))
    Release(std::uint32_t{1});
}

void ExtensibleArrayBase::Release(std::uint32_t n) {
  if (n > count_)
    n = count_;
  count_ -= n;
  const std::uint64_t used = std::uint64_t{count_} * elementSize_;
  if (used > 0x7FFFFFFF)
    return;
  FreeBlocksFrom(HighestBit(2 * used / firstBlockSize_ + 1) + 1);
}

void ExtensibleArrayBase::ReleaseAll() {
  count_ = 0;
  FreeBlocksFrom(1);
}

void ExtensibleArrayBase::FreeBlocksFrom(int k) {
  for (; k < maxBlocks && blocks_[k] != nullptr; ++k) {
    ::operator delete(blocks_[k]);
    blocks_[k] = nullptr;
  }
}

}  // namespace orv::base
