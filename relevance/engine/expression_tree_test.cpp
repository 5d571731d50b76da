// Node-level tests of the expression tree: trees built by hand over a small vocabulary
// registered in an engine context of the test's own.

#include "relevance/engine/expression_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "foundation/base/errors/stacks.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/literal_expressions.h"
#include "relevance/engine/logical_expressions.h"
#include "relevance/engine/operator_expressions.h"
#include "relevance/engine/property_expressions.h"
#include "testing/relevance/test_vocabulary.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

using Error = Expression::Error;
using Int = std::int64_t;

// The pointer must be non-null and point to a live Int: nothing is checked here, so callers
// establish that the node holds a value of type integer first.
Int AsInt(const void* value) {
  return *static_cast<const Int*>(value);
}

// ---- The vocabulary ---------------------------------------------------------------------

void DestroyString(const void* value) {
  // Ends the string's lifetime only. An explicit destructor call gives no storage back, so the
  // memory stays with whoever provided it.
  static_cast<const inspector_string*>(value)->~inspector_string();
}
void ThrowingDestroy(const void*) {
  // Registered as the destroy function of the type "fragile", so that releasing such a value
  // raises an exception in the middle of a Stop.
  throw std::runtime_error("destroy failed");
}
void DependsOnSeven(Fingerprinter& fp) {
  // Stands for a dependency in the fingerprint. Accumulating a constant multiplies the sum by 17
  // and adds the constant, so one call on a fresh Fingerprinter leaves 7 and a second call would
  // leave 7 * 17 + 7 = 126.
  fp.AccumulateConstant(7);
}

// "thing"/"things": the world's integers 1..thingCount. The state is a counter that only
// its constructor sets, so a state left over from an earlier evaluation would show.
Int thingCount = 3;
// Both counters run on from test to test, as neither the fixture nor a test resets them. Compare
// differences taken within one test, not absolute values.
int statesConstructed = 0;
int statesDestroyed = 0;
void ConstructCounter(void* state) {
  // The storage comes from the caller and has room for one Int, the state size given when "thing"
  // is registered.
  new (state) Int(0);
  ++statesConstructed;
}
void DestroyCounter(const void*) {
  ++statesDestroyed;
}
// Serves as first and as next getter alike, because the position lives in the state and starts at
// 0. With thingCount 3 the calls give 1, 2 and 3, and the fourth returns false without
// constructing a result.
bool NextThing(void* result, const void*, const void*, void* state, const void*) {
  Int& position = *static_cast<Int*>(state);
  if (position >= thingCount)
    return false;
  new (result) Int(++position);
  return true;
}

// "double"/"doubles" of an integer; 2 has none.
bool Double(void* result, const void* object, const void*, void*, const void*) {
  // Thrown before anything is constructed in result, so there is no half-made value to destroy.
  // The nodes take this exception as "no value here", not as a failure of the run.
  if (AsInt(object) == 2)
    throw NoSuchObject();
  new (result) Int(2 * AsInt(object));
  return true;
}

// "missing": a world property without a value.
bool Missing(void*, const void*, const void*, void*, const void*) {
  return false;
}

// "chunk"/"chunks" of an integer: takes arena memory for every value.
bool Chunk(void* result, const void* object, const void*, void*, const void*) {
  // The block is never freed here. It belongs to the allocator in force, and the property node has
  // to release it together with the value.
  std::memset(Allocate_Inspector_Memory(256), 0, 256);
  new (result) Int(AsInt(object));
  return true;
}

// "bit"/"bits" integer of world: the index itself.
bool Bit(void* result, const void* object, const void* index, void*, const void*) {
  EXPECT_EQ(object, index);  // an indexed global property gets the index twice
  new (result) Int(AsInt(index));
  return true;
}

// "scaled"/"scaleds" integer of integer: object times index.
bool Scaled(void* result, const void* object, const void* index, void*, const void*) {
  new (result) Int(AsInt(object) * AsInt(index));
  return true;
}

void Plus(void* result, const void* l, const void* r, const void*) {
  new (result) Int(AsInt(l) + AsInt(r));
}
// Writes exactly 0 or 1 into the one byte that "boolean" is registered with; the tests read that
// byte back as a bool.
void Less(void* result, const void* l, const void* r, const void*) {
  *static_cast<unsigned char*>(result) = AsInt(l) < AsInt(r) ? 1 : 0;
}
void Divide(void* result, const void* l, const void* r, const void*) {
  // Integer division by zero is undefined in C++, so a zero divisor must be turned away before the
  // division. 6 / 0 thus becomes an expression without a value.
  if (AsInt(r) == 0)
    throw NoSuchObject();
  new (result) Int(AsInt(l) / AsInt(r));
}
void Negate(void* result, const void* operand, const void*) {
  new (result) Int(-AsInt(operand));
}
void Odd(void* result, const void* operand, const void*) {
  // Comparing with 0 and not with 1 keeps negative odd numbers as well, since -3 % 2 is -1.
  if (AsInt(operand) % 2 == 0)
    throw NoSuchObject();
  new (result) Int(AsInt(operand));
}
void MakeFragile(void* result, const void* operand, const void*) {
  new (result) Int(AsInt(operand));
}

// ---- A plural test node ------------------------------------------------------------------

// The values given, one per request; counts the requests. Singular or plural as told.
class ListExpression : public ConstantExpression {
 public:
  // isPlural is not checked against the number of values. That is deliberate room for nodes that
  // claim to be singular but have two values, or none, which the tests of the singular rule need.
  ListExpression(std::vector<Int> values, bool isPlural)
      : values_(std::move(values)), plural_(isPlural) {}

