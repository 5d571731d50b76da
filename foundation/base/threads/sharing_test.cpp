#include "foundation/base/threads/sharing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/threads/stop_request.h"

namespace orv::base {

namespace {

std::atomic<int> gDeleted{0};

struct Tracked {
  explicit Tracked(int v) : value(v) {}
  ~Tracked() { gDeleted.fetch_add(1); }
  int value;
};

class SharingPtrTest : public ::testing::Test {
 protected:
  void SetUp() override { gDeleted = 0; }
};

TEST(SharingLink, AloneFollowsCopies) {
  SharingLink link;
  EXPECT_TRUE(link.Alone());
  {
    SharingLink copy(link);
    EXPECT_FALSE(link.Alone());
    EXPECT_FALSE(copy.Alone());
    SharingLink other;
    other = copy;
    const auto& same = other;
    other = same;  // self-assignment
    EXPECT_FALSE(other.Alone());
  }
  EXPECT_TRUE(link.Alone());
}

TEST_F(SharingPtrTest, EmptyPointerDeletesNothing) {
  SharingPtr<Tracked> empty;
  {
    SharingPtr<Tracked> copy(empty);
    SharingPtr<Tracked> another;
    another = copy;
    EXPECT_EQ(another.Get(), nullptr);
  }
  EXPECT_EQ(gDeleted.load(), 0);
}

TEST_F(SharingPtrTest, LastHolderDeletes) {
  {
    SharingPtr<Tracked> a(new Tracked(7));
    SharingPtr<Tracked> b(a);
    EXPECT_EQ(b->value, 7);
    EXPECT_FALSE(a.Alone());
    const auto& same = a;
    a = same;  // self-assignment keeps the object
    EXPECT_EQ(a->value, 7);
    SharingPtr<Tracked> c(new Tracked(8));
    c = b;  // the 8 goes
    EXPECT_EQ(gDeleted.load(), 1);
    EXPECT_EQ(c->value, 7);
  }
  EXPECT_EQ(gDeleted.load(), 2);
}

TEST_F(SharingPtrTest, HoldersDroppedOnManyThreads) {
  // Each round makes one object and hands copies to several threads, which
  // copy and drop them concurrently; exactly one deletion per object.
  constexpr int kRounds = 300;
  constexpr int kThreads = 6;
  for (int r = 0; r < kRounds; ++r) {
    std::vector<std::thread> threads;
    {
      SharingPtr<Tracked> shared(new Tracked(r));
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([copy = shared]() mutable {
          SharingPtr<Tracked> local(copy);
          SharingPtr<Tracked> other;
          other = local;
          EXPECT_GE(other->value, 0);
          copy = SharingPtr<Tracked>();
        });
      }
    }  // the main thread's holder may or may not be the last
    for (auto& t : threads)
      t.join();
    ASSERT_EQ(gDeleted.load(), r + 1);
  }
}

TEST_F(SharingPtrTest, TwoCopiesDestroyedAtOnce) {
  for (int r = 0; r < 500; ++r) {
    auto* first = new SharingPtr<Tracked>(new Tracked(r));
    auto* second = new SharingPtr<Tracked>(*first);
    std::atomic<bool> go{false};
    std::thread a([&] {
      while (!go.load()) {
      }
      delete first;
    });
    std::thread b([&] {
      while (!go.load()) {
      }
      delete second;
    });
    go = true;
    a.join();
    b.join();
    ASSERT_EQ(gDeleted.load(), r + 1);
  }
}

TEST(Interruptor, BaseNeverStops) {
  Interruptor interrupt;
  EXPECT_NO_THROW(interrupt.ThrowOnStopRequest());
}

TEST(StopRequest, TextIsClassName) {
  struct Stopping : Interruptor {
    void ThrowOnStopRequest() const override { throw StopRequest(); }
  } stopping;
  try {
    stopping.ThrowOnStopRequest();
    FAIL();
  } catch (const DebuggableException& e) {
    EXPECT_STREQ(e.what(), "StopRequest");
  }
}

TEST(SharingLink, JoinGroupOfMovesTheHolder) {
  SharingLink group;
  SharingLink joiner;
  int calls = 0;
  EXPECT_TRUE(joiner.JoinGroupOf(group, [&] { ++calls; }));  // its own block was the last
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(group.Alone());
  EXPECT_FALSE(joiner.Alone());

  SharingLink third(group);
  EXPECT_FALSE(third.JoinGroupOf(joiner, [] {}));  // same group: not the last share
  EXPECT_FALSE(third.Alone());

  SharingLink untouched;
  EXPECT_THROW(untouched.JoinGroupOf(group, [] { throw StopRequest(); }), StopRequest);
  EXPECT_TRUE(untouched.Alone());  // nothing changed
  { SharingLink extra(group); }
  third = SharingLink();
  joiner = SharingLink();
  EXPECT_TRUE(group.Alone());
}

TEST(StopRequest, CopiedOnAWorkerAndThrownAgainHere) {
  AutoPtr<CaughtException> kept;
  std::thread worker([&kept] {
    try {
      struct Stopping : Interruptor {
        void ThrowOnStopRequest() const override { throw StopRequest(); }
      } stopping;
      stopping.ThrowOnStopRequest();
    } catch (...) {
      kept = CopyCurrentException();
    }
  });
  worker.join();
  ASSERT_FALSE(kept.IsNull());
  EXPECT_STREQ(kept->what(), "StopRequest");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept->uwhat().begin()),
                        kept->uwhat().SizeInUnits()),
            "StopRequest");
  EXPECT_THROW(ConsumeAndThrowACopy(kept), StopRequest);
}

