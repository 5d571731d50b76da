// Node-level tests of the "whose" filter: trees built by hand over scripted leaves
// (logic_test_support.h).

#include "relevance/engine/whose_expressions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "relevance/engine/engine_errors.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/literal_expressions.h"
#include "testing/relevance/logic_test_support.h"
#include "relevance/engine/operator_expressions.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

using namespace logic_test;

// A boolean condition over "it" that the test scripts per value of "it": the referent's
// integer value selects what happens.
class Scripted : public Expression {
 public:
  std::function<Error(Int it, Scripted& self)> first;
  // Further values: count of trues after the first.
  int moreTrues = 0;

  Error GetFirst() override {
    ++firsts;
    Error e = first(*static_cast<const Int*>(referent_->value.object), *this);
    remaining_ = moreTrues;
    return e;
  }
  Error GetNext() override {
    if (remaining_-- > 0)
      return Show(true);
    value.object = nullptr;
    return NoError;
  }
  Error Stop() override {
    value.object = nullptr;
    return NoError;
  }
  Error Show(bool b) {
    byte_ = b ? 1 : 0;
    value.object = &byte_;
    return NoError;
  }
  bool DependencyOnItKnown() const override { return true; }
  void AddDependencyOnIt(Fingerprinter& fp) const override { fp.AccumulateConstant(7); }
  void Bind(const Expression* referent, StackAllocatorBase&) override {
    referent_ = referent;
    type = GetEngineContext().GetTypeRegistry().Boolean();
    plural = isPlural;
  }
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  ExpressionLeaves GetLeaf() const override { return {}; }
  const char* GetExpressionName() const override { return "Scripted"; }

  bool isPlural = false;
  int firsts = 0;

 private:
  const Expression* referent_ = nullptr;
  unsigned char byte_ = 0;
  int remaining_ = 0;
};

std::vector<Int> Range(Int from, Int to) {
  std::vector<Int> v;
  for (Int i = from; i <= to; ++i)
    v.push_back(i);
  return v;
}

TEST_F(LogicTest, WhoseKeepsTheValuesGreaterThanOneInOrder) {
  Values subject({1, 2, 3}, true);
  IntegerExpression one(1);
  ItExpression it;
  BinaryOperatorExpression greater(BinaryOperatorID::LessThan, &one, &it);
  WhoseExpression filter(&subject, &greater);
  filter.Bind(nullptr, arena_);
  EXPECT_TRUE(filter.plural);
  EXPECT_EQ(filter.Type(), GetEngineContext().GetTypeRegistry().Integer());
  Pulled p = Pull(filter);
  EXPECT_EQ(p.error, Expression::NoError);
  EXPECT_EQ(p.values, Ints({2, 3}));
  EXPECT_FALSE(subject.HoldsValue());
}

TEST_F(LogicTest, WhoseDropsValuesWhoseConditionFailsInAnyWay) {
  // 1 passes; 2 raises; 3 has no value (singular: fails); 4 has two values; 5 passes;
  // 6 raises a non-std exception.
  Values subject(Range(1, 6), true);
  Scripted condition;
  condition.first = [](Int it, Scripted& self) -> Error {
    self.moreTrues = 0;
    switch (it) {
      case 2:
        throw OperationNotDefined(ConstData("x"));
      case 3:
        self.value.object = nullptr;
        return Expression::NoError;
      case 4:
        self.moreTrues = 1;
        return self.Show(true);
      case 6:
        throw 6;
      default:
        return self.Show(true);
    }
  };
  WhoseExpression filter(&subject, &condition);
  filter.Bind(nullptr, arena_);
  EXPECT_EQ(Pull(filter).values, Ints({1, 5}));
}

TEST_F(LogicTest, WhoseInterruptionInTheConditionPropagatesAndStopsTheSubject) {
  Values subject({1, 2}, true);
  Scripted condition;
  condition.first = [](Int, Scripted&) -> Error { throw Interruption(); };
  WhoseExpression filter(&subject, &condition);
  filter.Bind(nullptr, arena_);
  EXPECT_THROW(filter.GetFirst(), Interruption);
  EXPECT_FALSE(subject.HoldsValue());
  EXPECT_FALSE(filter.HoldsValue());
}

TEST_F(LogicTest, WhosePluralConditionHoldsWhenAllValuesAreTrueOrThereAreNone) {
  Values subject({1, 2, 3}, true);
  Scripted condition;
  condition.isPlural = true;
  condition.first = [](Int it, Scripted& self) -> Error {
    if (it == 1) {  // no values at all: holds
      self.value.object = nullptr;
      return Expression::NoError;
    }
    self.moreTrues = it == 2 ? 3 : 0;  // 2: four trues
    return self.Show(it != 3);         // 3: a false
  };
  WhoseExpression filter(&subject, &condition);
  filter.Bind(nullptr, arena_);
  EXPECT_EQ(Pull(filter).values, Ints({1, 2}));
}

