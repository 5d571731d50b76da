#include "foundation/base/threads/stack_room.h"

#include <pthread.h>

#include <cstdint>
#include <exception>

namespace orv::base {

namespace {

// The lowest usable address of the calling thread's stack, asked once per thread (for the
// main thread the system reads its memory map, which is slow). Null when unknown.
struct StackBottom {
  bool asked = false;
  std::uintptr_t lowest = 0;
};
thread_local StackBottom stackBottom;

constexpr std::size_t systemShare = 1024 * 1024;

std::uintptr_t LowestStackAddress() {
  if (!stackBottom.asked) {
    stackBottom.asked = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* address = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attributes, &address, &size) == 0)
        stackBottom.lowest = reinterpret_cast<std::uintptr_t>(address);
      pthread_attr_destroy(&attributes);
    }
  }
  return stackBottom.lowest;
}

}  // namespace

std::size_t StackRoom() {
  // The frame address, not a local's: under AddressSanitizer locals may live elsewhere.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t lowest = LowestStackAddress();
  if (lowest == 0 || here <= lowest)
    return 0;
  return here - lowest;
}

void RunOnThreadWithStack(std::size_t bytes, Callable& f) {
  struct Guarded : Callable {
    explicit Guarded(Callable& work) : work_(work) {}
    void operator()() override {
      try {
        work_();
      } catch (...) {
        error = std::current_exception();
      }
    }
    Callable& work_;
    std::exception_ptr error;
  } guarded(f);
  // The system keeps part of a thread's stack for the thread's own storage (its static
  // thread-locals: large under the thread sanitizer); f is to find `bytes` all the same.
  UnixPlatform::Thread thread;
  try {
    thread = UnixPlatform::CreateThread(guarded, bytes + bytes / 16 + systemShare);
  } catch (const UnixPlatform::ThreadError& e) {
    throw NoStackRoom(e.error);
  }
  UnixPlatform::JoinThread(thread);
  if (guarded.error)
    std::rethrow_exception(guarded.error);
}

}  // namespace orv::base
