// Random values end to end: bounds over many draws, the vocabulary's answers that hold for
// every draw, and that no result is ever reused.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "relevance/types/floating_point.h"
#include "relevance/engine/integer.h"
#include "relevance/types/random_value.h"
#include "testing/trust/crypto_expression_table.h"

namespace orv::types {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using expression_table::kNone;
using expression_table::Row;

constexpr int kDraws = 2000;

// The integer an expression answers ("integer: -3").
std::int64_t IntegerOf(const std::string& expression) {
  std::string answer = EvaluateWithCrypto(expression, {});
  EXPECT_EQ(answer.rfind("integer: ", 0), 0u) << expression << " answered " << answer;
  return std::stoll(answer.substr(answer.find(' ') + 1));
}

TEST(RandomValues, BoundedIntegersStayInTheirRange) {
  std::set<std::int64_t> negative, positive;
  for (int i = 0; i < kDraws; ++i) {
    std::int64_t r = IntegerOf("random integer of (-5)");
    EXPECT_GE(r, -5);
    EXPECT_LE(r, 0);
    negative.insert(r);
    std::int64_t s = IntegerOf("random integer of 3");
    EXPECT_GE(s, 0);
    EXPECT_LE(s, 3);
    positive.insert(s);
    EXPECT_EQ(IntegerOf("random integer of 0"), 0);
  }
  // Both ends are reached.
  EXPECT_EQ(negative, (std::set<std::int64_t>{-5, -4, -3, -2, -1, 0}));
  EXPECT_EQ(positive, (std::set<std::int64_t>{0, 1, 2, 3}));
}

TEST(RandomValues, TheWholeRangeAndTheGreatestBound) {
  int negatives = 0;
  bool large = false;
  for (int i = 0; i < kDraws; ++i) {
    negatives += IntegerOf("random integer") < 0;
    // The greatest bound is 2^63 - 1, at which half the draws are rejected.
    std::int64_t r = IntegerOf("random integer of 9223372036854775807");
    EXPECT_GE(r, 0);
    large = large || r > (std::int64_t(1) << 62);
    std::int64_t least = IntegerOf("random integer of (-9223372036854775807)");
    EXPECT_LE(least, 0);
  }
  EXPECT_GT(negatives, kDraws * 2 / 5);
  EXPECT_LT(negatives, kDraws * 3 / 5);
  EXPECT_TRUE(large);
}

TEST(RandomValues, FloatingPointsLieBetweenZeroAndOne) {
  StartCryptoForTests();
  CryptoEvaluationContext context;
  InspectorContextMaintainer scope(&context);
  double least = 1, greatest = 0;
  for (int i = 0; i < kDraws; ++i) {
    floating_point x = RandomFloatingPoint();
    EXPECT_GE(x.Number(), 0.0);
    EXPECT_LE(x.Number(), 1.0);
    EXPECT_EQ(x.Threshold(), 1e-15);
    EXPECT_EQ(x.Exceptions(), 0u);
    least = std::min(least, x.Number());
    greatest = std::max(greatest, x.Number());
  }
  EXPECT_LT(least, 0.1);
  EXPECT_GT(greatest, 0.9);
}

// Answers that hold whatever is drawn.
const Row kRows[] = {
    {"random-1", "random integer of 0", "integer: 0"},
    {"random-2", "random integer of (-9223372036854775807 - 1)", kNone},
    {"random-3", "random integer of 1 >= 0 and random integer of 1 <= 1", "boolean: True"},
    {"random-4", "random integer of (-5) >= -5 and random integer of (-5) <= 0", "boolean: True"},
    {"random-5", "random floating point >= 0 and random floating point <= 1", "boolean: True"},
    {"random-6", "inexact of random floating point", "boolean: False"},
    {"random-7", "exists random integer", "boolean: True"},
    {"random-8", "number of random integers of (1; 2; 3)", "integer: 3"},
    {"random-9", "random integer of \"5\"",
     "error: The operator \"random integer\" is not defined."},
};
ORV_EXPRESSION_TABLE_WITH(RandomValueExpressions, kRows, &EvaluateWithCrypto);

// Without a crypto area nothing is drawn, and the operand is not even looked at.
const Row kWithoutCrypto[] = {
    {"none-1", "random integer", "error: No inspector context."},
    {"none-2", "random floating point", "error: No inspector context."},
    {"none-3", "random integer of (-9223372036854775807 - 1)", "error: No inspector context."},
};
ORV_EXPRESSION_TABLE(RandomValuesWithoutCrypto, kWithoutCrypto);

// A new expression of the text, in the context.
InspectorExpression* Make(const std::string& text, const InspectorContext& context) {
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, TextRef<UTF8>(text));
  End_Text_Of_Inspector_Expression(e);
  return e;
}

// The first value of an expression, with its fingerprint.
std::string FirstValue(InspectorExpression* e, InspectionFingerprint* f) {
  const void* v = First_Value_Of_Inspector_Expression_With_Fingerprint(e, f);
  EXPECT_NE(v, nullptr);
  return v == nullptr ? "" : std::to_string(static_cast<const integer*>(v)->Value());
}

// Nothing built on a random value is fingerprintable, so no result is taken as unchanged,
// and evaluating the same expression again draws again.
TEST(RandomValues, NoResultIsReused) {
  StartCryptoForTests();
  CryptoEvaluationContext context;
  for (const char* text : {"random integer", "(random integer of 1000000000000) + 1",
                           "(it * 2) of random integer of 1000000000000"}) {
    SCOPED_TRACE(text);
    InspectorExpression* e = Make(text, context);
    InspectionFingerprint f;
    std::string first = FirstValue(e, &f);
    EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(e, &f));
    // A new first-value call evaluates again.
    InspectionFingerprint g;
    std::string second = FirstValue(e, &g);
    EXPECT_NE(first, second);
    Delete_Inspector_Expression(e);
  }
  // A digest of a constant, by contrast, depends on its operand alone.
  InspectorExpression* e = Make("length of sha1 of \"abc\"", context);
  InspectionFingerprint f;
  EXPECT_EQ(FirstValue(e, &f), "40");
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e, &f));
  Delete_Inspector_Expression(e);
}

}  // namespace

}  // namespace orv::types
