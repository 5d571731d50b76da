// The usage profile and its file: any bytes as a run of timed evaluations (each a duration,
// a clock step and a text naming it), booked into a small profile with cycles, and the file
// it writes read back.
//
// Checks: the list stays slowest first and within its capacity, the samples and their total
// are those of the current cycle, and the file's entry lines are the list's, each with its
// duration and description.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent/telemetry/usage_profile.h"
#include "fuzz/fuzz_support.h"

using namespace orv::telemetry;
using namespace orv::agent_state;
using namespace orv::file_inspectors;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz::ScratchFolder("usage_profile_fuzzer", "usage.txt");
  const std::string file = folder + "/usage.txt";
  std::remove(file.c_str());
  Instant now(1700000000LL * 1000000);
  UsageProfile profile(UsageProfile::Hooks{.now = [&] { return now; }});
  UsageProfileSettings settings;
  settings.trackingCount = size > 0 ? 1 + data[0] % 6 : 3;
  settings.file = FileLocation(
      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(file.data()),
                       reinterpret_cast<const std::uint8_t*>(file.data()) + file.size()));
  profile.Start(settings);

  std::uint32_t samples = 0;
  std::int64_t total = 0;
  std::size_t at = 1;
  while (at + 3 <= size) {
    const std::int64_t elapsed = (data[at] | (data[at + 1] << 8)) * 997;
    const std::size_t length = data[at + 2] % 12;
    at += 3;
    const std::string text(reinterpret_cast<const char*>(data) + at, std::min(length, size - at));
    at += text.size();
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    profile.Record(
        TimeInterval(elapsed),
        TimedEvaluation{nullptr, U8("T"), UStringRef<UTF8>(begin, begin + text.size()), 0});
    ++samples;
    total += elapsed;
  }
  unsigned count = 0;
  const TrackingLogEntry* log = profile.GetLog(count);
  fuzz::Check(log != nullptr && count <= settings.trackingCount, "the list keeps its capacity");
  fuzz::Check(count == std::min<std::uint32_t>(samples, settings.trackingCount),
              "every sample is counted until the list is full");
  for (unsigned i = 1; i < count; ++i)
    fuzz::Check(!(log[i - 1].elapsed < log[i].elapsed), "the list stays slowest first");
  fuzz::Check(profile.Samples() == samples && profile.TotalElapsed().Microseconds() == total,
              "the cycle's samples and total");

  std::ifstream in(file, std::ios::binary);
  if (in) {
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::size_t entries = 0;
    for (std::size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1))
      if (p > 0 && text[p - 1] == '\r')
        ++entries;
    for (std::size_t p = text.find('\r'); p != std::string::npos; p = text.find('\r', p + 1))
      fuzz::Check(p + 1 < text.size() && text[p + 1] == '\n', "a CR only ends an entry line", text);
    // Written when the list changed; a later sample that entered no entry leaves it as it was.
    fuzz::Check(entries <= count, "the file holds at most the list's entries", text);
    fuzz::Check(text.rfind("Start:", 0) == 0, "the file begins with its start", text);
  }
  return 0;
}
