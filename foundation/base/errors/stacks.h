#pragma once

// Stack allocators and piecewise stacks: storage for short-lived objects that
// come and go in last-in-first-out order (parser state stacks, the value
// stacks of the time and interval grammars, evaluation temporaries).
//
//   StackAllocatorBase   variable-sized blocks, released back to a mark
//   StackBase            a stack of fixed-size elements (untyped)
//   StackOf<T>           a StackBase of T: constructs and destroys elements
//   Stack<T, N>          a StackOf<T> whose first piece is N elements in place
//   FiniteStackBase      a stack of fixed capacity over a caller's area
//   FiniteStack<T, N>    a FiniteStackBase over N elements of T in place
//   SingleAllocatorBase  hands out its whole buffer, once at a time
//
// Pieces. StackAllocatorBase and StackBase start on a caller-supplied buffer
// (usually on the caller's stack), so the common case never touches the heap.
// When the buffer is exhausted they continue in heap pieces, each at least
// twice as large as the one before; a piece that empties is kept as the one
// "spare" piece, so a stack that oscillates around a piece boundary does not
// allocate and free a heap block on every step. Heap data areas start on a
// 16-byte boundary.
//
// Contracts:
// - The caller's buffer must outlive the allocator or stack; it is never
//   freed. Heap pieces are freed by ReleaseAll/PopAll and the destructors.
// - Heap pieces come from the global allocation operator; when it fails the
//   allocation handler throws (MemoryFullError once SetNewHandler has run,
//   std::bad_alloc before) and the allocator or stack is left as it was,
//   except that a spare piece too small for the request may have been freed.
// - Popping more elements than are held, or releasing to a mark that was never
//   handed out, is outside the contract (checked by assert only).
// - None of these classes is thread-safe: each belongs to one thread, usually
//   to the frame of the function that uses it. They are not copyable.
//
// Example:
//   Stack<const State*, 100> states;      // 100 entries in place, then the heap
//   states.Push(first);
//   const State* top = states.Top();
//   states.Pop();
//
//   FiniteStack<int, 6> values;           // a seventh Push throws StackFull
//   values.Push(7);
//   int v = values.Top();
//
//   unsigned char area[256];
//   StackAllocatorBase arena(Data(area, sizeof area));
//   void* mark = arena.Allocate(40);      // 48 bytes of the area
//   arena.ReleaseTo(mark);                // everything from mark on is free again

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

namespace stacks_internal {

// A byte area of an allocator or stack: the caller's buffer, or the data area
// of a heap block that begins with this record.
struct Piece {
  unsigned char* begin = nullptr;
  unsigned char* end = nullptr;
  Piece* previous = nullptr;

  std::uint64_t Capacity() const { return static_cast<std::uint64_t>(end - begin); }
};

// A heap piece of capacity bytes, its data area on a 16-byte boundary after
// the record. Throws what the global allocation operator throws.
Piece* NewPiece(std::uint64_t capacity, Piece* previous);
// nullptr is allowed.
void FreePiece(Piece* piece);

}  // namespace stacks_internal

class StackAllocatorBase {
 public:
  // Blocks are multiples of this many bytes and aligned to it within pieces.
  static constexpr std::uint64_t granule = 16;

  // Allocates from buffer first; buffer is borrowed, not owned.
  explicit StackAllocatorBase(Data buffer);
  StackAllocatorBase(const StackAllocatorBase&) = delete;
  StackAllocatorBase& operator=(const StackAllocatorBase&) = delete;
  ~StackAllocatorBase() { ReleaseAll(); }

  // A block of at least size bytes (size rounded up to 16; 0 counts as 16).
  // Throws MemoryFullError for a size no allocation could satisfy. Inline while
  // the current piece has room.
  void* Allocate(std::uint64_t size) {
    if (size <= UINT32_MAX) {
      const std::uint64_t rounded = size == 0 ? granule : (size + granule - 1) & ~(granule - 1);
      if (rounded <= static_cast<std::uint64_t>(currentPiece_->end - cursor_)) {
        void* block = cursor_;
        cursor_ += rounded;
        return block;
      }
    }
    return AllocateInNextPiece(size);
  }
  // Releases block and everything allocated after it; block must lie in the
  // current piece (the usual case: one of the most recent allocations).
  void Release(void* block);
  // Releases everything allocated at or after mark, which may lie in an
  // earlier piece. Inline when mark lies inside the current piece.
  void ReleaseTo(void* mark) {
    auto* m = static_cast<unsigned char*>(mark);
    if (m != currentPiece_->begin && !std::less<>()(m, currentPiece_->begin) &&
        !std::less<>()(currentPiece_->end, m)) {
      cursor_ = m;
      return;
    }
    ReleaseToEarlierPiece(mark);
  }
  // Releases everything and frees every heap piece.
  void ReleaseAll();

