// The registrations of the programs, checked here rather than at every start: ORVClient,
// vantel and xvantel each link every inspector family whole and hold no registration
// elsewhere (registrations_in_families_test.py checks the second), so their sets are one,
// the union of the families that this test links.
//
//   - every registration is linked as registered and can be found (CheckRegistrations);
//   - the tables that a start leaves to their first use answer every property, cast and
//     operator look-up as the tables linked at once (a validation with a log) do, and each
//     finds its own registration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/registration_check.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

ConstData D(const char* s) {
  return ConstData(s, std::strlen(s));
}

TEST(ProgramRegistrations, EveryRegistrationIsLinkedAndFound) {
  TypeRegistry& registry = GetEngineContext().GetTypeRegistry();
  ASSERT_GT(registry.types.Count(), 100u);
  std::string told;
  for (const std::string& problem : CheckRegistrations(registry))
    told += "  " + problem + "\n";
  EXPECT_EQ(told, "") << "registrations that the type registry drops or never finds:\n" << told;
}

struct NoLog : InspectorBlacklistLog {
  void LogBlacklistedInspector(ConstData) override {}
};

// What one look-up found: the registration's function and data, and the result type.
using Found = std::tuple<const void*, const void*, std::string>;

template <class Accessor>
Found Of(const Accessor* a) {
  if (a == nullptr)
    return {nullptr, nullptr, "(none)"};
  return {reinterpret_cast<const void*>(a->function), a->data, a->resultType->Name()};
}

const GuardType& Type(TypeRegistry& registry, const char* name) {
  const GuardType* t = registry.MutableLookup(D(name));
  if (t == nullptr)
    throw std::runtime_error(std::string("no type ") + name);
  return *t;
}

// Every registration looked up through the tables, in list order; each also compared with
// the registration itself.
std::vector<Found> LookUpEverything(TypeRegistry& registry) {
  std::vector<Found> found;
  registry.properties.ForEach([&](const PropertyRegistration& r) {
    for (const char* name : {r.singularName, r.pluralName}) {
      const GuardType& object = Type(registry, r.objectTypeName);
      PropertyDefinition d = object.Property(D(name), Type(registry, r.indexTypeName));
      EXPECT_EQ(d.accessor, &r.accessor) << "property " << name << " of " << r.objectTypeName;
      found.emplace_back(
          reinterpret_cast<const void*>(d.accessor->first), d.accessor->data,
          std::string(d.accessor->resultType->Name()) + (d.plural ? " (plural)" : ""));
    }
  });
  registry.casts.ForEach([&](const CastRegistration& r) {
    const UnaryAccessor& a = Type(registry, r.sourceTypeName).Cast(D(r.castName));
    EXPECT_EQ(a.function, r.accessor.function) << r.sourceTypeName << " as " << r.castName;
    EXPECT_EQ(a.data, r.accessor.data) << r.sourceTypeName << " as " << r.castName;
    found.push_back(Of(&a));
  });
  registry.unaryOperators.ForEach([&](const UnaryOperatorRegistration& r) {
    const UnaryAccessor& a =
        Type(registry, r.operandTypeName).UnaryOperator(UnaryOperatorID(r.operatorId));
    EXPECT_EQ(a.function, r.accessor.function) << "unary operator of " << r.operandTypeName;
    found.push_back(Of(&a));
  });
  registry.binaryOperators.ForEach([&](const BinaryOperatorRegistration& r) {
    const GuardType& left = Type(registry, r.leftTypeName);
    const GuardType& right = Type(registry, r.rightTypeName);
    BinaryOperatorID id(r.operatorId);
    const BinaryAccessor* exact = GuardType::ExactBinaryOperator(left, id, right);
    ASSERT_NE(exact, nullptr) << r.leftTypeName << " " << r.operatorId << " " << r.rightTypeName;
    EXPECT_EQ(exact->function, r.accessor.function) << r.leftTypeName << " and " << r.rightTypeName;
    EXPECT_EQ(exact->data, r.accessor.data) << r.leftTypeName << " and " << r.rightTypeName;
    found.push_back(Of(exact));
    found.push_back(Of(left.FindBinaryOperator(id, right)));
  });
  // Tuple types made after the linking take their members' casts and relations.
  for (const char* name : {"( integer, string )", "( string, integer, boolean )"}) {
    const GuardType& tuple = Type(registry, name);
    found.emplace_back(
        nullptr, nullptr,
        std::string(name) + (tuple.ExistsCast(D("string")) ? " string" : "") +
            (tuple.FindBinaryOperator(BinaryOperatorID::Equal, tuple) != nullptr ? " equal" : ""));
  }
  return found;
}

TEST(ProgramRegistrations, TablesLinkedAtFirstUseAnswerAsTablesLinkedAtOnce) {
  TypeRegistry& registry = GetEngineContext().GetUnvalidatedTypeRegistry();
  NoLog log;
  registry.Validate(&log);  // everything linked at once
  ASSERT_TRUE(registry.OperatorsLinked());
  const std::vector<Found> atOnce = LookUpEverything(registry);

  registry.Validate(nullptr);  // as a start does
  ASSERT_FALSE(registry.OperatorsLinked());
  const std::vector<Found> atFirstUse = LookUpEverything(registry);
  EXPECT_TRUE(registry.OperatorsLinked());

  ASSERT_EQ(atOnce.size(), atFirstUse.size());
  for (std::size_t i = 0; i < atOnce.size(); ++i)
    EXPECT_EQ(atOnce[i], atFirstUse[i]) << "look-up " << i << ": " << std::get<2>(atOnce[i]);
  EXPECT_EQ(std::get<2>(atFirstUse.back()), "( string, integer, boolean ) string equal");
}

}  // namespace
