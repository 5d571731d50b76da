/*
 * Keeps one measurement of the machine's swap in process-wide variables and hands out copies of
 * it. Constructing a swap_info measures when the valid flag is down, then copies whatever the
 * variables hold, and the amount getters turn that copy into integers or NoSuchObject. The
 * registered clearing callback only lowers the flag, so old amounts stay readable until a later
 * measurement replaces them.
 */
#include "inspectors/network/swap.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "relevance/engine/cache_registration.h"

namespace orv::network {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

std::int64_t g_swaptotal = -1;
std::int64_t g_swapused = -1;
std::int64_t g_swapfree = -1;
bool g_bSwapCacheValid = false;
Instant g_swapCacheTime = Instant::Jan_1_1970_GMT();

constexpr TimeInterval kSwapCacheLife = TimeInterval(600000000);

std::string& SwapListPath() {
  static std::string path = "/proc/swaps";
  return path;
}

// A decimal count of KiB as bytes; false for anything else or a count beyond 63 bits.
bool KibibytesToBytes(const std::string& text, std::int64_t& bytes) {
  unsigned long long value = 0;
  // The bound is tested before multiplying: 9007199254740991 KiB still fits as 9223372036854774784
  // bytes, and one KiB more would overflow.
  if (TryReadAsciiDecimalNumeral(ConstData(text.data(), text.data() + text.size()), value) !=
          ReadNumeralResult::Success ||
      value > static_cast<unsigned long long>(INT64_MAX / 1024))
    return false;
  bytes = static_cast<std::int64_t>(value) * 1024;
  return true;
}

bool Add(std::int64_t& sum, std::int64_t amount) {
  // Written as a subtraction so that the test itself cannot overflow; amount must not be negative.
  if (sum > INT64_MAX - amount)
    return false;
  sum += amount;
  return true;
}

void Measure() {
  try {
    std::ifstream in(SwapListPath(), std::ios::binary);
    if (!in)
      return;
    std::ostringstream text;
    // An empty file marks text as failed, not in; its empty string is then refused by the parser
    // for want of a header.
    text << in.rdbuf();
    std::int64_t total = 0, used = 0;
    if (in.bad() || !ParseSwapList(text.str(), total, used))
      return;
    // Published only after the whole list has parsed, so the three amounts come from one reading.
    // On failure the flag stays down and the next swap_info tries again.
    g_swaptotal = total;
    g_swapused = used;
    g_swapfree = total - used;
    g_bSwapCacheValid = true;
    g_swapCacheTime = Instant::Now();
  } catch (...) {
    // A failed measurement leaves the cache as it was.
  }
}

class SwapCache {
 public:
  SwapCache() { Register_Cache(&block_, sizeof block_, &ClearSwapCache, nullptr); }
  ~SwapCache() { Unregister_Cache(&block_); }
  // The engine was given the address of block_, so the object must stay where it is.
  SwapCache(const SwapCache&) = delete;
  SwapCache& operator=(const SwapCache&) = delete;

 private:
  CacheRegistrationBlock block_;
};

SwapCache cache;

integer Amount(std::int64_t amount) {
  if (amount == -1)
    throw NoSuchObject();
  return integer(amount);
}

}  // namespace

void SetSwapListPath(const std::string& path) {
  // The cache is not dropped here: a new path counts from the next measurement.
  SwapListPath() = path.empty() ? "/proc/swaps" : path;
}

// The header names the columns; each area is one line: name, type, size, used, priority.
bool ParseSwapList(const std::string& text, std::int64_t& totalBytes, std::int64_t& usedBytes) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line))
    return false;
  std::vector<std::string> header;
  {
    std::istringstream words(line);
    for (std::string w; words >> w;)
      header.push_back(w);
  }
  if (header.size() < 4 || header[0] != "Filename" || header[2] != "Size" || header[3] != "Used")
    return false;
  std::int64_t total = 0, used = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;)
      fields.push_back(w);
    if (fields.empty())
      continue;
    std::int64_t size = 0, inUse = 0;
    // One bad line rejects the whole list. The sums may have advanced by then, but the caller's
    // outputs are written only after the last line.
    if (fields.size() != header.size() || !KibibytesToBytes(fields[2], size) ||
        !KibibytesToBytes(fields[3], inUse) || inUse > size || !Add(total, size) ||
        !Add(used, inUse))
      return false;
  }
  totalBytes = total;
  usedBytes = used;
  return true;
}

swap_info::swap_info() {
  if (!g_bSwapCacheValid)
    Measure();
  total = g_swaptotal;
  used = g_swapused;
  free = g_swapfree;
}

swap_info Swap_of_world() {
  return swap_info();
}

integer Total_of_swap(const swap_info& swap) {
  return Amount(swap.total);
}

integer Used_of_swap(const swap_info& swap) {
  return Amount(swap.used);
}

integer Free_of_swap(const swap_info& swap) {
  return Amount(swap.free);
}

void ClearSwapCache(Instant& clearingInstant, void*) {
  // Both ends of the window count as fresh; outside it only the flag changes, not the amounts.
  if (g_swapCacheTime <= clearingInstant && clearingInstant <= g_swapCacheTime + kSwapCacheLife)
    return;
  g_bSwapCacheValid = false;
}

Instant SwapCacheTime() {
  return g_swapCacheTime;
}

void ResetSwapCacheForTesting() {
  g_swaptotal = g_swapused = g_swapfree = -1;
  g_bSwapCacheValid = false;
  g_swapCacheTime = Instant::Jan_1_1970_GMT();
}

boolean PendingLogin_of_world() {
  return boolean(false);
}

bios Bios_of_world() {
  throw NoSuchObject();
}

inspector_string Date_of(const bios&) {
  throw NoSuchObject();
}

inspector_string Version_of(const bios&) {
  throw NoSuchObject();
}

inspector_string AsString(const bios&) {
  throw NoSuchObject();
}

}  // namespace orv::network
