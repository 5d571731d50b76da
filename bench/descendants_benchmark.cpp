// Walking a tree through the relevance engine: "number of descendants of folder" over /usr
// (or the folder in ORV_BENCH_TREE), in milliseconds per walk, against find over the same
// folder counting its regular files (links followed, as the walk does). Both counts are
// reported so that a walk that sees less cannot pass for a faster one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/integer.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

struct Context : InspectorContext {};

std::string Tree() {
  const char* tree = std::getenv("ORV_BENCH_TREE");
  return tree != nullptr ? tree : "/usr";
}

std::int64_t CountByEngine(const std::string& folder) {
  static Context context;
  std::string text = "number of descendants of folder \"" + folder + "\"";
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + text.size()));
  End_Text_Of_Inspector_Expression(e);
  const void* v = First_Value_Of_Inspector_Expression(e);
  std::int64_t count = v != nullptr ? static_cast<const integer*>(v)->Value() : -1;
  Delete_Inspector_Expression(e);
  return count;
}

std::int64_t CountByFind(const std::string& folder) {
  std::string command = "find -L '" + folder + "' -mindepth 1 -type f 2>/dev/null | wc -l";
  FILE* pipe = popen(command.c_str(), "r");
  long long count = -1;
  if (pipe == nullptr || std::fscanf(pipe, "%lld", &count) != 1)
    count = -1;
  if (pipe != nullptr)
    pclose(pipe);
  return count;
}

void BM_DescendantsByEngine(benchmark::State& state) {
  InstallGuardExpressionEngine();
  std::int64_t count = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(count = CountByEngine(Tree()));
  state.counters["files"] = double(count);
}
BENCHMARK(BM_DescendantsByEngine)->Unit(benchmark::kMillisecond);

void BM_DescendantsByFind(benchmark::State& state) {
  std::int64_t count = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(count = CountByFind(Tree()));
  state.counters["files"] = double(count);
}
BENCHMARK(BM_DescendantsByFind)->Unit(benchmark::kMillisecond);

}  // namespace
