#pragma once
// The machine stack that binding and evaluating an expression tree needs, and the thread
// that work runs on.
//
//   maximumEvaluationDepth           the deepest tree the automaton builds; a deeper text
//                                    is refused as a parse error (ExpressionTooDeep)
//   EvaluationStackBytes(depth)      the stack one step over a tree of that depth may use
//   RunWithEvaluationStack(depth, f) f() where that much stack is free
//
// Depth. Binding, evaluating, fingerprinting and stopping a tree recurse once per level of
// true nesting: "not not ... true", "length of length of ...", "x as a as b ...", a
// parenthesised operand of an operator, each element of a tuple. A chain of one
// left-associative operator ("or", "and", ";", "|", "+", "-", "*", "/", "mod", "&", and
// relations over such chains) is one level however long it is: its nodes do their work
// in a loop (internal/left_chain.h). Destroying a tree never recurses (the holder
// destroys its nodes one by one). The automaton measures the depth as it builds the tree
// (GuardAutomaton::Depth).
//
// Where the work runs. The evaluation interface may be called on any thread, and a thread's
// stack is its creator's choice (512 KiB is the least the system's own threads get, the
// main thread's is the process limit). Every step that walks a tree (the bind at the end
// of the text, each value request, a fingerprint check, a coercion, the stop of an
// evaluation) therefore goes through RunWithEvaluationStack:
// - when the calling thread has EvaluationStackBytes(depth) of stack left, f runs there:
//   every ordinary expression, tens of levels deep, costs one subtraction;
// - otherwise f runs on a helper thread whose stack is that large (foundation/base/threads/
//   stack_room.h), the caller waiting. The helper runs with the caller's engine context,
//   inspector context (and so its interrupter and yield context) and current arena; the
//   caller's other per-thread state is not there. An exception comes back to the caller
//   as thrown. A helper that cannot start raises NoStackRoom
//   (foundation/base/threads/stack_room.h); the bind at the end of the text reports that as
//   ExpressionTooDeep, a parse error.
// So a text the parser accepts can be bound and evaluated on any thread, and a text nested
// deeper than maximumEvaluationDepth is a parse error ("This expression could not be
// parsed."), never a stack overflow. maximumEvaluationDepth levels take at most
// EvaluationStackBytes(maximumEvaluationDepth) of stack (reserved address space, touched
// only as deep as the walk goes).
//
// The cost of a level is measured for each kind of nesting, in unoptimised builds with and
// without AddressSanitizer (whose frames are larger, so sanitizer builds have their own
// figure) and in optimised ones (where a run's frame holds what it inlines, so the helpers
// a run calls that evaluate no operand stay out of line), and more than doubled; the test
// TheStackOfALevelIsWithinItsBudget fails when a build uses more than half of it. (The
// dearest level is a tuple element converted to a string.) So the deepest tree takes at
// most about 40 MiB of stack under the sanitizers and 20 MiB otherwise.
//
// Threads: any thread; f must not wait for the calling thread.
//
// Example:
//   RunWithEvaluationStack(depth, [&] { root->Bind(nullptr, arena); });

#include <cstddef>
#include <cstdint>
#include <utility>

#include "foundation/base/threads/callable.h"

namespace orv::relevance_engine {

inline constexpr std::uint32_t maximumEvaluationDepth = 10000;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_EVALUATION_STACK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_EVALUATION_STACK_SANITIZED 1
#endif
#endif

// Stack one level of nesting may use in a bind, an evaluation or a fingerprint check, and
// what the step needs besides the tree's levels (the interface's own frames, the
// inspectors at the leaves).
#ifdef ORV_EVALUATION_STACK_SANITIZED
inline constexpr std::size_t evaluationBytesPerLevel = 4096;  // measured: up to 1010
#else
// Measured: up to 720 (-O0), 496 (-O2).
inline constexpr std::size_t evaluationBytesPerLevel = 2048;
#endif
inline constexpr std::size_t evaluationStackReserve = 256 * 1024;  // measured: 36 KiB

constexpr std::size_t EvaluationStackBytes(std::uint32_t depth) {
  return evaluationStackReserve + static_cast<std::size_t>(depth) * evaluationBytesPerLevel;
}

namespace evaluation_stack_internal {
void Run(std::uint32_t depth, base::Callable& work);
}

template <class F>
void RunWithEvaluationStack(std::uint32_t depth, F&& f) {
  struct Work : base::Callable {
    explicit Work(F& work) : work_(work) {}
    void operator()() override { work_(); }
    F& work_;
  } work(f);
  evaluation_stack_internal::Run(depth, work);
}

}  // namespace orv::relevance_engine