  // Goes back to the first value, so the same node can be evaluated any number of times.
  Error GetFirst() override {
    ++firsts;
    position_ = 0;
    return Show();
  }
  Error GetNext() override {
    ++nexts;
    ++position_;
    return Show();
  }
  // Drops the value and always answers NoError, even if the node is singular and has values left.
  // A NotUniqueError seen in a test therefore comes from the parent or the guard, which had to ask
  // for a second value to find out.
  Error Stop() override {
    ++stops;
    value.object = nullptr;
    return NoError;
  }
  // Needs a current engine context with "integer" registered. Parent and allocator are ignored,
  // because the values live in the node's own vector. The node's plural is set only here, so it
  // must not be read before binding.
  void Bind(const Expression*, StackAllocatorBase&) override {
    type = GetEngineContext().GetTypeRegistry().Integer();
    plural = plural_;
  }
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  ExpressionLeaves GetLeaf() const override { return {}; }
  const char* GetExpressionName() const override { return "ListExpression"; }

  int firsts = 0;
  int nexts = 0;
  int stops = 0;

 private:
  // Running out of values is not an error: the object becomes null and the code stays NoError, so
  // an empty list gives that on its first request. The pointer leads into values_, which must not
  // change while a value is held.
  Error Show() {
    value.object = position_ < values_.size() ? &values_[position_] : nullptr;
    return NoError;
  }
  std::vector<Int> values_;
  bool plural_;
  std::size_t position_ = 0;
};

// Notes the address of each node it is shown, in order, and does not descend into it. The nodes
// must outlive the recorder's use of them.
class Recorder : public InspectorExpressionVisitor {
 public:
  void Visit(const Expression& e) override { seen.push_back(&e); }
  std::vector<const Expression*> seen;
};

// ---- Fixture -----------------------------------------------------------------------------

class ExpressionTree : public ::testing::Test {
 protected:
  // Builds the vocabulary afresh for each test. The engine context and the allocator are already
  // in force when the body runs, since the scopes are members constructed before it.
  ExpressionTree()
      : engineScope_(&engine_), arena_(Data(buffer_, sizeof buffer_)), allocatorScope_(arena_) {
    v_.TypeWith("", 0, &TestVocabulary::NoDestroy);
    v_.TypeWith("boolean", 1, &TestVocabulary::NoDestroy);
    // The only type here registered with a fingerprint function. DefaultFingerprintFeedsValueBytes
    // relies on it to fingerprint a cast by the bytes of its integers.
    v_.TypeWith("integer", 8, &TestVocabulary::NoDestroy, &TestVocabulary::FingerprintInteger);
    v_.TypeWith("string", sizeof(inspector_string), &DestroyString);
    v_.TypeWith("undefined", 0, &TestVocabulary::NoDestroy);
    // Eight bytes, since MakeFragile constructs an Int in the result.
    v_.TypeWith("fragile", 8, &ThrowingDestroy);
    // The dependency function at the end is what makes "things" fingerprintable without
    // evaluation; the other properties below are registered without one.
    v_.IteratedPropertyWith("thing", "things", "", "", "integer", sizeof(Int), &ConstructCounter,
                            &DestroyCounter, &NextThing, &NextThing, nullptr, &DependsOnSeven);
    v_.PropertyWith("double", "doubles", "", "integer", "integer", &Double);
    v_.PropertyWith("missing", "missings", "", "", "integer", &Missing);
    v_.PropertyWith("chunk", "chunks", "", "integer", "integer", &Chunk);
    // The type names stand in the order index, object, result: "bit" takes an integer index, where
    // "double" above takes an integer object.
    v_.PropertyWith("bit", "bits", "integer", "", "integer", &Bit);
    v_.PropertyWith("scaled", "scaleds", "integer", "integer", "integer", &Scaled);
    // Plus gets a dependency function and Divide and LessThan do not, so a sum of literals can be
    // fingerprinted by structure.
    v_.BinaryWith(BinaryOperatorID::Plus, "integer", "integer", "integer", &Plus, nullptr,
                  &DependsOnSeven);
    v_.BinaryWith(BinaryOperatorID::Divide, "integer", "integer", "integer", &Divide);
    v_.BinaryWith(BinaryOperatorID::LessThan, "integer", "integer", "boolean", &Less);
    v_.UnaryWith(UnaryOperatorID::Minus, "integer", "integer", &Negate);
    v_.CastWith("odd", "integer", "integer", &Odd);
    v_.CastWith("fragile", "integer", "fragile", &MakeFragile);
    // Tests raise this global to 4 or 200, so it has to be put back before each test or the
    // expected values would depend on the order of the tests.
    thingCount = 3;
  }

  // The first argument is the node that "it" refers to. At a root there is none, which is why a
  // bare "it" throws when bound this way.
  void Bind(Expression& root) { root.Bind(nullptr, arena_); }

  // Every value of a bound root, pulled as a consumer does (singular rule included).
  struct Values {
    std::vector<Int> values;
    // NoError if the run came to its end, otherwise the code that ended it. The values delivered
    // before an error are kept, so a test can check both.
    Error error;
  };
  // The root must be bound and give integers, as its plural flag decides whether the guard applies
  // the singular rule. Under that rule a missing first value comes back as NonexistentError and a
  // second value as NotUniqueError; for a plural root the loop simply ends when no value is held.
  Values Collect(Expression& root) {
    Values result{{}, Expression::NoError};
    TentativeValue guard(root, !root.plural);
    Error e = guard.GetFirst();
    while (e == Expression::NoError && root.HoldsValue()) {
      // Copied out before the next request, which replaces or releases the object the node points
      // to.
      result.values.push_back(AsInt(root.value.object));
      e = guard.GetNext();
    }
    result.error = e;
    return result;
  }
  Values BindAndCollect(Expression& root) {
    Bind(root);
    return Collect(root);
  }

  // Members are constructed in this order and destroyed in reverse, and the order matters: the
  // engine before the scope that makes it current, the buffer before the arena over it, and the
  // arena before the scope that hands it to the getters.
  EngineContext engine_;
  EngineContextMaintainer engineScope_;
  TestVocabulary v_;
  unsigned char buffer_[4096];
  StackAllocatorBase arena_;
  InspectorAllocatorProvider allocatorScope_;
};

using Ints = std::vector<Int>;

// ---- Protocol basics ---------------------------------------------------------------------

