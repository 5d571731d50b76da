/*
 * Checks the texts of operator identifiers and the way accessors call registered functions. Small
 * functions over 64-bit integers are called through property, binary and unary accessors, with
 * results built in storage on the stack. Iterator states come from a malloc arena, and two global
 * counters record when states are constructed and destroyed.
 */
#include "relevance/engine/operators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

std::string S(ConstData d) {
  return MakeString(d);
}

// The numbers are written out rather than taken from the enumerators, so renumbering an operator
// fails here; the values are stored in registrations and index tables.
TEST(OperatorIds, NamesAndSymbols) {
  struct Case {
    std::uint32_t id;
    const char* name;
    const char* symbol;
  } cases[] = {
      {0, "plus", "+"},
      {1, "minus", "-"},
      {2, "times", "*"},
      {3, "divide", "/"},
      {4, "mod", "%"},
      {5, "concatenate", "&"},
      {6, "equal", "="},
      {7, "less than", "<"},
      {8, "less than or equal", "<="},
      {9, "starts with", "starts with"},
      {10, "ends with", "ends with"},
      {11, "contains", "contains"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(BinaryOperatorID(c.id).Name()), c.name) << c.id;
    EXPECT_EQ(S(BinaryOperatorID(c.id).Symbol()), c.symbol) << c.id;
  }
  EXPECT_EQ(S(UnaryOperatorID(UnaryOperatorID::Minus).Name()), "minus");
  EXPECT_EQ(S(UnaryOperatorID(UnaryOperatorID::Minus).Symbol()), "-");
}

// 12 and 1 equal the two counts, so they are the lowest numbers that are not valid.
TEST(OperatorIds, InvalidIdentifiersHaveNoText) {
  EXPECT_TRUE(BinaryOperatorID(std::uint32_t{12}).Name().IsEmpty());
  EXPECT_TRUE(UnaryOperatorID(std::uint32_t{1}).Symbol().IsEmpty());
}

// Null data makes it report no value and leave the result storage untouched; otherwise it builds
// the object's value plus one, 42 for 41.
bool Produce(void* result, const void* object, const void*, void*, const void* data) {
  if (data == nullptr)
    return false;
  new (result) std::int64_t(*static_cast<const std::int64_t*>(object) + 1);
  return true;
}

TEST(PropertyAccessor, GetSetsTheResultOnlyWhenAValueIsProduced) {
  std::int64_t object = 41;
  alignas(8) unsigned char storage[8];
  ObjectHolder iterator;
  ConstObjectHolder result{nullptr, storage, nullptr};
  int someData = 0;

  PropertyAccessor::Get(result, &object, nullptr, iterator, &Produce, &someData);
  ASSERT_EQ(result.object, storage);
  EXPECT_EQ(*static_cast<const std::int64_t*>(result.object), 42);

  // Get leaves `object` as it was when the function returns false, so the check needs a holder
  // that starts out null.
  ConstObjectHolder empty{nullptr, storage, nullptr};
  PropertyAccessor::Get(empty, &object, nullptr, iterator, &Produce, nullptr);
  EXPECT_EQ(empty.object, nullptr);

  // The data is not null here, so Produce would have given a value; the null function alone keeps
  // the holder empty.
  PropertyAccessor::Get(empty, &object, nullptr, iterator, nullptr, &someData);
  EXPECT_EQ(empty.object, nullptr);
}

// Blocks are freed only when the arena ends, so two live blocks never share an address and the
// test can tell a fresh block from the old one.
struct Arena {
  std::vector<void*> blocks;
  void* Allocate(std::uint32_t size) {
    blocks.push_back(std::malloc(size == 0 ? 1 : size));
    return blocks.back();
  }
  ~Arena() {
    for (void* b : blocks)
      std::free(b);
  }
};

