#include "testing/foundation/held_memory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> heldBytes{0};
std::atomic<std::size_t> peakBytes{0};

void Held(void* p) {
  const std::size_t size = malloc_usable_size(p);
  const std::size_t now = heldBytes.fetch_add(size) + size;
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

std::size_t HeldBytes() {
  return heldBytes.load();
}

std::size_t PeakHeldBytes() {
  return peakBytes.load();
}

void RestartPeakHeldBytes() {
  peakBytes = heldBytes.load();
}

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size != 0 ? size : 1)) {
    Held(p);
    return p;
  }
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size != 0 ? size : 1);
  if (p != nullptr)
    Held(p);
  return p;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Kept out of line: inlined into a caller, GCC takes the free for one of memory from
// operator new.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p != nullptr)
    heldBytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
  operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}
