// A vocabulary registered the way inspector modules register theirs: by static objects,
// before main, into the global engine context.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/registration.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

void NoDestroy(const void*) {}

// Each entry registers in its constructor and unregisters in its destructor through the same
// block, so an entry must stay at its address while registered. The statics below are destroyed in
// reverse order of construction, which unregisters the cast and properties before the types.
struct TypeEntry {
  TypeRegistrationBlock block;
  TypeEntry(const char* name, unsigned size, const char* parent = nullptr) {
    Register_Type(&block, sizeof block, name, size, &NoDestroy, parent, nullptr);
  }
  ~TypeEntry() { Unregister_Type(&block); }
};

struct PropertyEntry {
  PropertyRegistrationBlock block;
  PropertyEntry(const char* singular, const char* plural, const char* index, const char* object,
                const char* result, PropertyFunction get) {
    // Passing this as the accessor's data lets the test recognise the entry a look-up found.
    Register_Property(&block, sizeof block, singular, plural, index, object, result, get, this,
                      nullptr);
  }
  ~PropertyEntry() { Unregister_Property(&block); }
};

struct CastEntry {
  CastRegistrationBlock block;
  CastEntry(const char* name, const char* source, const char* result, UnaryFunction convert) {
    Register_Cast(&block, sizeof block, name, source, result, convert, this, nullptr);
  }
  ~CastEntry() { Unregister_Cast(&block); }
};

bool Sides(void* result, const void* shape, const void*, void*, const void*) {
  // The result is raw storage, so the value is made in place with placement new.
  new (result) std::int64_t(*static_cast<const std::int64_t*>(shape));
  return true;
}
bool Favourite(void* result, const void*, const void*, void*, const void*) {
  new (result) std::int64_t(6);
  return true;
}
// Multiplying by 10 makes the cast's result differ from its operand, so the test can tell that
// this function ran.
void ShapeAsInteger(void* result, const void* shape, const void*) {
  new (result) std::int64_t(*static_cast<const std::int64_t*>(shape) * 10);
}

// The registration file of a small module: one line per type, property and cast.
TypeEntry worldType("", 0);
TypeEntry booleanType("boolean", 1);
TypeEntry integerType("integer", 8);
TypeEntry stringType("string", 16);
TypeEntry undefinedType("undefined", 0);
TypeEntry shapeType("static test shape", 8);
// The parent is given by name, not by pointer. No property or cast is registered for square
// itself, so its look-ups must reach the shape type.
TypeEntry squareType("static test square", 8, "static test shape");
PropertyEntry sides("static test sides", "static test sideses", "", "static test shape", "integer",
                    &Sides);
PropertyEntry favourite("static test favourite shape", "static test favourite shapes", "", "",
                        "static test shape", &Favourite);
CastEntry asInteger("integer", "static test shape", "integer", &ShapeAsInteger);

TEST(StaticVocabulary, RegisteredBeforeMainAndLinkedOnFirstUse) {
  // Must run before GetTypeRegistry below, after which the registry is expected to be validated.
  EXPECT_FALSE(TheGlobalEngineContext().GetUnvalidatedTypeRegistry().IsValidated());
  TypeRegistry& registry = GetEngineContext().GetTypeRegistry();
  EXPECT_EQ(&registry, &TheGlobalEngineContext().GetUnvalidatedTypeRegistry());
  EXPECT_TRUE(registry.IsValidated());

  const GuardType* square = registry.MutableLookup(ConstData("static test square"));
  ASSERT_NE(square, nullptr);
  ASSERT_NE(registry.World(), nullptr);
  // The property was registered with the empty index name, which is world's, so world is passed as
  // the index type.
  PropertyDefinition d = square->Property(ConstData("static test sides"), *registry.World());
  EXPECT_EQ(d.accessor->data, &sides);
  EXPECT_EQ(d.accessor->resultType, registry.Integer());

  // Call the registered functions through their accessors, as evaluation does.
  alignas(8) unsigned char storage[8];
  // The buffer takes the 8 bytes registered as the shape type's size.
  ConstObjectHolder favouriteShape{nullptr, storage, nullptr};
  PropertyDefinition f =
      registry.World()->Property(ConstData("static test favourite shape"), *registry.World());
  PropertyAccessor::Get(favouriteShape, nullptr, nullptr, ObjectHolder{}, f.accessor->first,
                        f.accessor->data);
  ASSERT_NE(favouriteShape.object, nullptr);

  alignas(8) unsigned char castStorage[8];
  ConstObjectHolder cast{nullptr, castStorage, nullptr};
  // The cast is found on square's parent. Favourite stored 6, and ShapeAsInteger turns it into 6 *
  // 10 = 60.
  square->Cast(ConstData("integer")).Get(cast, favouriteShape);
  EXPECT_EQ(*static_cast<const std::int64_t*>(cast.object), 60);
}

}  // namespace

}  // namespace orv::relevance_engine
