// The back channel of dynamic throttling: any bytes as a client's arrival reports.
//
// Checks: the reports made do not depend on how the bytes are cut; offsets grow by each
// report's count; arrival times never go backwards (a smaller clock value counts a wrap).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/server/throttle.h"

using namespace orv::server;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::base;

namespace {
struct Calls : ArrivalTimeReceiver {
  std::vector<std::uint64_t> values;
  void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t size, TimeInterval at) override {
    values.push_back(offset);
    values.push_back(size);
    values.push_back(static_cast<std::uint64_t>(at.Microseconds()));
  }
};

Calls Run(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  Calls calls;
  ArrivalTimeMaker maker(calls);
  maker.Start();
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* b, const std::uint8_t* e) {
    maker.Receive(b, static_cast<std::size_t>(e - b));
  });
  maker.ReceiveEnd();
  return calls;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Calls whole = Run(data, size, {});
  const Calls cut = Run(data, size, fuzz::CutsFor(data, size));
  fuzz::Check(whole.values == cut.values, "the cut changed the reports");
  for (std::size_t i = 3; i < whole.values.size(); i += 3) {
    fuzz::Check(whole.values[i] == whole.values[i - 3] + whole.values[i - 2],
                "offsets do not add up");
    fuzz::Check(whole.values[i + 2] >= whole.values[i - 1], "arrival went backwards");
  }
  return 0;
}
