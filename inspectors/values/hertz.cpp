/*
 * Implements frequencies as a thin layer over the engine's integer: each operation unwraps the
 * counts, lets integer do the arithmetic and wraps the result again. Range and divisor checks are
 * therefore integer's own, and none are repeated here. The unit functions return ordinary values
 * that can be multiplied, so three times kilohz_of() counts 3000.
 */
#include "inspectors/values/hertz.h"

#include <string>

#include "relevance/engine/as_inspector_string.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

hertz hertz_of() {
  return hertz(integer(1));
}
hertz kilohz_of() {
  return hertz(integer(1000));
}
hertz megahz_of() {
  return hertz(integer(1000000));
}
hertz gigahz_of() {
  return hertz(integer(1000000000));
}
hertz greatest_hertz_of() {
  return hertz(greatest_integer_of());
}
hertz least_hertz_of() {
  return hertz(least_integer_of());
}

hertz operator-(const hertz& a) {
  return hertz(-a.Count());
}
hertz operator+(const hertz& a, const hertz& b) {
  return hertz(a.Count() + b.Count());
}
hertz operator-(const hertz& a, const hertz& b) {
  return hertz(a.Count() - b.Count());
}
hertz operator*(const hertz& a, const integer& n) {
  return hertz(a.Count() * n);
}
hertz operator*(const integer& n, const hertz& a) {
  return hertz(n * a.Count());
}
// A ratio of two frequencies has no unit, so the result is a plain integer. It is floored: -1000
// hertz over 7 hertz is -143, which leaves the remainder 1.
integer operator/(const hertz& a, const hertz& b) {
  return a.Count() / b.Count();
}
hertz operator/(const hertz& a, const integer& n) {
  return hertz(a.Count() / n);
}
hertz operator%(const hertz& a, const hertz& b) {
  return hertz(a.Count() % b.Count());
}
hertz absolute_value_of(const hertz& a) {
  // The inner call takes an integer and cannot recurse, because hertz's constructor is explicit.
  return hertz(absolute_value_of(a.Count()));
}

inspector_string AsString(const hertz& a) {
  std::string text = std::to_string(a.Count().Value()) + " hertz";
  return AsInspectorString(ConstData(text.data(), text.data() + text.size()));
}

}  // namespace orv::values
