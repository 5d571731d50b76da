/*
 * Holds the slower paths behind the inline allocate, pop and release calls: moving to another
 * piece, stepping back and freeing. Both classes keep a chain of pieces linked through previous,
 * ending at firstPiece_, which describes the caller's buffer and is never freed.
 * StackAllocatorBase fills a piece upwards from begin with cursor_, while StackBase fills it
 * downwards from end with top_. A heap piece that is left becomes the single spare, and the spare
 * before it is freed first.
 */
#include "foundation/base/errors/stacks.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "foundation/base/errors/memory_full.h"

namespace orv::base {

namespace stacks_internal {

namespace {
// The record is padded so that the data area after it starts on a 16-byte
// boundary of a block from the global allocation operator.
constexpr std::uint64_t headerSize =
    (sizeof(Piece) + StackAllocatorBase::granule - 1) & ~(StackAllocatorBase::granule - 1);
// The padding only aligns the data area if the block itself starts on such a boundary.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= StackAllocatorBase::granule);
}  // namespace

Piece* NewPiece(std::uint64_t capacity, Piece* previous) {
  // Without this check headerSize + capacity could wrap and yield a block far too small.
  if (capacity > std::numeric_limits<std::size_t>::max() - headerSize)
    throw MemoryFullError(capacity);
  auto* block = static_cast<unsigned char*>(::operator new(headerSize + capacity));
  auto* piece = ::new (block) Piece;
  piece->begin = block + headerSize;
  piece->end = piece->begin + capacity;
  piece->previous = previous;
  return piece;
}

// The record sits at the very start of its block, so its address is the one to hand back.
void FreePiece(Piece* piece) {
  ::operator delete(piece);
}

}  // namespace stacks_internal

using stacks_internal::FreePiece;
using stacks_internal::NewPiece;
using stacks_internal::Piece;

// ---- StackAllocatorBase ----------------------------------------------------

StackAllocatorBase::StackAllocatorBase(Data buffer)
    : firstPiece_{buffer.Start(), buffer.Start() + buffer.Length(), nullptr},
      currentPiece_(&firstPiece_),
      cursor_(firstPiece_.begin) {}

void* StackAllocatorBase::AllocateInNextPiece(std::uint64_t size) {
  // Rounding a size this large would wrap to a tiny block; no allocation of
  // it could succeed anyway.
  if (size > std::numeric_limits<std::uint64_t>::max() / 4)
    throw MemoryFullError(size);
  const std::uint64_t rounded = size == 0 ? granule : (size + granule - 1) & ~(granule - 1);
  // Tested again because Allocate sends sizes above UINT32_MAX here without looking at the room
  // left.
  if (static_cast<std::uint64_t>(currentPiece_->end - cursor_) < rounded) {
    if (sparePiece_ != nullptr && sparePiece_->Capacity() < rounded) {
      FreePiece(sparePiece_);
      sparePiece_ = nullptr;
    }
    Piece* piece = sparePiece_;
    // NewPiece may throw, so it runs before the current piece and cursor change. With a 256-byte
    // piece and a request of 1000, rounded is 1008 and wins over the doubled 512.
    if (piece == nullptr)
      piece = NewPiece(std::max(2 * currentPiece_->Capacity(), rounded), currentPiece_);
    sparePiece_ = nullptr;
    piece->previous = currentPiece_;
    currentPiece_ = piece;
    cursor_ = piece->begin;
  }
  void* block = cursor_;
  cursor_ += rounded;
  return block;
}

// Retires the current piece. In the first piece there is nothing to step back to, so it only
// resets the cursor and frees the spare.
void StackAllocatorBase::RemovePiece() {
  cursor_ = currentPiece_->begin;
  FreePiece(sparePiece_);
  sparePiece_ = nullptr;
  if (currentPiece_->previous != nullptr) {
    sparePiece_ = currentPiece_;
    currentPiece_ = currentPiece_->previous;
    // The earlier piece counts as full until a release goes below its end.
    cursor_ = currentPiece_->end;
  }
}

void StackAllocatorBase::Release(void* block) {
  auto* b = static_cast<unsigned char*>(block);
  assert(!std::less<>()(b, currentPiece_->begin) && !std::less<>()(currentPiece_->end, b));
  cursor_ = b;
  if (b == currentPiece_->begin)
    RemovePiece();
}

void StackAllocatorBase::ReleaseToEarlierPiece(void* mark) {
  auto* m = static_cast<unsigned char*>(mark);
  std::less<> before;
  // Walks back until the mark lies in the current piece, its end included. A mark at the start of
  // the current piece skips the loop, and Release retires that piece.
  while (currentPiece_->previous != nullptr &&
         (before(m, currentPiece_->begin) || before(currentPiece_->end, m)))
    RemovePiece();
  Release(mark);
}

void StackAllocatorBase::ReleaseAll() {
  while (currentPiece_->previous != nullptr)
    RemovePiece();
  // The loop leaves the last heap piece as the spare; this call, now in the first piece, frees it.
  RemovePiece();
}

std::uint64_t StackAllocatorBase::BytesInUse() const {
  // With a 256-byte buffer, blocks of 240 and 40 bytes give 48 + 256 = 304, as the 16 bytes left
  // over in the first piece count too.
  std::uint64_t bytes = static_cast<std::uint64_t>(cursor_ - currentPiece_->begin);
  for (const Piece* p = currentPiece_->previous; p != nullptr; p = p->previous)
    bytes += p->Capacity();
  return bytes;
}

std::uint64_t StackAllocatorBase::HeapBytes() const {
  std::uint64_t bytes = sparePiece_ != nullptr ? sparePiece_->Capacity() : 0;
  for (const Piece* p = currentPiece_; p != &firstPiece_; p = p->previous)
    bytes += p->Capacity();
  return bytes;
}

// ---- StackBase ---------------------------------------------------------------

StackBase::StackBase(Data buffer, std::uint32_t elementSize)
    : firstPiece_{buffer.Start(), buffer.Start() + buffer.Length(), nullptr},
      elementSize_(elementSize),
      currentPiece_(&firstPiece_),
      top_(firstPiece_.end) {
  // Whole elements make top_ land exactly on begin when a piece is full, which Allocate tests by
  // equality. Doubling the capacity keeps this true.
  assert(elementSize > 0 && buffer.Length() >= elementSize && buffer.Length() % elementSize == 0);
}

void* StackBase::AllocateInNextPiece() {
  // A spare always fits here, unlike in the allocator, because elements have one size.
  Piece* piece = sparePiece_;
  if (piece == nullptr)
    piece = NewPiece(2 * currentPiece_->Capacity(), currentPiece_);
  sparePiece_ = nullptr;
  piece->previous = currentPiece_;
  currentPiece_ = piece;
  top_ = piece->end;
  top_ -= elementSize_;
  ++count_;
  return top_;
}

void StackBase::StepBack() {
  FreePiece(sparePiece_);
  sparePiece_ = nullptr;
  if (currentPiece_->previous != nullptr) {
    sparePiece_ = currentPiece_;
    currentPiece_ = currentPiece_->previous;
    // A later piece is opened only when this one is full, so its top element is at begin.
    top_ = currentPiece_->begin;
  }
}

void StackBase::PopAcrossPieces(std::int32_t n) {
  // Emptying the stack in the loop below would never end: in the first piece both sides of its
  // condition would stay 0.
  if (n == count_) {
    PopAll();
    return;
  }
  count_ -= n;
  // Elements remain, so every piece emptied here has an earlier, full one.
  std::uint64_t bytes = static_cast<std::uint64_t>(n) * elementSize_;
  // With 4-byte elements, two in place and three in a 16-byte piece, Pop(4) takes 12 of 16 bytes,
  // steps back and moves top_ by the last 4. An exactly emptied piece is left too, so top_ never
  // rests at its end.
  while (bytes >= static_cast<std::uint64_t>(currentPiece_->end - top_)) {
    bytes -= static_cast<std::uint64_t>(currentPiece_->end - top_);
    top_ = currentPiece_->end;
    StepBack();
  }
  top_ += bytes;
}

void StackBase::PopAllPieces() {
  count_ = 0;
  while (currentPiece_->previous != nullptr) {
    top_ = currentPiece_->end;
    StepBack();
  }
  // In the first piece: frees the last spare.
  top_ = currentPiece_->end;
  StepBack();
}

void* StackBase::AtDepthInEarlierPiece(std::uint64_t offset) const {
  // In that same stack depth 4 is offset 16; less the 12 bytes here it is 4, the first element
  // pushed.
  offset -= static_cast<std::uint64_t>(currentPiece_->end - top_);
  // Earlier pieces are full from begin to end.
  for (const Piece* p = currentPiece_->previous; p != nullptr; p = p->previous) {
    if (offset < p->Capacity())
      return p->begin + offset;
    offset -= p->Capacity();
  }
  return nullptr;
}

}  // namespace orv::base
