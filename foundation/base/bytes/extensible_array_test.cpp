#include "foundation/base/bytes/extensible_array.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orv::base {

namespace {

// Counts live objects so that construction and destruction can be checked.
struct Tracked {
  static inline int live = 0;
  static inline std::vector<int> destroyed;
  explicit Tracked(int v) : value(v) { ++live; }
  ~Tracked() {
    --live;
    destroyed.push_back(value);
  }
  int value;
  char padding[12];
};

class ExtensibleArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tracked::live = 0;
    Tracked::destroyed.clear();
  }
};

TEST_F(ExtensibleArrayTest, ElementsNeverMoveAndBlocksDouble) {
  ExtensibleArray<Tracked, 64> a;
  std::vector<Tracked*> addresses;
  for (int i = 0; i < 500; ++i)
    addresses.push_back(a.Allocate(i));
  EXPECT_EQ(a.Count(), 500u);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(&a[i], addresses[i]) << i;
    EXPECT_EQ(a[i].value, i);
  }
  const unsigned char* inlineStart = reinterpret_cast<const unsigned char*>(&a);
  const unsigned char* inlineEnd = inlineStart + sizeof a;
  auto isInline = [&](const void* p) {
    auto q = static_cast<const unsigned char*>(p);
    return q >= inlineStart && q < inlineEnd;
  };
  EXPECT_TRUE(isInline(addresses[63]));
  EXPECT_FALSE(isInline(addresses[64]));
  // Element 64 starts block 1 (128 elements), 192 starts block 2.
  EXPECT_EQ(addresses[191], addresses[64] + 127);
  EXPECT_NE(addresses[192], addresses[191] + 1);
  EXPECT_EQ(addresses[447], addresses[192] + 255);
}

TEST_F(ExtensibleArrayTest, ReleaseDestroysLastFirstAndFreesSurplusBlocks) {
  {
    ExtensibleArray<Tracked, 4> a;
    for (int i = 0; i < 40; ++i)
      a.Allocate(i);  // blocks 0..3
    a.Release(std::uint32_t{3});
    EXPECT_EQ(Tracked::destroyed, (std::vector<int>{39, 38, 37}));
    EXPECT_EQ(a.Count(), 37u);
    EXPECT_EQ(Tracked::live, 37);
    // Down to a count whose doubled size stays inside block 0: blocks 1 and
    // up are freed (ASan would flag use of a freed block below), and growing
    // again allocates fresh ones.
    a.Release(std::uint32_t{36});
    EXPECT_EQ(a.Count(), 1u);
    for (int i = 1; i < 40; ++i)
      a.Allocate(100 + i);
    EXPECT_EQ(a[39].value, 139);
    EXPECT_EQ(a[0].value, 0);
  }
  EXPECT_EQ(Tracked::live, 0);  // the destructor releases the rest
}

TEST_F(ExtensibleArrayTest, ReleaseOfPointerOnlyForTheLast) {
  ExtensibleArray<Tracked, 2> a;
  Tracked* first = a.Allocate(1);
  Tracked* second = a.Allocate(2);
  a.Release(first);
  EXPECT_EQ(a.Count(), 2u);
  a.Release(second);
  EXPECT_EQ(a.Count(), 1u);
  EXPECT_EQ(Tracked::destroyed, (std::vector<int>{2}));
}

TEST_F(ExtensibleArrayTest, ReleaseAllThenReuse) {
  ExtensibleArray<std::string, 2> a;
  for (int i = 0; i < 20; ++i)
    a.Allocate(std::string(40, static_cast<char>('a' + i)));
  a.ReleaseAll();
  EXPECT_EQ(a.Count(), 0u);
  a.Allocate("x");
  EXPECT_EQ(a[0], "x");
}

TEST(ExtensibleArrayBase, UntypedSlotsFollowTheBlockLayout) {
  alignas(8) unsigned char first[16];
  ExtensibleArrayBase base(8, Data(first, sizeof first));
  EXPECT_EQ(base.Allocate(8), first);
  EXPECT_EQ(base.Allocate(8), first + 8);
  unsigned char* block1 = static_cast<unsigned char*>(base.Allocate(8));  // block 1: 32 bytes
  EXPECT_EQ(base.At(2), block1);
  for (int i = 3; i < 6; ++i)
    EXPECT_EQ(base.Allocate(8), block1 + 8 * (i - 2));
  EXPECT_NE(base.Allocate(8), block1 + 32);  // element 6 opens block 2
  base.Release(base.At(0));                  // not the last: nothing
  EXPECT_EQ(base.Count(), 7u);
}

TEST(ExtensibleArrayBase, GrowingPastTheLastBlockThrows) {
  unsigned char first[1];
  ExtensibleArrayBase base(1, Data(first, sizeof first));
  // With S = 1 the 24 blocks hold 2^24 - 1 one-byte elements.
  std::vector<std::pair<std::uint32_t, void*>> edges;  // the first and last of each block
  for (std::uint32_t i = 0; i < (1u << 24) - 1; ++i) {
    void* p = base.Allocate(1);
    if (std::has_single_bit(i + 1) || std::has_single_bit(i + 2))
      edges.emplace_back(i, p);
  }
  EXPECT_THROW(base.Allocate(1), std::length_error);
  EXPECT_EQ(base.Count(), (1u << 24) - 1);
  EXPECT_EQ(edges.size(), 2u * 24 - 1);
  for (const auto& [i, p] : edges)
    EXPECT_EQ(base.At(i), p) << i;
}

}  // namespace

}  // namespace orv::base
