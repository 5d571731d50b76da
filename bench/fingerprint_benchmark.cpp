// Fingerprint checks against evaluations: how much cheaper Inspector_Expression_Seems_Unchanged
// is than evaluating the same parsed expression again (the agent's reason for keeping
// fingerprints). Each expression is run three ways: a plain evaluation, a fingerprinted
// evaluation, and the check of an unchanged fingerprint; compare the times per iteration
// of the same argument.
//
//   0 structural  core-type strings, arithmetic and relations plus a world property that
//                 depends on a global fact: the check calls no getter at all
//   1 inputs      the same with a property fingerprinted by its bytes: the check
//                 evaluates that property again (and only that)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
#include <string>

#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/inspector_expression.h"
#include "testing/relevance/test_vocabulary.h"
#include "relevance/engine/integer.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

const std::string kCore =
    "length of (((\"ORVClient\" & \" content \") as lowercase) & (\"relevance\" as "
    "uppercase) & ((12345 * 6789 mod 97) as string)) + (integer \"42\" / 7) - (absolute "
    "value of (-19)) >= (greatest integer / 4611686018427387904) * 17";

// kCore is false: "not" keeps every later operand of the "and"s evaluated.
const std::string kExpressions[] = {
    "not (" + kCore + ") and bench global = 3",
    "not (" + kCore + ") and bench global = 3 and bench input = 5",
};

std::int64_t benchGlobal = 3;
void FingerprintBenchGlobal(Fingerprinter& f) {
  f << integer(benchGlobal);
}
DependencyNode benchGlobalDependency("BenchGlobal", &FingerprintBenchGlobal);

bool GetBenchGlobal(void* result, const void*, const void*, void*, const void*) {
  if (result != nullptr)
    new (result) integer(benchGlobal);
  return true;
}
bool GetBenchInput(void* result, const void*, const void*, void*, const void*) {
  if (result != nullptr)
    new (result) integer(5);
  return true;
}

struct Context : InspectorContext {};

// One parsed expression over the benchmark vocabulary.
struct Parsed {
  explicit Parsed(const std::string& text) {
    InstallGuardExpressionEngine();
    vocabulary.PropertyWith("bench global", "bench globals", "", "", "integer", &GetBenchGlobal,
                            nullptr, &DependsOn<benchGlobalDependency>);
    vocabulary.PropertyWith("bench input", "bench inputs", "", "", "integer", &GetBenchInput);
    e = Create_New_Inspector_Expression(&context);
    Add_Text_To_Inspector_Expression(
        e, UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(text.data()),
                            reinterpret_cast<const std::uint8_t*>(text.data()) + text.size()));
    End_Text_Of_Inspector_Expression(e);
  }
  ~Parsed() { Delete_Inspector_Expression(e); }

  TestVocabulary vocabulary;
  Context context;
  InspectorExpression* e = nullptr;
};

bool True(const void* v) {
  return v != nullptr && *static_cast<const unsigned char*>(v) != 0;
}

void BM_Evaluate(benchmark::State& state) {
  Parsed p(kExpressions[state.range(0)]);
  for (auto _ : state)
    benchmark::DoNotOptimize(True(First_Value_Of_Inspector_Expression(p.e)));
}
BENCHMARK(BM_Evaluate)->Arg(0)->Arg(1);

void BM_EvaluateWithFingerprint(benchmark::State& state) {
  Parsed p(kExpressions[state.range(0)]);
  for (auto _ : state) {
    InspectionFingerprint f;
    benchmark::DoNotOptimize(True(First_Value_Of_Inspector_Expression_With_Fingerprint(p.e, &f)));
  }
}
BENCHMARK(BM_EvaluateWithFingerprint)->Arg(0)->Arg(1);

void BM_SeemsUnchanged(benchmark::State& state) {
  Parsed p(kExpressions[state.range(0)]);
  InspectionFingerprint f;
  if (!True(First_Value_Of_Inspector_Expression_With_Fingerprint(p.e, &f)) ||
      !Inspector_Expression_Seems_Unchanged(p.e, &f)) {
    state.SkipWithError("the expression is not true or its fingerprint does not hold");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(Inspector_Expression_Seems_Unchanged(p.e, &f));
}
BENCHMARK(BM_SeemsUnchanged)->Arg(0)->Arg(1);

// The check without the expression (structural fingerprints only).
void BM_FingerprintSeemsUnchanged(benchmark::State& state) {
  Parsed p(kExpressions[0]);
  InspectionFingerprint f;
  First_Value_Of_Inspector_Expression_With_Fingerprint(p.e, &f);
  if (!Fingerprint_Seems_Unchanged(&f, &p.context)) {
    state.SkipWithError("the fingerprint does not hold without the expression");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(Fingerprint_Seems_Unchanged(&f, &p.context));
}
BENCHMARK(BM_FingerprintSeemsUnchanged);

}  // namespace
