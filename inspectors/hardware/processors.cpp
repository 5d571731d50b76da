/*
 * Turns kernel text files into processor values and package counts, and answers the inspectors
 * from them. Text goes through ParseCpuinfo and ParseCpuList; GatherPackages then reduces the
 * blocks to one set of counts and a shared brand, which Gather keeps in a static State next to the
 * processors already made. The cpupackage answers read those kept counts without gathering, so
 * CPUPackage_of_world has to run before them. ClearProcessorCache makes processors and counts due
 * for a new reading; the engine reaches it through a registered callback.
 */
#include "inspectors/hardware/processors.h"

#include <sys/utsname.h>

#include <algorithm>
#include <set>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/time/instant.h"
#include "inspectors/hardware/machine_sources.h"
#include "relevance/engine/cache_registration.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// Six hours in microseconds: 6 * 3600 * 1000000.
constexpr std::int64_t kSixHours = 21600000000LL;

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos)
    return std::string();
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A whole decimal number of at most 18 digits; false for anything else.
bool Decimal(const std::string& s, std::int64_t& value) {
  // Eighteen digits stay below 2^63, so v cannot overflow. value is written only on success, which
  // lets callers keep their default after a failure.
  if (s.empty() || s.size() > 18)
    return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

struct State {
  std::vector<processor> cache;
  std::int64_t lastCleared = Instant::First().Microseconds();
  bool gathered = false;
  PackageCounts counts;
};

// Built at first use, so code that runs during static initialization finds the state ready.
State& Globals() {
  static State state;
  return state;
}

// Reads the machine once until a clearing resets the flag. The counts are replaced whole, brand
// included, so nothing of an earlier gathering mixes with the new one.
void Gather() {
  State& s = Globals();
  if (s.gathered)
    return;
  s.gathered = true;
  s.counts = GatherPackages(ParseCpuinfo(ReadMachineFile("proc/cpuinfo")),
                            ParseCpuList(ReadMachineFile("sys/devices/system/cpu/online")));
}

std::vector<unsigned> Present() {
  return ParseCpuList(ReadMachineFile("sys/devices/system/cpu/present"));
}

// Each pass removes one marker and leaves a space in its place unless one follows already, so the
// words on both sides stay apart and no new marker can form across the gap. The marker must not be
// empty, or the loop would not end.
void Replace(std::string& text, const std::string& marker) {
  for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
    std::string after = text.substr(at + marker.size());
    text = text.substr(0, at) + (after.empty() || after[0] != ' ' ? " " : "") + after;
  }
}

void ClearCallback(Instant& now, void*) {
  ClearProcessorCache(now.Microseconds());
}

// Registers by the address of block and unregisters by the same address before block is destroyed.
struct CacheClearing {
  CacheClearing() { Register_Cache(&block, sizeof block, &ClearCallback, nullptr); }
  ~CacheClearing() { Unregister_Cache(&block); }
  CacheRegistrationBlock block;
} cacheClearing;

}  // namespace

std::vector<CpuinfoEntry> ParseCpuinfo(const std::string& text) {
  std::vector<CpuinfoEntry> entries;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t end = text.find('\n', p);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(p, end - p);
    p = end + 1;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    std::string key = Trim(line.substr(0, colon));
    std::string value = Trim(line.substr(colon + 1));
    std::int64_t number = 0;
    if (key == "processor") {
      // A block opens even when its number is unusable and stays -1; otherwise the lines after it
      // would overwrite the previous block. GatherPackages leaves such a block out.
      entries.emplace_back();
      if (Decimal(value, number) && number <= 0x7fffffff)
        entries.back().number = int(number);
      continue;
    }
    if (entries.empty())
      continue;
    CpuinfoEntry& e = entries.back();
    // The clock rate is cut at the point: "2445.404" gives 2445. A figure that does not parse
    // leaves the field as it was.
    if (key == "model name")
      e.modelName = value;
    else if (key == "cpu MHz" && Decimal(value.substr(0, value.find('.')), number))
      e.megahertz = number;
    else if (key == "physical id" && Decimal(value, number))
      e.physicalId = number;
    else if (key == "core id" && Decimal(value, number))
      e.coreId = number;
  }
  return entries;
}

