// Node-level tests of "and", "or", "not", "if", "|" and ";": trees built by hand over
// scripted leaves (logic_test_support.h).

#include "relevance/engine/logical_expressions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/base/threads/stop_request.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/literal_expressions.h"
#include "relevance/engine/operator_expressions.h"
#include "testing/relevance/logic_test_support.h"
#include "relevance/engine/property_expressions.h"
#include "relevance/engine/whose_expressions.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

using namespace logic_test;

// Singular unless asked otherwise, so a leaf made with the default passes both bind checks of
// "and", "or", "not" and the condition of "if". The tests that expect a bind error change one of
// the two properties on purpose.
Values Bools(std::vector<Int> values, bool isPlural = false) {
  return Values(std::move(values), isPlural, Values::booleans);
}

// ---- "and", "or" --------------------------------------------------------------------------

struct LogicalCase {
  // The expected outcome is in two parts: result is the node's value as 0 or 1, and rightEvaluated
  // says whether the right leaf may be asked at all. The value alone cannot show the second part,
  // since "false and true" is 0 with or without a look at the right operand.
  bool isAnd;
  Int left;
  Int right;
  Int result;
  bool rightEvaluated;
};

TEST_F(LogicTest, AndOrTruthTableEvaluateTheRightOperandOnlyWhenNeeded) {
  const LogicalCase cases[] = {
      {true, 0, 0, 0, false},  {true, 0, 1, 0, false},  {true, 1, 0, 0, true},
      {true, 1, 1, 1, true},   {false, 0, 0, 0, true},  {false, 0, 1, 1, true},
      {false, 1, 0, 1, false}, {false, 1, 1, 1, false},
  };
  // The leaves are built anew for each row, so right.firsts counts one run. Both nodes share them,
  // but only the one chosen below is bound and run.
  for (const LogicalCase& c : cases) {
    Values left = Bools({c.left});
    Values right = Bools({c.right});
    AndExpression a(&left, &right);
    OrExpression o(&left, &right);
    // The cast gives the conditional one common lvalue type, so node refers to a or o itself; the
    // two derived classes do not convert to each other.
    BinaryLogicalExpression& node = c.isAnd ? static_cast<BinaryLogicalExpression&>(a) : o;
    node.Bind(nullptr, arena_);
    EXPECT_FALSE(node.plural);
    EXPECT_EQ(node.Type(), GetEngineContext().GetTypeRegistry().Boolean());
    Pulled p = Pull(node, true);
    EXPECT_EQ(p.error, Expression::NoError);
    EXPECT_EQ(p.values, Ints{c.result}) << c.isAnd << c.left << c.right;
    // For example {true, 0, 1, 0, false}: the left 0 equals the decisive value of "and", so the
    // result is 0 and right.firsts stays 0. With {true, 1, 0, 0, true} the left 1 decides nothing
    // and the right leaf is asked once.
    EXPECT_EQ(right.firsts, c.rightEvaluated ? 1 : 0) << c.isAnd << c.left << c.right;
    EXPECT_FALSE(left.HoldsValue());
    EXPECT_FALSE(right.HoldsValue());
  }
}

TEST_F(LogicTest, DecidedLeftNeverTouchesARightOperandThatWouldRaise) {
  Values f = Bools({0});
  Values t = Bools({1});
  Values raising = Bools({1});
  raising.thrower = [] { throw std::runtime_error("never"); };
  AndExpression a(&f, &raising);
  a.Bind(nullptr, arena_);
  EXPECT_EQ(Pull(a, true).values, Ints{0});
  OrExpression o(&t, &raising);
  o.Bind(nullptr, arena_);
  EXPECT_EQ(Pull(o, true).values, Ints{1});
  EXPECT_EQ(raising.firsts, 0);

  // The counterpart of the two runs above: the same leaf under a left operand that does not
  // decide. It shows that the leaf does raise when asked, so the earlier results came from not
  // asking it.
  AndExpression evaluated(&t, &raising);
  evaluated.Bind(nullptr, arena_);
  EXPECT_THROW(evaluated.GetFirst(), std::runtime_error);
}

TEST_F(LogicTest, OperandCodesReachTheCaller) {
  struct Case {
    std::vector<Int> left, right;
    Error error;
  };
  // The leaves are declared singular but scripted with no value or two, so Bind accepts them and
  // the code appears only when the node is evaluated.
  const Case cases[] = {
      {{}, {1}, Expression::NonexistentError},    // left has no value
      {{1, 1}, {1}, Expression::NotUniqueError},  // left has a second one
      {{1}, {}, Expression::NonexistentError},    // right has none
      {{1}, {1, 0}, Expression::NotUniqueError},
  };
  for (const Case& c : cases) {
    Values left = Bools(c.left);
    Values right = Bools(c.right);
    AndExpression a(&left, &right);
    a.Bind(nullptr, arena_);
    // GetFirst itself reports a second operand value, because "and" finishes with its operands
    // before it gives a result. In the last row the right operand's first value would give true,
    // yet its second turns the answer into code 2. "if" and "|" differ: they pass the first value
    // on and report the second one later.
    EXPECT_EQ(a.GetFirst(), c.error);
    EXPECT_FALSE(a.HoldsValue());
    EXPECT_FALSE(left.HoldsValue());
    EXPECT_FALSE(right.HoldsValue());
  }
}

