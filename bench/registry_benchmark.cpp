// Type registry validation: a vocabulary of 2,000 properties (with their types, casts and
// operators) linked into sorted tables, as at the first use after start-up.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/registration.h"

using namespace orv::relevance_engine;

namespace {

void NoDestroy(const void*) {}
bool NoGet(void*, const void*, const void*, void*, const void*) {
  return false;
}
void NoConvert(void*, const void*, const void*) {}
void NoOperate(void*, const void*, const void*, const void*) {}

struct Vocabulary {
  static constexpr int typeCount = 100;
  static constexpr int propertyCount = 2000;

  std::vector<std::string> names;
  std::deque<TypeRegistrationBlock> types;
  std::deque<PropertyRegistrationBlock> properties;
  std::deque<CastRegistrationBlock> casts;
  std::deque<BinaryOperatorRegistrationBlock> operators;

  Vocabulary() {
    names.reserve(typeCount + 2 * propertyCount);
    const char* core[] = {"", "boolean", "integer", "string", "undefined"};
    for (const char* name : core)
      Register_Type(&types.emplace_back(), sizeof(TypeRegistrationBlock), name, 16, &NoDestroy,
                    nullptr, nullptr);
    for (int i = 0; i < typeCount; ++i) {
      names.push_back("type " + std::to_string(i));
      // Every fourth type derives from the one before it.
      const char* parent = i % 4 != 0 ? names[names.size() - 2].c_str() : nullptr;
      Register_Type(&types.emplace_back(), sizeof(TypeRegistrationBlock), names.back().c_str(), 16,
                    &NoDestroy, parent, nullptr);
      Register_Cast(&casts.emplace_back(), sizeof(CastRegistrationBlock), "string",
                    names.back().c_str(), "string", &NoConvert, nullptr, nullptr);
      Register_Binary_Operator(&operators.emplace_back(), sizeof(BinaryOperatorRegistrationBlock),
                               BinaryOperatorID::Equal, names.back().c_str(), names.back().c_str(),
                               "boolean", &NoOperate, nullptr, nullptr);
    }
    for (int i = 0; i < propertyCount; ++i) {
      names.push_back("property " + std::to_string(i));
      const char* singular = names.back().c_str();
      names.push_back("properties " + std::to_string(i));
      const char* plural = names.back().c_str();
      const char* object = names[static_cast<std::size_t>(i % typeCount)].c_str();
      Register_Property(&properties.emplace_back(), sizeof(PropertyRegistrationBlock), singular,
                        plural, i % 3 == 0 ? "integer" : "", object, "string", &NoGet, nullptr,
                        nullptr);
    }
  }
  ~Vocabulary() {
    for (auto& b : properties)
      Unregister_Property(&b);
    for (auto& b : operators)
      Unregister_Binary_Operator(&b);
    for (auto& b : casts)
      Unregister_Cast(&b);
    for (auto& b : types)
      Unregister_Type(&b);
  }
};

// Reported in milliseconds per validation.
void BM_ValidateRegistry(benchmark::State& state) {
  EngineContext context;
  EngineContextMaintainer scope(&context);
  Vocabulary vocabulary;
  TypeRegistry& registry = context.GetUnvalidatedTypeRegistry();
  for (auto _ : state) {
    registry.Validate(nullptr);
    benchmark::DoNotOptimize(registry.World());
  }
  state.counters["properties"] = Vocabulary::propertyCount;
}
BENCHMARK(BM_ValidateRegistry)->Unit(benchmark::kMillisecond);

}  // namespace
