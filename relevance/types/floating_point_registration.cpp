// The vocabulary of the floating point type (floating_point.h): one line per registration,
// in registration order. Built with -frounding-math like floating_point.cpp.
#include "relevance/engine/dependency_functions.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"
#include "relevance/types/floating_point.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using F = floating_point;
using I = integer;
using S = inspector_string;
// Binds the phrases and operators of the expression language to the C++ functions of the floating
// point type. Small wrappers give overloaded functions one name for each signature, and the
// file-scope objects below them take a phrase, a function pointer and the shared dependency
// function. Those objects are constructed in the order they are written, before any expression can
// use them; evaluation then goes from the phrase through the stored pointer to the arithmetic.
// Only the sum and product keep state, in an accumulator.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The wrappers pick the overload by their parameter types, so a registration receives one plain
// function; threshold and flags come back inside the returned value.
F Negate(const F& x) {
  return -x;
}
F Add(const F& a, const F& b) {
  return a + b;
}
F Subtract(const F& a, const F& b) {
  return a - b;
}
F Multiply(const F& a, const F& b) {
  return a * b;
}
F Divide(const F& a, const F& b) {
  return a / b;
}
// IF means the integer is on the left, FI that it is on the right. Mixed operands have their own
// overloads because an integer counts as exact here: -2 * "1.5" gets threshold 2 * 0.1 = 0.2, with
// no share from the 1e-15 that a converted integer would carry.
F AddIF(const I& a, const F& b) {
  return a + b;
}
F SubtractIF(const I& a, const F& b) {
  return a - b;
}
F MultiplyIF(const I& a, const F& b) {
  return a * b;
}
F DivideIF(const I& a, const F& b) {
  return a / b;
}
F AddFI(const F& a, const I& b) {
  return a + b;
}
F SubtractFI(const F& a, const I& b) {
  return a - b;
}
F MultiplyFI(const F& a, const I& b) {
  return a * b;
}
F DivideFI(const F& a, const I& b) {
  return a / b;
}
// The integer becomes a double before comparing, so 9007199254740993 equals the floating point
// 9007199254740992.
boolean EqualIF(const I& a, const F& b) {
  return a == b;
}
boolean LessOrEqualIF(const I& a, const F& b) {
  return a <= b;
}
boolean LessIF(const I& a, const F& b) {
  return a < b;
}
boolean EqualFI(const F& a, const I& b) {
  return a == b;
}
boolean LessOrEqualFI(const F& a, const I& b) {
  return a <= b;
}
boolean LessFI(const F& a, const I& b) {
  return a < b;
}
// Measures the threshold, while the overload with a count, wrapped below as AbsoluteSignificanceN,
// replaces it.
F AbsoluteSignificance(const F& x) {
  return absolute_significance(x);
}
F RelativeSignificance(const F& x) {
  return relative_significance(x);
}
F AbsoluteSignificanceN(unsigned long long n, const F& x) {
  return absolute_significance(n, x);
}
F RelativeSignificanceN(unsigned long long n, const F& x) {
  return relative_significance(n, x);
}
F FromInteger(const I& i) {
  return asFloatingPoint(i);
}
F FromString(const S& s) {
  return asFloatingPoint(s);
}
F MakeFromString(const S& s) {
  return MakeFloatingPoint(s);
}
S AsString(const F& x) {
  return asString(x);
}

// "sum" and "product": one accumulator, one result (the start value over no elements).
template <bool product>
class Accumulation {
 public:
  using Value = F;
  using Result = F;
  // The product starts from 1.0 with the smallest threshold instead of a converted integer 1,
  // whose 1e-15 would widen the uncertainty of the result.
  void Initialise() { total_ = product ? F(1.0, F().Threshold(), 0) : F(); }
  // Each step ORs in the element's flags, so an overflow in one element still shows in the final
  // total.
  void Aggregate(const F& x) { total_ = product ? total_ * x : total_ + x; }
  // Returns true even when nothing was aggregated, so an empty sum gives 0.0 and an empty product
  // 1.0, where an empty minimum gives no value.
  bool First(InspectorResult<F> result) {
    result.Set(total_);
    return true;
  }
  bool Next(InspectorResult<F>) { return false; }

 private:
  // Initialise must run before the first Aggregate: the default value is 0.0, which would turn a
  // product of finite numbers into zero.
  F total_;
};

