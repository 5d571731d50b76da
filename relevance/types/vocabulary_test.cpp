// The registered vocabulary of the core types, called through the registry's accessors as
// the expression nodes call it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/boolean.h"
#include "relevance/types/comparable_registration.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/utf8_string.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

TypeRegistry& Registry() {
  return GetEngineContext().GetTypeRegistry();
}
// The name is passed without its terminating zero. An empty name is valid and finds the world
// type.
const GuardType& TypeNamed(const char* name) {
  const GuardType* t = Registry().MutableLookup(ConstData(name, name + strlen(name)));
  EXPECT_NE(t, nullptr) << name;
  return *t;
}
// The length comes from strlen, so a text with an embedded zero byte would be cut there.
inspector_string Text(const char* s) {
  return AsInspectorString(ConstData(s, s + strlen(s)));
}

// Storage big enough for any core value.
struct Place {
  // Accessors construct their result in these raw bytes, hence the strictest standard alignment.
  // No destructor runs for the value when a Place goes away; a test that puts an owning value here
  // must destroy it itself.
  alignas(std::max_align_t) unsigned char bytes[512];
  template <class T>
  const T& As() const {
    // Valid only after a getter has built a value of exactly this type here; nothing records which
    // type the bytes hold.
    return *reinterpret_cast<const T*>(bytes);
  }
};

// A getter doesn't know the size of the place it writes to, so a larger value would overrun it.
static_assert(sizeof(Place) >= sizeof(WithMultiplicity<inspector_string>));

TEST(CoreVocabulary, BuiltInTypesAreFoundByName) {
  TypeRegistry& r = Registry();
  ASSERT_NE(r.World(), nullptr);
  EXPECT_STREQ(r.World()->Name(), "");
  EXPECT_EQ(&TypeNamed(""), r.World());
  EXPECT_EQ(&TypeNamed("boolean"), r.Boolean());
  EXPECT_EQ(&TypeNamed("integer"), r.Integer());
  EXPECT_EQ(&TypeNamed("string"), r.String());
  EXPECT_EQ(&TypeNamed("undefined"), r.Undefined());
  // Sizes are part of the contract, since callers reserve result storage from them. A value with
  // multiplicity is 16 bytes: the 8-byte integer and its count.
  EXPECT_EQ(r.Integer()->ValueSize(), 8u);
  EXPECT_EQ(r.Boolean()->ValueSize(), 1u);
  EXPECT_EQ(TypeNamed("integer range").ValueSize(), 16u);
  const GuardType& multiplicity = TypeNamed("integer with multiplicity");
  // The parent link is what lets a counted integer use the integer operators, as OperatorsAndCasts
  // checks.
  EXPECT_EQ(multiplicity.Parent(), r.Integer());
  EXPECT_EQ(multiplicity.ValueSize(), 16u);
  EXPECT_NE(r.Integer()->FingerprintFunction(), nullptr);
  EXPECT_NE(r.String()->FingerprintFunction(), nullptr);
  EXPECT_NE(r.Boolean()->FingerprintFunction(), nullptr);
  // A null function marks a type whose values cannot be fingerprinted.
  EXPECT_EQ(r.World()->FingerprintFunction(), nullptr);
  EXPECT_EQ(TypeNamed("integer range").FingerprintFunction(), nullptr);
}

// A text that is no boolean is reported by a false return, meaning no value, and not by an
// exception.
TEST(CoreVocabulary, BooleanPropertyNeverRaises) {
  TypeRegistry& r = Registry();
  PropertyDefinition d = r.World()->Property(ConstData("boolean"), *r.String());
  ASSERT_NE(d.accessor, nullptr);
  EXPECT_FALSE(d.plural);
  EXPECT_EQ(d.accessor->resultType, r.Boolean());
  EXPECT_EQ(d.accessor->fingerprint, &DependsOnlyOnParameters);
  world w;
  Place p;
  inspector_string yes = Text("TRUE"), other = Text("yes");
  // The arguments are result place, object, index, iterator state and registration data. This
  // property keeps no state between calls, so the state is null.
  EXPECT_TRUE(d.accessor->first(p.bytes, &w, &yes, nullptr, d.accessor->data));
  EXPECT_TRUE(bool(p.As<boolean>()));
  EXPECT_FALSE(d.accessor->first(p.bytes, &w, &other, nullptr, d.accessor->data));
  EXPECT_TRUE(r.World()->Property(ConstData("booleans"), *r.String()).plural);
}