std::vector<unsigned> ParseCpuList(const std::string& text) {
  std::vector<unsigned> numbers;
  std::string list = Trim(text);
  std::size_t p = 0;
  while (p < list.size()) {
    std::size_t comma = list.find(',', p);
    if (comma == std::string::npos)
      comma = list.size();
    std::string range = list.substr(p, comma - p);
    p = comma + 1;
    std::size_t dash = range.find('-');
    std::int64_t first = 0, last = 0;
    // Without a dash both ends are the same number: "0-3,8" gives 0 to 3, then 8 to 8. One bad
    // range discards the whole list, and the bound of 65535 limits what a single range can add.
    if (!Decimal(range.substr(0, dash), first) ||
        !Decimal(dash == std::string::npos ? range : range.substr(dash + 1), last) ||
        last < first || last > 65535)
      return {};
    for (std::int64_t n = first; n <= last; ++n)
      numbers.push_back(unsigned(n));
  }
  // The order and uniqueness matter to the callers: the online list is searched with
  // binary_search, and the place in the present list gives a processor its index.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::string FamilyName(std::string text) {
  // Markers go first, because the vendor test needs "Intel " where the text may have "Intel(R) ".
  // "Intel(R) Xeon(R) CPU E5-2680" becomes "Intel Xeon CPU E5-2680", then "Xeon CPU E5-2680", then
  // "Xeon".
  for (const char* marker : {"(R)", "(TM)", "(r)", "(tm)"})
    Replace(text, marker);
  if (text.compare(0, 6, "Intel ") == 0) {
    text.erase(0, 6);
    std::size_t cut = text.find(" CPU");
    if (cut != std::string::npos)
      text.erase(cut);
  }
  if (text.compare(0, 4, "AMD ") == 0) {
    text.erase(0, 4);
    std::size_t cut = text.find(" Processor");
    if (cut != std::string::npos)
      text.erase(cut);
  }
  return text;
}

// online must be ascending, as ParseCpuList returns it.
PackageCounts GatherPackages(const std::vector<CpuinfoEntry>& entries,
                             const std::vector<unsigned>& online) {
  PackageCounts c;
  std::vector<const CpuinfoEntry*> up;
  for (const CpuinfoEntry& e : entries)
    if (e.number >= 0 && std::binary_search(online.begin(), online.end(), unsigned(e.number)))
      up.push_back(&e);
  // The processor number, not the order of the blocks, decides which processor is first and whose
  // brand is taken.
  std::sort(up.begin(), up.end(),
            [](const CpuinfoEntry* a, const CpuinfoEntry* b) { return a->number < b->number; });
  std::set<std::int64_t> chips, cores;
  for (const CpuinfoEntry* e : up) {
    // An absent physical id counts as the id -1, so processors without one form a package
    // together.
    chips.insert(e->physicalId);
    if (c.brand.empty())
      c.brand = e->modelName;
  }
  if (up.empty())
    return c;  // nothing online to count: no counts
  std::uint32_t threads = 0;
  {
    const CpuinfoEntry& first = *up.front();
    for (const CpuinfoEntry* e : up)
      if (e->physicalId == first.physicalId) {
        // Absent core ids are all -1 as well: three such processors in a package make one core
        // with three threads.
        cores.insert(e->coreId);
        if (e->coreId == first.coreId)
          ++threads;
      }
  }
  c.packages = std::max<std::uint32_t>(1, std::uint32_t(chips.size()));
  c.coresPerPackage = std::max<std::uint32_t>(1, std::uint32_t(cores.size()));
  c.threadsPerCore = std::max<std::uint32_t>(1, threads);
  return c;
}

std::uint32_t ConfiguredProcessorCount() {
  return std::uint32_t(Present().size());
}

