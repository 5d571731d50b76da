// Built with -frounding-math (CMakeLists.txt): the compiler must neither fold nor move the
// arithmetic whose IEEE flags are read here.
#include "relevance/types/floating_point.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "foundation/base/numbers/floating_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

#ifdef __FAST_MATH__
#error "floating point flags need IEEE semantics: build without -ffast-math"
#endif

// Because the values agree, a mask read from the environment can be stored in a floating_point and
// tested later without translation. The SSE path below depends on it too, applying the same bits
// directly to the status register.
static_assert(FE_INVALID == floating_point::kInvalid &&
                  FE_DIVBYZERO == floating_point::kDivideByZero &&
                  FE_OVERFLOW == floating_point::kOverflow &&
                  FE_UNDERFLOW == floating_point::kUnderflow &&
                  FE_INEXACT == floating_point::kInexact,
              "the recorded flags are the environment's own bits");

namespace {

// Threshold of a default-constructed value. It is tiny but not zero, so its base-10 logarithm
// stays finite, about -307.65.
constexpr double kSmallestNormal = 2.2250738585072014e-308;  // 2^-1022
// Serves in two ways: as the absolute threshold of the logarithm results, and as a factor of one
// percent in significance_threshold.
constexpr double kResultThreshold = 0.01;
constexpr int kFlags = int(floating_point::kAllFlags);

// Keeps the compiler from moving a value's computation across the flag calls: the value
// must exist, in a register, at this point.
template <class T>
inline void Pin(T& value) {
#if defined(__SSE2__)
  // The register class has to suit the type: floating values go in an SSE register, integers in a
  // general one. The operand is marked as both read and written, so the compiler can neither reuse
  // a result computed earlier nor put the computation off.
  if constexpr (std::is_floating_point_v<T>)
    __asm__ volatile("" : "+x"(value));
  else
    __asm__ volatile("" : "+r"(value));
#else
  __asm__ volatile("" : "+m"(value));
#endif
}

void ClearFlags() {
  std::feclearexcept(kFlags);
}

std::uint32_t RaisedFlags() {
  return std::uint32_t(std::fetestexcept(kFlags));
}

// The four operations and the integer conversion are single SSE instructions, which set
// only the SSE status register: clearing and reading that register alone gives the same
// flags as the C library's environment functions, which also save and restore the x87
// environment (the test compares the two). Everything that calls into the mathematics
// library goes through the environment functions.
#if defined(__SSE2__)
void ClearArithmeticFlags() {
  // Only the five flag bits are cleared. The same register also holds the rounding mode and the
  // exception masks, which must survive.
  _mm_setcsr(_mm_getcsr() & ~std::uint32_t(kFlags));
}
std::uint32_t RaisedArithmeticFlags() {
  return _mm_getcsr() & std::uint32_t(kFlags);
}
#else
void ClearArithmeticFlags() {
  ClearFlags();
}
std::uint32_t RaisedArithmeticFlags() {
  return RaisedFlags();
}
#endif

// The default threshold of values made from integers and bare doubles: 1 / 10^15.
double DefaultThreshold() {
  // This division is itself inexact and raises a flag, so callers read the flags of their own
  // computation before they call it.
  return 1.0 / std::pow(10.0, 15);
}

// One IEEE operation on two doubles with the flags it raises.
enum class Op { Add, Subtract, Multiply, Divide };

// One of the four operations; inlined into the measured spans below.
inline double Apply(Op op, double a, double b) {
  switch (op) {
    case Op::Add:
      return a + b;
    case Op::Subtract:
      return a - b;
    case Op::Multiply:
      return a * b;
    case Op::Divide:
      return a / b;
  }
  return 0;
}

// The order matters: clear the flags, pin the operands so the operation cannot start earlier, pin
// the result so it has finished, then read. For 1 / 3 this records inexact; for 1 / 0 it records
// division by zero and returns infinity.
double Operate(Op op, double a, double b, std::uint32_t& raised) {
  ClearArithmeticFlags();
  Pin(a);
  Pin(b);
  double r = Apply(op, a, b);
  Pin(r);
  raised = RaisedArithmeticFlags();
  return r;
}

// The same with an integer operand, converted inside the measured span.
double OperateWithInteger(Op op, std::int64_t i, double x, bool integerLeft,
                          std::uint32_t& raised) {
  ClearArithmeticFlags();
  Pin(i);
  Pin(x);
  // The conversion can round by itself: 9007199254740993, which is 2^53 + 1, has no exact double,
  // so inexact is recorded even when the operation that follows is exact.
  double d = static_cast<double>(i);
  double r = Apply(op, integerLeft ? d : x, integerLeft ? x : d);
  Pin(r);
  raised = RaisedArithmeticFlags();
  return r;
}

// Error of a product whose factors have independent errors. For 2 with threshold 0.1 times 3 with
// 0.2, the parts are 0.3 and 0.4, which combine to 0.5; the small term 0.02 raises that to about
// 0.5004.
double ProductError(double a, double ea, double b, double eb) {
  return std::hypot(std::hypot(ea * b, eb * a), ea * eb);
}

// The flags are captured before the threshold is worked out, so the threshold's own arithmetic
// leaves no trace in them. Flags of both operands are merged in and stay with all later results.
floating_point Combine(Op op, const floating_point& x, const floating_point& y) {
  std::uint32_t raised;
  double n = Operate(op, x.Number(), y.Number(), raised);
  double a = x.Number(), b = y.Number(), ea = x.Threshold(), eb = y.Threshold();
  double threshold = 0;
  switch (op) {
    case Op::Add:
    case Op::Subtract:
      threshold = std::hypot(ea, eb);
      break;
    case Op::Multiply:
      threshold = ProductError(a, ea, b, eb);
      break;
    case Op::Divide:
      // For 4 with threshold 0.15 divided by 2 with 0.1, the product error is about 0.5, and
      // dividing by 2 twice gives about 0.125. Dividing twice also avoids forming b * b, which
      // overflows for b = 1e200.
      threshold = ProductError(a, ea, b, eb) / b / b;
      break;
  }
  return floating_point(n, threshold, raised | x.Exceptions() | y.Exceptions());
}

// The integer counts as exact, so only x contributes to the threshold, and a sum or difference
// keeps it unchanged. With x = 4 and threshold 0.1, 10 / x gets 10 * 0.1 / 4 / 4 = 0.0625, and x /
// 10 gets 0.01.
floating_point CombineWithInteger(Op op, const integer& i, const floating_point& x,
                                  bool integerLeft) {
  std::uint32_t raised;
  double n = OperateWithInteger(op, i.Value(), x.Number(), integerLeft, raised);
  // The absolute value is taken after the conversion to double, because negating the least integer
  // as an integer would overflow.
  double magnitude = std::fabs(static_cast<double>(i.Value()));
  double ex = x.Threshold();
  double threshold = ex;
  if (op == Op::Multiply)
    threshold = magnitude * ex;
  else if (op == Op::Divide)
    threshold = integerLeft ? magnitude * ex / x.Number() / x.Number() : ex / magnitude;
  return floating_point(n, threshold, raised | x.Exceptions());
}

// 10^n for a count that passed the 2^31 - 1 limit.
double PowerOfTen(unsigned long long n) {
  // The limit keeps the cast to int in range. A count above 308 still passes and gives infinity.
  if (n > 2147483647ull)
    throw NoSuchObject();
  return std::pow(10.0, static_cast<int>(n));
}

// Callers pass whole numbers, so the cast drops nothing. The upper bound is exclusive because 2^63
// is a double but INT64_MAX is not; the lower bound -2^63 fits exactly. NaN, infinities and values
// out of range become a missing object.
integer ConvertToInteger(double d) {
  if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
    throw NoSuchObject();
  return integer(static_cast<long long>(d));
}

// Round to nearest with halves toward zero, for v >= 0.
double RoundMagnitude(double v) {
  // The remainder by 2 decides how much to take off. 2.5 leaves 0.5 and becomes 2; 3.5 leaves 1.5,
  // loses 0.5 and becomes 3; 3.7 leaves 1.7, so the adjustment is -0.3 and the result 4.
  double r = std::fmod(v, 2.0);
  double adjustment = r - 1 > 0.5 ? r - 2 : (r > 0.5 ? r - 1 : r);
  return v - adjustment;
}

inspector_string AsciiString(ConstData text) {
  return AsInspectorString(text);
}

}  // namespace

