// The kernel's texts that the machine inspectors read (inspectors/hardware/processors.h,
// memory_power.h, machine_sources.h): cpuinfo, cpu lists, meminfo and raw SMBIOS structures.
// Checks:
// - cpuinfo gives one block per "processor" line, and a block written back reads the same;
// - the package counts are all zero (nothing online) or all at least 1;
// - a cpu list is ascending without repeats, and written back reads the same;
// - meminfo's used amount is total minus free, and nothing is read without both;
// - the strings of a raw structure lie within it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inspectors/hardware/machine_sources.h"
#include "inspectors/hardware/memory_power.h"
#include "inspectors/hardware/processors.h"

using namespace orv::hardware;

namespace {

std::string Written(const std::vector<CpuinfoEntry>& entries) {
  std::string text;
  for (const CpuinfoEntry& e : entries) {
    text += "processor\t: " + (e.number >= 0 ? std::to_string(e.number) : std::string("x")) + "\n";
    if (!e.modelName.empty())
      text += "model name\t: " + e.modelName + "\n";
    if (e.megahertz != 0)
      text += "cpu MHz\t\t: " + std::to_string(e.megahertz) + ".000\n";
    if (e.physicalId >= 0)
      text += "physical id\t: " + std::to_string(e.physicalId) + "\n";
    if (e.coreId >= 0)
      text += "core id\t\t: " + std::to_string(e.coreId) + "\n";
    text += "\n";
  }
  return text;
}

bool Same(const std::vector<CpuinfoEntry>& a, const std::vector<CpuinfoEntry>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].number != b[i].number || a[i].modelName != b[i].modelName ||
        a[i].megahertz != b[i].megahertz || a[i].physicalId != b[i].physicalId ||
        a[i].coreId != b[i].coreId)
      return false;
  return true;
}

std::string ListText(const std::vector<unsigned>& numbers) {
  std::string text;
  for (unsigned n : numbers)
    text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::vector<CpuinfoEntry> entries = ParseCpuinfo(text);
  std::size_t blocks = 0;
  for (std::size_t p = 0; p <= text.size();) {
    std::size_t end = text.find('\n', p);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(p, end - p);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string key = line.substr(0, colon);
      std::size_t b = key.find_first_not_of(" \t\r\n");
      std::size_t e = key.find_last_not_of(" \t\r\n");
      blocks += b != std::string::npos && key.substr(b, e - b + 1) == "processor";
    }
    p = end + 1;
  }
  fuzz::Check(entries.size() == blocks, "one block per processor line",
              std::to_string(entries.size()), std::to_string(blocks));
  std::vector<CpuinfoEntry> again = ParseCpuinfo(Written(entries));
  fuzz::Check(Same(again, entries), "cpuinfo written back", Written(again), Written(entries));

  std::vector<unsigned> all;
  for (unsigned n = 0; n < 8; ++n)
    all.push_back(n);
  PackageCounts counts = GatherPackages(entries, all);
  bool none = counts.packages == 0 && counts.coresPerPackage == 0 && counts.threadsPerCore == 0;
  bool some = counts.packages >= 1 && counts.coresPerPackage >= 1 && counts.threadsPerCore >= 1;
  fuzz::Check(none || some, "package counts", std::to_string(counts.packages),
              std::to_string(counts.coresPerPackage));

  std::vector<unsigned> list = ParseCpuList(text);
  for (std::size_t i = 1; i < list.size(); ++i)
    fuzz::Check(list[i - 1] < list[i], "cpu list ascending", std::to_string(list[i - 1]),
                std::to_string(list[i]));
  fuzz::Check(ParseCpuList(ListText(list)) == list, "cpu list written back", ListText(list), text);

  ram_info ram = ParseMeminfo(text);
  fuzz::Check((ram.total == -1) == (ram.free == -1) &&
                  (ram.total == -1 || ram.used == ram.total - ram.free),
              "meminfo figures", std::to_string(ram.total), std::to_string(ram.free));

  // Each string and its zero byte, the last one perhaps cut off by the end of the input.
  std::size_t within = 0;
  for (const std::string& s : StructureStrings(text))
    within += s.size() + 1;
  std::size_t room = text.size() >= 2 ? text.size() + 1 - std::uint8_t(text[1]) : 0;
  fuzz::Check(within == 0 || within <= room, "structure strings within the structure",
              std::to_string(within), std::to_string(room));
  return 0;
}
