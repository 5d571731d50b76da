// Texts the action engine takes from content: any bytes as an action script put into the
// history with its secrets masked, and as an "action-time-range" header value.
//
// Checks:
// - masking keeps the number of lines and changes only the values of password lines, which
//   become the marker; masking twice gives what masking once gave;
// - a time range read from the bytes holds two valid times of day; a refused one leaves
//   both untouched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/engine/action_log.h"
#include "actions/engine/constraint_tests.h"
#include "fuzz/fuzz_support.h"

using namespace orv::action_engine;
using namespace orv::base;

namespace {

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::size_t Lines(const std::string& s) {
  std::size_t n = 0;
  for (char c : s)
    n += c == '\n';
  return n;
}

void Mask(const std::string& input) {
  std::string once = ScriptWithoutSecrets(View(input));
  fuzz::Check(Lines(once) == Lines(input), "mask: the line count changed", input);
  fuzz::Check(ScriptWithoutSecrets(View(once)) == once, "mask: not idempotent", input);
  std::size_t a = 0, b = 0;
  while (a < input.size() || b < once.size()) {
    std::size_t ea = input.find('\n', a), eb = once.find('\n', b);
    std::string la = input.substr(a, ea == std::string::npos ? std::string::npos : ea - a);
    std::string lb = once.substr(b, eb == std::string::npos ? std::string::npos : eb - b);
    if (la != lb)
      fuzz::Check(lb.find(secretMarker) != std::string::npos && lb.find('=') != std::string::npos,
                  "mask: a line changed that is no masked password line", input);
    if (ea == std::string::npos || eb == std::string::npos)
      break;
    a = ea + 1;
    b = eb + 1;
  }
}

void TimeRange(const std::string& input) {
  TimeOfDay start{1, 2, 3}, end{4, 5, 6};
  ConstData bytes(input.data(), input.size());
  if (TimeRangeToTimesOfDay(bytes, start, end)) {
    fuzz::Check(start.Valid() && end.Valid(), "time range: an invalid time of day", input);
    fuzz::Check(input.size() >= 17, "time range: read from a short text", input);
  } else {
    fuzz::Check(start == TimeOfDay{1, 2, 3} && end == TimeOfDay{4, 5, 6},
                "time range: refused but changed", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  Mask(input);
  TimeRange(input);
  return 0;
}
