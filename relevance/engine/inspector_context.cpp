#include "relevance/engine/inspector_context.h"

#include "foundation/base/errors/stacks.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

thread_local const InspectorContext* currentContext = nullptr;
thread_local const InspectorInterrupter* currentInterrupter = nullptr;
thread_local StackAllocatorBase* currentAllocator = nullptr;

class DoNotInterrupt : public InspectorInterrupter {
 public:
  bool TooSoon() const override { return true; }
  void ThrowInterruptingEvent() const override {}
};

// Constant-initialised: no guard to test at every interruption check.
constinit const DoNotInterrupt never{};

}  // namespace

InspectorContext::~InspectorContext() = default;
InspectorInterrupter::~InspectorInterrupter() = default;

const InspectorInterrupter& NoInterruptions() {
  return never;
}

InspectorContextMaintainer::InspectorContextMaintainer(const InspectorContext* context)
    : previous_(currentContext), previousInterrupter_(currentInterrupter) {
  if (context != currentContext)
    currentInterrupter = nullptr;  // derived again from the new context when asked
  currentContext = context;
}

InspectorContextMaintainer::InspectorContextMaintainer(const InspectorContext* context,
                                                       const InspectorInterrupter& interrupter)
    : previous_(currentContext), previousInterrupter_(currentInterrupter) {
  currentContext = context;
  currentInterrupter = &interrupter;
}

InspectorContextMaintainer::~InspectorContextMaintainer() {
  currentContext = previous_;
  currentInterrupter = previousInterrupter_;
}

const InspectorContext* InspectorContextMaintainer::Current() {
  return currentContext;
}

const InspectorInterrupter& InspectorContextMaintainer::CurrentInterrupter() {
  if (currentInterrupter == nullptr)
    currentInterrupter = &InterrupterOf(currentContext);
  return *currentInterrupter;
}

const InspectorInterrupter& InspectorContextMaintainer::InterrupterOf(
    const InspectorContext* context) {
  const auto* interrupter = dynamic_cast<const InspectorInterrupter*>(context);
  return interrupter != nullptr ? *interrupter : NoInterruptions();
}

// Of evaluation_interface.h. Called for every value of a list and of a property: the
// interrupter that never interrupts is passed over without a call.
void Check_For_Inspector_Interruption() {
  const InspectorInterrupter& interrupter = InspectorContextMaintainer::CurrentInterrupter();
  if (&interrupter == &never)
    return;
  if (!interrupter.TooSoon())
    interrupter.ThrowInterruptingEvent();
}

InspectorAllocatorProvider::InspectorAllocatorProvider(StackAllocatorBase& allocator)
    : previous_(currentAllocator) {
  currentAllocator = &allocator;
}

InspectorAllocatorProvider::~InspectorAllocatorProvider() {
  currentAllocator = previous_;
}

StackAllocatorBase& InspectorAllocatorProvider::Current() {
  if (currentAllocator == nullptr)
    throw NoInspectorAllocator();
  return *currentAllocator;
}

StackAllocatorBase* InspectorAllocatorProvider::CurrentOrNull() {
  return currentAllocator;
}

void* Allocate_Inspector_Memory(std::uint64_t size) {
  return InspectorAllocatorProvider::Current().Allocate(size);
}

}  // namespace orv::relevance_engine
