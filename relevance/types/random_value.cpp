#include "relevance/types/random_value.h"

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "relevance/engine/inspector_context.h"
#include "relevance/types/crypto_inspector_context.h"
#include "relevance/types/floating_point.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

constexpr int kAllFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

const CryptoInspectorContext& Crypto() {
  return CurrentContextArea<CryptoInspectorContext>();
}

// One 64-bit draw mapped onto [lo, hi]: the draw read as a signed number and moved up by
// 2^63, over 2^64. The flags this raises (inexact, mostly) are not the caller's.
double RandomFloatingPointGenerator(double lo, double hi) {
  std::int64_t s = static_cast<std::int64_t>(Crypto().InspectorSecureRandom64());
  double x = static_cast<double>(s) + 9223372036854775808.0;
  double d = (9223372036854775808.0 - -9223372036854775808.0) + 1.0;
  double result = ((hi - lo) * x) / d + lo;
  std::feclearexcept(kAllFlags);
  return result;
}

}  // namespace

floating_point RandomFloatingPoint() {
  std::feclearexcept(kAllFlags);
  double threshold = 1.0 / std::pow(10.0, 15);
  double v = RandomFloatingPointGenerator(0.0, 1.0);
  return floating_point(v, threshold, 0);
}

integer RandomInteger() {
  return integer(static_cast<std::int64_t>(Crypto().InspectorSecureRandom64()));
}

integer RandomIntegerFromOneSidedRange(const integer& n) {
  const CryptoInspectorContext& crypto = Crypto();
  std::int64_t limit = absolute_value_of(n).Value();
  std::uint64_t r = crypto.InspectorSecureRandom64(static_cast<std::uint64_t>(limit));
  // r is at most |n|, so neither form leaves 64 bits.
  if (n.Value() >= 0)
    return integer(static_cast<std::int64_t>(r));
  return integer(static_cast<std::int64_t>(r) + n.Value());
}

}  // namespace orv::types
