// An "ipv4 address" read from its text and tested against a subnet, in ns per evaluation,
// through the plain-function interface as the agent evaluates content: the expression is
// parsed once and evaluated again and again; every evaluation reads the address text and
// the subnet's two bounds. The subnet is 10.0.0.0/8, written as its first and last address
// (the address values compare with strings, each string read as an address).
//
// Against the peer: Python's ipaddress, run in this process, with the same address read from
// its text in every evaluation and tested for membership of an IPv4Network made once. Both
// must answer true for 10.1.2.3 and false for 11.0.0.1. BM_IPv4AddressInSubnetAgainstPython
// runs both in one interleaved loop and states the ratio (goal: at most 0.6); the two rows
// before it report each side's own time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bench/interleaved.h"

#if ORV_BENCH_PEERS
#include "bench/embedded_python.h"
#endif

#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

struct Context : InspectorContext {};

std::string Expression(const char* address) {
  return std::string("(it >= \"10.0.0.0\" and it <= \"10.255.255.255\") of ipv4 address \"") +
         address + "\"";
}

// The answer of a parsed expression: 1 true, 0 false, -1 no value.
int Answer(InspectorExpression* e) {
  const void* v = First_Value_Of_Inspector_Expression(e);
  return v == nullptr ? -1 : static_cast<bool>(*static_cast<const boolean*>(v)) ? 1 : 0;
}

InspectorExpression* Parsed(const std::string& text, Context& context) {
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + text.size()));
  End_Text_Of_Inspector_Expression(e);
  return e;
}

void BM_IPv4AddressInSubnet_Evaluate(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  InspectorExpression* inside = Parsed(Expression("10.1.2.3"), context);
  InspectorExpression* outside = Parsed(Expression("11.0.0.1"), context);
  if (Answer(inside) != 1 || Answer(outside) != 0)
    state.SkipWithError("wrong answer");
  for (auto _ : state) {
    benchmark::DoNotOptimize(Answer(inside));
    benchmark::DoNotOptimize(Answer(outside));
  }
  state.SetItemsProcessed(2 * state.iterations());  // items: evaluations
  Delete_Inspector_Expression(inside);
  Delete_Inspector_Expression(outside);
}
BENCHMARK(BM_IPv4AddressInSubnet_Evaluate);

#if ORV_BENCH_PEERS

// The names the compiled tests read.
constexpr const char* kPrelude = "import ipaddress\nnet = ipaddress.IPv4Network('10.0.0.0/8')\n";

int EvalPython(PyObject* code, PyObject* globals) {
  PyObject* result = PyEval_EvalCode(code, globals, globals);
  if (result == nullptr) {
    PyErr_Clear();
    return -1;
  }
  const int answer = PyObject_IsTrue(result);
  Py_DECREF(result);
  return answer;
}

void BM_IPv4AddressInSubnet_Python(benchmark::State& state) {
  PyObject* globals = bench::PythonGlobals(kPrelude);
  PyObject* inside =
      Py_CompileString("ipaddress.IPv4Address('10.1.2.3') in net", "<inside>", Py_eval_input);
  PyObject* outside =
      Py_CompileString("ipaddress.IPv4Address('11.0.0.1') in net", "<outside>", Py_eval_input);
  if (inside == nullptr || outside == nullptr || EvalPython(inside, globals) != 1 ||
      EvalPython(outside, globals) != 0) {
    PyErr_Clear();
    state.SkipWithError("Python does not give the answers");
  } else {
    for (auto _ : state) {
      benchmark::DoNotOptimize(EvalPython(inside, globals));
      benchmark::DoNotOptimize(EvalPython(outside, globals));
    }
    state.SetItemsProcessed(2 * state.iterations());
  }
  Py_XDECREF(inside);
  Py_XDECREF(outside);
}
BENCHMARK(BM_IPv4AddressInSubnet_Python);

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both sides in alternate batches of 1,000 pairs of evaluations (the first of a round
// alternating): the median of the per-round ratios, ours over Python's. Goal: at most 0.6,
// printed with whether it is met.
void BM_IPv4AddressInSubnetAgainstPython(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  InspectorExpression* ours[] = {Parsed(Expression("10.1.2.3"), context),
                                 Parsed(Expression("11.0.0.1"), context)};
  PyObject* globals = bench::PythonGlobals(kPrelude);
  PyObject* theirs[] = {
      Py_CompileString("ipaddress.IPv4Address('10.1.2.3') in net", "<inside>", Py_eval_input),
      Py_CompileString("ipaddress.IPv4Address('11.0.0.1') in net", "<outside>", Py_eval_input)};
  constexpr int kBatch = 1000;
  // Each side's batch fails (a negative time) unless every answer is true, then false.
  const auto batch = [](auto answer) {
    const auto start = std::chrono::steady_clock::now();
    bool right = true;
    for (int i = 0; i < kBatch; ++i)
      right = (answer(0) == 1) & (answer(1) == 0) & right;
    const double seconds = SecondsSince(start);
    return right ? seconds : -1;
  };
  if (theirs[0] == nullptr || theirs[1] == nullptr) {
    PyErr_Clear();
    state.SkipWithError("Python does not compile the expressions");
  } else {
    const bench::Pair pair = bench::Interleave(
        state, "python", [&] { return batch([&](int k) { return Answer(ours[k]); }); },
        [&] { return batch([&](int k) { return EvalPython(theirs[k], globals); }); });
    if (!pair.failed)
      bench::PrintGoal("ipv4 address in a subnet, relevance over Python's ipaddress", pair.ratio,
                       0.6);
  }
  Py_XDECREF(theirs[0]);
  Py_XDECREF(theirs[1]);
  Delete_Inspector_Expression(ours[0]);
  Delete_Inspector_Expression(ours[1]);
}
BENCHMARK(BM_IPv4AddressInSubnetAgainstPython)
    ->Iterations(31)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