TEST_F(LogicTest, OperandsMustBeSingularBooleansBooleanCheckedFirst) {
  Values t = Bools({1});
  Values integer({1}, false);
  Values pluralBool = Bools({1}, true);
  Values pluralInt({1}, true);
  AndExpression a1(&integer, &t);
  EXPECT_THROW(a1.Bind(nullptr, arena_), BooleanExpressionRequired);
  OrExpression o1(&t, &pluralBool);
  EXPECT_THROW(o1.Bind(nullptr, arena_), SingularExpressionRequired);
  // This operand breaks both rules, so the exception type shows which check comes first: here the
  // boolean one. "not" answers the same kind of operand with SingularExpressionRequired.
  OrExpression o2(&pluralInt, &t);
  EXPECT_THROW(o2.Bind(nullptr, arena_), BooleanExpressionRequired);
}

TEST_F(LogicTest, AndWritesOnePathBitAndFeedsTheRightOperandOnlyWhenEvaluated) {
  for (Int leftValue : {0, 1}) {
    Values left = Bools({leftValue});
    Values right = Bools({1});
    AndExpression a(&left, &right);
    a.Bind(nullptr, arena_);
    ASSERT_TRUE(a.Fingerprintable());
    Fingerprinter run;
    std::uint32_t path = 0;
    EvaluationPathWriter writer(path);
    // A marker bit goes in before the node's own, so the test also covers a node that does not
    // start the path. New bits enter at the low end: the marker and then a true left operand give
    // 0b11, a false one 0b10. That is why the node's bit is read with path & 1 and the count is 2.
    writer << true;
    ASSERT_EQ(a.GetFirstWithFingerprint(run, writer), Expression::NoError);
    EXPECT_EQ(Bool(a), leftValue == 1);
    ASSERT_EQ(a.StopWithFingerprint(run, writer), Expression::NoError);
    EXPECT_EQ(writer.Count(), 2u);
    EXPECT_EQ(path & 1u, static_cast<std::uint32_t>(leftValue));

    Fingerprinter expected;
    // A scripted leaf feeds 100 plus its value. A left value of 0 therefore gives just 100, while
    // a left value of 1 gives 101, then the separator 59, then 101 for the right operand.
    expected.AccumulateConstant(static_cast<unsigned char>(leftValue + 100));
    if (leftValue == 1) {
      expected.AccumulateConstant(59);
      expected.AccumulateConstant(101);
    }
    EXPECT_EQ(run.sum, expected.sum);

    Fingerprinter replay;
    EvaluationPathReader reader(path);
    bool marker = false;
    // The reader returns bits in the order they were written, so the marker must be taken off
    // first; otherwise the node would read it as its own bit and replay the right operand even
    // after a false left one.
    reader >> marker;
    ASSERT_EQ(a.Fingerprint(replay, reader), Expression::NoError);
    EXPECT_EQ(replay.sum, run.sum);
    // The replay does not evaluate the left operand again to learn whether the right one took
    // part: the path bit tells it, and the right leaf is replayed only when that bit is 1.
    EXPECT_EQ(right.replays, leftValue == 1 ? 1 : 0);
  }
}

// ---- "not" -------------------------------------------------------------------------------

TEST_F(LogicTest, NotNegatesAndChecksPluralityBeforeType) {
  for (Int b : {0, 1}) {
    Values operand = Bools({b});
    LogicalNotExpression n(&operand);
    n.Bind(nullptr, arena_);
    // LogicalNotExpression does not override GetExpressionName, so it reports the name of its base
    // class.
    EXPECT_STREQ(n.GetExpressionName(), "UnaryExpression");
    Pulled p = Pull(n, true);
    EXPECT_EQ(p.values, Ints{1 - b});
  }
  // Plural and not boolean at once: SingularExpressionRequired shows that "not" checks plurality
  // first, the reverse of "and" and "or".
  Values pluralInts({1, 2}, true);
  LogicalNotExpression plural(&pluralInts);
  EXPECT_THROW(plural.Bind(nullptr, arena_), SingularExpressionRequired);
  Values one({1}, false);
  LogicalNotExpression integer(&one);
  EXPECT_THROW(integer.Bind(nullptr, arena_), BooleanExpressionRequired);

  Values none = Bools({});
  LogicalNotExpression missing(&none);
  missing.Bind(nullptr, arena_);
  EXPECT_EQ(missing.GetFirst(), Expression::NonexistentError);

  unsigned char out = 7;
  // A byte of 2 checks that the getter tests for zero and does not flip a bit: each nonzero byte
  // counts as true and gives 0. The initial 7 in out makes the written 0 visible.
  const unsigned char two = 2;
  Negate(&out, &two, nullptr);
  EXPECT_EQ(out, 0);
  Negate(nullptr, &two, nullptr);  // existence only: nothing written
}

