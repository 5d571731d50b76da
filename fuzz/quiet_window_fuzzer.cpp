// The quiet-mode start time of day and the window it makes (agent/service/quiet_mode.h).
//
// The input is the start-time text; its first bytes also pick the moment, zone and length.
// Checks:
// - an accepted text gives a time of day below 24:00 on a whole minute, and it is the
//   same as the text up to a second ":" read on its own;
// - for an accepted text the window lasts the duration, starts on the chosen local time
//   of day, and holds now exactly when now lies between its start and end; its end is
//   never more than a day after now.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent/service/quiet_mode.h"

using namespace orv::service;
using namespace orv::base;

namespace {

std::uint64_t Bits(const std::uint8_t* data, std::size_t size, std::size_t from) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8 && from + i < size; ++i)
    v = (v << 8) | data[from + i];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UStringRef<UTF8> text(data, data + size);
  std::uint32_t second = 0;
  if (!ParseQuietStartTime(text, second))
    return 0;
  if (second >= 86400 || second % 60 != 0)
    std::abort();
  const std::uint8_t* colon = static_cast<const std::uint8_t*>(std::memchr(data, ':', size));
  const std::uint8_t* second_colon =
      colon
          ? static_cast<const std::uint8_t*>(std::memchr(colon + 1, ':', size - (colon + 1 - data)))
          : nullptr;
  if (second_colon != nullptr) {
    std::uint32_t again = 0;
    if (!ParseQuietStartTime(UStringRef<UTF8>(data, second_colon), again) || again != second)
      std::abort();
  }

  // About 1970 to 2100, zones within a day, durations 1 to 72000 s.
  const std::int64_t nowSeconds = static_cast<std::int64_t>(Bits(data, size, 0) % 4102444800ull);
  const std::int32_t zone = static_cast<std::int32_t>(Bits(data, size, 2) % 100801) - 50400;
  const std::uint32_t duration = static_cast<std::uint32_t>(Bits(data, size, 4) % 72000) + 1;
  const Instant now(nowSeconds * 1000000);
  Instant start, end;
  const bool inside = QuietWindowAt(now, zone, second, duration, start, end);
  if (end - start != TimeInterval::Second() * duration)
    std::abort();
  const std::int64_t localStart = start.Microseconds() / 1000000 + zone;
  if (((localStart % 86400) + 86400) % 86400 != second)
    std::abort();
  if (inside != (now >= start && now < end))
    std::abort();
  if (end - now > TimeInterval::Day())
    std::abort();
  return 0;
}
