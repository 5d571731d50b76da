#pragma once
// The arithmetic every quantity type shares (a number of a unit: time intervals,
// frequencies, numbers of months), registered as one bundle.
//
//   QuantityArithmeticRegistration<Q>   "-" Q, Q "+" Q, Q "-" Q, Q "*" integer,
//                                       integer "*" Q, Q "/" Q (an integer), Q "/" integer
//                                       and Q "mod" Q, each giving the type's own operator
//   QuantityAbsoluteValueRegistration<Q>
//                                       the property "absolute value"/"absolute values" of
//                                       Q, the free function absolute_value_of(Q)
//
// Q needs the unary and binary operators named above (Q * integer and integer * Q, Q / Q
// giving an integer), a copy constructor and a static TypeName().
//
// Lifecycle: the members register in declaration order at construction and unregister in
// the reverse order at exit.
//
// Example (in a registration file):
//   QuantityArithmeticRegistration<hertz> arithmetic(DependsOnlyOnParameters);

#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"

namespace orv::types {

template <class Q>
class QuantityArithmeticRegistration {
 public:
  explicit QuantityArithmeticRegistration(relevance_engine::FingerprintFunction dependency)
      : negate_(&Negate, dependency),
        add_(&Add, dependency),
        subtract_(&Subtract, dependency),
        times_(&Times, dependency),
        timesQuantity_(&TimesQuantity, dependency),
        quotient_(&Quotient, dependency),
        divide_(&Divide, dependency),
        remainder_(&Remainder, dependency) {}

 private:
  static Q Negate(const Q& a) { return -a; }
  static Q Add(const Q& a, const Q& b) { return a + b; }
  static Q Subtract(const Q& a, const Q& b) { return a - b; }
  static Q Times(const Q& a, const relevance_engine::integer& n) { return a * n; }
  static Q TimesQuantity(const relevance_engine::integer& n, const Q& a) { return n * a; }
  static relevance_engine::integer Quotient(const Q& a, const Q& b) { return a / b; }
  static Q Divide(const Q& a, const relevance_engine::integer& n) { return a / n; }
  static Q Remainder(const Q& a, const Q& b) { return a % b; }

  relevance_engine::UnaryOperatorMinus<Q, Q> negate_;
  relevance_engine::OperatorPlus<Q, Q, Q> add_;
  relevance_engine::BinaryOperatorMinus<Q, Q, Q> subtract_;
  relevance_engine::OperatorTimes<Q, relevance_engine::integer, Q> times_;
  relevance_engine::OperatorTimes<relevance_engine::integer, Q, Q> timesQuantity_;
  relevance_engine::OperatorDivide<Q, Q, relevance_engine::integer> quotient_;
  relevance_engine::OperatorDivide<Q, relevance_engine::integer, Q> divide_;
  relevance_engine::OperatorModulo<Q, Q, Q> remainder_;
};

template <class Q>
class QuantityAbsoluteValueRegistration {
 public:
  explicit QuantityAbsoluteValueRegistration(relevance_engine::FingerprintFunction dependency)
      : absoluteValue_("absolute value", "absolute values", &AbsoluteValue, dependency) {}

 private:
  static Q AbsoluteValue(const Q& a) { return absolute_value_of(a); }

  relevance_engine::Property<Q, Q> absoluteValue_;
};

}  // namespace orv::types