TEST_F(LogicTest, NotIsFingerprintableExactlyWhenItsOperandIs) {
  Values operand = Bools({1});
  LogicalNotExpression n(&operand);
  n.Bind(nullptr, arena_);
  // Both answers come from UnaryExpression, since the "not" node replaces nothing but the accessor
  // lookup.
  EXPECT_TRUE(n.fingerprintable);
  EXPECT_TRUE(n.DependencyOnItKnown());
}

// ---- "if" --------------------------------------------------------------------------------

TEST_F(LogicTest, IfEvaluatesTheConditionOnceAndOnlyTheChosenBranch) {
  for (Int c : {0, 1}) {
    Values condition = Bools({c});
    // The branches differ in plurality on purpose. The node has to settle its own plurality at
    // Bind, before the condition is known, so it is plural even in the run that takes the singular
    // branch.
    Values thenBranch({1, 2}, true);
    Values elseBranch({3}, false);
    IfExpression node(&condition, &thenBranch, &elseBranch);
    node.Bind(nullptr, arena_);
    EXPECT_TRUE(node.plural);  // one branch is
    Pulled p = Pull(node);
    EXPECT_EQ(p.error, Expression::NoError);
    EXPECT_EQ(p.values, c ? Ints({1, 2}) : Ints({3}));
    // The condition is asked once per run, not once per value: with c = 1 the run yields 1 and 2
    // and the count is still 1.
    EXPECT_EQ(condition.firsts, 1);
    EXPECT_EQ(thenBranch.firsts, c ? 1 : 0);
    EXPECT_EQ(elseBranch.firsts, c ? 0 : 1);
    EXPECT_EQ(node.chosen, c ? &thenBranch : &elseBranch);  // a run that ended keeps it
  }
}

TEST_F(LogicTest, IfBranchCodesAndConditionCodes) {
  Values noCondition = Bools({});
  Values a({1}, false), b({2}, false);
  IfExpression missing(&noCondition, &a, &b);
  missing.Bind(nullptr, arena_);
  EXPECT_EQ(missing.GetFirst(), Expression::NonexistentError);

  Values t = Bools({1});
  Values emptySingular({}, false), twoSingular({1, 2}, false);
  IfExpression noValue(&t, &emptySingular, &b);
  noValue.Bind(nullptr, arena_);
  EXPECT_EQ(noValue.GetFirst(), Expression::NonexistentError);
  IfExpression twoValues(&t, &twoSingular, &b);
  twoValues.Bind(nullptr, arena_);
  // The node passes the branch's value through, so the first value arrives without an error. The
  // second one is discovered when the branch is stopped, and Stop then returns code 2.
  ASSERT_EQ(twoValues.GetFirst(), Expression::NoError);
  EXPECT_EQ(twoValues.Stop(), Expression::NotUniqueError);
  EXPECT_FALSE(twoSingular.HoldsValue());
}

TEST_F(LogicTest, IfTypesCommonAncestorUndefinedAndIncompatible) {
  Values t = Bools({1});
  Values parent({1}, false), child({2}, false), undefined({}, true), integer({3}, false);
  parent.typeName = "parent";
  child.typeName = "child";
  undefined.typeName = "undefined";
  TypeRegistry& registry = GetEngineContext().GetTypeRegistry();

  // The more general type stands in the second branch here, so the result type cannot simply be
  // that of the first one.
  IfExpression ancestor(&t, &child, &parent);
  ancestor.Bind(nullptr, arena_);
  EXPECT_EQ(ancestor.Type(), registry.MutableLookup(ConstData("parent")));

  // The empty "undefined" branch has no common ancestor to offer; it yields, and the node takes
  // the integer type of the other branch.
  IfExpression givesWay(&t, &undefined, &integer);
  givesWay.Bind(nullptr, arena_);
  EXPECT_EQ(givesWay.Type(), registry.Integer());

  IfExpression incompatible(&t, &integer, &parent);
  EXPECT_THROW(incompatible.Bind(nullptr, arena_), IncompatibleTypes);

  Values integerCondition({1}, false);
  IfExpression notBoolean(&integerCondition, &integer, &integer);
  EXPECT_THROW(notBoolean.Bind(nullptr, arena_), BooleanExpressionRequired);
}

