#include "foundation/base/threads/yield.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/base/threads/engine_yield_hook.h"

namespace orv::base {

using namespace orv::relevance_engine;

namespace {

// Stands in for the engine: a per-thread current context. The contexts are opaque here,
// so any object's address serves as one.
thread_local InspectorYieldTarget tCurrent;

InspectorYieldTarget LookUp() {
  return tCurrent;
}

std::vector<const InspectorContext*> gYields;
std::vector<const InspectorContext*> gTrickles;

void RecordYield(const InspectorContext* context) {
  gYields.push_back(context);
}
void RecordTrickle(const InspectorContext* context) {
  gTrickles.push_back(context);
}

// The result is only compared, never dereferenced, so the address of an unrelated object will do.
const InspectorContext* FakeContext(const void* object) {
  return static_cast<const InspectorContext*>(object);
}

class YieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gYields.clear();
    gTrickles.clear();
    tCurrent = InspectorYieldTarget();
  }
  void TearDown() override {
    // The lookup is process-wide; left installed, it would also answer in the test that expects
    // none.
    SetInspectorYieldLookup(nullptr);
    // The pointers led to locals of the test body, which are gone by now.
    tCurrent = InspectorYieldTarget();
  }
};

TEST_F(YieldTest, NothingHappensWithoutALookup) {
  InspectorYieldContext both(&RecordYield, &RecordTrickle);
  int object = 0;
  tCurrent = {FakeContext(&object), &both};  // never asked for
  Trickle();
  YieldTimeSlice();
  EXPECT_TRUE(gYields.empty());
  EXPECT_TRUE(gTrickles.empty());
}

TEST_F(YieldTest, NothingHappensOutsideAContextOrWithoutTheInterface) {
  SetInspectorYieldLookup(&LookUp);
  Trickle();  // no current context
  YieldTimeSlice();
  int object = 0;
  tCurrent = {FakeContext(&object), nullptr};  // a context without the yield interface
  Trickle();
  YieldTimeSlice();
  InspectorYieldContext none;  // the interface with both routines null
  tCurrent = {FakeContext(&object), &none};
  Trickle();
  YieldTimeSlice();
  EXPECT_TRUE(gYields.empty());
  EXPECT_TRUE(gTrickles.empty());
}

TEST_F(YieldTest, EachFunctionCallsItsOwnRoutineWithTheContext) {
  SetInspectorYieldLookup(&LookUp);
  InspectorYieldContext both(&RecordYield, &RecordTrickle);
  int object = 0;
  tCurrent = {FakeContext(&object), &both};
  YieldTimeSlice();
  ASSERT_EQ(gYields.size(), 1u);
  EXPECT_EQ(gYields[0], FakeContext(&object));
  EXPECT_TRUE(gTrickles.empty());
  // One yield and two trickles must leave lists of 1 and 2, so neither function reaches the
  // other's routine.
  Trickle();
  Trickle();
  ASSERT_EQ(gTrickles.size(), 2u);
  EXPECT_EQ(gTrickles[1], FakeContext(&object));
  EXPECT_EQ(gYields.size(), 1u);

  InspectorYieldContext trickleOnly(nullptr, &RecordTrickle);
  tCurrent = {FakeContext(&object), &trickleOnly};
  YieldTimeSlice();  // its yield routine is null
  EXPECT_EQ(gYields.size(), 1u);
}

TEST_F(YieldTest, TheLookupAnswersForTheCallingThread) {
  SetInspectorYieldLookup(&LookUp);
  InspectorYieldContext both(&RecordYield, &RecordTrickle);
  int object = 0;
  tCurrent = {FakeContext(&object), &both};
  // A new thread starts with its own empty tCurrent, so its calls find no routines although this
  // thread's context has both.
  std::thread other([] {
    Trickle();  // this thread runs no evaluation
    YieldTimeSlice();
  });
  other.join();
  EXPECT_TRUE(gYields.empty());
  EXPECT_TRUE(gTrickles.empty());
}

}  // namespace

}  // namespace orv::base