floating_point::floating_point() : number_(0.0), threshold_(kSmallestNormal), exceptions_(0) {}

floating_point operator-(const floating_point& x) {
  return floating_point(-x.Number(), x.Threshold(), x.Exceptions());
}

floating_point operator+(const floating_point& a, const floating_point& b) {
  return Combine(Op::Add, a, b);
}
floating_point operator-(const floating_point& a, const floating_point& b) {
  return Combine(Op::Subtract, a, b);
}
floating_point operator*(const floating_point& a, const floating_point& b) {
  return Combine(Op::Multiply, a, b);
}
floating_point operator/(const floating_point& a, const floating_point& b) {
  return Combine(Op::Divide, a, b);
}

floating_point operator+(const integer& i, const floating_point& x) {
  return CombineWithInteger(Op::Add, i, x, true);
}
floating_point operator-(const integer& i, const floating_point& x) {
  return CombineWithInteger(Op::Subtract, i, x, true);
}
floating_point operator*(const integer& i, const floating_point& x) {
  return CombineWithInteger(Op::Multiply, i, x, true);
}
floating_point operator/(const integer& i, const floating_point& x) {
  return CombineWithInteger(Op::Divide, i, x, true);
}
// The integer is passed first in this group too; the final false says it stood on the right, which
// matters for minus and divide.
floating_point operator+(const floating_point& x, const integer& i) {
  return CombineWithInteger(Op::Add, i, x, false);
}
floating_point operator-(const floating_point& x, const integer& i) {
  return CombineWithInteger(Op::Subtract, i, x, false);
}
floating_point operator*(const floating_point& x, const integer& i) {
  return CombineWithInteger(Op::Multiply, i, x, false);
}
floating_point operator/(const floating_point& x, const integer& i) {
  return CombineWithInteger(Op::Divide, i, x, false);
}

