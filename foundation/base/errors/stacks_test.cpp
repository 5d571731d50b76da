#include "foundation/base/errors/stacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

#include "foundation/base/errors/memory_full.h"

namespace orv::base {

namespace {

std::uint64_t Distance(const void* from, const void* to) {
  return static_cast<std::uint64_t>(static_cast<const unsigned char*>(to) -
                                    static_cast<const unsigned char*>(from));
}

bool IsInside(const void* p, const unsigned char* begin, const unsigned char* end) {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  return a >= reinterpret_cast<std::uintptr_t>(begin) && a < reinterpret_cast<std::uintptr_t>(end);
}

// ---- StackAllocatorBase ------------------------------------------------------

TEST(StackAllocator, RequestsAreRoundedToSixteenBytes) {
  alignas(16) unsigned char area[256];
  StackAllocatorBase arena(Data(area, sizeof area));
  struct Case {
    std::uint64_t request;
    std::uint64_t consumed;
  } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}};
  for (const Case& c : cases) {
    const void* before = arena.Cursor();
    void* block = arena.Allocate(c.request);
    EXPECT_EQ(block, before) << c.request;
    EXPECT_EQ(Distance(before, arena.Cursor()), c.consumed) << c.request;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    arena.Release(block);
    EXPECT_EQ(arena.Cursor(), area);
  }
}

TEST(StackAllocator, OverflowGoesToAHeapPieceAndTheSpareIsReused) {
  alignas(16) unsigned char area[64];
  StackAllocatorBase arena(Data(area, sizeof area));
  void* first = arena.Allocate(48);
  EXPECT_EQ(first, area);
  void* second = arena.Allocate(32);  // 16 bytes left in the buffer: too few
  EXPECT_FALSE(IsInside(second, area, area + sizeof area));
  EXPECT_FALSE(arena.InFirstPiece());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 16, 0u);
  // The new piece holds 128 bytes: three more blocks of 32 fit in it.
  void* third = arena.Allocate(96);
  EXPECT_EQ(Distance(second, third), 32u);
  arena.Release(third);

  arena.Release(second);
  EXPECT_TRUE(arena.InFirstPiece());
  EXPECT_EQ(arena.Cursor(), area + sizeof area);  // the buffer counts as full
  EXPECT_TRUE(arena.HasSparePiece());

  void* again = arena.Allocate(32);
  EXPECT_EQ(again, second);  // the spare, not a new block
  EXPECT_FALSE(arena.HasSparePiece());
}

TEST(StackAllocator, ASpareTooSmallForTheRequestIsReplaced) {
  alignas(16) unsigned char area[32];
  StackAllocatorBase arena(Data(area, sizeof area));
  arena.Allocate(32);
  void* heap = arena.Allocate(16);  // piece of 64
  arena.Release(heap);
  ASSERT_TRUE(arena.HasSparePiece());
  void* big = arena.Allocate(1000);
  EXPECT_FALSE(arena.HasSparePiece());
  // The piece is at least the request: the whole block is usable.
  std::memset(big, 0xAB, 1000);
  arena.ReleaseAll();
  EXPECT_EQ(arena.Cursor(), area);
}

TEST(StackAllocator, ReleaseToAMarkInTheBufferFreesTheHeapPieces) {
  alignas(16) unsigned char area[64];
  StackAllocatorBase arena(Data(area, sizeof area));
  arena.Allocate(16);
  void* mark = arena.Allocate(16);
  for (int i = 0; i < 40; ++i)
    arena.Allocate(48);  // several heap pieces of growing size
  EXPECT_FALSE(arena.InFirstPiece());
  arena.ReleaseTo(mark);
  EXPECT_TRUE(arena.InFirstPiece());
  EXPECT_EQ(arena.Cursor(), mark);
  EXPECT_EQ(arena.Allocate(16), mark);
}

TEST(StackAllocator, ReleaseToAMarkInAnEarlierHeapPiece) {
  alignas(16) unsigned char area[32];
  StackAllocatorBase arena(Data(area, sizeof area));
  arena.Allocate(32);
  arena.Allocate(16);  // heap piece of 64
  void* mark = arena.Allocate(16);
  for (int i = 0; i < 20; ++i)
    arena.Allocate(64);
  arena.ReleaseTo(mark);
  EXPECT_FALSE(arena.InFirstPiece());
  EXPECT_EQ(arena.Cursor(), mark);
  EXPECT_EQ(arena.Allocate(16), mark);
}

TEST(StackAllocator, ContentsSurviveGrowthUntilReleased) {
  alignas(16) unsigned char area[48];
  StackAllocatorBase arena(Data(area, sizeof area));
  std::mt19937 random(7);
  std::vector<std::pair<unsigned char*, std::uint64_t>> blocks;
  for (int i = 0; i < 200; ++i) {
    std::uint64_t size = random() % 100;
    auto* b = static_cast<unsigned char*>(arena.Allocate(size));
    std::memset(b, i & 0xFF, size);
    blocks.emplace_back(b, size);
  }
  for (std::size_t i = blocks.size(); i-- > 0;) {
    for (std::uint64_t k = 0; k < blocks[i].second; ++k)
      ASSERT_EQ(blocks[i].first[k], i & 0xFF);
    arena.ReleaseTo(blocks[i].first);
  }
  EXPECT_EQ(arena.Cursor(), area);
}

