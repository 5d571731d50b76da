#include "relevance/engine/inspector_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "foundation/base/errors/stacks.h"
#include "foundation/base/threads/engine_yield_hook.h"
#include "foundation/base/threads/yield.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_expression.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

class PlainContext : public InspectorContext {};

struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

class InterruptingContext : public InspectorContext, public InspectorInterrupter {
 public:
  bool TooSoon() const override { return false; }
  void ThrowInterruptingEvent() const override { throw Interrupted(); }
};

int yields = 0;
int trickles = 0;

class YieldingContext : public InspectorContext, public InspectorYieldContext {
 public:
  YieldingContext()
      : InspectorYieldContext([](const InspectorContext*) { ++yields; },
                              [](const InspectorContext*) { ++trickles; }) {}
};

TEST(InspectorContext, NestedMaintainersRestoreContextAndInterrupterAlsoOnThrow) {
  PlainContext outer;
  InterruptingContext inner;
  InspectorContextMaintainer outerScope(&outer);
  EXPECT_EQ(&InspectorContextMaintainer::CurrentInterrupter(), &NoInterruptions());
  try {
    InspectorContextMaintainer innerScope(&inner);
    EXPECT_EQ(Get_Generic_Inspector_Context(), &inner);
    EXPECT_THROW(Check_For_Inspector_Interruption(), Interrupted);
    throw std::logic_error("leave");
  } catch (const std::logic_error&) {
  }
  EXPECT_EQ(Get_Generic_Inspector_Context(), &outer);
  EXPECT_EQ(&InspectorContextMaintainer::CurrentInterrupter(), &NoInterruptions());
  EXPECT_NO_THROW(Check_For_Inspector_Interruption());
}

TEST(InspectorContext, SwitchingContextDerivesTheInterrupterAgain) {
  PlainContext plain;
  InterruptingContext interrupting;
  InspectorContextMaintainer first(&plain);
  EXPECT_NO_THROW(Check_For_Inspector_Interruption());  // caches the do-not-interrupt one
  InspectorContextMaintainer second(&interrupting);
  EXPECT_THROW(Check_For_Inspector_Interruption(), Interrupted);
}

TEST(InspectorAllocator, AllocatesFromTheCurrentArenaOnly) {
  EXPECT_THROW(Allocate_Inspector_Memory(8), NoInspectorAllocator);
  unsigned char buffer[256];
  StackAllocatorBase arena(Data(buffer, sizeof buffer));
  {
    InspectorAllocatorProvider provider(arena);
    EXPECT_EQ(&InspectorAllocatorProvider::Current(), &arena);
    const void* before = arena.Cursor();
    void* granule = Allocate_Inspector_Memory(0);
    std::memset(granule, 0xAB, 16);  // usable: ASan would object otherwise
    EXPECT_EQ(static_cast<const unsigned char*>(arena.Cursor()) -
                  static_cast<const unsigned char*>(before),
              16);
    unsigned char other[64];
    StackAllocatorBase inner(Data(other, sizeof other));
    {
      InspectorAllocatorProvider nested(inner);
      EXPECT_EQ(&InspectorAllocatorProvider::Current(), &inner);
    }
    EXPECT_EQ(&InspectorAllocatorProvider::Current(), &arena);
  }
  EXPECT_EQ(InspectorAllocatorProvider::CurrentOrNull(), nullptr);
}

TEST(InspectorContext, YieldsReachTheCurrentContextsYieldInterface) {
  // As a program's composition root does: the engine's lookup of the current context.
  InstallGuardExpressionEngine();
  YieldingContext context;
  yields = trickles = 0;
  Trickle();  // no context: nothing happens
  {
    InspectorContextMaintainer scope(&context);
    Trickle();
    YieldTimeSlice();
    YieldTimeSlice();
  }
  Trickle();
  EXPECT_EQ(trickles, 1);
  EXPECT_EQ(yields, 2);
}

}  // namespace

}  // namespace orv::relevance_engine
