// Built with -frounding-math: the flags of the deviation's last steps are read back.
#include "inspectors/values/numeric_aggregates.h"

#include <cfenv>
#include <cmath>

#include "foundation/base/errors/overflow.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

// Adds or multiplies integers behind an overflow check, and finishes a standard deviation in plain
// doubles while collecting the flags its steps raise.
constexpr int kFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

}  // namespace

template <bool product>
void IntegerTotal<product>::Aggregate(const integer& item) {
  if (overflowed_)
    return;
  std::int64_t v = item.Value();
  // Checked before the arithmetic, because signed overflow is undefined behaviour.
  if (product ? !CanMultiply(total_, v) : !CanAdd(total_, v)) {
    overflowed_ = true;
    return;
  }
  total_ = product ? total_ * v : total_ + v;
}

// Aggregate is defined outside the header, so both forms must be instantiated here to link.
template class IntegerTotal<false>;
template class IntegerTotal<true>;

floating_point EmptyFloatingSum() {
  return floating_point();
}

floating_point AsFloatingItem(const integer& item) {
  return asFloatingPoint(item);
}

floating_point DeviationFromMeans(const floating_point& mean, const floating_point& meanOfSquares) {
  volatile double m = mean.Number();
  volatile double m2 = meanOfSquares.Number();
  std::feclearexcept(kFlags);
  // The volatile variables keep these steps between clearing and reading the flags. With means 5
  // and 29: 25, then 4, then 2.
  volatile double square = m * m;
  volatile double difference = m2 - square;
  volatile double deviation = std::sqrt(difference);
  std::uint32_t raised = std::uint32_t(std::fetestexcept(kFlags));
  return floating_point(deviation, mean.Threshold(),
                        mean.Exceptions() | meanOfSquares.Exceptions() | raised);
}

}  // namespace orv::values
