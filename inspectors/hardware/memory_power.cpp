/*
 * Answers what the machine's memory and power state are. Memory figures are parsed from
 * proc/meminfo below the machine root, converted from KiB to bytes, and refused as a whole if
 * either needed line is unusable. The power state is a set of fixed flags, which PowerLevelText
 * turns into words.
 */
#include "inspectors/hardware/memory_power.h"

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/hardware/machine_sources.h"

namespace orv::hardware {

using namespace orv::base;

namespace {

// The KiB figure of a "Name:   1234 kB" line; -1 when absent or malformed.
std::int64_t Figure(const std::string& text, const std::string& name) {
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t end = text.find('\n', p);
    if (end == std::string::npos)
      end = text.size();
    // The colon is part of the comparison, so a longer name with the same beginning does not
    // match.
    if (text.compare(p, name.size() + 1, name + ":") == 0) {
      std::size_t q = p + name.size() + 1;
      while (q < end && text[q] == ' ')
        ++q;
      std::int64_t value = 0;
      std::size_t digits = 0;
      // At most 15 digits are taken, so the value stays below 10^15 and its product with 1024 fits
      // 64 bits. A 16th digit makes the figure malformed.
      for (; q < end && text[q] >= '0' && text[q] <= '9' && digits < 15; ++q, ++digits)
        value = value * 10 + (text[q] - '0');
      if (digits == 0 || (q < end && text[q] >= '0' && text[q] <= '9'))
        return -1;
      return value;
    }
    p = end + 1;
  }
  return -1;
}

}  // namespace

ram_info ParseMeminfo(const std::string& text) {
  ram_info r;
  std::int64_t total = Figure(text, "MemTotal");
  std::int64_t free = Figure(text, "MemFree");
  // The result keeps its defaults here; Ram_of_world recognises failure by a negative total.
  if (total < 0 || free < 0)
    return r;
  r.total = total * 1024;
  r.free = free * 1024;
  r.used = r.total - r.free;
  return r;
}

ram_info Ram_of_world() {
  ram_info r = ParseMeminfo(ReadMachineFile("proc/meminfo"));
  if (r.total < 0)
    throw NoSuchObject();
  return r;
}

void GetBatteryState(std::int32_t& flags, std::uint32_t&) {
  flags = kFullBattery | kPluggedIn;
}

power_level PowerLevel_of_world() {
  power_level p;
  GetBatteryState(p.flags, p.level);
  return p;
}

std::string PowerLevelText(const power_level& p) {
  std::string text;
  // The first matching flag wins in each group. The flags from GetBatteryState give "full battery
  // power plugged in".
  if (p.flags & kFullBattery)
    text = "full battery power ";
  else if (p.flags & kNormalBattery)
    text = "normal battery power ";
  else if (p.flags & kLowBattery)
    text = "low battery power ";
  if (p.flags & kPluggedIn)
    text += "plugged in";
  else if (p.flags & kOnUps)
    text += "on ups";
  else
    text += "unplugged";
  return text;
}

}  // namespace orv::hardware
