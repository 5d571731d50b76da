/*
 * Runs tuple nodes at three levels. The TupleNodes fixture builds small trees by hand in an
 * ExpressionHolder, binds them and steps through GetFirst and GetNext, with Integers as a
 * controllable child. The coercion and tree tests parse text into an inspector expression and look
 * at the root node, the type names, the values or the fingerprint. The last group works on tuple
 * type names, copies of tuple values and the casts and relations of tuple types. Values are read
 * through raw pointers into storage held by the nodes, so a test reads them before it advances,
 * clears or deletes the expression.
 */
#include "relevance/engine/tuple_expressions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/expression_holder.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/literal_expressions.h"
#include "relevance/engine/property_expressions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

TypeRegistry& Registry() {
  return GetEngineContext().GetTypeRegistry();
}

// A child that yields the given integers (plural, or singular with a wrong count), and
// counts how often it was started.
class Integers : public Expression {
 public:
  // A singular child with zero or two values breaks the one-value promise on purpose. It reports
  // no error itself, so the error a test sees comes from the node consuming it.
  Integers(std::vector<std::int64_t> values, bool isPlural) : values_(std::move(values)) {
    plural = isPlural;
  }
  Error GetFirst() override {
    ++starts;
    position_ = 0;
    return Show();
  }
  Error GetNext() override {
    ++position_;
    return Show();
  }
  // Leaves position_ alone; only GetFirst rewinds, which lets a tuple restart this child for its
  // next head.
  Error Stop() override {
    value.object = nullptr;
    return NoError;
  }
  bool DependencyOnItKnown() const override { return false; }
  void AddDependencyOnIt(Fingerprinter&) const override {}
  // Sets only the type; plural keeps what the constructor was given.
  void Bind(const Expression*, StackAllocatorBase&) override { type = Registry().Integer(); }
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  ExpressionLeaves GetLeaf() const override { return {}; }
  const char* GetExpressionName() const override { return "Integers"; }

  int starts = 0;

 private:
  // Every step reuses current_, so a value is good only until the next step. Running past the end
  // leaves a null object and still returns NoError: with values {1, 2}, the third call clears
  // value.object.
  Error Show() {
    if (position_ < values_.size()) {
      current_ = integer(values_[position_]);
      value.object = &current_;
    } else {
      value.object = nullptr;
    }
    return NoError;
  }
  std::vector<std::int64_t> values_;
  std::size_t position_ = 0;
  integer current_{0};
};

// The casts are unchecked: the tuple must hold a value and its member n must be an integer.
// Members count from 0.
std::int64_t Member(const Expression& tuple, std::uint32_t n) {
  return static_cast<const integer*>(
             TupleItem(n, static_cast<const TupleNode*>(tuple.value.object)))
      ->Value();
}

class TupleNodes : public ::testing::Test {
 protected:
  template <class T, class... A>
  T* Make(A&&... args) {
    return holder.Register<T>(std::forward<A>(args)...);
  }
  void Bind() {
    // The provider has to stay in scope for the whole binding, which draws on the same arena that
    // is passed to Bind.
    InspectorAllocatorProvider scope(holder.Arena());
    holder.Root()->Bind(nullptr, holder.Arena());
  }
  // (head, (tail, world))
  TupleExpression* Pair(Expression* head, Expression* tail) {
    // Children are created before the nodes that point at them, and the outermost pair last. The
    // tests rely on this order, since Bind starts at the holder's root. The chain ends in a world
    // node, as the parsed trees do.
    Expression* world = Make<WorldExpression>();
    Expression* inner = Make<TupleExpression>(tail, world);
    return Make<TupleExpression>(head, inner);
  }

  ExpressionHolder holder;
};

