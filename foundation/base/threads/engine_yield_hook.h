#pragma once

namespace orv::relevance_engine {
class InspectorContext;  // the relevance engine's evaluation context
}  // namespace orv::relevance_engine

namespace orv::base {
// The relevance engine's yield interface, as far as the base library needs it.
//
// Long work inside an evaluation calls Trickle() or YieldTimeSlice()
// (foundation/base/threads/yield.h) so that the hosting program can slow it down or take the
// processor back. What to do is the evaluation context's business: the agent's context provides the
// yield interface below, and the engine finds the calling thread's context. The base library cannot
// reach the engine's types, so the engine offers one lookup that does both steps, and a
// program's composition root installs it (InstallGuardExpressionEngine, before other threads
// evaluate):
//
//   InspectorYieldTarget LookUpYieldContext() {
//     const InspectorContext* context = Get_Generic_Inspector_Context();  // may be null
//     return {context, dynamic_cast<const InspectorYieldContext*>(context)};
//   }
//   SetInspectorYieldLookup(&LookUpYieldContext);
//
// Until a lookup is installed (and always in programs without the engine), no context is
// ever found and both functions return at once. The seam "InspectorYieldLookup" names the
// programs that must install it.
//
// Threads: the lookup is installed once during start-up and may be read by any thread
// afterwards; it must answer for the calling thread.

// Carried by evaluation contexts that let long work yield; reached by cross-casting the
// current InspectorContext. Either routine may be null; each is called with the context.
class InspectorYieldContext {
 public:
  using Routine = void (*)(const orv::relevance_engine::InspectorContext* context);

  InspectorYieldContext() = default;
  InspectorYieldContext(Routine yield, Routine trickle)
      : yieldRoutine(yield), trickleRoutine(trickle) {}
  virtual ~InspectorYieldContext() = default;

  Routine yieldRoutine = nullptr;    // first: YieldTimeSlice()
  Routine trickleRoutine = nullptr;  // second: Trickle()
};

// The calling thread's context and its yield interface; either may be null (no evaluation
// running, or a context without the interface).
struct InspectorYieldTarget {
  const orv::relevance_engine::InspectorContext* context = nullptr;
  const InspectorYieldContext* yield = nullptr;
};

using InspectorYieldLookup = InspectorYieldTarget (*)();

// Installs the engine's lookup; null removes it.
void SetInspectorYieldLookup(InspectorYieldLookup lookup);

}  // namespace orv::base