TEST(ExpressionErrors, ThrowErrorMapsCodesToExceptions) {
  EXPECT_NO_THROW(Expression::ThrowError(Expression::NoError));
  // A code without an exception of its own, such as 7, passes silently just as NoError does.
  EXPECT_NO_THROW(Expression::ThrowError(7));
  EXPECT_THROW(Expression::ThrowError(1), ArgumentDoesNotExist);
  EXPECT_THROW(Expression::ThrowError(2), ArgumentNotUnique);
  EXPECT_THROW(Expression::ThrowError(3), ValueNotConverted);
  EXPECT_STREQ(ArgumentDoesNotExist::Text(), "Singular expression refers to nonexistent object.");
  EXPECT_STREQ(ArgumentNotUnique::Text(), "Singular expression refers to non-unique object.");
  EXPECT_STREQ(ValueNotConverted::Text(), "Could not convert value to required type.");
  // what() gives the name of the error, while Text() gives the message for the user.
  EXPECT_STREQ(ArgumentDoesNotExist().what(), "ArgumentDoesNotExist");
}

TEST(ExpressionPaths, WriterAndReaderAgreeAndMismatchesThrow) {
  std::uint32_t path = 0;
  EvaluationPathWriter writer(path);
  writer << true << false << true;
  EXPECT_EQ(writer.Count(), 3u);
  // The bits 1, 0, 1 read the same from either end, so this check does not tell which end is
  // written first.
  EXPECT_EQ(path, 0b101u);
  std::uint32_t fresh = 0;
  EvaluationPathWriter freshWriter(fresh);
  freshWriter << true << false << true;
  // The reader gets a copy, so the written path stays as it is whatever reading does to the word.
  std::uint32_t copy = path;
  EvaluationPathReader reader(copy);
  bool marker = false;
  reader >> marker;
  EXPECT_TRUE(marker);
  EXPECT_NO_THROW(TentativeValue::MatchPath(freshWriter, reader));

  std::uint32_t other = 0b100;
  EvaluationPathReader otherReader(other);
  otherReader >> marker;
  EXPECT_THROW(TentativeValue::MatchPath(freshWriter, otherReader), EvaluationPathsDontMatch);

  Fingerprinter f;
  f.AccumulateConstant(1);
  f.AccumulateConstant(2);
  // Starting from 0, the constant 1 gives 1, and the constant 2 then gives 1 * 17 + 2 = 19. The
  // fingerprint tests below count on this step.
  EXPECT_EQ(f.sum, 19u);
}

TEST_F(ExpressionTree, IntegerLiteralsAndTheLiteralWithoutValue) {
  IntegerExpression five(5);
  EXPECT_EQ(BindAndCollect(five).values, Ints{5});
  EXPECT_FALSE(five.plural);
  NoIntegerExpression tooLarge;
  // The literal binds and evaluates without throwing. It just holds no value, and the singular
  // rule turns that into NonexistentError.
  Values none = BindAndCollect(tooLarge);
  EXPECT_TRUE(none.values.empty());
  EXPECT_EQ(none.error, Expression::NonexistentError);
}

TEST_F(ExpressionTree, ItOutsideAScopeIsABindingError) {
  ItExpression it;
  EXPECT_THROW(Bind(it), ItUsedWithoutWhose);
}

TEST_F(ExpressionTree, StringLiteralKeepsEmbeddedNul) {
  const unsigned char bytes[] = {'a', 0, 'b'};
  // The length is passed explicitly. Anything that measured the text up to its terminator would
  // keep one byte of the three.
  StringExpression literal(AsInspectorString(ConstData(bytes, 3)));
  Bind(literal);
  ASSERT_EQ(literal.GetFirst(), Expression::NoError);
  const auto* s = static_cast<const inspector_string*>(literal.value.object);
  EXPECT_EQ(s->ByteLength(), 3u);
  EXPECT_EQ(std::memcmp(s->Begin(), bytes, 3), 0);
  EXPECT_STREQ(literal.Type()->Name(), "string");
}

// ---- Aggregates --------------------------------------------------------------------------

TEST_F(ExpressionTree, ExistsStopsAtTheFirstValue) {
  ListExpression none({}, true);
  ExistsExpression noneExists(&none);
  Bind(noneExists);
  ASSERT_EQ(noneExists.GetFirst(), Expression::NoError);
  // An operand without values gives the value false, not an absent value, so "exists" itself
  // always passes the singular rule here.
  EXPECT_FALSE(*static_cast<const bool*>(noneExists.value.object));

  ListExpression two({1, 2}, true);
  ExistsExpression twoExist(&two);
  Bind(twoExist);
  ASSERT_EQ(twoExist.GetFirst(), Expression::NoError);
  EXPECT_TRUE(*static_cast<const bool*>(twoExist.value.object));
  EXPECT_EQ(two.nexts, 0);  // never asked for a second value
  // The operand is released as soon as the answer is known: the test has not stopped the outer
  // node yet.
  EXPECT_FALSE(two.HoldsValue());
}

TEST_F(ExpressionTree, NumberOfCountsDuplicatesAndIgnoresTheSingularRule) {
  ListExpression values({1, 2, 2}, true);
  NumberOfExpression count(&values);
  EXPECT_EQ(BindAndCollect(count).values, Ints{3});

  WorldExpression world;
  PropertyExpression missing(ConstData("missing"), nullptr, &world);  // singular, no value
  NumberOfExpression zero(&missing);
  // The child is singular and has no value, which would be NonexistentError if it were evaluated
  // as a root. Counting turns it into 0, and likewise the singular node with two values below into
  // 2 instead of NotUniqueError.
  EXPECT_EQ(BindAndCollect(zero).values, Ints{0});

  ListExpression singularTwo({4, 5}, false);
  NumberOfExpression two(&singularTwo);
  EXPECT_EQ(BindAndCollect(two).values, Ints{2});
}

// ---- Computed properties -----------------------------------------------------------------

