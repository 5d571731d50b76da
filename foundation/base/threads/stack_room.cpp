#include "foundation/base/threads/stack_room.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <exception>

namespace orv::base {

namespace {

// The lowest usable address of the calling thread's stack, asked once per thread (for the
// main thread the system would read its memory map, which is slow: see MainThreadLowest).
// Null when unknown.
struct StackBottom {
  bool asked = false;
  std::uintptr_t lowest = 0;
};
thread_local StackBottom stackBottom;

constexpr std::size_t systemShare = 1024 * 1024;
// Stack limits up to this are taken as they are for the main thread.
constexpr std::uintptr_t kLargestPlainLimit = 256 * 1024 * 1024;

// The main thread's lowest address without the memory map: the kernel put the program's
// file name (AT_EXECFN) at the very top of that stack, one pointer below its end, and lets it
// grow down to the size limit counted from that end, as the C library counts it. False where
// that does not hold: another thread, no limit, or a limit so large that the C library might
// cut it at the mapping below.
bool MainThreadLowest(std::uintptr_t& lowest) {
  if (getpid() != gettid())
    return false;
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  rlimit limit{};
  if (name == nullptr || getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > kLargestPlainLimit)
    return false;
  const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  const std::uintptr_t end =
      (reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*) + page - 1) &
      ~(page - 1);
  const std::uintptr_t size = std::uintptr_t(limit.rlim_cur) & ~(page - 1);
  if (size == 0 || size >= end)
    return false;
  lowest = end - size;
  return true;
}

std::uintptr_t LowestStackAddress() {
  if (!stackBottom.asked) {
    stackBottom.asked = true;
    if (MainThreadLowest(stackBottom.lowest))
      return stackBottom.lowest;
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
