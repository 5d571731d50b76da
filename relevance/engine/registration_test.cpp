/*
 * Exercises registering and unregistering of types, properties, casts, operators and cache
 * callbacks in memory blocks that the caller supplies. The fixture makes a fresh context current
 * for each test, so counts in the unvalidated registry start at zero. The records live inside the
 * blocks, and so a test unregisters whatever it linked before its local blocks go away. The cache
 * tests use no fixture: their list and the recorded calls are global, and they empty both
 * themselves.
 */
#include "relevance/engine/registration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/base/time/instant.h"
#include "relevance/engine/cache_registration.h"
#include "relevance/engine/engine_context.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// The two getters behave alike and exist for their distinct addresses, which the accessor tests
// compare to see which function landed in which slot.
bool Get1(void*, const void*, const void*, void*, const void*) {
  return true;
}
bool Get2(void*, const void*, const void*, void*, const void*) {
  return true;
}
void Construct(void*) {}
void Destroy(const void*) {}

class RegistrationTest : public ::testing::Test {
 protected:
  TypeRegistry& Unvalidated() { return context_.GetUnvalidatedTypeRegistry(); }
  // Must stay declared before scope_, which takes its address: members are built in this order and
  // destroyed in reverse, so the context outlives the scope.
  EngineContext context_;
  EngineContextMaintainer scope_{&context_};
};

