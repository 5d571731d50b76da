#pragma once
// The caller's evaluation context as inspectors see it, and the interrupter of long
// evaluations.
//
//   InspectorContext            empty polymorphic base of the callers' evaluation contexts
//                               (the agent's, a query tool's); inspectors cross-cast it to
//                               the context interface they need
//   CurrentContextArea<Area>()  that cross-cast of the thread's current context; raises
//                               NoInspectorContext when the context lacks the area
//   InspectorInterrupter        asked during long evaluations whether to end them
//   NoInterruptions()           the interrupter that never interrupts
//   InspectorContextMaintainer  scope object that makes a context current for the thread
//   InspectorAllocatorProvider  scope object that makes an evaluation arena current
//   Allocate_Inspector_Memory   memory for an inspector's result, from the current arena
//
// The current context and interrupter are per thread and start null in every thread. A
// maintainer installs a context for its scope and restores the previous context and
// interrupter when it ends, also when an exception passes, so scopes nest. The current
// interrupter is found lazily: the context itself when it also implements
// InspectorInterrupter, else NoInterruptions() (InterrupterOf); changing the context forgets
// it. A caller that installs one context again and again (an expression, at every value)
// may find it once and hand it to the maintainer, so that no evaluation looks it up.
//
// The current arena works the same way: an expression installs its arena while it binds
// and evaluates, and inspectors allocate the values they return from it with
// Allocate_Inspector_Memory. That memory lives until the evaluation step that asked for it
// is released (the arena mark of the node that called the inspector); nothing is freed one
// by one. Outside an evaluation there is no arena and NoInspectorAllocator is thrown.
//
// The engine also installs, during static initialisation, the base library's yield lookup
// (foundation/base/threads/engine_yield_hook.h): Trickle() and YieldTimeSlice() then reach the
// InspectorYieldContext of the thread's current context, when it has one.
//
// Rule for every inspector family: a relevance string may hold NUL bytes (a literal with
// "%00" does). An inspector that turns a string into a path, a file name, a C string or
// any other NUL-terminated text must refuse a string with an embedded NUL (no value:
// NoSuchObject) rather than cut it at the NUL.
//
// Example:
//   class AgentContext : public InspectorContext, public InspectorInterrupter { ... };
//   AgentContext agent;
//   {
//     InspectorContextMaintainer scope(&agent);
//     InspectorContextMaintainer::Current();             // &agent
//     InspectorContextMaintainer::CurrentInterrupter();  // &agent, as an interrupter
//   }
//   InspectorContextMaintainer::Current();               // null again

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {
class StackAllocatorBase;
}  // namespace orv::base

namespace orv::relevance_engine {

class InspectorContext {
 public:
  virtual ~InspectorContext();
};

// An inspector's context area is missing from the current context (or there is no
// current context): the evaluation ends.
class NoInspectorContext : public base::DebuggableException {};

class InspectorInterrupter {
 public:
  virtual ~InspectorInterrupter();
  // True while it is too early to interrupt.
  virtual bool TooSoon() const = 0;
  // Throws the interruption that ends the evaluation, or returns to let it go on.
  virtual void ThrowInterruptingEvent() const = 0;
};

// TooSoon always true; ThrowInterruptingEvent does nothing. Lives until the process ends.
const InspectorInterrupter& NoInterruptions();

class InspectorContextMaintainer {
 public:
  // context may be null (no context for the scope).
  explicit InspectorContextMaintainer(const InspectorContext* context);
  // The same with the context's interrupter given, which must be InterrupterOf(context).
  InspectorContextMaintainer(const InspectorContext* context,
                             const InspectorInterrupter& interrupter);
  InspectorContextMaintainer(const InspectorContextMaintainer&) = delete;
  InspectorContextMaintainer& operator=(const InspectorContextMaintainer&) = delete;
  ~InspectorContextMaintainer();

  // The thread's current context, null when none.
  static const InspectorContext* Current();
  // The thread's current interrupter (never null).
  static const InspectorInterrupter& CurrentInterrupter();
  // The interrupter of a context (null or not): the context itself as an interrupter when
  // it is one, else NoInterruptions(). A cross-cast: a few dozen instructions.
  static const InspectorInterrupter& InterrupterOf(const InspectorContext* context);

 private:
  const InspectorContext* previous_;
  const InspectorInterrupter* previousInterrupter_;
};

// The area (an interface the evaluation contexts implement beside InspectorContext, such as
// CryptoInspectorContext) of the thread's current context. The reference is valid while
// the context stays current.
template <class Area>
const Area& CurrentContextArea() {
  const Area* area = dynamic_cast<const Area*>(InspectorContextMaintainer::Current());
  if (area == nullptr)
    throw NoInspectorContext();
  return *area;
}

// Allocate_Inspector_Memory or InspectorAllocatorProvider::Current() outside an evaluation.
class NoInspectorAllocator : public base::DebuggableException {};

class InspectorAllocatorProvider {
 public:
  explicit InspectorAllocatorProvider(base::StackAllocatorBase& allocator);
  InspectorAllocatorProvider(const InspectorAllocatorProvider&) = delete;
  InspectorAllocatorProvider& operator=(const InspectorAllocatorProvider&) = delete;
  ~InspectorAllocatorProvider();

  // The thread's current arena; NoInspectorAllocator when none is installed.
  static base::StackAllocatorBase& Current();
  // The thread's current arena, or null.
  static base::StackAllocatorBase* CurrentOrNull();

 private:
  base::StackAllocatorBase* previous_;
};

// size bytes (rounded up to 16; 0 gives 16) from the thread's current arena.
void* Allocate_Inspector_Memory(std::uint64_t size);

}  // namespace orv::relevance_engine