// Comparisons look at the numbers alone and ignore thresholds, so two values within each other's
// error can still be unequal. A NaN makes all three relations false, even against itself.
boolean operator==(const floating_point& a, const floating_point& b) {
  return a.Number() == b.Number();
}
boolean operator<=(const floating_point& a, const floating_point& b) {
  return a.Number() <= b.Number();
}
boolean operator<(const floating_point& a, const floating_point& b) {
  return a.Number() < b.Number();
}
// The integer is rounded to a double first, so 9007199254740993 equals the floating value
// 9007199254740992.
boolean operator==(const integer& i, const floating_point& x) {
  return static_cast<double>(i.Value()) == x.Number();
}
boolean operator<=(const integer& i, const floating_point& x) {
  return static_cast<double>(i.Value()) <= x.Number();
}
boolean operator<(const integer& i, const floating_point& x) {
  return static_cast<double>(i.Value()) < x.Number();
}
boolean operator==(const floating_point& x, const integer& i) {
  return x.Number() == static_cast<double>(i.Value());
}
boolean operator<=(const floating_point& x, const integer& i) {
  return x.Number() <= static_cast<double>(i.Value());
}
boolean operator<(const floating_point& x, const integer& i) {
  return x.Number() < static_cast<double>(i.Value());
}

floating_point significance_threshold(const floating_point& x) {
  ClearFlags();
  double n = x.Threshold();
  Pin(n);
  std::uint32_t raised = RaisedFlags();
  return floating_point(n, n * kResultThreshold, raised);
}

// A threshold of 10^-15 gives -15. The flags are those of this logarithm only; the ones x carries
// are not passed on.
floating_point absolute_significance(const floating_point& x) {
  ClearFlags();
  double e = x.Threshold();
  Pin(e);
  double n = std::log10(e);
  Pin(n);
  std::uint32_t raised = RaisedFlags();
  return floating_point(n, kResultThreshold, raised);
}

// Roughly the number of significant decimal digits: 1000 with threshold 0.01 gives 3 - (-2) = 5.
// The absolute value lets negative numbers through.
floating_point relative_significance(const floating_point& x) {
  ClearFlags();
  double v = x.Number();
  double e = x.Threshold();
  Pin(v);
  Pin(e);
  double n = std::log10(std::fabs(v)) - std::log10(e);
  Pin(n);
  std::uint32_t raised = RaisedFlags();
  return floating_point(n, kResultThreshold, raised);
}

floating_point absolute_significance(unsigned long long n, const floating_point& x) {
  return floating_point(x.Number(), PowerOfTen(n), x.Exceptions());
}
// Sets the threshold from the size of the number: 1500 with n = 3 gets 1.5. The number and its
// flags stay as they were.
floating_point relative_significance(unsigned long long n, const floating_point& x) {
  double p = PowerOfTen(n);
  return floating_point(x.Number(), std::fabs(x.Number()) / p, x.Exceptions());
}
floating_point more_digits(unsigned long long n, const floating_point& x) {
  double p = PowerOfTen(n);
  return floating_point(x.Number(), x.Threshold() / p, x.Exceptions());
}
floating_point fewer_digits(unsigned long long n, const floating_point& x) {
  double p = PowerOfTen(n);
  return floating_point(x.Number(), x.Threshold() * p, x.Exceptions());
}