TEST_F(LogicTest, IfBranchThatCannotBeBoundFailsOnlyWhenChosen) {
  for (bool unboundIsThen : {true, false}) {
    Values condition = Bools({0});
    WorldExpression world;
    // Binding this property fails with OperationNotDefined, as the vocabulary has no such name.
    // The node must survive that with the failing branch in either position.
    PropertyExpression unknown(ConstData("frobnicate"), nullptr, &world);
    Values bound({5}, false);
    IfExpression node(&condition, unboundIsThen ? static_cast<Expression*>(&unknown) : &bound,
                      unboundIsThen ? static_cast<Expression*>(&bound) : &unknown);
    node.Bind(nullptr, arena_);
    EXPECT_EQ(node.Type(), GetEngineContext().GetTypeRegistry().Integer());
    EXPECT_EQ(node.unboundBranch, &unknown);
    // The branch that failed to bind is left out of the leaves, so code that goes through them
    // meets bound nodes only.
    EXPECT_EQ(node.GetLeaf(), (ExpressionLeaves{&condition, &bound}));
    EXPECT_TRUE(node.StateIsValid());

    // The condition picks the bound branch first, then the unbound one.
    condition.SetValues({unboundIsThen ? 0 : 1});
    EXPECT_EQ(Pull(node).values, Ints{5});
    // The same node now picks the unbound side, after a normal run. The kept error must neither
    // disturb that run nor be lost through it.
    condition.SetValues({unboundIsThen ? 1 : 0});
    try {
      node.GetFirst();
      ADD_FAILURE() << "the unbound branch raised nothing";
    } catch (const OperationNotDefined& e) {
      // What is thrown is the copy made at Bind, so the name it carries has to outlast the
      // original exception.
      EXPECT_EQ(std::string(e.Name().begin(), e.Name().end()), "frobnicate");
    }
    EXPECT_FALSE(node.HoldsValue());
    EXPECT_TRUE(node.StateIsValid());
  }
}

TEST_F(LogicTest, IfBothBranchesUnboundPropagatesTheElseError) {
  Values condition = Bools({1});
  Unbindable a([] { throw OperationNotDefined(ConstData("a")); });
  Unbindable b([] { throw SingularExpressionRequired(); });
  IfExpression node(&condition, &a, &b);
  // The "then" branch fails first and its error is kept; when "else" fails as well there is no
  // branch left to give a type, so the second error leaves Bind. The true condition plays no part,
  // because Bind does not evaluate it.
  EXPECT_THROW(node.Bind(nullptr, arena_), SingularExpressionRequired);
}

TEST_F(LogicTest, IfUnboundBranchWithAnUncopyableErrorRaisesExceptionCannotBeCopied) {
  Values condition = Bools({1});
  // A thrown int is not an exception the engine can copy. Bind still succeeds thanks to the other
  // branch, and a run that chooses this one gets ExceptionCannotBeCopied in place of the original.
  Unbindable odd([] { throw 42; });
  Values other({1}, false);
  IfExpression node(&condition, &odd, &other);
  node.Bind(nullptr, arena_);
  EXPECT_THROW(node.GetFirst(), ExceptionCannotBeCopied);
}

TEST_F(LogicTest, IfRecordsTheConditionAsPathBitAndReplaysTheChosenBranch) {
  Values condition = Bools({0});
  Values thenBranch({1}, false), elseBranch({2}, false);
  IfExpression node(&condition, &thenBranch, &elseBranch);
  node.Bind(nullptr, arena_);
  ASSERT_TRUE(node.fingerprintable);
  Fingerprinter run;
  std::uint32_t path = 0;
  EvaluationPathWriter writer(path);
  writer << true;
  ASSERT_EQ(node.GetFirstWithFingerprint(run, writer), Expression::NoError);
  EXPECT_EQ(AsInt(node), 2);
  ASSERT_EQ(node.StopWithFingerprint(run, writer), Expression::NoError);
  // The marker 1 followed by the condition's 0. Unlike "and", the bit is the condition's value,
  // and one branch is evaluated whichever value it has.
  EXPECT_EQ(path, 0b10u);
  Fingerprinter expected;
  // The false condition feeds 100, "?" feeds 63, and the value 2 of the "else" branch feeds 102.
  expected.AccumulateConstant(100);
  expected.AccumulateConstant(63);
  expected.AccumulateConstant(102);
  EXPECT_EQ(run.sum, expected.sum);
  Fingerprinter replay;
  EvaluationPathReader reader(path);
  bool marker = false;
  reader >> marker;
  ASSERT_EQ(node.Fingerprint(replay, reader), Expression::NoError);
  EXPECT_EQ(replay.sum, run.sum);
  EXPECT_EQ(thenBranch.replays, 0);
}

// ---- "|" ---------------------------------------------------------------------------------