  // For inspection (tests, assertions).
  const void* Cursor() const { return cursor_; }
  bool InFirstPiece() const { return currentPiece_ == &firstPiece_; }
  bool HasSparePiece() const { return sparePiece_ != nullptr; }
  // Bytes not available for allocation: the current piece up to the cursor, and every
  // earlier piece whole (a tail too short for the request that opened the next piece is
  // lost until a release comes back into that piece).
  std::uint64_t BytesInUse() const;
  // Capacity of the heap pieces held, the spare included; 0 while only the caller's
  // buffer is in use.
  std::uint64_t HeapBytes() const;

 private:
  void RemovePiece();
  void* AllocateInNextPiece(std::uint64_t size);
  void ReleaseToEarlierPiece(void* mark);

  stacks_internal::Piece firstPiece_;
  stacks_internal::Piece* currentPiece_;
  stacks_internal::Piece* sparePiece_ = nullptr;
  unsigned char* cursor_;
};

class StackBase {
 public:
  // buffer must hold at least one element and be a whole number of elements
  // long; it is borrowed, not owned. Elements are placed from the end of a
  // piece downwards.
  StackBase(Data buffer, std::uint32_t elementSize);
  StackBase(const StackBase&) = delete;
  StackBase& operator=(const StackBase&) = delete;
  ~StackBase() { PopAll(); }

  // Room for one more element (uninitialised), now the top. Inline while the
  // current piece has room: parsers and evaluations push and pop for every token
  // and every node.
  void* Allocate() {
    if (top_ == currentPiece_->begin)
      return AllocateInNextPiece();
    top_ -= elementSize_;
    ++count_;
    return top_;
  }
  // Removes the top element; the stack must not be empty.
  void Pop() {
    assert(count_ > 0);
    --count_;
    top_ += elementSize_;
    if (top_ == currentPiece_->end)
      StepBack();
  }
  // Removes the top n elements; n must not exceed Count().
  void Pop(std::int32_t n) {
    assert(n >= 0 && n <= count_);
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * elementSize_;
    if (n < count_ && bytes < static_cast<std::uint64_t>(currentPiece_->end - top_)) {
      count_ -= n;
      top_ += bytes;
      return;
    }
    PopAcrossPieces(n);
  }
  // Removes every element and frees every heap piece. Inline while the stack never left
  // its first piece: every parse empties its stacks when it starts and when it goes.
  void PopAll() {
    if (currentPiece_->previous == nullptr && sparePiece_ == nullptr) {
      count_ = 0;
      top_ = currentPiece_->end;
      return;
    }
    PopAllPieces();
  }

  // The element depth places below the top (0 is the top), or nullptr when
  // the stack holds no such element.
  void* AtDepth(std::int32_t depth) const {
    if (depth < 0 || depth >= count_)
      return nullptr;
    const std::uint64_t offset = static_cast<std::uint64_t>(depth) * elementSize_;
    if (offset < static_cast<std::uint64_t>(currentPiece_->end - top_))
      return top_ + offset;
    return AtDepthInEarlierPiece(offset);
  }
  // The top element; the stack must not be empty.
  void* Top() const { return top_; }
  std::int32_t Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  std::uint32_t ElementSize() const { return elementSize_; }

  // For inspection (tests, assertions).
  bool InFirstPiece() const { return currentPiece_ == &firstPiece_; }
  bool HasSparePiece() const { return sparePiece_ != nullptr; }

 private:
  // The current piece is empty (top at its end): frees the spare and, when
  // there is an earlier piece, keeps the current one as the spare and makes
  // the earlier one (which is full) current.
  void StepBack();
  void PopAllPieces();
  // The slow paths: a new piece, pops that empty pieces, elements further down.
  void* AllocateInNextPiece();
  void PopAcrossPieces(std::int32_t n);
  void* AtDepthInEarlierPiece(std::uint64_t offset) const;

  stacks_internal::Piece firstPiece_;
  std::uint32_t elementSize_;
  stacks_internal::Piece* currentPiece_;
  stacks_internal::Piece* sparePiece_ = nullptr;
  std::int32_t count_ = 0;
  unsigned char* top_;
};

// A StackBase whose elements are T objects. T must be at most 16-byte aligned
// (the alignment of heap pieces); the caller's first buffer must be aligned
// for T.
template <typename T>
class StackOf : public StackBase {
  static_assert(alignof(T) <= StackAllocatorBase::granule, "heap pieces are 16-byte aligned");

 public:
  explicit StackOf(Data buffer) : StackBase(buffer, sizeof(T)) {}
  ~StackOf() { PopAll(); }

  // Constructs a T from args on top of the stack. When the constructor
  // throws, the stack is as before.
  template <typename... A>
  T& Push(A&&... args) {
    void* room = Allocate();
    try {
      return *::new (room) T(std::forward<A>(args)...);
    } catch (...) {
      StackBase::Pop();
      throw;
    }
  }
  void Pop() {
    Top().~T();
    StackBase::Pop();
  }
  void Pop(std::int32_t n) {
    assert(n >= 0 && n <= Count());
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (std::int32_t i = 0; i < n; ++i)
        AtDepth(i)->~T();
    }
    StackBase::Pop(n);
  }
  // Destroys every element (top first), then empties the base.
  void PopAll() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (std::int32_t i = 0, n = Count(); i < n; ++i)
        AtDepth(i)->~T();
    }
    StackBase::PopAll();
  }

  T& Top() const { return *static_cast<T*>(StackBase::Top()); }
  T* AtDepth(std::int32_t depth) const { return static_cast<T*>(StackBase::AtDepth(depth)); }
};

