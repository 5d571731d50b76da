#pragma once
// The machine's processors as the relevance types "processor" (one logical processor, as the
// kernel numbers them) and "cpupackage" (the packages as a whole), read below the machine
// root (machine_sources.h): "sys/devices/system/cpu/present" and ".../online" (cpu lists
// such as "0-3,8"), and "proc/cpuinfo".
//
//   ParseCpuinfo        the processor blocks of a cpuinfo text: number, model name, clock
//                       rate (whole megahertz), physical id and core id (-1 when absent)
//   ParseCpuList        the numbers of a cpu list; empty for a malformed list
//   processor(n)        the n-th present processor (from 1): its kernel number, "online" or
//                       "offline", the machine's architecture as type, the clock rate, and
//                       the brand with its family name; NoSuchObject without one
//   Processor_of        processor n through the cache, kept until a cache clearing at least
//                       six hours after the last one (or after the clock went back)
//   GatherPackages      counts over the online processors: packages are the distinct
//                       physical ids; cores and threads are those of the package of the
//                       first online processor (its cores: distinct core ids; threads: the
//                       processors sharing the first one's core); every count at least 1.
//                       The brand is the model name of the lowest-numbered online processor
//                       that has one, so every processor shows the same brand; a gathering
//                       that finds none leaves no brand (an earlier one is not kept)
//   FamilyName          the brand without trademark markers and vendor words
//
// Threads: the evaluating thread; the cache and the counts are file-wide and unlocked.

#include <cstdint>
#include <string>
#include <vector>

#include "inspectors/values/hertz.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"

namespace orv::hardware {

struct CpuinfoEntry {
  int number = -1;
  std::string modelName;
  std::int64_t megahertz = 0;
  std::int64_t physicalId = -1;
  std::int64_t coreId = -1;
};

std::vector<CpuinfoEntry> ParseCpuinfo(const std::string& text);
std::vector<unsigned> ParseCpuList(const std::string& text);
std::string FamilyName(std::string brand);

struct processor {
  explicit processor(unsigned long long n);

  std::uint32_t index = 0;
  std::int32_t id = -1;
  std::int64_t speed = 0;  // megahertz
  std::string state;
  std::string type;
  std::string fputype;
  std::string brand;
  std::string familyName;

  static const char* TypeName() { return "processor"; }
};

struct cpupackage {
  static const char* TypeName() { return "cpupackage"; }
};

struct PackageCounts {
  std::uint32_t packages = 0;
  std::uint32_t coresPerPackage = 0;
  std::uint32_t threadsPerCore = 0;
  std::string brand;
};
PackageCounts GatherPackages(const std::vector<CpuinfoEntry>& entries,
                             const std::vector<unsigned>& online);

std::uint32_t ConfiguredProcessorCount();
bool Processor_of(relevance_engine::InspectorResult<processor> result, unsigned long long n);
processor Processor_of_world();
// Forgets the cached processors and counts as the engine's cache clearing does at instant.
void ClearProcessorCache(std::int64_t nowMicroseconds);

class processor_iterator {
 public:
  processor First();
  processor Next();

 private:
  unsigned long long position_ = 1;
};

cpupackage CPUPackage_of_world();
bool CountOfPackages(relevance_engine::InspectorResult<relevance_engine::integer> result,
                     const cpupackage&);
bool CoresOfPackages(relevance_engine::InspectorResult<relevance_engine::integer> result,
                     const cpupackage&);
bool ThreadsOfPackages(relevance_engine::InspectorResult<relevance_engine::integer> result,
                       const cpupackage&);
bool SMTCapablePackages(relevance_engine::InspectorResult<relevance_engine::boolean> result,
                        const cpupackage&);
bool SMTEnabledPackages(relevance_engine::InspectorResult<relevance_engine::boolean> result,
                        const cpupackage&);

}  // namespace orv::hardware