TEST_F(LogicTest, BarTakesTheLeftValueOrFallsBackOnMissingOrRaisingLeft) {
  struct Case {
    const char* what;
    std::vector<Int> left;
    std::function<void()> leftThrows;
    Ints expected;
    int rightFirsts;
  };
  // rightFirsts tells a real fallback from a chance match: it must be 0 when the left value is
  // used and 1 otherwise. The last row throws a plain int, so a handler limited to std::exception
  // would not be enough.
  const Case cases[] = {
      {"left value", {1}, nullptr, {1}, 0},
      {"left missing", {}, nullptr, {2}, 1},
      {"left raises", {1}, [] { throw std::runtime_error("broken"); }, {2}, 1},
      {"left raises engine error",
       {1},
       [] { throw UserDefinedInspectionError(ConstData("x")); },
       {2},
       1},
      {"left raises non-std", {1}, [] { throw 5; }, {2}, 1},
  };
  for (const Case& c : cases) {
    Values left(c.left, false), right({2}, false);
    left.thrower = c.leftThrows;
    BarExpression bar(&left, &right);
    bar.Bind(nullptr, arena_);
    Pulled p = Pull(bar);
    EXPECT_EQ(p.error, Expression::NoError) << c.what;
    EXPECT_EQ(p.values, c.expected) << c.what;
    EXPECT_EQ(right.firsts, c.rightFirsts) << c.what;
    EXPECT_FALSE(left.HoldsValue());
    EXPECT_FALSE(right.HoldsValue());
  }
}

TEST_F(LogicTest, BarNeverSwallowsAnInterruption) {
  Values right({2}, false);
  Values interrupted({1}, false);
  interrupted.thrower = [] { throw Interruption(); };
  BarExpression one(&interrupted, &right);
  one.Bind(nullptr, arena_);
  EXPECT_THROW(one.GetFirst(), Interruption);

  Values stopped({1}, false);
  stopped.thrower = [] { throw StopRequest(); };
  BarExpression two(&stopped, &right);
  two.Bind(nullptr, arena_);
  EXPECT_THROW(two.GetFirst(), StopRequest);
  // Both nodes share this right leaf, so one check covers both exception types: neither started
  // the fallback before passing on.
  EXPECT_EQ(right.firsts, 0);
}

TEST_F(LogicTest, BarBothMissingAndSecondLeftValue) {
  Values left({}, false), right({}, false);
  BarExpression bar(&left, &right);
  bar.Bind(nullptr, arena_);
  // The right operand has no fallback of its own, so its missing value becomes the node's code 1.
  EXPECT_EQ(bar.GetFirst(), Expression::NonexistentError);

  // The fallback guards only the first value: a second one is an error.
  Values two({1, 2}, false), fallback({3}, false);
  BarExpression unique(&two, &fallback);
  unique.Bind(nullptr, arena_);
  ASSERT_EQ(unique.GetFirst(), Expression::NoError);
  EXPECT_EQ(AsInt(unique), 1);
  // GetNext of "|" is Stop, and stopping the left leaf is what reveals its second value. By then
  // the node has handed out 1, so it is too late to switch to the right operand.
  EXPECT_EQ(unique.GetNext(), Expression::NotUniqueError);
  EXPECT_FALSE(two.HoldsValue());
  EXPECT_EQ(fallback.firsts, 0);
}

TEST_F(LogicTest, BarBindRules) {
  Values plural({1}, true), single({1}, false), parent({1}, false);
  parent.typeName = "parent";
  BarExpression pluralLeft(&plural, &single);
  EXPECT_THROW(pluralLeft.Bind(nullptr, arena_), SingularExpressionRequired);
  BarExpression pluralRight(&single, &plural);
  EXPECT_THROW(pluralRight.Bind(nullptr, arena_), SingularExpressionRequired);
  BarExpression incompatible(&single, &parent);
  EXPECT_THROW(incompatible.Bind(nullptr, arena_), IncompatibleTypes);
}

// ---- ";" ---------------------------------------------------------------------------------

TEST_F(LogicTest, CollectionYieldsLeftThenRightKeepingDuplicates) {
  // The empty leaf is plural, so it adds nothing and raises no code; a singular one would end the
  // run with code 1. The tree is ((1; 2, 2); none); 3.
  Values one({1}, false), two({2, 2}, true), three({3}, false), none({}, true);
  CollectionExpression inner(&one, &two);
  CollectionExpression middle(&inner, &none);
  CollectionExpression outer(&middle, &three);
  outer.Bind(nullptr, arena_);
  EXPECT_TRUE(outer.plural);
  Pulled p = Pull(outer);
  EXPECT_EQ(p.error, Expression::NoError);
  EXPECT_EQ(p.values, Ints({1, 2, 2, 3}));
}