namespace stacks_internal {
// Storage for N elements of T, a base class so that it exists before the
// stack that is built over it.
template <typename T, std::size_t N>
struct InPlaceElements {
  alignas(T) unsigned char bytes[N * sizeof(T)];
};
}  // namespace stacks_internal

// A StackOf<T> whose first piece is an in-place buffer of N elements.
template <typename T, std::size_t N>
class Stack : private stacks_internal::InPlaceElements<T, N>, public StackOf<T> {
  static_assert(N > 0, "a stack holds at least one element in place");

 public:
  Stack() : StackOf<T>(Data(stacks_internal::InPlaceElements<T, N>::bytes, N * sizeof(T))) {}
};

// Thrown by a full FiniteStackBase.
class StackFull : public DebuggableException {};

class FiniteStackBase {
 public:
  // An empty stack over area, which holds capacity elements of elementSize
  // bytes; the area is the caller's and must outlive the stack.
  FiniteStackBase(void* area, unsigned capacity, unsigned elementSize)
      : start_(static_cast<unsigned char*>(area)),
        end_(start_ + static_cast<std::size_t>(capacity) * elementSize),
        elementSize_(elementSize),
        top_(end_) {}
  FiniteStackBase(const FiniteStackBase&) = delete;
  FiniteStackBase& operator=(const FiniteStackBase&) = delete;

  // Room for one more element just below the top; size is always the element
  // size. Throws StackFull, changing nothing, when the area is used up.
  void* Allocate([[maybe_unused]] unsigned long size) {
    assert(size == elementSize_);
    if (top_ == start_)
      throw StackFull();
    top_ -= elementSize_;
    ++count_;
    return top_;
  }
  // Removes the top element when element is its address; any other address
  // does nothing.
  void Release(void* element) {
    if (count_ > 0 && element == top_) {
      top_ += elementSize_;
      --count_;
    }
  }
  // Removes the top n elements; n must not exceed Count().
  void Pop(unsigned n) {
    assert(n <= count_);
    top_ += static_cast<std::size_t>(n) * elementSize_;
    count_ -= n;
  }

  unsigned Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  unsigned Capacity() const { return static_cast<unsigned>((end_ - start_) / elementSize_); }
  // The most recently allocated element (the area end when empty).
  void* Top() const { return top_; }

 private:
  unsigned char* start_;
  unsigned char* end_;
  std::uint32_t elementSize_;
  std::uint32_t count_ = 0;
  unsigned char* top_;
};

// A FiniteStackBase over N elements of T in place: the value stacks of small
// grammars. T must be trivially destructible (values, not resources).
template <typename T, unsigned N>
class FiniteStack : private stacks_internal::InPlaceElements<T, N>, public FiniteStackBase {
  static_assert(std::is_trivially_destructible_v<T>, "elements are dropped without destruction");

 public:
  FiniteStack() : FiniteStackBase(stacks_internal::InPlaceElements<T, N>::bytes, N, sizeof(T)) {}

  // Throws StackFull when N elements are held.
  void Push(const T& value) { ::new (Allocate(sizeof(T))) T(value); }
  // The top element; the stack must not be empty.
  T& Top() const { return *static_cast<T*>(FiniteStackBase::Top()); }
  // The element depth places below the top; depth must be below Count().
  T& AtDepth(unsigned depth) const {
    assert(depth < Count());
    return static_cast<T*>(FiniteStackBase::Top())[depth];
  }
  // Removes and returns the top element; the stack must not be empty.
  T PopValue() {
    assert(!IsEmpty());
    T value = Top();
    Pop(1);
    return value;
  }
  void PopAll() { Pop(Count()); }
};

// Thrown when a SingleAllocatorBase that has handed out its buffer is asked again.
class SingleAllocatorFull {};

class SingleAllocatorBase {
 public:
  // buffer is borrowed, not owned.
  explicit SingleAllocatorBase(Data buffer) : begin_(buffer.Start()), end_(buffer.End()) {}

  // The buffer's start. The size is not compared with the buffer: the caller
  // guarantees it fits. Throws SingleAllocatorFull while the buffer is out.
  void* Allocate(std::uint64_t /*size*/) {
    if (inUse_)
      throw SingleAllocatorFull();
    inUse_ = true;
    return begin_;
  }
  void Release(void* /*block*/) { inUse_ = false; }

  bool InUse() const { return inUse_; }
  Data Area() const { return Data(begin_, end_); }

 private:
  unsigned char* begin_;
  unsigned char* end_;
  bool inUse_ = false;
};

}  // namespace orv::base
