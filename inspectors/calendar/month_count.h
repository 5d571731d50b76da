#pragma once
// month_count: the relevance "number of months", a signed 64-bit count of calendar months
// (every value is valid; a year is twelve of them, so one year and two months is fourteen
// months). Months, years and months of a year step by it.
//
// Arithmetic is that of the relevance integer on the counts: exact, or NoSuchObject when
// the result leaves 64 bits, for a zero divisor and for the least count negated or divided
// by -1. Division and remainder are floored: -7 months / 2 = -4 months, 7 months mod -2
// months = -1 month.
//
// Text ("string" cast): "-" when negative, then "<y> years" when the magnitude holds whole
// years, ", " between, "<r> months" when months remain or no year does; always plural:
// "1 months", "1 years, 1 months", "0 months", "-2 years, 1 months".
//
// Fingerprint: the count's eight bytes, as for an integer.
//
// Example:
//   month_count n = integer(14) * OneMonth();
//   n / OneYear();                 // integer(1)
//   MonthCountAsString(n);         // "1 years, 2 months"

#include <cstdint>

#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

// The tag of a property function's object argument; direct callers pass Of().
struct Of {};

// A property function without its tag, in the forms the registration templates call:
// f(object) and f(index, object).
template <auto f, class T>
auto ObjectOf(const T& object) -> decltype(f(Of(), object)) {
  return f(Of(), object);
}
template <auto f, class I, class T>
auto IndexedObjectOf(const I& index, const T& object) -> decltype(f(index, Of(), object)) {
  return f(index, Of(), object);
}

class month_count {
 public:
  constexpr month_count() = default;
  constexpr explicit month_count(relevance_engine::integer months) : count_(months) {}

  constexpr relevance_engine::integer Count() const { return count_; }
  constexpr std::int64_t Months() const { return count_.Value(); }

  static const char* TypeName() { return "number of months"; }

 private:
  relevance_engine::integer count_;
};

static_assert(sizeof(month_count) == 8);

month_count OneMonth();
month_count OneYear();

relevance_engine::boolean operator==(const month_count& a, const month_count& b);
relevance_engine::boolean operator<(const month_count& a, const month_count& b);
relevance_engine::boolean operator<=(const month_count& a, const month_count& b);

month_count operator-(const month_count& a);
month_count operator+(const month_count& a, const month_count& b);
month_count operator-(const month_count& a, const month_count& b);
month_count operator*(const relevance_engine::integer& n, const month_count& a);
month_count operator*(const month_count& a, const relevance_engine::integer& n);
relevance_engine::integer operator/(const month_count& a, const month_count& b);
month_count operator/(const month_count& a, const relevance_engine::integer& n);
month_count operator%(const month_count& a, const month_count& b);

relevance_engine::inspector_string MonthCountAsString(const month_count& a);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const month_count& a) {
  return fingerprinter << a.Count();
}

}  // namespace orv::calendar
