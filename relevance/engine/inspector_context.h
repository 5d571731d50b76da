#pragma once
// The caller's evaluation context as inspectors see it, and the interrupter of long
// evaluations.
//
//   InspectorContext            empty polymorphic base of the callers' evaluation contexts
//                               (the agent's, a query tool's); inspectors cross-cast it to
//                               the context interface they need
//   InspectorInterrupter        asked during long evaluations whether to end them
//   NoInterruptions()           the interrupter that never interrupts
//   InspectorContextMaintainer  scope object that makes a context current for the thread
//
// The current context and interrupter are per thread and start null in every thread. A
// maintainer installs a context for its scope and restores the previous context and
// interrupter when it ends, also when an exception passes, so scopes nest. The current
// interrupter is found lazily: the context itself when it also implements
// InspectorInterrupter, else NoInterruptions(); changing the context forgets it.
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

class InspectorContext {
 public:
  virtual ~InspectorContext();
};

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
  InspectorContextMaintainer(const InspectorContextMaintainer&) = delete;
  InspectorContextMaintainer& operator=(const InspectorContextMaintainer&) = delete;
  ~InspectorContextMaintainer();

  // The thread's current context, null when none.
  static const InspectorContext* Current();
  // The thread's current interrupter (never null).
  static const InspectorInterrupter& CurrentInterrupter();

 private:
  const InspectorContext* previous_;
  const InspectorInterrupter* previousInterrupter_;
};