TEST(StackAllocator, BytesInUseCountsEarlierPiecesWholeAndHeapBytesTheSpare) {
  alignas(16) unsigned char area[64];
  StackAllocatorBase arena(Data(area, sizeof area));
  struct Expected {
    std::uint64_t inUse;
    std::uint64_t heap;
  };
  auto check = [&](Expected e, const char* step) {
    EXPECT_EQ(arena.BytesInUse(), e.inUse) << step;
    EXPECT_EQ(arena.HeapBytes(), e.heap) << step;
  };
  check({0, 0}, "empty");
  void* first = arena.Allocate(40);
  check({48, 0}, "rounded, in the buffer");
  void* second = arena.Allocate(32);  // 16 bytes left: too few, a piece of 128
  check({64 + 32, 128}, "the buffer's unused tail counts");
  void* third = arena.Allocate(96);
  check({64 + 128, 128}, "piece full");
  arena.Allocate(16);  // a second piece of 256
  check({64 + 128 + 16, 128 + 256}, "two pieces");
  arena.ReleaseTo(third);
  check({64 + 32, 128 + 256}, "the emptied piece kept as the spare");
  arena.Release(second);
  check({64, 128}, "back in the buffer, one spare");
  arena.Release(first);
  check({0, 0}, "emptying the buffer frees the spare");
  arena.ReleaseAll();
  check({0, 0}, "all released");
}

TEST(StackAllocator, AnImpossibleRequestThrowsAndChangesNothing) {
  alignas(16) unsigned char area[64];
  StackAllocatorBase arena(Data(area, sizeof area));
  void* a = arena.Allocate(16);
  EXPECT_THROW(arena.Allocate(std::numeric_limits<std::uint64_t>::max()), std::bad_alloc);
  EXPECT_THROW(arena.Allocate(std::numeric_limits<std::uint64_t>::max() - 8), std::bad_alloc);
  EXPECT_EQ(Distance(a, arena.Cursor()), 16u);
  EXPECT_TRUE(arena.InFirstPiece());
  EXPECT_EQ(arena.Allocate(16), area + 16);
}

// ---- StackBase, StackOf, Stack --------------------------------------------

TEST(Stack, FifthElementOfAFourElementBufferGoesToAPieceOfEight) {
  std::uint32_t area[4];
  StackBase stack(Data(static_cast<void*>(area), sizeof area), sizeof(std::uint32_t));
  for (std::uint32_t i = 0; i < 4; ++i)
    *static_cast<std::uint32_t*>(stack.Allocate()) = i;
  EXPECT_TRUE(stack.InFirstPiece());
  EXPECT_EQ(stack.Top(), &area[0]);  // elements go from the end downwards
  void* fifth = stack.Allocate();
  EXPECT_FALSE(stack.InFirstPiece());
  // A piece of eight: seven more fit before the next piece.
  for (int i = 0; i < 7; ++i)
    stack.Allocate();
  EXPECT_EQ(Distance(stack.Top(), fifth), 7 * sizeof(std::uint32_t));
  stack.Pop(7);
  EXPECT_EQ(stack.Top(), fifth);

  stack.Pop();
  EXPECT_TRUE(stack.InFirstPiece());
  EXPECT_EQ(stack.Count(), 4);
  EXPECT_EQ(stack.Top(), &area[0]);  // the buffer is full
  EXPECT_TRUE(stack.HasSparePiece());
  EXPECT_EQ(stack.Allocate(), fifth);  // the spare again
}

// Emptied while still in its buffer, a stack has the whole buffer again: refilled to its
// size it stays there.
TEST(Stack, PopAllInTheBufferGivesTheWholeBufferBack) {
  std::uint32_t area[4];
  StackBase stack(Data(static_cast<void*>(area), sizeof area), sizeof(std::uint32_t));
  for (std::uint32_t i = 0; i < 3; ++i)
    *static_cast<std::uint32_t*>(stack.Allocate()) = i;
  stack.PopAll();
  EXPECT_TRUE(stack.IsEmpty());
  for (std::uint32_t i = 0; i < 4; ++i)
    *static_cast<std::uint32_t*>(stack.Allocate()) = i;
  EXPECT_TRUE(stack.InFirstPiece());
  EXPECT_EQ(stack.Top(), &area[0]);
  EXPECT_EQ(stack.Count(), 4);
}

