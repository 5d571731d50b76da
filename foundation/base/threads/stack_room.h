#pragma once
// Room on the machine stack for work whose recursion depth its input decides.
//
//   StackRoom()                  bytes of the calling thread's stack left below the
//                                caller's frame (0 when the system does not tell)
//   RunWithStackRoom(bytes, f)   runs f() on the calling thread when at least `bytes` of
//                                its stack are left; otherwise on a joinable helper thread
//                                (foundation/base/threads/thread.h) with a stack that leaves f at
//                                least `bytes`, waiting for it to finish
//
// A deep walk (binding or evaluating a deeply nested relevance expression) asks for its
// depth times what one level may use; on an ordinary thread and an ordinary input the
// check is a subtraction and the work runs where it was called. A deep input then costs a
// larger stack, reserved for the call, rather than a stack overflow, whichever thread
// asks. The caller bounds the depth it accepts, and so the size of the helper's stack.
//
// Contract of RunWithStackRoom:
// - f is called exactly once, on one of the two threads; the caller returns when it has
//   returned. An exception escaping f, of any class, is thrown again on the calling
//   thread (it travels as a std::exception_ptr). A helper thread that cannot be started
//   (no memory for its stack, no thread left) raises NoStackRoom, and f is not called.
// - On the helper thread none of the caller's per-thread state is set: f installs what it
//   needs (the relevance engine carries its current contexts over, evaluation_stack.h).
//   The helper ends, its thread-exit routines run, before the caller continues.
// - The calling thread blocks meanwhile; f must not wait for it.
//
// Threads: both functions may be called on any thread. The bounds of a thread's stack
// are asked of the system once per thread.
//
// Example:
//   std::size_t needed = depth * bytesPerLevel + reserve;
//   RunWithStackRoom(needed, [&] { root.Bind(nullptr, arena); });

#include <cstddef>
#include <cstdint>
#include <utility>

#include "foundation/base/threads/callable.h"
#include "foundation/base/threads/thread.h"

namespace orv::base {

// No helper thread with the stack asked for could be started; `error` is the POSIX error.
class NoStackRoom : public UnixPlatform::ThreadError {
 public:
  explicit NoStackRoom(std::int32_t number) : UnixPlatform::ThreadError(number) {}
};

// Bytes from the caller's frame down to the lowest usable address of the thread's stack.
std::size_t StackRoom();

// f on a helper thread whose stack leaves f at least `bytes` (the helper's stack is larger
// by what the system keeps of it, never less than MinimumStackSize()), waiting for it; any
// exception escaping f is thrown again here.
void RunOnThreadWithStack(std::size_t bytes, Callable& f);

template <class F>
void RunWithStackRoom(std::size_t bytes, F&& f) {
  if (StackRoom() >= bytes) {
    std::forward<F>(f)();
    return;
  }
  struct Work : Callable {
    explicit Work(F& work) : work_(work) {}
    void operator()() override { work_(); }
    F& work_;
  } work(f);
  RunOnThreadWithStack(bytes, work);
}

}  // namespace orv::base