TEST_F(SharingPtrTest, MovesLeaveTheSourceEmptyAndTheCountAsItWas) {
  SharingPtr<Tracked> a(new Tracked(1));
  SharingPtr<Tracked> b(a);
  SharingPtr<Tracked> moved(std::move(a));
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_TRUE(a.Alone());  // an empty pointer is always alone
  EXPECT_FALSE(moved.Alone());
  b = std::move(moved);  // the same object: still one holder left
  EXPECT_EQ(moved.Get(), nullptr);
  EXPECT_TRUE(b.Alone());
  EXPECT_EQ(gDeleted.load(), 0);
  std::vector<SharingPtr<Tracked>> grown;
  for (int i = 0; i < 100; ++i)
    grown.push_back(b);  // reallocations move the holders
  b = SharingPtr<Tracked>();
  EXPECT_EQ(gDeleted.load(), 0);
  grown.clear();
  EXPECT_EQ(gDeleted.load(), 1);
}

struct Counted : SharingCounted {
  ~Counted() { gDeleted.fetch_add(1); }
};

struct Inside : SharingCounted {
  ~Inside() { gDeleted.fetch_add(1); }
};

// A kind that gives up some of its holders itself, as a container does for its children.
struct GivesUpHolders : SharingCounted {
  ~GivesUpHolders() { gDeleted.fetch_add(1); }
  bool OneHolder() const { return HasOneHolder(); }
  bool Leave(std::uint64_t n) { return LeaveShares(n); }
};

}  // namespace

template <>
struct SharingCountedInside<Inside> : std::true_type {};

namespace {

static_assert(sizeof(SharingPtr<Inside>) == sizeof(Inside*));
static_assert(sizeof(SharingPtr<Counted>) > sizeof(Counted*));

TEST_F(SharingPtrTest, DeclaredCountersMakeBarePointersThatShareAcrossThreads) {
  for (int round = 0; round < 200; ++round) {
    auto* source = new SharingPtr<Inside>(new Inside);
    std::vector<std::thread> threads;
    std::vector<SharingPtr<Inside>> kept(4);
    for (size_t t = 0; t < kept.size(); ++t) {
      threads.emplace_back([&, t] {
        SharingPtr<Inside> copy(*source);
        SharingPtr<Inside> moved(std::move(copy));
        kept[t] = moved;
      });
    }
    for (auto& thread : threads)
      thread.join();
    EXPECT_FALSE(source->Alone());
    delete source;
    threads.clear();
    for (size_t t = 0; t < kept.size(); ++t)
      threads.emplace_back([&, t] { kept[t] = SharingPtr<Inside>(); });
    for (auto& thread : threads)
      thread.join();
    ASSERT_EQ(gDeleted.load(), round + 1);
  }
}

TEST_F(SharingPtrTest, ObjectsWithTheirOwnCounter) {
  {
    SharingPtr<Counted> a(new Counted);
    EXPECT_TRUE(a.Alone());
    SharingPtr<Counted> b(a);
    EXPECT_FALSE(a.Alone());
    Counted copy(*b);  // a new object, not a holder
    b = SharingPtr<Counted>();
    EXPECT_TRUE(a.Alone());
  }
  EXPECT_EQ(gDeleted.load(), 2);  // the pointed-to object and the copy
}

// Shares given up together by the kind (their holders never destroyed): the last of them
// is told so exactly when no other holder is left, and the other holders keep the object.
TEST_F(SharingPtrTest, SharesGivenUpTogetherByTheirKind) {
  struct Case {
    size_t given;  // shares the kind gives up at once
    size_t kept;   // holders that stay
  };
  for (Case c : {Case{1, 0}, Case{3, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}}) {
    gDeleted = 0;
    alignas(SharingPtr<GivesUpHolders>) unsigned char room[3][sizeof(SharingPtr<GivesUpHolders>)];
    auto* object = new GivesUpHolders;
    std::vector<SharingPtr<GivesUpHolders>> kept;
    {
      SharingPtr<GivesUpHolders> first(object);
      EXPECT_TRUE(object->OneHolder());
      for (size_t k = 0; k < c.kept; ++k)
        kept.push_back(first);
      // Holders whose shares the kind gives up: made, never destroyed.
      for (size_t k = 0; k < c.given; ++k)
        new (room[k]) SharingPtr<GivesUpHolders>(first);
    }
    EXPECT_EQ(object->OneHolder(), c.given + c.kept == 1) << c.given << " " << c.kept;
    const bool last = object->Leave(c.given);
    EXPECT_EQ(last, c.kept == 0) << c.given << " " << c.kept;
    if (last)
      delete object;
    EXPECT_EQ(gDeleted.load(), last ? 1 : 0);
    kept.clear();
    EXPECT_EQ(gDeleted.load(), 1) << c.given << " " << c.kept;
  }
}

}  // namespace

}  // namespace orv::base