// Numbered properties have two ways to give nothing: a false return for a negative index, and
// NoSuchObject for a character number that is too large. Callers must handle both.
TEST(CoreVocabulary, NumberedPropertiesRefuseNegativeIndexes) {
  TypeRegistry& r = Registry();
  world w;
  Place p;
  const PropertyAccessor* integerOf =
      r.World()->Property(ConstData("integer"), *r.Integer()).accessor;
  integer five(5), minusOne(-1);
  ASSERT_TRUE(integerOf->first(p.bytes, &w, &five, nullptr, integerOf->data));
  EXPECT_EQ(p.As<integer>().Value(), 5);
  EXPECT_FALSE(integerOf->first(p.bytes, &w, &minusOne, nullptr, integerOf->data));
  // A null result place asks whether there is a value without building it; the index check must
  // still apply.
  EXPECT_FALSE(integerOf->first(nullptr, &w, &minusOne, nullptr, integerOf->data));
  const PropertyAccessor* bit = r.Integer()->Property(ConstData("bit"), *r.Integer()).accessor;
  integer zero(0);
  // 5 is 101 in binary, so bit 0 is set.
  ASSERT_TRUE(bit->first(p.bytes, &five, &zero, nullptr, bit->data));
  EXPECT_TRUE(bool(p.As<boolean>()));
  EXPECT_FALSE(bit->first(p.bytes, &five, &minusOne, nullptr, bit->data));
  const PropertyAccessor* character =
      r.World()->Property(ConstData("character"), *r.Integer()).accessor;
  EXPECT_FALSE(character->first(p.bytes, &w, &minusOne, nullptr, character->data));
  integer big(256);
  EXPECT_THROW(character->first(p.bytes, &w, &big, nullptr, character->data), NoSuchObject);
}

TEST(CoreVocabulary, OperatorsAndCasts) {
  TypeRegistry& r = Registry();
  Place p;
  integer a(-7), b(2);
  const BinaryAccessor& divide =
      r.Integer()->BinaryOperator(BinaryOperatorID::Divide, *r.Integer());
  // Division rounds down: -7 / 2 is -3.5 and gives -4, where C++ division would give -3.
  divide.CallGetter(p.bytes, &a, &b);
  EXPECT_EQ(p.As<integer>().Value(), -4);
  const BinaryAccessor& less = r.String()->BinaryOperator(BinaryOperatorID::LessThan, *r.String());
  EXPECT_EQ(less.resultType, r.Boolean());
  inspector_string upperB = Text("B"), lowerA = Text("a");
  // Order goes by byte value and respects case: "B" (66) comes before "a" (97).
  less.CallGetter(p.bytes, &upperB, &lowerA);
  EXPECT_TRUE(bool(p.As<boolean>()));
  const UnaryAccessor& minus = r.Integer()->UnaryOperator(UnaryOperatorID::Minus);
  // The negated value, 9223372036854775808, does not fit in 64 bits, so the operator throws and
  // does not wrap around.
  integer least(INT64_MIN);
  EXPECT_THROW(minus.CallGetter(p.bytes, &least), NoSuchObject);
  const UnaryAccessor& toString = r.Integer()->Cast(ConstData("string"));
  toString.CallGetter(p.bytes, &a);
  EXPECT_TRUE(p.As<inspector_string>() == Text("-7"));
  // Ends the string's life by hand before the place is used again.
  p.As<inspector_string>().~inspector_string();
  undefined nothing;
  // This cast is defined and throws when called, whereas the boolean's cast to integer below is
  // missing and already throws at lookup.
  EXPECT_THROW(r.Undefined()->Cast(ConstData("string")).CallGetter(p.bytes, &nothing),
               NoSuchObject);
  EXPECT_THROW(r.Boolean()->Cast(ConstData("integer")), OperationNotDefined);
  // Relations beyond = < <= are the engine's own.
  EXPECT_THROW(r.Boolean()->BinaryOperator(BinaryOperatorID::LessThan, *r.Boolean()),
               OperationNotDefined);
  // The multiplicity type is an integer wherever one is expected.
  const GuardType& multiplicity = TypeNamed("integer with multiplicity");
  // Comparing addresses shows that the lookup reaches the parent's own accessor, not an equivalent
  // copy.
  EXPECT_EQ(&multiplicity.BinaryOperator(BinaryOperatorID::Plus, *r.Integer()),
            &r.Integer()->BinaryOperator(BinaryOperatorID::Plus, *r.Integer()));
}

