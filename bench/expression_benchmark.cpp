// Relevance expressions through the plain-function interface, as the agent evaluates
// content: a typical 200-character expression parsed, bound and evaluated from scratch
// (reported as microseconds per expression), and the same expression parsed once and
// evaluated again and again (reported as evaluations per second).

#include <benchmark/benchmark.h>

#include <string>

#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_expression.h"

namespace {

// Strings, casts, arithmetic and relations of the core types, 200 characters or so.
const std::string kExpression =
    "length of (((\"ORVClient\" & \" content \") as lowercase) & (\"relevance\" as "
    "uppercase) & ((12345 * 6789 mod 97) as string)) + (integer \"42\" / 7) - (absolute "
    "value of (-19)) >= (greatest integer / 4611686018427387904) * 17";

struct Context : InspectorContext {};

bool Evaluate(InspectorExpression* e) {
  const void* v = First_Value_Of_Inspector_Expression(e);
  return v != nullptr && *static_cast<const unsigned char*>(v) != 0;
}

void BM_ParseAndEvaluate(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  UStringRef<UTF8> text(
      reinterpret_cast<const std::uint8_t*>(kExpression.data()),
      reinterpret_cast<const std::uint8_t*>(kExpression.data()) + kExpression.size());
  for (auto _ : state) {
    InspectorExpression* e = Create_New_Inspector_Expression(&context);
    Add_Text_To_Inspector_Expression(e, text);
    End_Text_Of_Inspector_Expression(e);
    benchmark::DoNotOptimize(Evaluate(e));
    Delete_Inspector_Expression(e);
  }
  state.counters["chars"] = double(kExpression.size());
}
BENCHMARK(BM_ParseAndEvaluate)->Unit(benchmark::kMicrosecond);

void BM_EvaluateParsed(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(
      e, UStringRef<UTF8>(
             reinterpret_cast<const std::uint8_t*>(kExpression.data()),
             reinterpret_cast<const std::uint8_t*>(kExpression.data()) + kExpression.size()));
  End_Text_Of_Inspector_Expression(e);
  for (auto _ : state)
    benchmark::DoNotOptimize(Evaluate(e));
  state.counters["evaluations"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  Delete_Inspector_Expression(e);
}
BENCHMARK(BM_EvaluateParsed);

}  // namespace
