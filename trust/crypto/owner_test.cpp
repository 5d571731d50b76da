#include "trust/crypto/owner.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::crypto {

namespace {

// An owner of plain integers that records what it disposes.
std::vector<int> g_disposed;

class AutoSample : public CryptoOwner<int, AutoSample> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeSample(int* p) {
    if (p)
      g_disposed.push_back(*p);
  }
  static void Dispose(int* p) { DisposeSample(p); }
};

AutoSample Make(int* p) {
  AutoSample owner(p);
  return owner;
}

class CryptoOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_disposed.clear(); }
  int one = 1, two = 2, three = 3;
};

TEST_F(CryptoOwnerTest, AnEmptyOwnerDisposesNothing) {
  { AutoSample empty; }
  AutoSample::DisposeSample(nullptr);
  EXPECT_TRUE(g_disposed.empty());
}

TEST_F(CryptoOwnerTest, AssignmentTakesTheSourcesObjectAndFreesTheOldOneOnce) {
  {
    AutoSample a(&one);
    AutoSample b(&two);
    a = b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(a.Get(), &two);
    EXPECT_EQ(g_disposed, std::vector<int>{1});
  }
  EXPECT_EQ(g_disposed, (std::vector<int>{1, 2}));
}

TEST_F(CryptoOwnerTest, CopyingAndReturningHandTheObjectOver) {
  {
    AutoSample a = Make(&one);
    AutoSample b = a;
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.Get(), &one);
    AutoSample c(std::move(b));
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(c.Get(), &one);
    EXPECT_TRUE(g_disposed.empty());
  }
  EXPECT_EQ(g_disposed, std::vector<int>{1});
}

TEST_F(CryptoOwnerTest, ReleaseGivesTheObjectUpAndResetReplacesIt) {
  {
    AutoSample a(&one);
    EXPECT_EQ(a.Release(), &one);
    EXPECT_TRUE(a.IsEmpty());
    a.Reset(&two);
    a.Reset(&two);  // the same object is kept, not freed
    a.Reset(&three);
    EXPECT_EQ(g_disposed, std::vector<int>{2});
  }
  EXPECT_EQ(g_disposed, (std::vector<int>{2, 3}));
}

TEST_F(CryptoOwnerTest, AnExceptionPassingFreesTheObject) {
  try {
    AutoSample a(&one);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(g_disposed, std::vector<int>{1});
}

}  // namespace

}  // namespace orv::crypto