TEST(Stack, AtDepthFindsElementsAcrossPieces) {
  Stack<int, 3> stack;
  for (int i = 0; i < 40; ++i)
    stack.Push(i);
  for (int d = 0; d < 40; ++d) {
    ASSERT_NE(stack.AtDepth(d), nullptr) << d;
    EXPECT_EQ(*stack.AtDepth(d), 39 - d) << d;
  }
  EXPECT_EQ(stack.AtDepth(40), nullptr);
  EXPECT_EQ(stack.AtDepth(-1), nullptr);
  Stack<int, 3> empty;
  EXPECT_EQ(empty.AtDepth(0), nullptr);
}

// Pop(n) must leave the stack as n single pops would, at every count and
// across piece boundaries; checked against a vector.
TEST(Stack, PopManyMatchesSinglePops) {
  std::mt19937 random(11);
  Stack<std::int64_t, 2> stack;
  std::vector<std::int64_t> model;
  for (int round = 0; round < 2000; ++round) {
    if (random() % 3 != 0 || model.empty()) {
      int pushes = static_cast<int>(random() % 9);
      for (int i = 0; i < pushes; ++i) {
        std::int64_t v = static_cast<std::int64_t>(random());
        stack.Push(v);
        model.push_back(v);
      }
    } else {
      auto n = static_cast<std::int32_t>(random() % (model.size() + 1));
      stack.Pop(n);
      model.resize(model.size() - static_cast<std::size_t>(n));
    }
    ASSERT_EQ(stack.Count(), static_cast<std::int32_t>(model.size()));
    for (std::size_t d = 0; d < model.size(); ++d)
      ASSERT_EQ(*stack.AtDepth(static_cast<std::int32_t>(d)), model[model.size() - 1 - d]);
  }
  stack.PopAll();
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_TRUE(stack.InFirstPiece());
  EXPECT_FALSE(stack.HasSparePiece());
}

TEST(Stack, PopAllDestroysEveryElement) {
  auto counter = std::make_shared<int>(0);
  {
    Stack<std::shared_ptr<int>, 4> stack;
    for (int i = 0; i < 30; ++i)
      stack.Push(counter);
    EXPECT_EQ(counter.use_count(), 31);
    stack.Pop();
    stack.Pop(5);
    EXPECT_EQ(counter.use_count(), 25);
    stack.PopAll();
    EXPECT_EQ(counter.use_count(), 1);
    for (int i = 0; i < 10; ++i)
      stack.Push(counter);
  }  // the destructor pops the rest
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(Stack, AThrowingConstructorLeavesTheStackAsItWas) {
  struct Fussy {
    explicit Fussy(bool fail) {
      if (fail)
        throw std::runtime_error("no");
    }
  };
  Stack<Fussy, 2> stack;
  stack.Push(false);
  stack.Push(false);
  EXPECT_THROW(stack.Push(true), std::runtime_error);  // would open a heap piece
  EXPECT_EQ(stack.Count(), 2);
  EXPECT_TRUE(stack.InFirstPiece());
}

// ---- FiniteStack ---------------------------------------------------------------

TEST(FiniteStack, CapacityTwo) {
  int area[2];
  FiniteStackBase stack(area, 2, sizeof(int));
  void* a = stack.Allocate(sizeof(int));
  void* b = stack.Allocate(sizeof(int));
  EXPECT_EQ(b, &area[0]);
  EXPECT_EQ(a, &area[1]);
  EXPECT_THROW(stack.Allocate(sizeof(int)), StackFull);
  EXPECT_EQ(stack.Count(), 2u);
  stack.Release(a);  // not the top: nothing happens
  EXPECT_EQ(stack.Count(), 2u);
  EXPECT_THROW(stack.Allocate(sizeof(int)), StackFull);
  stack.Release(b);
  EXPECT_EQ(stack.Count(), 1u);
  EXPECT_EQ(stack.Allocate(sizeof(int)), b);
  stack.Pop(2);
  EXPECT_TRUE(stack.IsEmpty());
  stack.Release(area + 2);  // the area end of an empty stack is no element
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(FiniteStack, TypedValueStack) {
  FiniteStack<double, 4> values;
  values.Push(1.5);
  values.Push(2.5);
  values.Push(3.5);
  EXPECT_EQ(values.Top(), 3.5);
  EXPECT_EQ(values.AtDepth(2), 1.5);
  EXPECT_EQ(values.PopValue(), 3.5);
  values.Push(4.5);
  values.Push(5.5);
  EXPECT_THROW(values.Push(6.5), StackFull);
  EXPECT_EQ(values.Count(), 4u);
  EXPECT_EQ(values.Top(), 5.5);
  values.PopAll();
  EXPECT_TRUE(values.IsEmpty());
  EXPECT_STREQ(StackFull().what(), "StackFull");
}

// ---- SingleAllocatorBase ---------------------------------------------------------

TEST(SingleAllocator, HandsOutItsBufferOnceAtATime) {
  unsigned char area[32];
  SingleAllocatorBase single(Data(area, sizeof area));
  EXPECT_EQ(single.Allocate(10), area);
  EXPECT_THROW(single.Allocate(1), SingleAllocatorFull);
  single.Release(area);
  EXPECT_EQ(single.Allocate(32), area);
}

}  // namespace

}  // namespace orv::base