// Runs an aggregate accessor over values as the property node does: initial pair, one
// relative call per value, then the final pair until it gives no value.
template <class R>
std::vector<R> Aggregate(const PropertyAccessor& a, const std::vector<integer>& values) {
  // The state is raw memory of the size the accessor asks for. It must be constructed before the
  // first call and destroyed after the last one.
  std::vector<unsigned char> state(a.iteratorStateSize);
  a.constructIterator(state.data());
  Place p;
  // The initial and relative calls only gather, so they return false; results come from the final
  // pair.
  EXPECT_FALSE(a.initialFirst(p.bytes, nullptr, nullptr, state.data(), a.data));
  for (const integer& v : values)
    EXPECT_FALSE(a.first(p.bytes, &v, &v, state.data(), a.data));
  std::vector<R> results;
  // NoSuchObject from a final call counts as the end of the results, so an aggregate over no
  // values returns an empty vector whether it throws or returns false.
  try {
    for (PropertyFunction f = a.finalFirst; f(p.bytes, nullptr, nullptr, state.data(), a.data);
         f = a.finalNext) {
      // Copied out first, then destroyed, because the next final call constructs its value in the
      // same place.
      results.push_back(p.As<R>());
      InspectorTypeInfo<R>::Destroy(p.bytes);
    }
  } catch (const NoSuchObject&) {
  }
  a.destroyIterator(state.data());
  return results;
}

TEST(CoreVocabulary, Aggregates) {
  TypeRegistry& r = Registry();
  auto aggregate = [&](const char* name) {
    return r.Integer()->Property(ConstData(name, name + strlen(name)), *r.World()).accessor;
  };
  std::vector<integer> values = {integer(5), integer(2), integer(9), integer(2)};
  auto min = Aggregate<integer>(*aggregate("minimum"), values);
  ASSERT_EQ(min.size(), 1u);
  EXPECT_EQ(min[0].Value(), 2);
  // The plural name still yields a single value.
  auto max = Aggregate<integer>(*aggregate("maxima"), values);
  ASSERT_EQ(max.size(), 1u);
  EXPECT_EQ(max[0].Value(), 9);
  EXPECT_TRUE(Aggregate<integer>(*aggregate("minimum"), {}).empty());
  // Results come in ascending order, not in order of arrival: 3, 1, 3 gives 1 counted once, then 3
  // counted twice. The outer Value() takes off the count, the inner one gives the plain number.
  auto unique = Aggregate<WithMultiplicity<integer>>(*aggregate("unique values"),
                                                     {integer(3), integer(1), integer(3)});
  ASSERT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique[0].Value().Value(), 1);
  EXPECT_EQ(unique[0].Count(), 1);
  EXPECT_EQ(unique[1].Value().Value(), 3);
  EXPECT_EQ(unique[1].Count(), 2);
  EXPECT_TRUE(Aggregate<WithMultiplicity<integer>>(*aggregate("unique values"), {}).empty());
  // The same state used again starts afresh.
  EXPECT_STREQ(WithMultiplicity<integer>::TypeName(), "integer with multiplicity");
}

// An integer range has no fingerprint function, and a property read from it has none either; a
// property of an integer can rely on its operand.
TEST(CoreVocabulary, BoundsCannotBeFingerprinted) {
  TypeRegistry& r = Registry();
  const GuardType& range = TypeNamed("integer range");
  EXPECT_EQ(range.Property(ConstData("lower bound"), *r.World()).accessor->fingerprint, nullptr);
  EXPECT_EQ(r.Integer()->Property(ConstData("absolute value"), *r.World()).accessor->fingerprint,
            &DependsOnlyOnParameters);
}

}  // namespace

namespace {

// "utf8 string" is a type of its own, fingerprinted by its bytes wherever they are.
TEST(CoreVocabulary, Utf8StringType) {
  // Without a parent the type inherits nothing from "string", unlike the multiplicity types.
  const GuardType& t = TypeNamed("utf8 string");
  EXPECT_EQ(t.Parent(), nullptr);
  ASSERT_NE(t.FingerprintFunction(), nullptr);
  const std::uint8_t one[] = {'a', 'b', 'c'};
  const std::uint8_t two[] = {'x', 'a', 'b', 'c'};
  // The second view starts one byte into its array, so both cover a, b, c at different addresses.
  // The empty view has a valid pointer and length 0.
  inspector_utf8_string a{one, 3}, b{two + 1, 3}, empty{one, 0};
  Fingerprinter fa, fb, fe, nothing;
  t.FingerprintFunction()(fa, &a);
  t.FingerprintFunction()(fb, &b);
  t.FingerprintFunction()(fe, &empty);
  // Reference for the empty view: a fingerprint fed an empty range.
  Fingerprint_Byte_Range(&nothing, one, one);
  EXPECT_EQ(fa.sum, fb.sum);
  EXPECT_EQ(fe.sum, nothing.sum);
  EXPECT_NE(fa.sum, fe.sum);
}

}  // namespace

}  // namespace orv::types