TEST_F(TupleNodes, ValuesComeOutHeadMajor) {
  auto* heads = Make<Integers>(std::vector<std::int64_t>{1, 2}, true);
  auto* tails = Make<Integers>(std::vector<std::int64_t>{10, 20}, true);
  TupleExpression* pair = Pair(heads, tails);
  Bind();
  // One plural part is enough to make the pair plural; here both are.
  EXPECT_TRUE(pair->plural);
  // Types are compared by address, so binding has to arrive at the registry's own object for this
  // name. The world at the end of the chain does not show in the name.
  EXPECT_EQ(pair->type, Registry().MutableLookup(ConstData("( integer, integer )")));
  std::vector<std::string> seen;
  ASSERT_EQ(pair->GetFirst(), Expression::NoError);
  // The tail is run afresh for each head: head 1 goes with 10 and 20, then the tail restarts for
  // head 2. The end shows as a missing value with NoError, not as an error.
  while (pair->HoldsValue()) {
    EXPECT_TRUE(pair->StateIsValid());
    seen.push_back(std::to_string(Member(*pair, 0)) + "," + std::to_string(Member(*pair, 1)));
    ASSERT_EQ(pair->GetNext(), Expression::NoError);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1,10", "1,20", "2,10", "2,20"}));
  // The state must also be consistent once the run is over and no value is held.
  EXPECT_TRUE(pair->StateIsValid());
}

TEST_F(TupleNodes, AnEmptyHeadNeverStartsTheTail) {
  auto* heads = Make<Integers>(std::vector<std::int64_t>{}, true);
  auto* tails = Make<Integers>(std::vector<std::int64_t>{10}, true);
  TupleExpression* pair = Pair(heads, tails);
  Bind();
  ASSERT_EQ(pair->GetFirst(), Expression::NoError);
  EXPECT_FALSE(pair->HoldsValue());
  // The start count, not just the missing value, shows that the tail was left alone.
  EXPECT_EQ(tails->starts, 0);
}

TEST_F(TupleNodes, HeadsWithoutTailValuesAreSkipped) {
  auto* heads = Make<Integers>(std::vector<std::int64_t>{1, 2}, true);
  auto* tails = Make<Integers>(std::vector<std::int64_t>{}, true);
  TupleExpression* pair = Pair(heads, tails);
  Bind();
  ASSERT_EQ(pair->GetFirst(), Expression::NoError);
  EXPECT_FALSE(pair->HoldsValue());
  // One start for head 1 and one for head 2: an empty tail moves on to the next head instead of
  // ending the run.
  EXPECT_EQ(tails->starts, 2);
}

TEST_F(TupleNodes, SingularChildrenFollowTheSingularRule) {
  {
    auto* heads = Make<Integers>(std::vector<std::int64_t>{}, false);
    TupleExpression* pair = Pair(heads, Make<IntegerExpression>(1));
    Bind();
    EXPECT_FALSE(pair->plural);
    // A singular head without a value is an error, whereas the empty plural head in the test above
    // simply ends the run.
    EXPECT_EQ(pair->GetFirst(), Expression::NonexistentError);
    EXPECT_FALSE(pair->HoldsValue());
  }
  // Drops the first tree so that the second block binds a fresh one. The pointers from the first
  // block must not be used after this.
  holder.Clear();
  {
    auto* tails = Make<Integers>(std::vector<std::int64_t>{1, 2}, false);
    TupleExpression* pair = Pair(Make<IntegerExpression>(1), tails);
    Bind();
    // The first pair comes out normally, because the tail's surplus second value is noticed only
    // when GetNext asks for more.
    ASSERT_EQ(pair->GetFirst(), Expression::NoError);
    ASSERT_TRUE(pair->HoldsValue());
    EXPECT_EQ(pair->GetNext(), Expression::NotUniqueError);
    EXPECT_FALSE(pair->HoldsValue());
    // The failure must also release the child's value, not only the pair's.
    EXPECT_FALSE(tails->HoldsValue());
  }
}

TEST_F(TupleNodes, ItemOfOverAPluralTuple) {
  auto* heads = Make<Integers>(std::vector<std::int64_t>{1, 2}, true);
  TupleExpression* pair = Pair(heads, Make<IntegerExpression>(7));
  auto* item = Make<ItemOfExpression>(false, Make<IntegerExpression>(0), pair);
  Bind();
  // The singular phrase decides, even though the heads make the tuple plural.
  EXPECT_FALSE(item->plural);
  EXPECT_EQ(item->type, Registry().Integer());
  // A singular consumer sees the second value as a non-unique object.
  TentativeValue singular(*item, true);
  ASSERT_EQ(singular.GetFirst(), Expression::NoError);
  // Index 0 picks the head of the first pair (1, 7). The node passes that value on and leaves the
  // uniqueness check to its consumer.
  EXPECT_EQ(static_cast<const integer*>(item->value.object)->Value(), 1);
  EXPECT_TRUE(item->StateIsValid());
  EXPECT_EQ(singular.GetNext(), Expression::NotUniqueError);
}

TEST_F(TupleNodes, IndexErrorsAtBinding) {
  struct Case {
    Expression* index;
    const char* expected;
  };
  // Each call adds another tree to the same holder and binds the newest one, which is registered
  // last. The exception type is turned into text so that one comparison covers both the kind of
  // error and the index it carries.
  auto bindWith = [&](Expression* index) -> std::string {
    holder.Register<ItemOfExpression>(false, index,
                                      Pair(Make<IntegerExpression>(1), Make<IntegerExpression>(2)));
    try {
      Bind();
    } catch (const TupleIndexOutOfRange& e) {
      return "out of range " + std::to_string(e.Index());
    } catch (const TupleIndexNotAnIntegerLiteral&) {
      return "not a literal";
    }
    return "bound";
  };
  EXPECT_EQ(bindWith(Make<IntegerExpression>(1)), "bound");
  // The members are 0 and 1. The world that closes the chain does not count as member 2.
  EXPECT_EQ(bindWith(Make<IntegerExpression>(2)), "out of range 2");
  EXPECT_EQ(bindWith(Make<IntegerExpression>(-1)), "not a literal");
  // This is 2^32, one above the largest 32-bit index. Cut to 32 bits it would become 0 and wrongly
  // select the first member, so the range check must see the 64-bit value, which the error also
  // reports in full.
  EXPECT_EQ(bindWith(Make<IntegerExpression>(4294967296)), "out of range 4294967296");
  EXPECT_EQ(bindWith(Make<NoIntegerExpression>()), "not a literal");
  // The tag in front of the parentheses is not a member, so index 1 is still the string.
  EXPECT_EQ(ItemOfExpression::TupleMemberType(
                1, *Registry().MutableLookup(ConstData("tag( integer, string )"))),
            Registry().String());
  // A type that is not a tuple has no members, so even index 0 is out of range.
  EXPECT_THROW(ItemOfExpression::TupleMemberType(0, *Registry().Integer()), TupleIndexOutOfRange);
}

// ---- Tuple coercion through the inspector expression ------------------------------------

class TestContext : public InspectorContext {};

// Parses the text completely on construction, so the root node and its type can be inspected, or
// Coerce called, straight away.
struct Coerced {
  explicit Coerced(const char* text) : e(&context) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    e.AddText(UStringRef<UTF8>(p, p + std::strlen(text)));
    e.EndText();
  }
  void Coerce(std::vector<const char*> supported, const char* target, const char* cast) {
    std::vector<const GuardType*> types;
    for (const char* name : supported)
      types.push_back(Registry().MutableLookup(ConstData(name, std::strlen(name))));
    // Callers list only member types. Without the world type, the end of each chain would count as
    // one more member to convert.
    types.push_back(Registry().World());
    e.CoerceTuple(types, Registry().MutableLookup(ConstData(target, std::strlen(target))),
                  ConstData(cast, std::strlen(cast)));
  }
  std::string TypeName() const { return MakeString(e.TypeName()); }

  // Must be declared before e: e is constructed with its address, and members are destroyed in
  // reverse order, so the context outlives the expression.
  TestContext context;
  GuardInspectorExpression e;
};

