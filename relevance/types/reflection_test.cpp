// The introspection getters and enumerations called directly, over a small vocabulary
// registered into an engine context of the test's own, so that every list is known in
// full and in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/errors/stacks.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/operators.h"
#include "relevance/engine/structured_types.h"
#include "testing/relevance/test_vocabulary.h"
#include "relevance/types/reflection_cast.h"
#include "relevance/types/reflection_operator.h"
#include "relevance/types/reflection_property.h"
#include "relevance/types/reflection_type.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// Copies the bytes out, so the result no longer refers to the memory behind the inspector_string.
std::string Str(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

// The length comes from the terminating NUL, so the text can hold no NUL of its own. S("") gives
// an empty range, which is how the tests name the world type.
inspector_string S(const char* text) {
  return AsInspectorString(ConstData(text, text + std::char_traits<char>::length(text)));
}

// Collects an enumeration until NoSuchObject, mapping each value to text.
template <class V, class First, class Next, class F>
std::vector<std::string> Collect(First first, Next next, F text) {
  // The end of an enumeration is an exception here, not a sentinel. With values a and b, first()
  // gives a, next() gives b, the following next() throws NoSuchObject and {a, b} is returned. If
  // first() throws at once the result is empty, which the filter tests use to mean no match.
  std::vector<std::string> out;
  try {
    V v = first();
    for (;;) {
      // The mapping runs inside the try block as well, so a NoSuchObject thrown by text would end
      // the list early instead of failing the test. The mappings passed in therefore use asString
      // or name_of_type, not a getter that is expected to throw.
      out.push_back(text(v));
      v = next();
    }
  } catch (const NoSuchObject&) {
  }
  return out;
}

// Gives each test a current engine context, an arena for result strings and the same vocabulary.
// Expected lists, counts and positions in the tests follow from the registrations in the
// constructor, so adding or moving one there means updating them.
class Introspection : public ::testing::Test {
 protected:
  Introspection() {
    // The "" entry is the world type; an empty type name in the registrations below refers to it.
    v_.CoreTypes();      // "", boolean, integer, string, undefined
    v_.Type("type", 8);  // the introspection types, as values here
    v_.Type("base", 4);
    v_.Type("derived", 8, "base");   // a valid parent
    v_.Type("small", 2, "derived");  // parent larger: dropped
    v_.Type("orphan", 8, "nosuch");  // parent names no type
    v_.Type("twice", 8);
    v_.Type("twice", 8);  // registered twice: names no type
    v_.Type("Zeta", 8);   // upper case sorts before lower case
    v_.Type("a b", 8);    // a space sorts before letters

    // The arguments are singular name, plural name, index type, object type and result type. This
    // one reads "length of <string>: integer", with no index.
    v_.Property("length", "lengths", "", "string", "integer");
    // An index type but no object type: "character <integer>: string", a property of the world. It
    // is also the one property here given a dependency function, which the dependency_known check
    // relies on.
    v_.PropertyWith("character", "characters", "integer", "", "string", &TestVocabulary::NoGet,
                    nullptr, &DependsOnlyOnParameters);
    // Registered as iterated, which makes it multivalued and makes its signature use the plural,
    // "parts".
    v_.IteratedPropertyWith("part", "parts", "", "derived", "string", 1,
                            &PropertyAccessor::NoConstructor, &PropertyAccessor::NoDestructor,
                            &TestVocabulary::NoGet, &TestVocabulary::NoGet);
    // Both the index and the result name a type that does not exist, while the object type does.
    // The property is still listed; the getters for the two unresolved types throw.
    v_.Property("lost", "losts", "nosuch", "base", "nosuch");
    // A second "length", on another object type, so that a filter by name finds two entries and a
    // filter by name and object finds one.
    v_.Property("length", "lengths", "", "derived", "integer");

    // The arguments are cast name, operand type and result type, so this one reads "<integer> as
    // string: string".
    v_.Cast("string", "integer", "string");
    v_.Cast("integer", "string", "integer");
    v_.Cast("string", "derived", "string");
    // The operand is the world and the result names no type, so both type getters of this cast
    // throw.
    v_.Cast("odd", "", "nosuch");

    // The arguments are operator, operand type and result type.
    v_.Unary(UnaryOperatorID::Minus, "integer", "integer");
    v_.Unary(UnaryOperatorID::Minus, "", "nosuch");
    // The arguments are operator, left type, right type and result type.
    v_.Binary(BinaryOperatorID::Equal, "integer", "integer", "boolean");
    v_.Binary(BinaryOperatorID::Plus, "integer", "integer", "integer");
    v_.Binary(BinaryOperatorID::StartsWith, "string", "string", "boolean");
    // A world operand on the left and an unknown result beside a valid right operand, so one entry
    // covers both throwing and succeeding getters.
    v_.Binary(BinaryOperatorID::LessThanOrEqual, "", "string", "nosuch");
  }

  // Looks the name up again on each call. Two calls with the same name yield values that refer to
  // the same record, so they compare equal.
  inspector_type Type(const char* name) { return type_by_name(S(name)); }

  // The order of these members matters. They are constructed from top to bottom and destroyed in
  // reverse: the context exists before scope_ refers to it, buffer_ before arena_ uses it, and
  // arena_ before arenaScope_ offers it to string-building calls. v_ comes last, and the
  // constructor body registers into it once all of them are in place.
  EngineContext context_;
  EngineContextMaintainer scope_{&context_};
  unsigned char buffer_[256];
  StackAllocatorBase arena_{Data(buffer_, sizeof buffer_)};
  InspectorAllocatorProvider arenaScope_{arena_};
  TestVocabulary v_;
};

// ---------------------------------------------------------------------------------------
// Types.

TEST_F(Introspection, TypeByNameIsExact) {
  EXPECT_EQ(Str(name_of_type(Type("integer"))), "integer");
  EXPECT_EQ(Str(asString(Type("integer"))), "integer");
  EXPECT_EQ(Str(name_of_type(Type(""))), "");
  // In turn: wrong case, a leading blank, a trailing blank, a name registered twice and a name
  // never registered. The look-up neither folds case nor trims.
  for (const char* name : {"Integer", " integer", "integer ", "twice", "nosuch"})
    EXPECT_THROW(Type(name), NoSuchObject) << name;
}

TEST_F(Introspection, TypeByNameMakesStructuredTypes) {
  inspector_type pair = Type("( integer, string )");
  // Compares record addresses: the second look-up must find the tuple type made by the first, not
  // make another.
  EXPECT_EQ(&pair.Record(), &Type("( integer, string )").Record());
  // The tuple syntax is valid here but one component names no type, so the error is the same as
  // for a plain unknown name.
  EXPECT_THROW(Type("( integer, nosuch )"), NoSuchObject);
  EXPECT_THROW(Type("( integer, string"), NoSuchObject);  // not structured: no such name
  // The doubled comma makes the structured name malformed, which is a different failure from an
  // unknown name; the check accepts any exception type.
  EXPECT_ANY_THROW(Type("( integer,, string )"));
}

TEST_F(Introspection, SizeAndParent) {
  EXPECT_EQ(size_of_type(Type("type")).Value(), 8);
  EXPECT_EQ(size_of_type(Type("integer")).Value(), 8);
  EXPECT_EQ(Str(name_of_type(parent_of_type(Type("derived")))), "base");
  // Four ways to have no parent: "base" was given none, "small" (2 bytes) lost its larger parent
  // "derived" (8 bytes), "orphan" names a parent that does not exist, and "" is the world.
  for (const char* name : {"base", "small", "orphan", ""})
    EXPECT_THROW(parent_of_type(Type(name)), NoSuchObject) << name;
}

TEST_F(Introspection, TypesCompareByRecord) {
  EXPECT_TRUE(bool(Type("integer") == Type("integer")));
  EXPECT_FALSE(bool(Type("integer") == Type("string")));
  inspector_property_iterator it;
  // A type reached through a property equals the one looked up by name, because both refer to the
  // registry's single record for "integer".
  EXPECT_TRUE(bool(result_type(it.FirstWithName(S("length"))) == Type("integer")));
}

TEST_F(Introspection, TypesInByteOrderWithoutDuplicatesOrTuples) {
  Type("( integer, string )");  // made on demand: never listed
  inspector_type_iterator it;
  auto names =
      Collect<inspector_type>([&] { return it.First(); }, [&] { return it.Next(); },
                              [](const inspector_type& t) { return Str(name_of_type(t)); });
  // Twelve names: the five core types plus seven of the fixture's. "twice" is absent, and so is
  // the tuple made above. Byte order puts 'Z' (0x5A) before 'a' (0x61), and "a b" before "base"
  // because 'a' is below 'b' in the first byte.
  std::vector<std::string> expected = {"",        "Zeta",    "a b",     "base",
                                       "boolean", "derived", "integer", "orphan",
                                       "small",   "string",  "type",    "undefined"};
  EXPECT_EQ(names, expected);
}

// ---------------------------------------------------------------------------------------
// Properties.

std::string Signature(const inspector_property& p) {
  // The text has the form "name <index> of <object>: result". The index part is left out when
  // there is none, and the "of" part for a property of the world.
  return Str(asString(p));
}

TEST_F(Introspection, PropertiesInRegistrationOrder) {
  inspector_property_iterator it;
  auto all =
      Collect<inspector_property>([&] { return it.First(); }, [&] { return it.Next(); }, Signature);
  // Unlike types, properties are not sorted: the two "length" entries stay first and last, as
  // registered. Unresolved type names are printed as they were given, so "lost" shows <nosuch>
  // instead of failing.
  std::vector<std::string> expected = {
      "length of <string>: integer", "character <integer>: string", "parts of <derived>: string",
      "lost <nosuch> of <base>: nosuch", "length of <derived>: integer"};
  EXPECT_EQ(all, expected);
}

TEST_F(Introspection, PropertyFilters) {
  // One iterator serves all the filters below. Each starts with its own FirstWith... call, which
  // begins again from the first registration wherever the previous walk stopped.
  inspector_property_iterator it;
  // The name is converted once and captured by both lambdas, so the First and Next calls of a walk
  // filter on the same text.
  auto byName = [&](const char* n) {
    inspector_string name = S(n);
    return Collect<inspector_property>([&] { return it.FirstWithName(name); },
                                       [&] { return it.NextWithName(name); }, Signature);
  };
  // Singular and plural are interchangeable as search text: either one finds both "length"
  // properties.
  EXPECT_EQ(byName("lengths"), byName("length"));
  EXPECT_EQ(byName("length").size(), 2u);
  EXPECT_TRUE(byName("Length").empty());
  // A mere prefix of the name does not match.
  EXPECT_TRUE(byName("lengt").empty());

  inspector_type derived = Type("derived");
  auto ofDerived =
      Collect<inspector_property>([&] { return it.FirstWithDirectObject(derived); },
                                  [&] { return it.NextWithDirectObject(derived); }, Signature);
  EXPECT_EQ(ofDerived, (std::vector<std::string>{"parts of <derived>: string",
                                                 "length of <derived>: integer"}));
  // By name only: the properties of "base" are not listed for "derived", and the world's
  // type matches the properties of the world.
  inspector_type world = Type("");
  auto ofWorld =
      Collect<inspector_property>([&] { return it.FirstWithDirectObject(world); },
                                  [&] { return it.NextWithDirectObject(world); }, Signature);
  // The world filter matches an empty object type, which finds "character" even though
  // direct_object_type throws for that same property.
  EXPECT_EQ(ofWorld, (std::vector<std::string>{"character <integer>: string"}));

  inspector_type integerType = Type("integer");
  inspector_string length = S("length");
  auto both = Collect<inspector_property>(
      [&] { return it.FirstWithNameAndDirectObject(length, derived); },
      [&] { return it.NextWithNameAndDirectObject(length, derived); }, Signature);
  // Both conditions must hold: two properties are named "length" and two apply to "derived", but
  // one entry satisfies both.
  EXPECT_EQ(both, (std::vector<std::string>{"length of <derived>: integer"}));
  auto returning =
      Collect<inspector_property>([&] { return it.FirstWithResult(integerType); },
                                  [&] { return it.NextWithResult(integerType); }, Signature);
  // These are the two "length" properties. "character" and "parts" return strings, and the result
  // of "lost" matches no type.
  EXPECT_EQ(returning.size(), 2u);
  auto returningOf = Collect<inspector_property>(
      [&] { return it.FirstWithResultAndDirectObject(integerType, Type("string")); },
      [&] { return it.NextWithResultAndDirectObject(integerType, Type("string")); }, Signature);
  // Of the two properties that return an integer, the object condition keeps the one on "string".
  EXPECT_EQ(returningOf, (std::vector<std::string>{"length of <string>: integer"}));
}

TEST_F(Introspection, PropertyGetters) {
  inspector_property_iterator it;
  // The four values are taken by position, so they rely on the order of the Property calls in the
  // fixture.
  inspector_property length = it.First();
  inspector_property character = it.Next();
  inspector_property parts = it.Next();
  inspector_property lost = it.Next();

  EXPECT_EQ(Str(singular_name_of_property(parts)), "part");
  EXPECT_EQ(Str(plural_name_of_property(parts)), "parts");
  // The usual name is the plural for a multivalued property and the singular otherwise, as "parts"
  // and "length" show.
  EXPECT_EQ(Str(usual_name_of_property(parts)), "parts");
  EXPECT_EQ(Str(usual_name_of_property(length)), "length");
  EXPECT_TRUE(bool(multivalued(parts)));
  EXPECT_FALSE(bool(multivalued(length)));
  EXPECT_TRUE(bool(dependency_known(character)));
  // A property registered without a dependency function reports its dependency as unknown.
  EXPECT_FALSE(bool(dependency_known(length)));

  EXPECT_EQ(Str(name_of_type(result_type(length))), "integer");
  EXPECT_EQ(Str(name_of_type(direct_object_type(length))), "string");
  // An absent index is reported by throwing, not by returning the world type, although the
  // registration holds an empty name for it.
  EXPECT_THROW(index_type(length), NoSuchObject);
  EXPECT_EQ(Str(name_of_type(index_type(character))), "integer");
  EXPECT_THROW(direct_object_type(character), NoSuchObject);  // a property of the world
  // The registration holds the name "nosuch", and the look-up behind the getter finds no such
  // type. The failure appears when the type is asked for, not when the property is listed.
  EXPECT_THROW(result_type(lost), NoSuchObject);
  EXPECT_THROW(index_type(lost), NoSuchObject);
  // Each getter resolves its own name, so the two unknown types of "lost" do not affect its object
  // type.
  EXPECT_EQ(Str(name_of_type(direct_object_type(lost))), "base");
}

// ---------------------------------------------------------------------------------------
// Casts.

std::string CastSignature(const inspector_cast& c) {
  // The text has the form "<operand> as name: result"; a world operand leaves the brackets empty.
  return Str(asString(c));
}

TEST_F(Introspection, CastsAndFilters) {
  inspector_cast_iterator it;
  auto all =
      Collect<inspector_cast>([&] { return it.First(); }, [&] { return it.Next(); }, CastSignature);
  EXPECT_EQ(all,
            (std::vector<std::string>{"<integer> as string: string", "<string> as integer: integer",
                                      "<derived> as string: string", "<> as odd: nosuch"}));
  inspector_string string = S("string");
  auto named = Collect<inspector_cast>([&] { return it.FirstWithName(string); },
                                       [&] { return it.NextWithName(string); }, CastSignature);
  // The casts named "string" are those from integer and from derived.
  EXPECT_EQ(named.size(), 2u);
  inspector_string upper = S("String");
  EXPECT_THROW(it.FirstWithName(upper), NoSuchObject);

  inspector_type base = Type("base");
  EXPECT_THROW(it.FirstWithInput(base), NoSuchObject);  // not inherited by name
  inspector_type derived = Type("derived");
  EXPECT_EQ(CastSignature(it.FirstWithInput(derived)), "<derived> as string: string");
  // Continues the walk begun by FirstWithInput on the line above. "derived" has one cast, so the
  // second step ends it.
  EXPECT_THROW(it.NextWithInput(derived), NoSuchObject);
  inspector_type integerType = Type("integer");
  EXPECT_EQ(CastSignature(it.FirstWithResult(integerType)), "<string> as integer: integer");
  EXPECT_THROW(it.NextWithResult(integerType), NoSuchObject);
}

TEST_F(Introspection, CastGetters) {
  inspector_cast_iterator it;
  inspector_cast toString = it.First();
  EXPECT_EQ(Str(name_of_cast(toString)), "string");
  EXPECT_EQ(Str(name_of_type(operand_type(toString))), "integer");
  EXPECT_EQ(Str(name_of_type(result_type(toString))), "string");
  // Steps over "<string> as integer" and "<derived> as string" to reach the fourth registration,
  // "odd".
  it.Next();
  it.Next();
  inspector_cast odd = it.Next();
  // The empty operand name stands for the world, which is reported by throwing, while the result
  // throws because "nosuch" names no type.
  EXPECT_THROW(operand_type(odd), NoSuchObject);
  EXPECT_THROW(result_type(odd), NoSuchObject);
}

// ---------------------------------------------------------------------------------------
// Operators.

std::string BinarySignature(const binary_operator& b) {
  // The text has the form "<left> symbol <right>: result", with the operator's symbol and not its
  // word name.
  return Str(asString(b));
}

TEST_F(Introspection, BinaryOperatorsByNameOrSymbol) {
  binary_operator_iterator it;
  auto byName = [&](const char* n) {
    inspector_string name = S(n);
    return Collect<binary_operator>([&] { return it.FirstWithName(name); },
                                    [&] { return it.NextWithName(name); }, BinarySignature);
  };
  EXPECT_EQ(byName("="), (std::vector<std::string>{"<integer> = <integer>: boolean"}));
  // The word and the symbol select the same entries, so either spelling may be passed to
  // FirstWithName.
  EXPECT_EQ(byName("equal"), byName("="));
  // Names match whole and exactly: wrong case, a leading blank, an operator that is not
  // registered, and "<", which does not match "<=" as a prefix.
  for (const char* text : {"EQUAL", " =", ">", "<"})
    EXPECT_TRUE(byName(text).empty()) << text;
  EXPECT_EQ(byName("starts with"),
            (std::vector<std::string>{"<string> starts with <string>: boolean"}));
  EXPECT_EQ(byName("<="), (std::vector<std::string>{"<> <= <string>: nosuch"}));
  EXPECT_EQ(byName("less than or equal"), byName("<="));

  inspector_type booleanType = Type("boolean");
  auto relations =
      Collect<binary_operator>([&] { return it.FirstWithResult(booleanType); },
                               [&] { return it.NextWithResult(booleanType); }, BinarySignature);
  // "equal" and "starts with" give booleans. "less than or equal" would by meaning, but is
  // registered here with the result "nosuch" and so is not counted.
  EXPECT_EQ(relations.size(), 2u);
  inspector_type type = Type("type");
  // "type" exists but no operator returns it, so even the first step throws.
  EXPECT_THROW(it.FirstWithResult(type), NoSuchObject);
}

TEST_F(Introspection, BinaryOperatorGetters) {
  binary_operator_iterator it;
  binary_operator equal = it.First();
  EXPECT_EQ(Str(name_of_operator(equal)), "equal");
  EXPECT_EQ(Str(symbol_of_operator(equal)), "=");
  EXPECT_EQ(Str(name_of_type(result_type(equal))), "boolean");
  EXPECT_EQ(Str(name_of_type(left_operand_type(equal))), "integer");
  EXPECT_EQ(Str(name_of_type(right_operand_type(equal))), "integer");
  // Two steps pass "plus" and "starts with"; the next call returns the fourth registration.
  it.Next();
  it.Next();
  binary_operator odd = it.Next();
  EXPECT_EQ(Str(name_of_operator(odd)), "less than or equal");
  EXPECT_THROW(left_operand_type(odd), NoSuchObject);
  EXPECT_EQ(Str(name_of_type(right_operand_type(odd))), "string");
  EXPECT_THROW(result_type(odd), NoSuchObject);
  // Four binary operators are registered, so a fifth step ends the enumeration.
  EXPECT_THROW(it.Next(), NoSuchObject);
}

TEST_F(Introspection, UnaryOperators) {
  unary_operator_iterator it;
  unary_operator minus = it.First();
  EXPECT_EQ(Str(asString(minus)), "- <integer>: integer");
  EXPECT_EQ(Str(name_of_operator(minus)), "minus");
  EXPECT_EQ(Str(symbol_of_operator(minus)), "-");
  EXPECT_EQ(Str(name_of_type(operand_type(minus))), "integer");
  unary_operator odd = it.Next();
  // The signature prints even though neither the operand nor the result can be returned as a type:
  // the text uses the names held by the registration.
  EXPECT_EQ(Str(asString(odd)), "- <>: nosuch");
  EXPECT_THROW(operand_type(odd), NoSuchObject);
  EXPECT_THROW(result_type(odd), NoSuchObject);
  EXPECT_THROW(it.Next(), NoSuchObject);

  inspector_string dash = S("-");
  inspector_string word = S("minus");
  // The plain walk above has already run to its end; a FirstWith... call starts over, so the
  // iterator can be used again.
  EXPECT_EQ(Str(asString(it.FirstWithName(dash))), "- <integer>: integer");
  EXPECT_EQ(Str(asString(it.NextWithName(dash))), "- <>: nosuch");
  EXPECT_EQ(Str(asString(it.FirstWithName(word))), "- <integer>: integer");
  EXPECT_THROW(it.FirstWithName(S("Minus")), NoSuchObject);
  EXPECT_EQ(Str(asString(it.FirstWithResult(Type("integer")))), "- <integer>: integer");
  // The second "minus" has the result "nosuch", which does not match "integer", so the first match
  // was also the last.
  EXPECT_THROW(it.NextWithResult(Type("integer")), NoSuchObject);
}

// The signature texts are built in the evaluation's arena; outside one there is none.
TEST(IntrospectionArena, SignatureNeedsAnArena) {
  // Sets up a context and its scope as the fixture does, but no InspectorAllocatorProvider, so
  // there is no arena to take string memory from.
  EngineContext context;
  EngineContextMaintainer scope(&context);
  TestVocabulary v;
  v.CoreTypes();
  v.Unary(UnaryOperatorID::Minus, "integer", "integer");
  unary_operator_iterator it;
  EXPECT_THROW(asString(it.First()), NoInspectorAllocator);
}

}  // namespace

}  // namespace orv::types
