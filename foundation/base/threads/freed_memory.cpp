/*
 * Trims the allocator's free memory and measures the process's resident set, so that a caller can
 * compare the size before and after.
 */
#include "foundation/base/threads/freed_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_BASE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_BASE_UNDER_ASAN 1
#endif
#endif
#ifdef ORV_BASE_UNDER_ASAN
// AddressSanitizer's allocator (sanitizer/allocator_interface.h, which GCC does not ship).
extern "C" void __sanitizer_purge_allocator();
#endif

namespace orv::base {

void ReleaseFreedMemory() {
#ifdef ORV_BASE_UNDER_ASAN
  // Runs before the trim, and only in AddressSanitizer builds.
  __sanitizer_purge_allocator();
#endif
  ::malloc_trim(0);
}

double ResidentMegabytes() {
  unsigned long long size = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "re");
  const bool read = statm != nullptr && std::fscanf(statm, "%llu %llu", &size, &resident) == 2;
  if (statm != nullptr)
    std::fclose(statm);
  if (!read)
    return -1;
  // The second statm field counts pages: 25600 pages of 4096 bytes give 100.
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

}  // namespace orv::base