processor::processor(unsigned long long n) {
  std::vector<unsigned> present = Present();
  if (n == 0 || n > present.size())
    throw NoSuchObject();
  index = std::uint32_t(n);
  // present is ascending, so with "0,4-5" processor 2 has the id 4. The range check above keeps n
  // - 1 inside the vector.
  id = std::int32_t(present[n - 1]);
  std::vector<unsigned> online = ParseCpuList(ReadMachineFile("sys/devices/system/cpu/online"));
  state = std::binary_search(online.begin(), online.end(), unsigned(id)) ? "online" : "offline";
  struct utsname names;
  if (uname(&names) == 0)
    type = names.machine;
  // When no block carries this id the speed stays 0, which Speed_of turns into NoSuchObject.
  for (const CpuinfoEntry& e : ParseCpuinfo(ReadMachineFile("proc/cpuinfo")))
    if (e.number == id)
      speed = e.megahertz;
  // The brand comes from the shared counts, not from this processor's own block, so the gathering
  // has to precede it.
  Gather();
  brand = Globals().counts.brand;
  if (!brand.empty())
    familyName = FamilyName(brand);
}

namespace {

// Processor n from the cache or made and kept; null for a number beyond the processors.
const processor* Cached(unsigned long long n) {
  // The count is read anew, so a number beyond the current present list is refused even if that
  // processor is still cached.
  if (n == 0 || n > ConfiguredProcessorCount())
    return nullptr;
  State& s = Globals();
  for (const processor& p : s.cache)
    if (p.index == n)
      return &p;
  // Growing the vector may move its elements: a returned pointer holds only until the next
  // insertion or clearing.
  s.cache.push_back(processor(n));
  return &s.cache.back();
}

}  // namespace

bool Processor_of(InspectorResult<processor> result, unsigned long long n) {
  const processor* p = Cached(n);
  if (p == nullptr)
    return false;
  result.Set(*p);
  return true;
}

processor Processor_of_world() {
  const processor* p = Cached(1);
  if (p == nullptr)
    throw NoSuchObject();
  return *p;
}

void ClearProcessorCache(std::int64_t now) {
  State& s = Globals();
  // The unsigned difference is right even for instants too far apart for a signed one. Exactly six
  // hours still keeps the cache. A call that returns here leaves lastCleared alone, so frequent
  // calls cannot postpone the next clearing.
  if (now >= s.lastCleared &&
      std::uint64_t(now) - std::uint64_t(s.lastCleared) <= std::uint64_t(kSixHours))
    return;
  s.lastCleared = now;
  s.cache.clear();
  // Only the flag is reset; the old counts stay readable until the next Gather replaces them.
  s.gathered = false;
}

processor processor_iterator::First() {
  position_ = 1;
  return Next();
}

processor processor_iterator::Next() {
  // An exception ends the iteration. Processors are made anew here, bypassing the cache, and the
  // present list is read again at each step.
  if (position_ > ConfiguredProcessorCount())
    throw NoSuchObject();
  return processor(position_++);
}

cpupackage CPUPackage_of_world() {
  Gather();
  return cpupackage();
}

// Zero packages means that no online processor was found; returning false then leaves the property
// without a value.
bool CountOfPackages(InspectorResult<integer> result, const cpupackage&) {
  if (Globals().counts.packages == 0)
    return false;
  result.Set(Globals().counts.packages);
  return true;
}

bool CoresOfPackages(InspectorResult<integer> result, const cpupackage&) {
  if (Globals().counts.packages == 0)
    return false;
  result.Set(Globals().counts.coresPerPackage);
  return true;
}

bool ThreadsOfPackages(InspectorResult<integer> result, const cpupackage&) {
  const PackageCounts& c = Globals().counts;
  if (c.packages == 0)
    return false;
  // The figure is for one package: 2 threads per core on 4 cores give 8. Widening first keeps the
  // product in 64 bits.
  result.Set(std::int64_t(c.threadsPerCore) * c.coresPerPackage);
  return true;
}

bool SMTCapablePackages(InspectorResult<boolean>, const cpupackage&) {
  return false;
}

bool SMTEnabledPackages(InspectorResult<boolean> result, const cpupackage&) {
  if (Globals().counts.packages == 0)
    return false;
  result.Set(Globals().counts.threadsPerCore != 1);
  return true;
}

}  // namespace orv::hardware