// Member n must be an inspector_string, since the cast is unchecked. The text is copied out by its
// bounds, so the result outlives the tuple value.
std::string StringAt(const void* tuple, std::uint32_t n) {
  const auto* s =
      static_cast<const inspector_string*>(TupleItem(n, static_cast<const TupleNode*>(tuple)));
  return std::string(s->Begin(), s->End());
}

TEST(TupleCoercion, ConvertsOnlyWhatIsNeeded) {
  InstallGuardExpressionEngine();
  Coerced c("(\"x\", (\"a\", 2))");
  // Taken before the coercion, because afterwards Root() is the conversion node wrapped around
  // this one.
  Expression* operand = c.e.Root();
  c.Coerce({"string"}, "string", "string");
  EXPECT_EQ(c.TypeName(), "( string, ( string, string ) )");
  // The type before the coercion stays available beside the converted one.
  EXPECT_EQ(MakeString(c.e.PrecoercionTypeName()), "( string, ( string, integer ) )");
  auto* conversion = dynamic_cast<ImplicitTupleConversion*>(c.e.Root());
  ASSERT_NE(conversion, nullptr);
  // Only the integer 2 needs a cast; "x" and "a" already have the supported type.
  EXPECT_EQ(conversion->casts.size(), 1u);
  // Both pairs of the inner chain and both of the outer one lead to the integer.
  EXPECT_EQ(conversion->nodes.size(), 4u);
  const void* v = c.e.FirstValue();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(conversion->StateIsValid());
  EXPECT_EQ(StringAt(v, 0), "x");
  const void* inner = TupleItem(1, static_cast<const TupleNode*>(v));
  EXPECT_EQ(StringAt(inner, 0), "a");
  EXPECT_EQ(StringAt(inner, 1), "2");
  // Unchanged members are the operand's own values, not copies.
  const auto* original = static_cast<const TupleNode*>(operand->value.object);
  // Equal addresses prove that "x" was passed through, while the next line shows that the pair
  // around it was rebuilt.
  EXPECT_EQ(static_cast<const TupleNode*>(v)->head, original->head);
  EXPECT_NE(static_cast<const TupleNode*>(v), original);
  EXPECT_EQ(c.e.NextValue(), nullptr);
  c.e.ClearValue();
  EXPECT_TRUE(conversion->AllCastsMatch(false));
}