TEST_F(ExpressionTree, ComputedPropertyEvaluatesInnerForEveryObjectValue) {
  ListExpression object({1, 2}, true);
  ItExpression it;
  IntegerExpression one(1);
  BinaryOperatorExpression plusOne(BinaryOperatorID::Plus, &it, &one);
  // Binding this node makes "it" refer to object. Each object value is then held while the inner
  // expression runs: 1 gives 1 + 1 = 2, and 2 gives 2 + 1 = 3. The result is plural because the
  // object is.
  ComputedPropertyExpression computed(&plusOne, &object, false);
  Values result = BindAndCollect(computed);
  EXPECT_EQ(result.values, (Ints{2, 3}));
  EXPECT_EQ(result.error, Expression::NoError);
  EXPECT_TRUE(computed.plural);

  Recorder recorder;
  it.Accept(recorder);  // "it" visits its referent
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0], &object);
}

TEST_F(ExpressionTree, ComputedPropertyWithSingularInnerWithoutValueGivesCode1) {
  ListExpression object({1, 2, 3}, true);
  ItExpression it;
  PropertyExpression doubleOfIt(ConstData("double"), nullptr, &it);  // none for 2
  ComputedPropertyExpression computed(&doubleOfIt, &object, false);
  // Object value 1 gives 2. For object value 2 the getter throws, and a singular inner expression
  // without a value is an error, not a gap, so the run ends there and 3 is never delivered.
  Values result = BindAndCollect(computed);
  EXPECT_EQ(result.values, Ints{2});
  EXPECT_EQ(result.error, Expression::NonexistentError);
  EXPECT_FALSE(object.HoldsValue());
  EXPECT_FALSE(doubleOfIt.HoldsValue());
}

TEST_F(ExpressionTree, ItReadsNoValueWhileItsReferentHoldsNone) {
  ListExpression object({}, true);
  ItExpression it;
  Bind(object);
  // The object is bound but never evaluated. "it" only looks at what its referent holds at the
  // moment and does not evaluate it, so it has nothing to show and reports no error.
  it.Bind(&object, arena_);
  ASSERT_EQ(it.GetFirst(), Expression::NoError);
  EXPECT_FALSE(it.HoldsValue());
}

// ---- Properties --------------------------------------------------------------------------

TEST_F(ExpressionTree, PluralPropertyDropsTheObjectWithoutValue) {
  WorldExpression world;
  PropertyExpression things(ConstData("things"), nullptr, &world);
  PropertyExpression doubles(ConstData("doubles"), nullptr, &things);
  // The things 1, 2 and 3 are taken one after another. A plural phrase passes over the object its
  // getter has no value for and goes on, where a singular phrase over 2 alone would fail.
  Values result = BindAndCollect(doubles);
  EXPECT_EQ(result.values, (Ints{2, 6}));  // double of 2 threw NoSuchObject
  EXPECT_EQ(result.error, Expression::NoError);
  EXPECT_TRUE(doubles.plural);
  EXPECT_TRUE(things.ParentIsWorld());
  EXPECT_FALSE(doubles.ParentIsWorld());
}

TEST_F(ExpressionTree, SingularPhraseOverPluralObjectReportsTheSecondValue) {
  thingCount = 4;
  WorldExpression world;
  PropertyExpression things(ConstData("things"), nullptr, &world);
  PropertyExpression name(ConstData("double"), nullptr, &things);
  Values result = BindAndCollect(name);
  // The phrase decides, not the object: "double" stays singular over plural things. Its values
  // would be 2, none, 6 and 8, so the first is delivered and the request after it brings the
  // error.
  EXPECT_FALSE(name.plural);
  EXPECT_EQ(result.values, Ints{2});
  EXPECT_EQ(result.error, Expression::NotUniqueError);
  EXPECT_FALSE(name.HoldsValue());
  EXPECT_FALSE(things.HoldsValue());
}

TEST_F(ExpressionTree, PluralPhraseOverSingularObjectIsPlural) {
  IntegerExpression three(3);
  PropertyExpression doubles(ConstData("doubles"), nullptr, &three);
  EXPECT_EQ(BindAndCollect(doubles).values, Ints{6});
  EXPECT_TRUE(doubles.plural);
}

TEST_F(ExpressionTree, SingularChildOfAPropertyHeldToTheSingularRule) {
  ListExpression none({}, false);
  PropertyExpression ofNone(ConstData("doubles"), nullptr, &none);
  // It is the child that fails here. A singular child without a value is an error even under a
  // plural phrase, whereas a getter without a value under "doubles" only leaves the result empty.
  EXPECT_EQ(BindAndCollect(ofNone).error, Expression::NonexistentError);

  ListExpression two({1, 3}, false);
  PropertyExpression ofTwo(ConstData("doubles"), nullptr, &two);
  Bind(ofTwo);
  // The first value is 2 * 1 and comes without complaint, since the child's second value has not
  // been asked for yet. A consumer must therefore look at the code of Stop as well.
  ASSERT_EQ(ofTwo.GetFirst(), Expression::NoError);
  EXPECT_EQ(AsInt(ofTwo.value.object), 2);
  EXPECT_EQ(ofTwo.Stop(), Expression::NotUniqueError);  // Stop asks the child once more
}

TEST_F(ExpressionTree, EveryEvaluationStartsWithAFreshIterationState) {
  WorldExpression world;
  PropertyExpression things(ConstData("things"), nullptr, &world);
  Bind(things);
  // Taken after Bind, so that only the states made by the three runs below are counted: the one
  // stopped by hand at 2 and the two collected ones.
  int constructedBefore = statesConstructed;
  ASSERT_EQ(things.GetFirst(), Expression::NoError);
  ASSERT_EQ(things.GetNext(), Expression::NoError);
  EXPECT_EQ(AsInt(things.value.object), 2);
  ASSERT_EQ(things.Stop(), Expression::NoError);
  // A new run does not continue at 3.
  EXPECT_EQ(Collect(things).values, (Ints{1, 2, 3}));
  EXPECT_EQ(Collect(things).values, (Ints{1, 2, 3}));
  EXPECT_EQ(statesConstructed - constructedBefore, 3);
  int destroyedBefore = statesDestroyed;
  {
    WorldExpression w;
    PropertyExpression short_lived(ConstData("things"), nullptr, &w);
    // Bound and never evaluated, yet its end destroys one state: a bound property already has a
    // state before its first run.
    Bind(short_lived);
  }
  EXPECT_EQ(statesDestroyed - destroyedBefore, 1);  // the destructor ends the state
}

