#pragma once
// hertz: the relevance "hertz", a frequency counted in whole hertz (a signed 64-bit count;
// every value is valid, negative ones included).
//
// Arithmetic is the exact integer arithmetic (relevance/engine/integer.h): a sum,
// difference, product, negation or absolute value that leaves the 64-bit range, a zero
// divisor and the least value divided by -1 raise NoSuchObject; quotients and remainders
// are floored (the remainder takes the divisor's sign; any value mod -1 hertz is 0).
// The text form is the decimal count followed by " hertz", never scaled to another unit.
// Values are fingerprinted by their eight bytes, like an integer.
//
// Example:
//   AsString(kilohz_of() * integer(3));        // "3000 hertz"
//   (-kilohz_of()) % hertz(integer(7));        // 1 hertz

#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::values {

class hertz {
 public:
  constexpr hertz() = default;
  constexpr explicit hertz(relevance_engine::integer count) : count_(count) {}

  constexpr relevance_engine::integer Count() const { return count_; }

  static const char* TypeName() { return "hertz"; }

 private:
  relevance_engine::integer count_{0};
};

static_assert(sizeof(hertz) == 8);

hertz hertz_of();
hertz kilohz_of();
hertz megahz_of();
hertz gigahz_of();
hertz greatest_hertz_of();
hertz least_hertz_of();

inline relevance_engine::boolean operator==(const hertz& a, const hertz& b) {
  return a.Count() == b.Count();
}
inline relevance_engine::boolean operator<(const hertz& a, const hertz& b) {
  return a.Count() < b.Count();
}
inline relevance_engine::boolean operator<=(const hertz& a, const hertz& b) {
  return a.Count() <= b.Count();
}

hertz operator-(const hertz& a);
hertz operator+(const hertz& a, const hertz& b);
hertz operator-(const hertz& a, const hertz& b);
hertz operator*(const hertz& a, const relevance_engine::integer& n);
hertz operator*(const relevance_engine::integer& n, const hertz& a);
relevance_engine::integer operator/(const hertz& a, const hertz& b);
hertz operator/(const hertz& a, const relevance_engine::integer& n);
hertz operator%(const hertz& a, const hertz& b);
hertz absolute_value_of(const hertz& a);
relevance_engine::inspector_string AsString(const hertz& a);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const hertz& a) {
  return fingerprinter << a.Count();
}

}  // namespace orv::values