int destroyed = 0;
int constructed = 0;
// The 7 marks a constructed state; CountDestroy checks for it, which shows that it was handed a
// state built here.
void CountConstruct(void* state) {
  ++constructed;
  *static_cast<int*>(state) = 7;
}
void CountDestroy(const void* state) {
  EXPECT_EQ(*static_cast<const int*>(state), 7);
  ++destroyed;
}

TEST(PropertyAccessor, RebindingDestroysTheOldStateAndTakesAFreshBlock) {
  PropertyAccessor accessor;
  accessor.iteratorStateSize = sizeof(int);
  accessor.constructIterator = &CountConstruct;
  accessor.destroyIterator = &CountDestroy;
  Arena arena;
  // Declared after the arena, so it is destroyed first, while the blocks its state may lie in
  // still exist.
  ObjectHolder iterator;
  destroyed = constructed = 0;

  accessor.BindAndConstructIterator(iterator, arena);
  void* firstBlock = iterator.memory;
  EXPECT_EQ(iterator.object, firstBlock);
  EXPECT_EQ(constructed, 1);

  // Binding destroys the old state but constructs no new one, so the holder ends up empty and its
  // destructor will not call CountDestroy again.
  accessor.BindIterator(iterator, arena);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(iterator.object, nullptr);
  EXPECT_NE(iterator.memory, firstBlock);
  EXPECT_EQ(iterator.destroy, &CountDestroy);
}

TEST(PropertyAccessor, RebindingAValueWithoutDestroyOnlyForgetsIt) {
  PropertyAccessor accessor;  // plain: 1-byte state, no-op constructor and destructor
  Arena arena;
  int held = 5;
  // With no destroy function the holder merely points at `held`, which must keep its 5 after the
  // rebind.
  ObjectHolder iterator{nullptr, &held, &held};
  accessor.BindIterator(iterator, arena);
  EXPECT_EQ(iterator.object, nullptr);
  EXPECT_EQ(held, 5);
  EXPECT_EQ(iterator.destroy, &PropertyAccessor::NoDestructor);
  accessor.ConstructIterator(iterator);
  EXPECT_EQ(iterator.object, iterator.memory);
}

// Adds the data as well, so a sum is right only if the accessor passed its data on: 1 + 2 + 100 =
// 103.
void Add(void* result, const void* left, const void* right, const void* data) {
  new (result) std::int64_t(*static_cast<const std::int64_t*>(left) +
                            *static_cast<const std::int64_t*>(right) +
                            *static_cast<const std::int64_t*>(data));
}

void Negate(void* result, const void* operand, const void*) {
  new (result) std::int64_t(-*static_cast<const std::int64_t*>(operand));
}

TEST(Accessors, OperatorsComputeIntoTheResultStorage) {
  std::int64_t bias = 100, a = 1, b = 2;
  BinaryAccessor plus;
  plus.function = &Add;
  plus.data = &bias;
  alignas(8) unsigned char storage[8];
  ConstObjectHolder result{nullptr, storage, nullptr};
  // The operand holders have no destroy function, so these temporaries leave `a` and `b` alone
  // when they end.
  plus.Get(result, ConstObjectHolder{nullptr, nullptr, &a},
           ConstObjectHolder{nullptr, nullptr, &b});
  ASSERT_EQ(result.object, storage);
  EXPECT_EQ(*static_cast<const std::int64_t*>(result.object), 103);

  std::int64_t raw = 0;
  plus.CallGetter(&raw, &a, &a);
  EXPECT_EQ(raw, 102);

  UnaryAccessor minus;
  minus.function = &Negate;
  // Reuses the storage of `result`, whose value is not read again and has no destroy function to
  // run on it later.
  ConstObjectHolder negated{nullptr, storage, nullptr};
  minus.Get(negated, ConstObjectHolder{nullptr, nullptr, &b});
  EXPECT_EQ(*static_cast<const std::int64_t*>(negated.object), -2);
}

}  // namespace

}  // namespace orv::relevance_engine
