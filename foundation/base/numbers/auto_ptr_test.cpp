/*
 * Follows one heap object from owner to owner and counts live instances to show that it is deleted
 * exactly once. The counter is declared before the owners, since the destructor of Counted still
 * writes to it.
 */
#include "foundation/base/numbers/auto_ptr.h"

#include <gtest/gtest.h>

namespace orv::base {

namespace {

// The destructor must be virtual, because a Child is deleted through an AutoPtr<Counted>.
struct Counted {
  explicit Counted(int& live) : live_(live) { ++live_; }
  virtual ~Counted() { --live_; }
  int& live_;
};
struct Child : Counted {
  using Counted::Counted;
};

AutoPtr<Counted> Make(int& live) {
  return AutoPtr<Counted>(new Child(live));
}

TEST(AutoPtr, CopyingHandsTheObjectOver) {
  int live = 0;
  {
    AutoPtr<Counted> a(new Counted(live));
    Counted* raw = a.Get();
    AutoPtr<Counted> b(a);
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(b.Get(), raw);
    AutoPtr<Counted> c;
    c = b;
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(c.Get(), raw);
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);
}

TEST(AutoPtr, ReturnedAndConvertedToABase) {
  int live = 0;
  {
    AutoPtr<Counted> made = Make(live);
    AutoPtr<Child> child(new Child(live));
    AutoPtr<Counted> base(child);
    EXPECT_TRUE(child.IsNull());
    EXPECT_EQ(live, 2);
    made = base;  // deletes what made held
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);
}

TEST(AutoPtr, ReleaseAndReset) {
  int live = 0;
  AutoPtr<Counted> a(new Counted(live));
  Counted* raw = a.Release();
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(live, 1);
  a.Reset(raw);
  a.Reset(raw);  // the same object: kept
  EXPECT_EQ(live, 1);
  // The temporary first empties `a`, then the move assignment gives the object back, so nothing is
  // deleted on the way.
  a = AutoPtr<Counted>(a);  // self-transfer through a temporary
  EXPECT_EQ(live, 1);
  a.Reset();
  EXPECT_EQ(live, 0);
}

}  // namespace

}  // namespace orv::base