TEST_F(LogicTest, CollectionSingularOperandsKeepTheSingularRule) {
  // A missing singular operand is an error here, not an empty part: the run ends with code 1 and
  // does not go on to the 3.
  Values missing({}, false), three({3}, false);
  CollectionExpression noValue(&missing, &three);
  noValue.Bind(nullptr, arena_);
  EXPECT_EQ(Pull(noValue).error, Expression::NonexistentError);

  Values one({1}, false), twoSingular({4, 5}, false);
  CollectionExpression second(&one, &twoSingular);
  second.Bind(nullptr, arena_);
  Pulled p = Pull(second);
  // Values already given stay given: 1 comes from the left operand, 4 from the right, and code 2
  // follows when the right one turns out to have a second value.
  EXPECT_EQ(p.values, Ints({1, 4}));
  EXPECT_EQ(p.error, Expression::NotUniqueError);
  EXPECT_FALSE(twoSingular.HoldsValue());

  // Stopping early stops the operand that holds the value.
  Values a({1, 2}, true), b({3}, false);
  CollectionExpression early(&a, &b);
  early.Bind(nullptr, arena_);
  ASSERT_EQ(early.GetFirst(), Expression::NoError);
  EXPECT_EQ(early.Stop(), Expression::NoError);
  EXPECT_FALSE(a.HoldsValue());
  EXPECT_EQ(b.firsts, 0);

  Values parent({1}, false);
  parent.typeName = "parent";
  CollectionExpression incompatible(&one, &parent);
  EXPECT_THROW(incompatible.Bind(nullptr, arena_), IncompatibleTypes);
}

TEST_F(LogicTest, CollectionReplayFeedsWhatAFullRunFed) {
  Values left({1, 2}, true), right({3}, false);
  CollectionExpression node(&left, &right);
  node.Bind(nullptr, arena_);
  ASSERT_TRUE(node.fingerprintable);
  // The separator comes once, at the change of operand, not between the two values of the left
  // one.
  ExpectRunFeedsAndReplayAgrees(node, {101, 102, 59, 103});
}

TEST_F(LogicTest, ChainsFeedAndReplayInWrittenOrder) {
  // A node over a left operand of its own kind walks that chain in a loop; what a run
  // feeds, the path it writes and the order in which the leaves are asked stay those of
  // the written order.
  Values a = Bools({0}), b = Bools({0}), c = Bools({1}), d = Bools({1});
  OrExpression ab(&a, &b);
  AndExpression abc(&ab, &c);  // (a or b) and c: false, so d decides nothing
  OrExpression abcd(&abc, &d);
  abcd.Bind(nullptr, arena_);
  ASSERT_TRUE(abcd.fingerprintable);
  // Trace: a feeds 100; "or" needs b, so 59 and 100; their result is false, which decides "and",
  // so c feeds nothing; the outer "or" needs d, so 59 and 101.
  ExpectRunFeedsAndReplayAgrees(abcd, {100, 59, 100, 59, 101});
  EXPECT_EQ(c.firsts, 0);  // "and" needs no right operand after a false left one

  Values one({1, 2}, true), none({}, true), three({3}, false), four({4, 5}, true);
  CollectionExpression first(&one, &none);
  CollectionExpression second(&first, &three);
  CollectionExpression third(&second, &four);
  third.Bind(nullptr, arena_);
  // The two 59s in a row come from the empty operand: its separator is fed although no value
  // follows, so an empty part still leaves a mark in the fingerprint.
  ExpectRunFeedsAndReplayAgrees(third, {101, 102, 59, 59, 103, 59, 104, 105});
  Pulled p = Pull(third);
  EXPECT_EQ(p.values, Ints({1, 2, 3, 4, 5}));
  // A stop half way reaches the leaf that holds the value, through the chain.
  ASSERT_EQ(third.GetFirst(), Expression::NoError);
  ASSERT_EQ(third.GetNext(), Expression::NoError);
  // The third value lies past the empty operand: the chain goes from 2 straight to 3, and the
  // value then passes up through second to third.
  ASSERT_EQ(third.GetNext(), Expression::NoError);
  EXPECT_EQ(AsInt(third), 3);
  EXPECT_EQ(third.Stop(), Expression::NoError);
  EXPECT_FALSE(three.HoldsValue() || second.HoldsValue() || first.HoldsValue());
  EXPECT_EQ(four.firsts, 2);  // only by the two full runs above
}

// ---- ";" of literals ---------------------------------------------------------------------

// "tally"/"tallies" of integer, an aggregate. Its middle getters record every value they are
// given and yield ten times an even one, and after a 4 also 41; its final getter yields how
// many values it was given.
struct TallyState {
  // more says that the last value was a 4 whose extra 41 has not been given yet.
  Int count;
  bool more;
};
// Shared by all runs, so each run has to clear it before it starts.
Ints tallied;
// Sets up the state for a new run. Returning false means that no value is yielded before the first
// one is taken.
bool TallyStart(void*, const void*, const void*, void* state, const void*) {
  *static_cast<TallyState*>(state) = {0, false};
  return false;
}
bool TallyValue(void* result, const void* object, const void*, void* state, const void*) {
  const Int v = *static_cast<const Int*>(object);
  auto& tally = *static_cast<TallyState*>(state);
  tallied.push_back(v);
  ++tally.count;
  // Set before the test for odd values, so each value replaces the flag of the one before it.
  tally.more = v == 4;
  if (v % 2 != 0)
    return false;
  new (result) Int(10 * v);
  return true;
}
bool TallyMore(void* result, const void*, const void*, void* state, const void*) {
  auto& tally = *static_cast<TallyState*>(state);
  if (!tally.more)
    return false;
  // Cleared before the value is given, so the next call ends the sequence; otherwise 41 would be
  // repeated without end.
  tally.more = false;
  new (result) Int(41);
  return true;
}
bool TallyCount(void* result, const void*, const void*, void* state, const void*) {
  new (result) Int(static_cast<TallyState*>(state)->count);
  return true;
}