// The flags accumulate, so this can be true for an ordinary number: 1 / (1 / 0) is 0 and still
// carries the flag of the inner division.
boolean DivideByZero(const floating_point& x) {
  return (x.Exceptions() & floating_point::kDivideByZero) != 0;
}
boolean Inexact(const floating_point& x) {
  return (x.Exceptions() & floating_point::kInexact) != 0;
}
boolean Invalid(const floating_point& x) {
  return (x.Exceptions() & floating_point::kInvalid) != 0;
}
boolean Overflow(const floating_point& x) {
  return (x.Exceptions() & floating_point::kOverflow) != 0;
}
boolean Underflow(const floating_point& x) {
  return (x.Exceptions() & floating_point::kUnderflow) != 0;
}
boolean IsFinite(const floating_point& x) {
  return std::isfinite(x.Number());
}
boolean IsInfinite(const floating_point& x) {
  return std::isinf(x.Number());
}
boolean IsNaN(const floating_point& x) {
  return std::isnan(x.Number());
}
// Zero and subnormal numbers are not normal, nor are infinities and NaN.
boolean IsNormal(const floating_point& x) {
  return std::isnormal(x.Number());
}

floating_point asFloatingPoint(const integer& i) {
  ClearArithmeticFlags();
  std::int64_t v = i.Value();
  Pin(v);
  double d = static_cast<double>(v);
  Pin(d);
  std::uint32_t raised = RaisedArithmeticFlags();
  return floating_point(d, DefaultThreshold(), raised);
}

// The flags are read without being cleared first, so those still pending from the arithmetic that
// produced d are recorded with it. Call this straight after that arithmetic.
floating_point MakeFloatingPoint(double d) {
  Pin(d);
  std::uint32_t pending = RaisedFlags();
  return floating_point(d, DefaultThreshold(), pending);
}

// Text that cannot be read as a number becomes a missing object, which "exists" can test for. The
// threshold comes from the text's own precision and not from the default.
floating_point asFloatingPoint(const inspector_string& text) {
  try {
    ReadAsciiFloatingPoint_Result r = ReadAsciiFloatingPoint(text.Bytes());
    return floating_point(r.value, r.precision, r.flags);
  } catch (const NotAFloatingPoint&) {
    throw NoSuchObject();
  }
}

floating_point MakeFloatingPoint(const inspector_string& text) {
  return asFloatingPoint(text);
}

floating_point FloatingPointFromFloatingPoint(const floating_point& x) {
  return x;
}

integer IntegerFloor(const floating_point& x) {
  return ConvertToInteger(std::floor(x.Number()));
}

integer IntegerCeiling(const floating_point& x) {
  return ConvertToInteger(std::ceil(x.Number()));
}

integer asRoundedInteger(const floating_point& x) {
  double v = x.Number();
  if (!std::isfinite(v))
    throw NoSuchObject();
  // Rounding the magnitude and restoring the sign keeps halves going toward zero on both sides:
  // -2.5 becomes -2, just as 2.5 becomes 2.
  double rounded = v >= 0 ? RoundMagnitude(v) : -RoundMagnitude(-v);
  return ConvertToInteger(rounded);
}

// A negative number does not throw: the result is NaN with the invalid flag. For 9 with threshold
// 10^-15 the root is 3, and the parts 3 * 10^-15 and 9 * 10^-15 combine to about 9.5 * 10^-15.
floating_point FloatingSqrt(const floating_point& x) {
  ClearFlags();
  double v = x.Number();
  Pin(v);
  double s = std::sqrt(v);
  Pin(s);
  std::uint32_t raised = RaisedFlags();
  double epsilon = DefaultThreshold();
  double ex = x.Threshold();
  double threshold = std::hypot(std::hypot(s * ex, epsilon * v), epsilon * ex);
  return floating_point(s, threshold, raised | x.Exceptions());
}

floating_point IntegerSqrt(const integer& i) {
  return FloatingSqrt(asFloatingPoint(i));
}

inspector_string asString(const floating_point& x) {
  return AsciiString(MakeAsciiFloatingPoint(x.Number(), x.Threshold()));
}

inspector_string asScientificNotation(const floating_point& x) {
  return AsciiString(ScientificNotation(x.Number(), x.Threshold()));
}

inspector_string asStandardNotation(const floating_point& x) {
  return AsciiString(StandardNotation(x.Number(), x.Threshold()));
}

// Orders NaN after every number and treats two NaNs as equal, which gives sorting the consistent
// order that the plain < lacks. A number against NaN is true; NaN against anything is false.
bool FloatingPointTotalLess(const floating_point& a, const floating_point& b) {
  bool aNaN = std::isnan(a.Number());
  bool bNaN = std::isnan(b.Number());
  if (aNaN || bNaN)
    return !aNaN;
  return a.Number() < b.Number();
}

}  // namespace orv::types
