/*
 * Runs work directly when the calling thread has enough stack left, and otherwise through
 * RunWithStackRoom, with the caller's engine context, inspector context and arena set up around
 * it.
 */
#include "relevance/engine/evaluation_stack.h"

#include "foundation/base/threads/stack_room.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/inspector_context.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace evaluation_stack_internal {

void Run(std::uint32_t depth, Callable& work) {
  // Depth 10 at 2048 bytes a level asks for 262144 + 20480 = 282624 bytes.
  const std::size_t bytes = EvaluationStackBytes(depth);
  if (StackRoom() >= bytes) {
    work();
    return;
  }
  // What the work reads of the calling thread goes with it.
  EngineContext* engine = &EngineContextMaintainer::Current();
  // Read before the lambda, since inside it Current() would answer for the helper thread.
  const InspectorContext* context = InspectorContextMaintainer::Current();
  StackAllocatorBase* arena = InspectorAllocatorProvider::CurrentOrNull();
  RunWithStackRoom(bytes, [&] {
    EngineContextMaintainer engineScope(engine);
    InspectorContextMaintainer contextScope(context);
    // The arena scope takes a reference, so a caller without an arena gets no scope.
    if (arena == nullptr) {
      work();
      return;
    }
    InspectorAllocatorProvider arenaScope(*arena);
    work();
  });
}

}  // namespace evaluation_stack_internal

}  // namespace orv::relevance_engine