// Nodes made for one test, destroyed with it.
class Nodes {
 public:
  template <class Node, class... Args>
  Node* Make(Args&&... args) {
    auto node = std::make_unique<Node>(std::forward<Args>(args)...);
    Node* made = node.get();
    // The vector may move its unique_ptrs as it grows, but not the nodes they own, so the raw
    // pointers held by other nodes stay valid.
    nodes_.push_back(std::move(node));
    return made;
  }
  // The values as a list (a; b; c ...) of literals or of scripted leaves; nested, its last
  // two values make a list of their own: (a; b; c ...); (y; z).
  Expression* List(bool literals, const Ints& values, bool nested) {
    auto leaf = [&](Int v) -> Expression* {
      if (literals)
        return Make<IntegerExpression>(v);
      return Make<Values>(Ints{v}, false);
    };
    // A nested list needs at least three values, or nothing is left for the first part. For 1, 2,
    // 3, 4, 2 flat is 3 and the tree is (1; 2; 3); (4; 2). Its right operand is a list and not a
    // literal, so the top node cannot be fixed.
    const std::size_t flat = nested ? values.size() - 2 : values.size();
    Expression* list = leaf(values[0]);
    for (std::size_t i = 1; i < flat; ++i)
      list = Make<CollectionExpression>(list, leaf(values[i]));
    if (nested)
      list = Make<CollectionExpression>(
          list, Make<CollectionExpression>(leaf(values[flat]), leaf(values[flat + 1])));
    return list;
  }

 private:
  std::vector<std::unique_ptr<Expression>> nodes_;
};