TEST_F(ExpressionTree, GetNextReleasesWhatTheGetterTookFromTheArena) {
  // 200 values at 256 bytes each come to 51200 bytes, against 4096 in buffer_. Keeping every block
  // until the end of the run would be far too much.
  thingCount = 200;
  WorldExpression world;
  PropertyExpression things(ConstData("things"), nullptr, &world);
  PropertyExpression chunks(ConstData("chunks"), nullptr, &things);
  Bind(chunks);
  ASSERT_EQ(chunks.GetFirst(), Expression::NoError);
  // Taken while the first block is still held. Each later request must release the previous block
  // before the getter takes another, which brings the cursor back to this same place.
  const void* afterFirst = arena_.Cursor();
  Int count = 1;
  while (chunks.GetNext() == Expression::NoError && chunks.HoldsValue()) {
    ++count;
    EXPECT_EQ(arena_.Cursor(), afterFirst);
  }
  EXPECT_EQ(count, 200);
}

TEST_F(ExpressionTree, IndexedProperties) {
  IntegerExpression five(5);
  PropertyExpression bit(ConstData("bit"), &five, nullptr);  // bit 5
  EXPECT_EQ(BindAndCollect(bit).values, Ints{5});

  // scaleds 10 of (1; 2): the index node combines the index with each object value.
  ListExpression objects({1, 2}, true);
  IntegerExpression ten(10);
  ComputedPropertyExpression indexNode(&ten, &objects, true);
  // Index node and property get the same objects node, so that index and object belong to the same
  // step: 1 * 10, then 2 * 10. The third argument, true, marks the computed node as an index.
  PropertyExpression scaled(ConstData("scaleds"), &indexNode, &objects);
  EXPECT_EQ(BindAndCollect(scaled).values, (Ints{10, 20}));
  EXPECT_EQ(scaled.GetLeaf(), (ExpressionLeaves{&indexNode, &objects}));
}

TEST_F(ExpressionTree, UnknownPropertyNamesThePhrase) {
  WorldExpression world;
  PropertyExpression unknown(ConstData("gizmo"), nullptr, &world);
  // Written as try and catch because the name carried by the exception is checked, which
  // EXPECT_THROW cannot do.
  try {
    Bind(unknown);
    FAIL() << "bound an unknown property";
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(e.Name(), ConstData("gizmo"));
  }
}

// A type of the test's own, so that no error raised by the engine could be taken for the
// interruption.
struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("stopped") {}
};

class InterruptAlways : public InspectorContext, public InspectorInterrupter {
 public:
  // Answering false means a check is never put off, so the first one made reaches the throw below.
  bool TooSoon() const override { return false; }
  void ThrowInterruptingEvent() const override { throw Stopped(); }
};

TEST_F(ExpressionTree, InterruptionAfterANextGetterPassesThrough) {
  InterruptAlways context;
  InspectorContextMaintainer scope(&context);
  WorldExpression world;
  PropertyExpression things(ConstData("things"), nullptr, &world);
  Bind(things);
  ASSERT_EQ(things.GetFirst(), Expression::NoError);  // first getters are not checked
  EXPECT_THROW(things.GetNext(), Stopped);
  // The exception leaves through the node, which must still have let go of its value on the way
  // out.
  EXPECT_FALSE(things.HoldsValue());
}

TEST_F(ExpressionTree, OneGetterPropertyOverALeafEndsItsRunAsTheWalkDoes) {
  // A property with one getter over a literal, "it" or the world takes its first value in
  // short, and over a child without a second value ends its run at the next: its runs must
  // end as the walk through its phases ends them, the child released.
  IntegerExpression three(3), two(2), five(5), one(1), four(4);
  BinaryOperatorExpression threePlusOne(BinaryOperatorID::Plus, &three, &one);
  PropertyExpression doubleOfSum(ConstData("double"), nullptr, &threePlusOne);
  // 3 + 1 is 4, doubled 8, doubled again 16. This puts a one-getter property over another one and
  // over an operator, not over a leaf.
  PropertyExpression doubleOfDouble(ConstData("double"), nullptr, &doubleOfSum);
  PropertyExpression chunkOfFour(ConstData("chunk"), nullptr, &four);
  PropertyExpression doublesOfChunk(ConstData("doubles"), nullptr, &chunkOfFour);
  WorldExpression world;
  ListExpression object({1, 2, 3}, true);
  ItExpression it;
  PropertyExpression doubleOfThree(ConstData("double"), nullptr, &three);
  PropertyExpression doubleOfTwo(ConstData("double"), nullptr, &two);  // NoSuchObject
  PropertyExpression doublesOfTwo(ConstData("doubles"), nullptr, &two);
  PropertyExpression missing(ConstData("missing"), nullptr, &world);  // the getter says none
  PropertyExpression bitFive(ConstData("bit"), &five, nullptr);
  PropertyExpression doublesOfIt(ConstData("doubles"), nullptr, &it);
  ComputedPropertyExpression doubled(&doublesOfIt, &object, false);
  struct Case {
    const char* text;
    // The tree that is bound and evaluated. It is the same node as property except for "doubles of
    // it", where the property sits inside a computed one.
    Expression& root;
    PropertyExpression& property;
    Ints values;
    Error error;
  };
  const Case cases[] = {
      {"double of 3", doubleOfThree, doubleOfThree, {6}, Expression::NoError},
      {"double of 2", doubleOfTwo, doubleOfTwo, {}, Expression::NonexistentError},
      {"doubles of 2", doublesOfTwo, doublesOfTwo, {}, Expression::NoError},
      {"missing", missing, missing, {}, Expression::NonexistentError},
      {"bit 5", bitFive, bitFive, {5}, Expression::NoError},
      {"doubles of it", doubled, doublesOfIt, {2, 6}, Expression::NoError},
      {"double of double of (3 + 1)", doubleOfDouble, doubleOfDouble, {16}, Expression::NoError},
      {"doubles of chunk of 4", doublesOfChunk, doublesOfChunk, {8}, Expression::NoError},
  };
  for (const Case& c : cases) {
    // three and two each belong to two trees and are bound again with the second. That works
    // because the trees are evaluated one after the other, each leaving its leaves released.
    Bind(c.root);
    // The second run shows that the first left nothing behind that changes the result.
    for (int run = 0; run < 2; ++run) {
      const Values got = Collect(c.root);
      EXPECT_EQ(got.values, c.values) << c.text;
      EXPECT_EQ(got.error, c.error) << c.text;
      EXPECT_FALSE(c.property.HoldsValue());
      // Most cases were built with a null index, so a bound property must have a node in index
      // even then; it is dereferenced here without a check.
      EXPECT_FALSE(c.property.index->HoldsValue()) << c.text;
      EXPECT_TRUE(c.root.StateIsValid()) << c.text;
      EXPECT_FALSE(threePlusOne.HoldsValue() || doubleOfSum.HoldsValue() ||
                   chunkOfFour.HoldsValue());
    }
  }
}

