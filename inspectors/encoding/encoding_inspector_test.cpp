// The encoding vocabulary, through the registry and through whole expressions.
#include "inspectors/encoding/encoding_inspector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/type_registry.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::encoding {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
// Constructed during static initialization, before main runs the first test, so the engine is
// installed by the time a test asks for the registry.
const Installed installed;

TypeRegistry& Registry() {
  return GetEngineContext().GetTypeRegistry();
}

// The length is passed along, so the text does not depend on a terminating zero.
inspector_string Text(const std::string& s) {
  return AsInspectorString(ConstData(s.data(), s.size()));
}

// Raw storage in which an accessor constructs its value. The 64 bytes match the registered value
// size. Value() may be called only after an accessor has succeeded, and nothing here destroys the
// value by itself.
struct Place {
  alignas(std::max_align_t) unsigned char bytes[64];
  const encoding& Value() const { return *reinterpret_cast<const encoding*>(bytes); }
};

TEST(EncodingVocabulary, TypeAndPropertyAreRegistered) {
  TypeRegistry& r = Registry();
  const GuardType* type = r.MutableLookup(ConstData("encoding"));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->ValueSize(), 64u);
  EXPECT_EQ(type->Parent(), nullptr);
  // The type is registered with FingerprintingChoice::None, which shows here as a null function.
  EXPECT_EQ(type->FingerprintFunction(), nullptr);

  PropertyDefinition d = r.World()->Property(ConstData("encoding"), *r.String());
  ASSERT_NE(d.accessor, nullptr);
  EXPECT_FALSE(d.plural);
  EXPECT_EQ(d.accessor->resultType, type);
  // Null because the registration passes nullptr as its fingerprint function.
  EXPECT_EQ(d.accessor->fingerprint, nullptr);
  PropertyDefinition plural = r.World()->Property(ConstData("encodings"), *r.String());
  ASSERT_NE(plural.accessor, nullptr);
  EXPECT_TRUE(plural.plural);
  // Singular and plural lead to one accessor; just the plural flag of the definition differs.
  EXPECT_EQ(plural.accessor, d.accessor);
}

TEST(EncodingVocabulary, NamesAreKeptAsWritten) {
  TypeRegistry& r = Registry();
  PropertyDefinition d = r.World()->Property(ConstData("encoding"), *r.String());
  ASSERT_NE(d.accessor, nullptr);
  world w;
  // The two spellings of UTF-8 must stay distinct, the empty and the unknown name must pass, and
  // 48 bytes is the longest name that fits.
  for (const std::string& name : {std::string("UTF-8"), std::string("utf-8"), std::string(""),
                                  std::string("no-such-set"), std::string(48, 'x')}) {
    SCOPED_TRACE(name);
    inspector_string index = Text(name);
    Place p;
    ASSERT_TRUE(d.accessor->first(p.bytes, &w, &index, nullptr, d.accessor->data));
    EXPECT_EQ(p.Value().Encoding().Name(), name);
    // The accessor constructed the value in raw storage, so the type's own destroy function has to
    // end it in each round.
    r.MutableLookup(ConstData("encoding"))->DestroyFunction()(p.bytes);
  }
  // One byte over the limit of 48.
  inspector_string tooLong = Text(std::string(49, 'x'));
  Place p;
  EXPECT_THROW(d.accessor->first(p.bytes, &w, &tooLong, nullptr, d.accessor->data),
               ConstDataCapacityExceeded);
  // Asked only whether a value exists, it says yes without making one.
  EXPECT_TRUE(d.accessor->first(nullptr, &w, &tooLong, nullptr, d.accessor->data));
}

TEST(EncodingValue, DefaultIsTheLocalEncoding) {
  // Compared with GetLocalEncoding rather than a fixed name, so the test holds under whatever
  // locale it runs.
  EXPECT_EQ(encoding().Encoding().Name(), GetLocalEncoding().Name());
  EXPECT_EQ(EncodingOfWorld(Text("ISO-8859-1")).Encoding().Name(), "ISO-8859-1");
}

class TestContext : public InspectorContext {};

// Lets unique_ptr release the expression through the engine's own function instead of delete.
struct Deleter {
  void operator()(InspectorExpression* e) const { Delete_Inspector_Expression(e); }
};

// The expression's type name and its values' encoding names, or the failure's class.
std::string Evaluate(const std::string& text) {
  // Declared before the expression, so it is destroyed after it and outlives each use the
  // expression makes of it.
  TestContext context;
  std::unique_ptr<InspectorExpression, Deleter> e(Create_New_Inspector_Expression(&context));
  try {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    Add_Text_To_Inspector_Expression(e.get(), UStringRef<UTF8>(p, p + text.size()));
    End_Text_Of_Inspector_Expression(e.get());
    std::string out = MakeString(e->TypeName());
    // A null pointer ends the values. The cast inside holds only for expressions whose type is
    // encoding.
    for (const void* v = First_Value_Of_Inspector_Expression(e.get()); v != nullptr;
         v = Next_Value_Of_Inspector_Expression(e.get()))
      out += " [" + std::string(static_cast<const encoding*>(v)->Encoding().Name()) + "]";
    return out;
  } catch (const std::exception& x) {
    // The mark keeps a failure apart from a type name, and typeid on the caught reference gives
    // the class actually thrown.
    return "!" + ClassNameOf(typeid(x));
  }
}

TEST(EncodingVocabulary, Expressions) {
  EXPECT_EQ(Evaluate("encoding \"UTF-8\""), "encoding [UTF-8]");
  EXPECT_EQ(Evaluate("encoding \"utf-8\""), "encoding [utf-8]");
  // The empty name still yields one value, hence the brackets; an expression without values would
  // give "encoding" alone.
  EXPECT_EQ(Evaluate("encoding \"\""), "encoding []");
  EXPECT_EQ(Evaluate("encodings \"UTF-8\""), "encoding [UTF-8]");
  EXPECT_EQ(Evaluate("encoding \"" + std::string(48, 'a') + "\""),
            "encoding [" + std::string(48, 'a') + "]");
  // With 49 bytes the failure comes out of the evaluation under its own class, not as an
  // expression without values.
  EXPECT_EQ(Evaluate("encoding \"" + std::string(49, 'a') + "\""), "!ConstDataCapacityExceeded");
}

}  // namespace

}  // namespace orv::encoding