Type<F, FingerprintingChoice::None> floatingPointType;
// Covers only pairs of floating point operands; comparisons with an integer need the six relation
// objects further down.
ComparableInspectorRegistration<F> comparable(depends);  // = < <= and the aggregates
UnaryOperatorMinus<F, F> negate(&Negate, depends);
OperatorPlus<F, F, F> add(&Add, depends);
BinaryOperatorMinus<F, F, F> subtract(&Subtract, depends);
OperatorTimes<F, F, F> multiply(&Multiply, depends);
OperatorDivide<F, F, F> divide(&Divide, depends);
OperatorPlus<I, F, F> addIF(&AddIF, depends);
BinaryOperatorMinus<I, F, F> subtractIF(&SubtractIF, depends);
OperatorTimes<I, F, F> multiplyIF(&MultiplyIF, depends);
OperatorDivide<I, F, F> divideIF(&DivideIF, depends);
SimpleAggregator<Accumulation<false>> sum("sum", "sums", depends);
SimpleAggregator<Accumulation<true>> product("product", "products", depends);
OperatorPlus<F, I, F> addFI(&AddFI, depends);
BinaryOperatorMinus<F, I, F> subtractFI(&SubtractFI, depends);
OperatorTimes<F, I, F> multiplyFI(&MultiplyFI, depends);
OperatorDivide<F, I, F> divideFI(&DivideFI, depends);
// The phrase "floating point" is registered for integer, string and floating point operands, and
// the operand's type selects the function.
Cast<I, F> integerAsFloatingPoint("floating point", &FromInteger, depends);
Property<F, F> threshold("significance threshold", "significance thresholds",
                         &significance_threshold, depends);
Property<F, F> place("significance place", "significance places", &AbsoluteSignificance, depends);
Property<F, F> relativePlace("relative significance place", "relative significance places",
                             &RelativeSignificance, depends);
NumberedProperty<F, F> more("more significance", "more significances", &more_digits, depends);
NumberedProperty<F, F> less("less significance", "less significances", &fewer_digits, depends);
// Shares its phrase with the property above: "significance place 0 of" sets the threshold to 10^0
// = 1, while "significance place of" reports its logarithm.
NumberedProperty<F, F> placeN("significance place", "significance places", &AbsoluteSignificanceN,
                              depends);
NumberedProperty<F, F> relativePlaceN("relative significance place", "relative significance places",
                                      &RelativeSignificanceN, depends);
// The five flag properties report what the value recorded when it was computed, so they can be
// asked long after the operation.
Property<F, boolean> dividedByZero("divided by zero", "divided by zeroes", &DivideByZero, depends);
Property<F, boolean> inexact("inexact", "inexacts", &Inexact, depends);
Property<F, boolean> invalid("invalid", "invalids", &Invalid, depends);
Property<F, boolean> overflow("overflow", "overflows", &Overflow, depends);
Property<F, boolean> underflow("underflow", "underflows", &Underflow, depends);
Property<F, boolean> finite("finite", "finites", &IsFinite, depends);
Property<F, boolean> infinite("infinite", "infinites", &IsInfinite, depends);
Property<F, boolean> nan("nan", "nans", &IsNaN, depends);
Property<F, boolean> normal("normal", "normals", &IsNormal, depends);
RelationEqual<I, F, boolean> equalIF(&EqualIF, depends);
RelationLessOrEqual<I, F, boolean> lessOrEqualIF(&LessOrEqualIF, depends);
RelationLess<I, F, boolean> lessIF(&LessIF, depends);
RelationEqual<F, I, boolean> equalFI(&EqualFI, depends);
RelationLessOrEqual<F, I, boolean> lessOrEqualFI(&LessOrEqualFI, depends);
RelationLess<F, I, boolean> lessFI(&LessFI, depends);
Property<F, I> floor("integer floor", "integer floors", &IntegerFloor, depends);
Property<F, I> ceiling("integer ceiling", "integer ceilings", &IntegerCeiling, depends);
Property<F, F> sqrtOfFloatingPoint("sqrt", "sqrts", &FloatingSqrt, depends);
// A negative integer is not an error here: sqrt of (-4) yields NaN with the invalid flag.
Property<I, F> sqrtOfInteger("sqrt", "sqrts", &IntegerSqrt, depends);
// This cast rounds to nearest, unlike the floor and ceiling properties: 2.6 becomes 3, and the tie
// 2.5 becomes 2.
Cast<F, I> floatingPointAsInteger("integer", &asRoundedInteger, depends);
Cast<F, S> floatingPointAsString("string", &AsString, depends);
Cast<F, S> scientificNotation("scientific notation", &asScientificNotation, depends);
Cast<F, S> standardNotation("standard notation", &asStandardNotation, depends);
Cast<S, F> stringAsFloatingPoint("floating point", &FromString, depends);
NamedGlobalProperty<F, S> floatingPointOfString("floating point", "floating points",
                                                &MakeFromString, depends);
NamedGlobalProperty<F, F> floatingPointFromFloatingPoint("floating point", "floating points",
                                                         &FloatingPointFromFloatingPoint, depends);
// Lets "as floating point" apply to a value that already has the type.
Cast<F, F> floatingPointAsFloatingPoint("floating point", &FloatingPointFromFloatingPoint, depends);

}  // namespace

}  // namespace orv::types