TEST_F(ExpressionTree, PropertyOverAListOfLiteralsSkipsTheValuesItsGetterHasNoneFor) {
  // "doubles of (1; 2; 3)": the property steps through the literals itself; double of 2
  // raises NoSuchObject, which is no value there as anywhere.
  IntegerExpression one(1), two(2), three(3);
  CollectionExpression oneTwo(&one, &two);
  CollectionExpression list(&oneTwo, &three);
  PropertyExpression doubles(ConstData("doubles"), nullptr, &list);
  Bind(doubles);
  // Binding a list of literals fills fixedValues. Without it the property would walk the list node
  // by node, and this test would no longer cover the stepping it is meant for.
  ASSERT_NE(list.fixedValues, nullptr);
  for (int run = 0; run < 2; ++run) {
    const Values got = Collect(doubles);
    EXPECT_EQ(got.values, (Ints{2, 6}));
    EXPECT_EQ(got.error, Expression::NoError);
    EXPECT_FALSE(list.HoldsValue());
  }
}

// ---- Operators, casts, conversions -------------------------------------------------------

TEST_F(ExpressionTree, ARelationOverSingleValuedOperandsReleasesThemWithItsValue) {
  // "chunk of 3 < 7", "(chunk of 3) + 1 < 8": the operands cannot have a second value, and
  // the boolean refers to none of theirs, so they go (with what their getters took from
  // the arena) as soon as the relation has its value.
  IntegerExpression three(3), seven(7), one(1), eight(8);
  PropertyExpression chunk(ConstData("chunk"), nullptr, &three);
  BinaryOperatorExpression less(BinaryOperatorID::LessThan, &chunk, &seven);
  IntegerExpression threeAgain(3);
  PropertyExpression chunkAgain(ConstData("chunk"), nullptr, &threeAgain);
  BinaryOperatorExpression sum(BinaryOperatorID::Plus, &chunkAgain, &one);
  BinaryOperatorExpression sumLess(BinaryOperatorID::LessThan, &sum, &eight);
  for (BinaryOperatorExpression* relation : {&less, &sumLess}) {
    Bind(*relation);
    // Known once the relation is bound, before anything is evaluated.
    EXPECT_TRUE(relation->EndsByDropping());
    // Taken after Bind, which is handed the same arena. Only what the evaluation takes may show in
    // the comparison below, such as the 256 bytes of "chunk".
    const void* before = arena_.Cursor();
    ASSERT_EQ(relation->GetFirst(), Expression::NoError);
    ASSERT_TRUE(relation->HoldsValue());
    EXPECT_TRUE(*static_cast<const bool*>(relation->value.object));
    EXPECT_EQ(arena_.Cursor(), before);
    EXPECT_FALSE(relation->left->HoldsValue() || relation->right->HoldsValue());
    // Includes the inner nodes of both trees: dropping the operands of sumLess has to reach
    // through the sum down to the chunk below it.
    EXPECT_FALSE(chunk.HoldsValue() || chunkAgain.HoldsValue() || sum.HoldsValue());
    EXPECT_TRUE(relation->StateIsValid());
    EXPECT_EQ(relation->Stop(), Expression::NoError);
    EXPECT_FALSE(relation->HoldsValue());
  }

  // A sum holds its operands while it holds its value.
  IntegerExpression four(4), two(2);
  PropertyExpression chunkOfFour(ConstData("chunk"), nullptr, &four);
  BinaryOperatorExpression sumOnly(BinaryOperatorID::Plus, &chunkOfFour, &two);
  Bind(sumOnly);
  // The result is an integer, not a boolean, and the operands stay until Stop, so the arena memory
  // of chunkOfFour stays in use as long as the sum holds its value 6.
  EXPECT_FALSE(sumOnly.EndsByDropping());
  ASSERT_EQ(sumOnly.GetFirst(), Expression::NoError);
  EXPECT_EQ(AsInt(sumOnly.value.object), 6);
  EXPECT_TRUE(chunkOfFour.HoldsValue());
  EXPECT_EQ(sumOnly.Stop(), Expression::NoError);
  EXPECT_FALSE(chunkOfFour.HoldsValue());
}

