#include "relevance/engine/inspector_context.h"

#include "foundation/base/errors/stacks.h"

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

}  // namespace

InspectorContext::~InspectorContext() = default;
InspectorInterrupter::~InspectorInterrupter() = default;

const InspectorInterrupter& NoInterruptions() {
  static const DoNotInterrupt never;
  return never;
}

InspectorContextMaintainer::InspectorContextMaintainer(const InspectorContext* context)
    : previous_(currentContext), previousInterrupter_(currentInterrupter) {
  if (context != currentContext)
    currentInterrupter = nullptr;  // derived again from the new context when asked
  currentContext = context;
}

InspectorContextMaintainer::~InspectorContextMaintainer() {
  currentContext = previous_;
  currentInterrupter = previousInterrupter_;
}

const InspectorContext* InspectorContextMaintainer::Current() {
  return currentContext;
}

const InspectorInterrupter& InspectorContextMaintainer::CurrentInterrupter() {
  if (currentInterrupter == nullptr) {
    currentInterrupter = dynamic_cast<const InspectorInterrupter*>(currentContext);
    if (currentInterrupter == nullptr)
      currentInterrupter = &NoInterruptions();
  }
  return *currentInterrupter;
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