TEST(TupleCoercion, NothingToConvertAddsNoNode) {
  InstallGuardExpressionEngine();
  Coerced c("(\"x\", 1)");
  Expression* root = c.e.Root();
  c.Coerce({"string", "integer"}, "string", "string");
  // With every member supported, no conversion node is put on top, so the root keeps its address.
  EXPECT_EQ(c.e.Root(), root);
}

TEST(TupleCoercion, BindingErrorsLeaveTheExpressionAsItWas) {
  InstallGuardExpressionEngine();
  Coerced c("(1, \"a\")");
  Expression* root = c.e.Root();
  try {
    // The integer member does have a "string" cast, but that cast yields a string and the target
    // asks for boolean, so the result type is what fails.
    c.Coerce({"string"}, "boolean", "string");
    ADD_FAILURE() << "no exception";
  } catch (const ConversionHasWrongType& e) {
    EXPECT_EQ(MakeString(e.CastName()), "string");
    EXPECT_EQ(&e.RequiredType(), Registry().Boolean());
  }
  EXPECT_EQ(c.e.Root(), root);
  try {
    // Here the target is fine and the cast name is unknown to the integer member.
    c.Coerce({"string"}, "string", "frobnicate");
    ADD_FAILURE() << "no exception";
  } catch (const OperationNotDefined& e) {
    EXPECT_EQ(MakeString(e.Name()), "frobnicate");
  }
  EXPECT_EQ(c.e.Root(), root);
  EXPECT_EQ(c.TypeName(), "( integer, string )");
  // The expression must still evaluate after both failures, with its uncoerced members.
  const void* v = c.e.FirstValue();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(StringAt(v, 1), "a");
}

TEST(TupleCoercion, AMemberThatDoesNotConvertIsAnError) {
  InstallGuardExpressionEngine();
  Coerced c("(\"5\", \"x\")");
  // Binding succeeds because strings have an "integer" cast. Whether a particular string converts
  // is known only at evaluation, where "5" does and "x" does not.
  c.Coerce({"integer"}, "integer", "integer");
  EXPECT_EQ(c.TypeName(), "( integer, integer )");
  auto* conversion = dynamic_cast<ImplicitTupleConversion*>(c.e.Root());
  ASSERT_NE(conversion, nullptr);
  EXPECT_THROW(c.e.FirstValue(), ValueNotConverted);
  // No holder may keep a converted member after the failure, including the one for "5".
  EXPECT_TRUE(conversion->AllCastsMatch(false));
  EXPECT_FALSE(conversion->HoldsValue());
}

TEST(TupleCoercion, ThroughThePlainFunctions) {
  InstallGuardExpressionEngine();
  TestContext context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, U8("(1, (true, \"s\"))"));
  End_Text_Of_Inspector_Expression(e);
  const char* supported[] = {"string"};
  // The same coercion through the plain functions: the caller lists just "string", and members at
  // both nesting levels are converted.
  Coerce_Inspector_Tuple_Expression(e, supported, 1, "string", "string");
  ConstData name;
  Type_Name_Of_Inspector_Expression(e, &name);
  EXPECT_EQ(MakeString(name), "( string, ( string, string ) )");
  const void* v = First_Value_Of_Inspector_Expression(e);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(StringAt(v, 0), "1");
  const void* inner = TupleItem(1, static_cast<const TupleNode*>(v));
  EXPECT_EQ(StringAt(inner, 0), "True");
  EXPECT_EQ(StringAt(inner, 1), "s");
  // The values read above live in the expression, so it is deleted only after the last check.
  Delete_Inspector_Expression(e);
}