TEST_F(LogicTest, WhoseOverASingularSubjectIsSingularAndMayHaveNoValue) {
  Values subject({4}, false);
  Values never = Values({0}, false, Values::booleans);
  WhoseExpression filter(&subject, &never);
  filter.Bind(nullptr, arena_);
  EXPECT_FALSE(filter.plural);
  EXPECT_TRUE(subject.plural);  // never held to the singular rule inside the filter
  ASSERT_EQ(filter.GetFirst(), Expression::NoError);
  EXPECT_FALSE(filter.HoldsValue());
  EXPECT_EQ(Pull(filter).error, Expression::NonexistentError);  // the consumer's verdict

  // A singular subject with two values that pass: the consumer sees the second.
  Values two({4, 5}, false);
  Values always = Values({1}, false, Values::booleans);
  WhoseExpression both(&two, &always);
  both.Bind(nullptr, arena_);
  Pulled p = Pull(both);
  EXPECT_EQ(p.error, Expression::NotUniqueError);
}

TEST_F(LogicTest, WhoseConditionMustBeBoolean) {
  Values subject({1}, true);
  Values integer({1}, false);
  WhoseExpression filter(&subject, &integer);
  EXPECT_THROW(filter.Bind(nullptr, arena_), BooleanExpressionRequired);
  EXPECT_STREQ(filter.GetExpressionName(), "WhoseExpression");
  EXPECT_EQ(filter.GetLeaf(), (ExpressionLeaves{&subject, &integer}));
}

TEST_F(LogicTest, WhoseSubjectErrorsReachTheCaller) {
  Values subject({1, 2}, true);
  subject.thrower = [] { throw std::runtime_error("subject"); };
  subject.throwAt = 1;
  Values always = Values({1}, false, Values::booleans);
  WhoseExpression filter(&subject, &always);
  filter.Bind(nullptr, arena_);
  ASSERT_EQ(filter.GetFirst(), Expression::NoError);
  EXPECT_THROW(filter.GetNext(), std::runtime_error);
}

TEST_F(LogicTest, WhoseChecksForInterruptionOncePer256RejectedValues) {
  Values subject(Range(1, 600), true);
  Values never = Values({0}, false, Values::booleans);
  WhoseExpression filter(&subject, &never);
  filter.Bind(nullptr, arena_);
  context_.asked = 0;
  EXPECT_TRUE(Pull(filter).values.empty());
  EXPECT_EQ(context_.asked, 2);  // after 256 and 512

  // The check interrupts: the subject is stopped on the way out.
  context_.interrupt = true;
  EXPECT_THROW(filter.GetFirst(), Interruption);
  EXPECT_FALSE(subject.HoldsValue());
}

TEST_F(LogicTest, WhoseChecksForInterruptionOncePer256ConditionValues) {
  Values subject({1}, true);
  Scripted condition;
  condition.isPlural = true;
  condition.first = [](Int, Scripted& self) -> Error {
    self.moreTrues = 599;
    return self.Show(true);
  };
  WhoseExpression filter(&subject, &condition);
  filter.Bind(nullptr, arena_);
  context_.asked = 0;
  EXPECT_EQ(Pull(filter).values, Ints{1});
  EXPECT_EQ(context_.asked, 2);
  context_.interrupt = true;
  EXPECT_THROW(filter.GetFirst(), Interruption);  // not swallowed as "false"
}

TEST_F(LogicTest, WhoseReleasesTheConditionsMemoryForEveryValue) {
  Values subject(Range(1, 1000), true);
  Scripted condition;
  condition.first = [](Int it, Scripted& self) -> Error {
    std::memset(Allocate_Inspector_Memory(512), 0, 512);
    return self.Show(it % 2 == 0);
  };
  WhoseExpression filter(&subject, &condition);
  filter.Bind(nullptr, arena_);
  const void* before = arena_.Cursor();
  Pulled p = Pull(filter);
  EXPECT_EQ(p.values.size(), 500u);
  EXPECT_EQ(arena_.Cursor(), before);
  EXPECT_TRUE(arena_.InFirstPiece());  // 512 KB never piled up in an 8 KB arena
}

TEST_F(LogicTest, WhoseFingerprintFeedsTheConditionDependencyOnceThenTheSubject) {
  Values subject({1, 2}, true);
  Scripted condition;
  condition.first = [](Int it, Scripted& self) -> Error { return self.Show(it == 2); };
  WhoseExpression filter(&subject, &condition);
  filter.Bind(nullptr, arena_);
  ASSERT_TRUE(filter.fingerprintable);
  ExpectRunFeedsAndReplayAgrees(filter, {7, 101, 102});
}

}  // namespace

}  // namespace orv::relevance_engine
