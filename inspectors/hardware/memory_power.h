#pragma once
// The machine's physical memory ("ram") and power state ("power level").
//
//   ram_info / Ram_of_world  total, used and free bytes, read afresh at every evaluation from
//                            "proc/meminfo" below the machine root (MemTotal and MemFree, in
//                            KiB); NoSuchObject when either is missing; used = total - free
//   GetBatteryState          the power state flags: this platform reports full battery power
//                            and plugged in (0x81); the level is left as it was. Any thread
//   power_level              the flags and the level (255: unavailable); PowerLevelText its
//                            text: the battery part ("full", "normal", "low battery power ",
//                            the first bit set) then "plugged in", "on ups" or "unplugged"

#include <cstdint>
#include <string>

#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::hardware {

struct ram_info {
  std::int64_t total = -1;
  std::int64_t used = -1;
  std::int64_t free = -1;

  static const char* TypeName() { return "ram"; }
};

// The reading of a meminfo text; the fields stay -1 when it lacks a figure.
ram_info ParseMeminfo(const std::string& text);
ram_info Ram_of_world();

enum PowerFlags : std::int32_t {
  kFullBattery = 0x01,
  kNormalBattery = 0x02,
  kLowBattery = 0x04,
  kOnUps = 0x40,
  kPluggedIn = 0x80,
};

void GetBatteryState(std::int32_t& flags, std::uint32_t& level);

struct power_level {
  std::int32_t flags = 0;
  std::uint32_t level = 255;

  static const char* TypeName() { return "power level"; }
};

power_level PowerLevel_of_world();
std::string PowerLevelText(const power_level& p);

}  // namespace orv::hardware