// Every kind accepts a block exactly as large as its record and refuses one byte less
// and a null block, linking nothing.
TEST_F(RegistrationTest, BlockSizesAreChecked) {
  // One aligned buffer serves all five record kinds in turn, so no two records may be live in it
  // at once.
  alignas(std::max_align_t) unsigned char storage[1024];
  auto* types = reinterpret_cast<TypeRegistrationBlock*>(storage);
  auto* props = reinterpret_cast<PropertyRegistrationBlock*>(storage);
  auto* casts = reinterpret_cast<CastRegistrationBlock*>(storage);
  auto* unary = reinterpret_cast<UnaryOperatorRegistrationBlock*>(storage);
  auto* binary = reinterpret_cast<BinaryOperatorRegistrationBlock*>(storage);

  EXPECT_THROW(
      Register_Type(types, sizeof(TypeRegistration) - 1, "t", 1, nullptr, nullptr, nullptr),
      TypeRegistrationBlockTooSmall);
  // The claimed size of 1024 is ample, so here it is the null pointer alone that must raise the
  // size error.
  EXPECT_THROW(Register_Type(nullptr, 1024, "t", 1, nullptr, nullptr, nullptr),
               TypeRegistrationBlockTooSmall);
  EXPECT_THROW(Register_Property(props, sizeof(PropertyRegistration) - 1, "p", "ps", "", "", "t",
                                 &Get1, nullptr, nullptr),
               PropertyRegistrationBlockTooSmall);
  EXPECT_THROW(Register_Iterated_Property(nullptr, 256, "p", "ps", "", "", "t", 4, nullptr, nullptr,
                                          &Get1, &Get2, nullptr, nullptr),
               PropertyRegistrationBlockTooSmall);
  EXPECT_THROW(
      Register_Cast(casts, sizeof(CastRegistration) - 1, "c", "t", "t", nullptr, nullptr, nullptr),
      CastRegistrationBlockTooSmall);
  EXPECT_THROW(Register_Unary_Operator(unary, sizeof(UnaryOperatorRegistration) - 1, 0, "t", "t",
                                       nullptr, nullptr, nullptr),
               UnaryOperatorRegistrationBlockTooSmall);
  EXPECT_THROW(Register_Binary_Operator(binary, sizeof(BinaryOperatorRegistration) - 1, 0, "t", "t",
                                        "t", nullptr, nullptr, nullptr),
               BinaryOperatorRegistrationBlockTooSmall);
  // The counts are unsigned and cannot cancel out, so a zero sum shows that none of the refused
  // calls linked a record.
  EXPECT_EQ(Unvalidated().types.Count() + Unvalidated().properties.Count() +
                Unvalidated().casts.Count() + Unvalidated().unaryOperators.Count() +
                Unvalidated().binaryOperators.Count(),
            0u);

  Register_Type(types, sizeof(TypeRegistration), "t", 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(Unvalidated().types.Count(), 1u);
  // The record has to be unlinked before the same bytes are reused for the binary operator below.
  Unregister_Type(types);
  Register_Binary_Operator(binary, sizeof(BinaryOperatorRegistration), 0, "t", "t", "t", nullptr,
                           nullptr, nullptr);
  EXPECT_EQ(Unvalidated().binaryOperators.Count(), 1u);
  Unregister_Binary_Operator(binary);
  EXPECT_EQ(Unvalidated().binaryOperators.Count(), 0u);
}

TEST_F(RegistrationTest, ListsKeepOrderAndEveryChangeInvalidates) {
  PropertyRegistrationBlock a, b, c;
  // Asking for the registry ahead of each change keeps the following check about that change
  // alone, not about a state left over from an earlier one.
  context_.GetTypeRegistry();
  Register_Property(&a, sizeof a, "a", "as", "", "", "t", &Get1, nullptr, nullptr);
  EXPECT_FALSE(Unvalidated().IsValidated());
  context_.GetTypeRegistry();
  Register_Property(&b, sizeof b, "b", "bs", "", "", "t", &Get1, nullptr, nullptr);
  EXPECT_FALSE(Unvalidated().IsValidated());
  context_.GetTypeRegistry();
  Unregister_Property(&a);
  EXPECT_FALSE(Unvalidated().IsValidated());
  Register_Property(&c, sizeof c, "c", "cs", "", "", "t", &Get1, nullptr, nullptr);

  std::vector<std::string> names;
  Unvalidated().properties.ForEach(
      [&](const PropertyRegistration& r) { names.push_back(r.singularName); });
  // Removing "a" takes the head of the list and "c" joins at the tail, so from a, b the list
  // becomes b, then b, c.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
  Unregister_Property(&b);
  Unregister_Property(&c);
}

TEST_F(RegistrationTest, AccessorsAreFilledByKind) {
  int data = 0;
  PropertyRegistrationBlock plain, iterated, aggregate;
  Register_Property(&plain, sizeof plain, "p", "ps", "", "", "t", &Get1, &data, nullptr);
  Register_Iterated_Property(&iterated, sizeof iterated, "i", "is", "", "", "t", 24, nullptr,
                             nullptr, &Get1, &Get2, &data, nullptr);
  // The six getters go in as the pairs 1-2, 2-1, 1-2, so a swap inside a pair, or of the middle
  // pair with a neighbour, would show in the slots compared below.
  Register_Aggregate_Property(&aggregate, sizeof aggregate, "g", "gs", "", "", "t", 8, &Construct,
                              &Destroy, &Get1, &Get2, &Get2, &Get1, &Get1, &Get2, &data, nullptr);
  // The record was constructed in the block's storage, so launder is needed to reach it through a
  // pointer to the block.
  auto* p = std::launder(reinterpret_cast<PropertyRegistration*>(&plain));
  auto* i = std::launder(reinterpret_cast<PropertyRegistration*>(&iterated));
  auto* g = std::launder(reinterpret_cast<PropertyRegistration*>(&aggregate));

  EXPECT_EQ(p->accessor.first, &Get1);
  EXPECT_EQ(p->accessor.next, nullptr);
  EXPECT_EQ(p->accessor.initialFirst, nullptr);
  // A plain property has no iterator state of its own, yet the size is 1 and not 0, and the
  // constructor is a do-nothing function instead of null.
  EXPECT_EQ(p->accessor.iteratorStateSize, 1u);
  EXPECT_EQ(p->accessor.constructIterator, &PropertyAccessor::NoConstructor);
  EXPECT_FALSE(p->accessor.plural);
  EXPECT_EQ(p->accessor.data, &data);
  EXPECT_EQ(p->accessor.resultType, nullptr);  // resolved by the registry only

  EXPECT_EQ(i->accessor.first, &Get1);
  EXPECT_EQ(i->accessor.next, &Get2);
  EXPECT_EQ(i->accessor.finalFirst, nullptr);
  EXPECT_EQ(i->accessor.iteratorStateSize, 24u);
  EXPECT_EQ(i->accessor.constructIterator, &PropertyAccessor::NoConstructor);
  EXPECT_EQ(i->accessor.destroyIterator, &PropertyAccessor::NoDestructor);
  EXPECT_TRUE(i->accessor.plural);

  PropertyFunction slots[] = {g->accessor.initialFirst, g->accessor.initialNext,
                              g->accessor.first,        g->accessor.next,
                              g->accessor.finalFirst,   g->accessor.finalNext};
  PropertyFunction expected[] = {&Get1, &Get2, &Get2, &Get1, &Get1, &Get2};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(slots[k], expected[k]) << k;
  EXPECT_EQ(g->accessor.constructIterator, &Construct);
  EXPECT_EQ(g->accessor.destroyIterator, &Destroy);
  EXPECT_TRUE(g->accessor.plural);

  BinaryOperatorRegistrationBlock op;
  Register_Binary_Operator(&op, sizeof op, BinaryOperatorID::Contains, "l", "r", "boolean", nullptr,
                           &data, nullptr);
  auto* o = std::launder(reinterpret_cast<BinaryOperatorRegistration*>(&op));
  // The operator is kept twice, as the plain number 11 in the record and as an id in the accessor,
  // and the two must agree.
  EXPECT_EQ(o->operatorId, 11u);
  EXPECT_EQ(o->accessor.id, BinaryOperatorID(BinaryOperatorID::Contains));

  Unregister_Binary_Operator(&op);
  Unregister_Property(&aggregate);
  Unregister_Property(&iterated);
  Unregister_Property(&plain);
}

// Shared by the callbacks and the tests because a callback receives just the instant and its data
// pointer. Clear it before each run that is to be counted.
std::vector<std::pair<int, std::int64_t>> calls;
void Record(Instant& instant, void* data) {
  calls.emplace_back(*static_cast<int*>(data), instant.Microseconds());
}

TEST(CacheRegistration, CallbacksRunInOrderWithOneInstant) {
  CacheRegistrationBlock a, b, c;
  int one = 1, two = 2, three = 3;
  EXPECT_THROW(CacheRegistrationList::Add(nullptr, 128, &Record, &one),
               CacheRegistrationBlockTooSmall);
  EXPECT_THROW(CacheRegistrationList::Add(&a, sizeof(CacheRegistration) - 1, &Record, &one),
               CacheRegistrationBlockTooSmall);
  CacheRegistrationList::Add(&a, sizeof(CacheRegistration), &Record, &one);
  CacheRegistrationList::Add(&b, sizeof b, &Record, &two);
  CacheRegistrationList::Add(&c, sizeof c, &Record, &three);
  // Taking out the middle of a, b, c tests relinking: the runs below must see 1 and then 3.
  CacheRegistrationList::Remove(&b);

  calls.clear();
  ClearInspectorCaches(true);
  ASSERT_EQ(calls.size(), 2u);
  // With true, the callbacks get the largest possible instant, so anything cached up to now counts
  // as older.
  EXPECT_EQ(calls[0], std::make_pair(1, INT64_MAX));
  EXPECT_EQ(calls[1], std::make_pair(3, INT64_MAX));

  calls.clear();
  ClearInspectorCaches(false);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].second, calls[1].second);
  EXPECT_LT(calls[0].second, INT64_MAX);
  // With false, the instant is the current time. Five seconds, in microseconds, are allowed for a
  // slow run, and both callbacks must have seen the same value.
  EXPECT_GE(calls[0].second, Instant::Now().Microseconds() - 5'000'000);

  CacheRegistrationList::Remove(&a);
  CacheRegistrationList::Remove(&c);
  calls.clear();
  ClearInspectorCaches(true);
  EXPECT_TRUE(calls.empty());
}

// A changed system zone reaches TimeZone::Local() once the engine clears its caches.
TEST(CacheRegistration, ClearingCachesReloadsTheLocalTimeZone) {
  const char* old = getenv("TZ");
  // The text is copied because setenv may invalidate what getenv returned. Afterwards the old
  // pointer serves only to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC0", 1);
  RefreshTimeZoneInfo();
  ASSERT_EQ(TimeZone::Local().offsetSeconds, 0);
  // POSIX writes zones west-positive, so "-5:30" lies east of UTC and gives +19800 seconds.
  setenv("TZ", "IST-5:30", 1);
  EXPECT_EQ(TimeZone::Local().offsetSeconds, 0);  // not yet reloaded
  ClearInspectorCaches(false);
  EXPECT_EQ(TimeZone::Local().offsetSeconds, 5 * 3600 + 30 * 60);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  RefreshTimeZoneInfo();
}

}  // namespace

}  // namespace orv::relevance_engine