TEST_F(ExpressionTree, ARelationOverAnOperandThatMayHaveASecondValueReportsItOnItsStop) {
  // "thing < 7" (the singular phrase of an iterated getter), "(list of 4, 5) < 7": the
  // relation keeps its operand until it is stopped, and that stop reports the second value.
  WorldExpression world;
  PropertyExpression thing(ConstData("thing"), nullptr, &world);
  IntegerExpression seven(7), sevenAgain(7);
  BinaryOperatorExpression thingLess(BinaryOperatorID::LessThan, &thing, &seven);
  ListExpression list({4, 5}, false);
  BinaryOperatorExpression listLess(BinaryOperatorID::LessThan, &list, &sevenAgain);
  for (BinaryOperatorExpression* relation : {&thingLess, &listLess}) {
    Bind(*relation);
    EXPECT_FALSE(relation->EndsByDropping());
    // The guard applies the singular rule. Its GetNext ends the relation, and only then does the
    // operand's second value come to light: thing 2 after 1, or 5 after 4. The first answer, 1 < 7
    // or 4 < 7, was true all the same.
    TentativeValue guard(*relation, true);
    ASSERT_EQ(guard.GetFirst(), Expression::NoError);
    ASSERT_TRUE(relation->HoldsValue());
    EXPECT_TRUE(*static_cast<const bool*>(relation->value.object));
    EXPECT_TRUE(relation->left->HoldsValue());
    EXPECT_EQ(guard.GetNext(), Expression::NotUniqueError);
  }
  // One extra request is enough to prove that the operand is not unique.
  EXPECT_EQ(list.nexts, 1);
}

TEST_F(ExpressionTree, BinaryOperatorWithoutLeftValueSkipsTheRight) {
  WorldExpression world;
  PropertyExpression missing(ConstData("missing"), nullptr, &world);
  ListExpression right({1}, false);
  BinaryOperatorExpression sum(BinaryOperatorID::Plus, &missing, &right);
  EXPECT_EQ(BindAndCollect(sum).error, Expression::NonexistentError);
  // Without a left value there can be no result, so the right operand is never even started.
  EXPECT_EQ(right.firsts, 0);
}

TEST_F(ExpressionTree, DivisionByZeroHasNoValueAndStopsBothOperands) {
  ListExpression left({6}, false);
  ListExpression right({0}, false);
  BinaryOperatorExpression quotient(BinaryOperatorID::Divide, &left, &right);
  Values result = BindAndCollect(quotient);
  EXPECT_EQ(result.error, Expression::NonexistentError);
  // The getter threw while both operands held values, so the operator has to release them itself
  // before it reports that there is no result.
  EXPECT_FALSE(left.HoldsValue());
  EXPECT_FALSE(right.HoldsValue());
}

TEST_F(ExpressionTree, SingularRightOperandWithTwoValuesFailsOnStop) {
  IntegerExpression one(1);
  ListExpression right({2, 3}, false);
  BinaryOperatorExpression sum(BinaryOperatorID::Plus, &one, &right);
  Bind(sum);
  // Called directly and not through Collect, to show which call fails: the sum 1 + 2 is delivered
  // first, and the second right value is found by Stop alone.
  ASSERT_EQ(sum.GetFirst(), Expression::NoError);
  EXPECT_EQ(AsInt(sum.value.object), 3);
  EXPECT_EQ(sum.Stop(), Expression::NotUniqueError);
  EXPECT_FALSE(right.HoldsValue());
}

TEST_F(ExpressionTree, BindingErrorsOfOperators) {
  ListExpression plural({1, 2}, true);
  IntegerExpression one(1);
  BinaryOperatorExpression sum(BinaryOperatorID::Plus, &plural, &one);
  // A plural operand is refused when binding, before any value is asked for, unlike a singular one
  // that turns out to have two values.
  EXPECT_THROW(Bind(sum), SingularExpressionRequired);

  ListExpression plural2({1, 2}, true);
  UnaryOperatorExpression negated(UnaryOperatorID::Minus, &plural2);
  EXPECT_THROW(Bind(negated), SingularExpressionRequired);

  StringExpression text(AsInspectorString(ConstData("x")));
  UnaryOperatorExpression negatedText(UnaryOperatorID::Minus, &text);
  try {
    Bind(negatedText);
    FAIL();
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(e.Name(), ConstData("minus"));
  }

  IntegerExpression two(2);
  // Both operands are integers, but the fixture registers no Times, so the lookup fails and
  // reports the operator by its word, not its symbol.
  BinaryOperatorExpression times(BinaryOperatorID::Times, &one, &two);
  try {
    Bind(times);
    FAIL();
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(e.Name(), ConstData("times"));
  }
}

TEST_F(ExpressionTree, UnaryMinus) {
  IntegerExpression four(4);
  UnaryOperatorExpression negated(UnaryOperatorID::Minus, &four);
  EXPECT_EQ(BindAndCollect(negated).values, Ints{-4});
  EXPECT_STREQ(negated.GetExpressionName(), "UnaryExpression");
}

TEST_F(ExpressionTree, CastSkipsValuesThatDoNotConvert) {
  ListExpression values({1, 2, 3}, true);
  CastExpression odd(&values, ConstData("odd"));
  // A cast is as plural as its operand. Over a plural one the 2 is passed over; over the single
  // literal 2 below, the same lack of a value becomes NonexistentError.
  Values result = BindAndCollect(odd);
  EXPECT_EQ(result.values, (Ints{1, 3}));
  EXPECT_TRUE(odd.plural);

  IntegerExpression two(2);
  CastExpression oddTwo(&two, ConstData("odd"));
  Values none = BindAndCollect(oddTwo);
  EXPECT_FALSE(oddTwo.plural);
  EXPECT_EQ(none.error, Expression::NonexistentError);

  IntegerExpression one(1);
  CastExpression unknown(&one, ConstData("hex"));
  EXPECT_THROW(Bind(unknown), OperationNotDefined);
}

TEST_F(ExpressionTree, ImplicitConversionReportsAValueThatDoesNotConvert) {
  ListExpression values({1, 2, 3}, true);
  Bind(values);
  ImplicitConversion odd(&values, ConstData("odd"));
  // The operand is already bound at this point, so the conversion binds only itself and needs no
  // more than the arena.
  odd.BindLate(arena_);
  Values result = Collect(odd);
  EXPECT_EQ(result.values, Ints{1});
  // Uses the same cast as the test before, but a value that does not convert is an error here: 1
  // is delivered, 2 ends the run and 3 is not reached.
  EXPECT_EQ(result.error, Expression::NotConvertedError);
  EXPECT_FALSE(values.HoldsValue());
}

