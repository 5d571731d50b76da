// Relevance expressions through the plain-function interface, as the agent evaluates
// content: a typical 200-character expression parsed, bound and evaluated from scratch
// (reported as microseconds per expression), and the same expression parsed once and
// evaluated again and again (reported as evaluations per second). Two memory figures: what
// one parsed expression holds (its arena and the heap its creation and parse take), and
// the heap and arena of "number of" over 1,000 and 1,000,000 values, sampled while the
// values are counted, which should not grow with the count.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "base/errors/stacks.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/registration.h"
#include "relevance/types/integer.h"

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

// Heap in use: small blocks from the arenas plus mmapped large ones.
std::uint64_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

UStringRef<UTF8> Text(const std::string& s) {
  auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

StackAllocatorBase& ArenaOf(InspectorExpression* e) {
  return static_cast<GuardInspectorExpression*>(e)->Arena();
}

void BM_ParsedExpressionMemory(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  // The first parse validates the type registry; that heap is not the expression's.
  InspectorExpression* warm = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(warm, Text(kExpression));
  End_Text_Of_Inspector_Expression(warm);
  Delete_Inspector_Expression(warm);

  std::uint64_t arena = 0, arenaHeap = 0, growth = 0;
  for (auto _ : state) {
    const std::uint64_t before = HeapInUse();
    InspectorExpression* e = Create_New_Inspector_Expression(&context);
    Add_Text_To_Inspector_Expression(e, Text(kExpression));
    End_Text_Of_Inspector_Expression(e);
    growth = HeapInUse() - before;
    arena = ArenaOf(e).BytesInUse();
    arenaHeap = ArenaOf(e).HeapBytes();
    Delete_Inspector_Expression(e);
  }
  state.counters["chars"] = double(kExpression.size());
  state.counters["arena_bytes"] = double(arena);
  state.counters["arena_heap_bytes"] = double(arenaHeap);
  state.counters["object_bytes"] = double(sizeof(GuardInspectorExpression));
  state.counters["heap_growth"] = double(growth);
}
BENCHMARK(BM_ParsedExpressionMemory)->Iterations(200);

// "counted integers <n>": 1 ... n, one value per request, a plural the vocabulary has none
// of at this size. Every 1,024th value samples the heap and the current arena.
struct CountedIntegers {
  struct State {
    std::int64_t next;
    std::int64_t count;
  };
  static std::uint64_t peakHeap;
  static std::uint64_t peakArena;

  static void Sample() {
    peakHeap = std::max(peakHeap, HeapInUse());
    if (StackAllocatorBase* arena = InspectorAllocatorProvider::CurrentOrNull())
      peakArena = std::max(peakArena, arena->BytesInUse());
  }
  static bool Yield(void* result, State& s) {
    if (s.next > s.count)
      return false;
    if ((s.next & 1023) == 0)
      Sample();
    if (result != nullptr)
      ::new (result) integer(s.next);
    ++s.next;
    return true;
  }
  static bool First(void* result, const void*, const void* index, void* state, const void*) {
    auto& s = *static_cast<State*>(state);
    s = {1, *static_cast<const std::int64_t*>(index)};
    Sample();
    return Yield(result, s);
  }
  static bool Next(void* result, const void*, const void*, void* state, const void*) {
    return Yield(result, *static_cast<State*>(state));
  }

  CountedIntegers() {
    Register_Iterated_Property(&block, sizeof block, "counted integer", "counted integers",
                               "integer", "", "integer", sizeof(State), nullptr, nullptr, &First,
                               &Next, nullptr, nullptr);
  }
  ~CountedIntegers() { Unregister_Property(&block); }
  PropertyRegistrationBlock block;
};
std::uint64_t CountedIntegers::peakHeap = 0;
std::uint64_t CountedIntegers::peakArena = 0;
CountedIntegers countedIntegers;

void BM_NumberOfManyValuesMemory(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  const std::int64_t n = state.range(0);
  const std::string text = "number of counted integers " + std::to_string(n);
  std::uint64_t before = 0, peak = 0, after = 0, arenaBefore = 0, arenaPeak = 0;
  for (auto _ : state) {
    InspectorExpression* e = Create_New_Inspector_Expression(&context);
    Add_Text_To_Inspector_Expression(e, Text(text));
    End_Text_Of_Inspector_Expression(e);
    arenaBefore = ArenaOf(e).BytesInUse();
    before = HeapInUse();
    CountedIntegers::peakHeap = before;
    CountedIntegers::peakArena = 0;
    const void* v = First_Value_Of_Inspector_Expression(e);
    if (v == nullptr || static_cast<const integer*>(v)->Value() != n) {
      state.SkipWithError("wrong count");
      Delete_Inspector_Expression(e);
      break;
    }
    after = HeapInUse();
    peak = std::max(CountedIntegers::peakHeap, after);
    arenaPeak = CountedIntegers::peakArena;
    Delete_Inspector_Expression(e);
  }
  state.counters["values"] = double(n);
  state.counters["heap_before"] = double(before);
  state.counters["heap_peak_growth"] = double(peak - before);
  state.counters["heap_after_growth"] = double(after - before);
  state.counters["arena_before"] = double(arenaBefore);
  state.counters["arena_peak"] = double(arenaPeak);
}
BENCHMARK(BM_NumberOfManyValuesMemory)
    ->Arg(1000)
    ->Arg(1000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