// ---- What the automaton builds, and fingerprints ------------------------------------------

// The node kinds of a tree, children in parentheses.
std::string Shape(const Expression& node) {
  std::string text = node.GetExpressionName();
  ExpressionLeaves leaves = node.GetLeaf();
  // A node without children prints its bare name, with no empty parentheses.
  if (leaves.empty())
    return text;
  text += "(";
  for (std::size_t i = 0; i < leaves.size(); ++i)
    text += (i == 0 ? "" : ", ") + Shape(*leaves[i]);
  return text + ")";
}

TEST(TupleTrees, TheAutomatonBuildsRightNestedChains) {
  InstallGuardExpressionEngine();
  // The temporary Coerced lives until the end of the full expression, so the nodes still exist
  // while Shape walks them. Three members give three pairs, the last one closed by the world.
  EXPECT_EQ(Shape(*Coerced("(1, 2, 3)").e.Root()),
            "TupleExpression(IntegerExpression, TupleExpression(IntegerExpression, "
            "TupleExpression(IntegerExpression, WorldExpression)))");
  EXPECT_EQ(Shape(*Coerced("item 1 of (1, 2)").e.Root()),
            "ItemOfExpression(IntegerExpression, TupleExpression(IntegerExpression, "
            "TupleExpression(IntegerExpression, WorldExpression)))");
  Coerced plural("items 1 of (1, 2)");
  // The tuple itself is singular, so the plural result comes from the word "items" alone.
  EXPECT_TRUE(plural.e.Plural());
  EXPECT_FALSE(Coerced("item 1 of (1, 2)").e.Plural());
}

TEST(TupleTrees, TuplesAndTheirStringsCanBeFingerprinted) {
  InstallGuardExpressionEngine();
  for (const char* text : {"item 1 of (1, 2)", "((1, \"a\") as string)", "(1, 2) < (1, 3)"}) {
    SCOPED_TRACE(text);
    TestContext context;
    InspectorExpression* e = Create_New_Inspector_Expression(&context);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + std::strlen(text)));
    End_Text_Of_Inspector_Expression(e);
    InspectionFingerprint fp;
    ASSERT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(e, &fp), nullptr);
    // The run is taken to its end with the same fingerprint before that fingerprint is compared.
    // Each text has exactly one value, so the second call returns null.
    EXPECT_EQ(Next_Value_Of_Inspector_Expression_With_Fingerprint(e, &fp), nullptr);
    EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e, &fp));
    Delete_Inspector_Expression(e);
  }
}

// ---- Tuple types and names -----------------------------------------------------------

TEST(TupleTypes, Names) {
  EXPECT_EQ(MakeTupleTypeName("integer", "string"), "( integer, string )");
  EXPECT_EQ(MakeTupleTypeName("a", "b", "c", "d"), "( a, b, c, d )");
  // A nested tuple name goes in as a single member and keeps its own parentheses.
  EXPECT_EQ(MakeTupleTypeName("a", "( b, c )"), "( a, ( b, c ) )");
  InspectorTypeNameBuilder b;
  b.StartStructuredType(ConstData("tag"));
  b.AddType(ConstData("a"));
  b.StartStructuredType(ConstData());
  b.AddType(ConstData("b"));
  b.AddType(ConstData("c"));
  b.EndStructuredType();
  // Every started structure needs its own end; the second one closes "tag" and brings the depth
  // back to 0.
  b.EndStructuredType();
  EXPECT_EQ(b.Text(), "tag( a, ( b, c ) )");
  EXPECT_EQ(b.Depth(), 0);
  EXPECT_EQ((InspectorTuple2<integer, inspector_string>::TypeName()),
            std::string("( integer, string )"));
  EXPECT_TRUE(IsAtomicTypeName(ConstData("")));
  EXPECT_TRUE(IsAtomicTypeName(ConstData("integer with multiplicity")));
  EXPECT_TRUE(IsAtomicTypeName(ConstData("a_9")));
  EXPECT_FALSE(IsAtomicTypeName(ConstData("Integer")));
  EXPECT_FALSE(IsAtomicTypeName(ConstData(" integer")));
  EXPECT_FALSE(IsAtomicTypeName(ConstData("integer ")));
  EXPECT_FALSE(IsAtomicTypeName(ConstData("( integer )")));
}

