#pragma once
// Swap space, pending login and the BIOS, as the "swap", "pending login" and "bios"
// inspectors see them.
//
//   swap_info          total, used and free bytes of swap; -1 for an amount never measured
//   Swap_of_world      the cached measurement (measuring first when the cache is not
//                      fresh); always a value
//   Total_of_swap ...  the amounts; NoSuchObject for -1
//   ClearSwapCache     the engine's cache clearing: the measurement stays fresh only for an
//                      instant from its own time to 600 seconds after it (a clock moved
//                      back, a later instant or a full clear make it stale); stale values
//                      stay until a measurement succeeds
//   ParseSwapList      the sums of the Size and Used columns (KiB) of a swap list text
//                      (pure); false for a text of another form
//   PendingLogin_of_world  always false here
//   bios               no value ever exists here: every getter raises NoSuchObject
//
// A measurement reads the kernel's list of swap areas ("/proc/swaps" unless SetSwapListPath
// names another; tests give fixtures): total is the sum of the areas' sizes, used the sum
// of their used amounts, free the difference; a machine without swap measures 0. A list
// that cannot be read or parsed leaves the cache as it was. It reads the list once, with
// no wait (the kernel keeps the amounts current).
//
// Threads: the cache is process-wide and unlocked: measurement and cache clearing must not
// run at the same moment on different threads (the engine calls both from evaluation).
//
// Example:
//   swap_info swap = Swap_of_world();
//   Free_of_swap(swap);                  // integer: total minus used

#include <cstdint>
#include <string>

#include "foundation/base/time/instant.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::network {

struct swap_info {
  swap_info();  // the measuring constructor

  std::int64_t total = -1;
  std::int64_t used = -1;
  std::int64_t free = -1;

  static const char* TypeName() { return "swap"; }
};

void SetSwapListPath(const std::string& path);
bool ParseSwapList(const std::string& text, std::int64_t& totalBytes, std::int64_t& usedBytes);

swap_info Swap_of_world();
relevance_engine::integer Total_of_swap(const swap_info& swap);
relevance_engine::integer Used_of_swap(const swap_info& swap);
relevance_engine::integer Free_of_swap(const swap_info& swap);
void ClearSwapCache(base::Instant& clearingInstant, void* data);
// When the values were last measured (the epoch before the first success).
base::Instant SwapCacheTime();
// Back to never measured (tests).
void ResetSwapCacheForTesting();

relevance_engine::boolean PendingLogin_of_world();

struct bios {
  static const char* TypeName() { return "bios"; }
};

bios Bios_of_world();
relevance_engine::inspector_string Date_of(const bios& b);
relevance_engine::inspector_string Version_of(const bios& b);
relevance_engine::inspector_string AsString(const bios& b);

}  // namespace orv::network