TEST_F(ExpressionTree, ThrowingDestroyFunctionDoesNotStopTheRun) {
  IntegerExpression one(1);
  CastExpression fragile(&one, ConstData("fragile"));
  Bind(fragile);
  ASSERT_EQ(fragile.GetFirst(), Expression::NoError);
  EXPECT_TRUE(fragile.HoldsValue());
  // The destroy function throws inside this call. The exception is swallowed, the code stays
  // NoError and the value is gone afterwards.
  EXPECT_EQ(fragile.Stop(), Expression::NoError);
  EXPECT_FALSE(fragile.HoldsValue());
}

// ---- Fingerprints ------------------------------------------------------------------------

TEST_F(ExpressionTree, BinaryFingerprintOrderAndReplay) {
  IntegerExpression one(1);
  IntegerExpression two(2);
  BinaryOperatorExpression sum(BinaryOperatorID::Plus, &one, &two);
  Bind(sum);
  ASSERT_TRUE(sum.fingerprintable);
  Fingerprinter f;
  std::uint32_t path = 0;
  EvaluationPathWriter writer(path);
  // A leading step put on the path by the caller. The replay has to read it off again before
  // Fingerprint, or the reader would stand at the wrong place.
  writer << true;
  ASSERT_EQ(sum.GetFirstWithFingerprint(f, writer), Expression::NoError);
  EXPECT_EQ(AsInt(sum.value.object), 3);
  ASSERT_EQ(sum.StopWithFingerprint(f, writer), Expression::NoError);
  EXPECT_EQ(f.sum, 7u * 17u + 43u);  // the dependency, then 43; literals feed nothing
  EXPECT_EQ(f.globals, 0u);

  Fingerprinter replay;
  std::uint32_t copy = path;
  EvaluationPathReader reader(copy);
  bool marker;
  reader >> marker;
  EXPECT_EQ(sum.Fingerprint(replay, reader), Expression::NoError);
  // A fresh Fingerprinter and the recorded path are enough to arrive at the same sum, 7 * 17 + 43
  // = 162.
  EXPECT_EQ(replay.sum, f.sum);
}

TEST_F(ExpressionTree, DefaultFingerprintFeedsValueBytes) {
  ListExpression values({5, 6}, true);
  CastExpression odd(&values, ConstData("odd"));  // no dependency function: not structural
  Bind(odd);
  EXPECT_FALSE(odd.fingerprintable);
  EXPECT_TRUE(odd.Fingerprintable());  // integers fingerprint by their bytes
  Fingerprinter f;
  std::uint32_t path = 1;
  EvaluationPathWriter writer(path);
  ASSERT_EQ(odd.GetFirstWithFingerprint(f, writer), Expression::NoError);
  // 6 does not convert, so this request ends the run. Only the 5 has fed its bytes, which is why
  // the expected sum below holds one value.
  ASSERT_EQ(odd.GetNextWithFingerprint(f, writer), Expression::NoError);
  EXPECT_FALSE(odd.HoldsValue());
  Fingerprinter expected;
  Int five = 5;
  // Takes the bytes as they lie in memory, so the expectation follows the byte order of the
  // machine just as the fingerprint does.
  expected.Accumulate(ConstData(reinterpret_cast<const unsigned char*>(&five), 8));
  EXPECT_EQ(f.sum, expected.sum);
  EXPECT_EQ(f.globals, Fingerprinter::directInputBit);

  Fingerprinter replay;
  std::uint32_t copy = 1;
  EvaluationPathReader reader(copy);
  EXPECT_EQ(odd.Fingerprint(replay, reader), Expression::NoError);
  EXPECT_EQ(replay.sum, f.sum);
}

TEST_F(ExpressionTree, StructuralPropertyFingerprintCallsNoGetter) {
  WorldExpression world;
  PropertyExpression things(ConstData("things"), nullptr, &world);
  Bind(things);
  ASSERT_TRUE(things.fingerprintable);
  Fingerprinter f;
  std::uint32_t path = 1;
  EvaluationPathWriter writer(path);
  ASSERT_EQ(things.GetFirstWithFingerprint(f, writer), Expression::NoError);
  ASSERT_EQ(things.GetNextWithFingerprint(f, writer), Expression::NoError);
  EXPECT_EQ(AsInt(things.value.object), 2);
  ASSERT_EQ(things.StopWithFingerprint(f, writer), Expression::NoError);
  // First, next and stop together feed the dependency once, however many values were pulled; twice
  // would give 126.
  EXPECT_EQ(f.sum, 7u);
  int constructed = statesConstructed;
  Fingerprinter replay;
  std::uint32_t copy = 1;
  EvaluationPathReader reader(copy);
  EXPECT_EQ(things.Fingerprint(replay, reader), Expression::NoError);
  EXPECT_EQ(replay.sum, 7u);
  // A run would have constructed a new iteration state, so an unchanged counter shows that the
  // replay went by structure alone.
  EXPECT_EQ(statesConstructed, constructed);  // nothing was evaluated
}

TEST_F(ExpressionTree, ConditionsMustBeSingularBooleans) {
  ListExpression plural({1, 2}, true);
  Bind(plural);
  // The node breaks both rules, being plural and an integer, so the exception shows which rule is
  // checked first.
  EXPECT_THROW(plural.RequireSingularBoolean(), BooleanExpressionRequired);  // type first
  ListExpression none({}, true);
  ExistsExpression exists(&none);
  Bind(exists);
  EXPECT_NO_THROW(exists.RequireSingularBoolean());
  // Set by hand, because "exists" binds as singular; this leaves a boolean that fails on number
  // alone.
  exists.plural = true;
  EXPECT_THROW(exists.RequireSingularBoolean(), SingularExpressionRequired);
}

}  // namespace

}  // namespace orv::relevance_engine