TEST(TupleTypes, CopiesOfTupleValuesLinkTheirOwnNodes) {
  integer a(1), b(2);
  InspectorTuple2<integer, integer> pair;
  pair.PointTo(a, b);
  InspectorTuple2<integer, integer> copy(pair);
  // Copying the nodes member by member would leave the copy's tail pointing into the original. The
  // links must be remade, while the members stay shared, as the address of b shows.
  EXPECT_EQ(copy.Nodes()[0].tail, &copy.Nodes()[1]);
  EXPECT_EQ(TupleItem(1, copy.Nodes()), &b);
  inspector_string s;
  InspectorTuple3<integer, integer, inspector_string> triple;
  triple.PointTo(a, b, s);
  InspectorTuple3<integer, integer, inspector_string> other = triple;
  EXPECT_EQ(TupleItem(2, other.Nodes()), &s);
  // With three members there is a second link, which has to be remade as well.
  EXPECT_EQ(other.Nodes()[1].tail, &other.Nodes()[2]);
}

TEST(TupleTypes, StringCastAndRelationsNeedEveryMembersOwn) {
  TypeRegistry& r = Registry();
  const GuardType* pair = r.MutableLookup(ConstData("( integer, string )"));
  ASSERT_NE(pair, nullptr);
  EXPECT_TRUE(pair->ExistsCast(ConstData("string")));
  EXPECT_EQ(pair->Cast(ConstData("string")).resultType, r.String());
  EXPECT_EQ(pair->BinaryOperator(BinaryOperatorID::LessThan, *pair).resultType, r.Boolean());
  // "integer range" has no "string" cast and no relations: neither has a tuple of it.
  const GuardType* ranges = r.MutableLookup(ConstData("( integer, integer range )"));
  ASSERT_NE(ranges, nullptr);
  EXPECT_FALSE(ranges->ExistsCast(ConstData("string")));
  EXPECT_THROW(ranges->BinaryOperator(BinaryOperatorID::Equal, *ranges), OperationNotDefined);
  // A tagged tuple type finds its base's cast.
  const GuardType* tagged = r.MutableLookup(ConstData("tag( integer, string )"));
  ASSERT_NE(tagged, nullptr);
  // Dropping the tag gives the parent type, and the cast is found through it.
  EXPECT_EQ(tagged->Parent(), pair);
  EXPECT_TRUE(tagged->ExistsCast(ConstData("string")));
}

TEST(TupleTypes, CastToStringWrapsMembers) {
  TypeRegistry& r = Registry();
  GuardType* type = r.MutableLookup(ConstData("( integer, string, ( integer, string ) )"));
  ASSERT_NE(type, nullptr);
  integer one(1);
  inspector_string ab(MakeUString(U8("a, b")));
  inspector_string plain(MakeUString(U8("c")));
  InspectorTuple2<integer, inspector_string> inner;
  inner.PointTo(one, plain);
  // Each tail points at the next node of the same array and the last is null, which ends the
  // chain. The nested tuple is a member by the address of its own first node.
  TupleNode nodes[3] = {{&one, &nodes[1]}, {&ab, &nodes[2]}, {inner.Nodes(), nullptr}};
  const UnaryAccessor& cast = type->Cast(ConstData("string"));
  // Raw aligned memory, because the getter constructs its result in place. The string therefore
  // has to be destroyed by hand at the end.
  alignas(inspector_string) unsigned char memory[sizeof(inspector_string)];
  cast.CallGetter(memory, nodes);
  auto* text = reinterpret_cast<inspector_string*>(memory);
  // "a, b" is wrapped because its comma would read as a separator, and so is the nested tuple's
  // text "1, c". The plain "1" stays bare.
  EXPECT_EQ(std::string(text->Begin(), text->End()), "1, ( a, b ), ( 1, c )");
  text->~inspector_string();
}

}  // namespace

}  // namespace orv::relevance_engine