// A list of literals knows its values at Bind and is stepped through without a walk of its
// chain, by itself or by the consumer that takes it: whatever the consumer, it must give
// what the same list walked over scripted leaves gives (values, codes, the getters' calls and
// the interrupter's questions), and, whichever question interrupts it, leave nothing holding
// a value.
TEST_F(LogicTest, AListOfLiteralsIsTakenAsTheWalkedListIs) {
  v_.AggregatePropertyWith("tally", "tallies", "", "integer", "integer", sizeof(TallyState),
                           &TallyStart, &TestVocabulary::NoGet, &TallyValue, &TallyMore,
                           &TallyCount, &TestVocabulary::NoGet);
  enum Consumer { itself, numberOf, exists, tallies, whose };
  struct Case {
    Consumer consumer;
    Ints list;
    Ints values;
  };
  const Ints five = {1, 2, 3, 4, 2};
  Ints many(600);  // 1 ... 600: the filter asks once more after 256 rejected values
  std::iota(many.begin(), many.end(), 1);
  // Worked for the tally of 1, 2, 3, 4, 2: the odd values yield nothing, 2 yields 20, 4 yields 40
  // and then 41, the last 2 yields 20, and the final getter gives the count 5.
  const Case cases[] = {
      {itself, five, five},     {numberOf, five, {5}},
      {exists, five, {1}},      {tallies, five, {20, 40, 41, 20, 5}},
      {whose, five, {1, 2, 2}}, {whose, many, {1, 2}},
      {numberOf, many, {600}},
  };
  struct Seen {
    Ints values;
    Ints tallied;
    Error error = Expression::NoError;
    bool interrupted = false;
    int asked = 0;
    bool operator==(const Seen&) const = default;
  };
  for (const Case& c : cases) {
    for (const bool nested : {false, true}) {
      Nodes made;
      auto consumerOf = [&](Expression* list) -> Expression* {
        switch (c.consumer) {
          case numberOf:
            return made.Make<NumberOfExpression>(list);
          case exists:
            return made.Make<ExistsExpression>(list);
          case tallies:
            return made.Make<PropertyExpression>(ConstData("tallies"), nullptr, list);
          case whose:
            return made.Make<WhoseExpression>(
                list, made.Make<BinaryOperatorExpression>(BinaryOperatorID::LessThan,
                                                          made.Make<ItExpression>(),
                                                          made.Make<IntegerExpression>(3)));
          case itself:
            break;
        }
        return list;
      };
      Expression* fixedList = made.List(true, c.list, nested);
      Expression* walkedList = made.List(false, c.list, nested);
      Expression& fixed = *consumerOf(fixedList);
      Expression& walked = *consumerOf(walkedList);
      fixed.Bind(nullptr, arena_);
      walked.Bind(nullptr, arena_);
      // Nested, the inner list of literals is fixed, the list of lists is walked.
      const Expression* inner = static_cast<CollectionExpression*>(fixedList)->right;
      ASSERT_EQ(fixedList->fixedValues != nullptr, !nested);
      ASSERT_EQ(fixedList->fixedCount, nested ? 0u : c.list.size());
      ASSERT_EQ(inner->fixedValues != nullptr, nested);
      ASSERT_EQ(walkedList->fixedValues, nullptr);

      auto take = [&](Expression& root, Expression& list) {
        Seen seen;
        tallied.clear();
        // Questions are counted from the start of a run, so that interruptAt means the same point
        // for both trees.
        context_.asked = 0;
        try {
          Pulled p = Pull(root, c.consumer == exists);
          seen.values = p.values;
          // An interrupted Pull throws before these two lines, so values stays empty and error
          // stays NoError. Such runs are then compared by the tallied values and the number of
          // questions asked.
          seen.error = p.error;
        } catch (const Interruption&) {
          seen.interrupted = true;
        }
        seen.asked = context_.asked;
        seen.tallied = tallied;
        EXPECT_FALSE(root.HoldsValue());
        EXPECT_FALSE(list.HoldsValue());
        EXPECT_TRUE(root.StateIsValid());
        return seen;
      };
      context_.interruptAt = 0;
      // The walked list over scripted leaves is the reference; the number of questions it asked
      // also sets the range of the loop below.
      const Seen whole = take(walked, *walkedList);
      EXPECT_EQ(whole.values, c.values) << c.consumer;
      EXPECT_TRUE(take(fixed, *fixedList) == whole) << c.consumer << nested;
      // A second run of the same bound node must begin at the first literal again and not at the
      // position where the last run ended.
      EXPECT_TRUE(take(fixed, *fixedList) == whole) << c.consumer << nested;  // afresh
      for (int question = 1; question <= whole.asked; ++question) {
        // Of a long list, the questions at its ends and about those after 256 and 512 values.
        const bool near = question < 4 || question > whole.asked - 4 ||
                          (question > 250 && question < 266) || (question > 506 && question < 522);
        // The short lists are interrupted at every question. The list of 600 is sampled, as each
        // question tried costs another run of both trees.
        if (c.list.size() > 5 && !near)
          continue;
        context_.interruptAt = question;
        const Seen expected = take(walked, *walkedList);
        EXPECT_TRUE(expected.interrupted);
        const Seen got = take(fixed, *fixedList);
        EXPECT_TRUE(got == expected)
            << c.consumer << nested << ", interrupted at " << question << ": " << got.values.size()
            << " values, " << got.tallied.size() << " tallied, asked " << got.asked;
      }
      context_.interruptAt = 0;
    }
  }
}

TEST_F(LogicTest, AFingerprintedRunOfAListOfLiteralsWalksIt) {
  Nodes made;
  Expression* list = made.List(true, {1, 2, 3, 4, 2}, false);
  list->Bind(nullptr, arena_);
  ASSERT_NE(list->fixedValues, nullptr);
  // Literals feed nothing of their own, so five of them leave just the four separators. Taking the
  // values from fixedValues would skip these, which is why this run has to walk the chain.
  ExpectRunFeedsAndReplayAgrees(*list, {59, 59, 59, 59});  // one before each right operand
  // A plain run after the fingerprinted one still gives the full list, so the two kinds of run can
  // alternate on one node.
  EXPECT_EQ(Pull(*list).values, Ints({1, 2, 3, 4, 2}));
}

TEST_F(LogicTest, NamesAndLeavesInWrittenOrder) {
  Values a = Bools({1}), b = Bools({1}), c = Bools({1});
  AndExpression x(&a, &b);
  // These nodes are not bound: names and leaves do not depend on Bind, and "if" lists both
  // branches as long as neither has failed to bind.
  IfExpression i(&a, &b, &c);
  BarExpression bar(&a, &b);
  CollectionExpression col(&a, &b);
  EXPECT_STREQ(x.GetExpressionName(), "BinaryLogicalExpression");
  EXPECT_STREQ(OrExpression(&a, &b).GetExpressionName(), "BinaryLogicalExpression");
  EXPECT_STREQ(i.GetExpressionName(), "IfExpression");
  EXPECT_STREQ(bar.GetExpressionName(), "BarExpression");
  EXPECT_STREQ(col.GetExpressionName(), "CollectionExpression");
  EXPECT_EQ(x.GetLeaf(), (ExpressionLeaves{&a, &b}));
  EXPECT_EQ(i.GetLeaf(), (ExpressionLeaves{&a, &b, &c}));
}

}  // namespace

}  // namespace orv::relevance_engine
