// Relevance expressions through the plain-function interface, as the agent evaluates
// content: a typical 200-character expression parsed, bound and evaluated from scratch
// (reported as microseconds per expression), and the same expression parsed once and
// evaluated again and again (reported as evaluations per second). Two memory figures: what
// one parsed expression holds (its arena and the heap its creation and parse take), and
// the heap and arena of "number of" over 1,000 and 1,000,000 values, sampled while the
// values are counted, which should not grow with the count.
//
// Against the peers: a 200-character expression of string operations, a whose-clause over
// a plural list, a tuple and integer arithmetic, with the same computation written for
// Lua 5.4 and for Python, both run in this process. Each is timed once compiled and run
// again and again (Lua: the loaded chunk called; Python: eval of the compiled code) and
// compiled and run from text every time (Lua: load plus call; Python: compile plus eval).
// All three must answer 402.
//
// BM_AgainstLua/N: expression N (0: the typical one, 1: the peers' one, 2 and 3: the two
// aggregates as operands) parsed and evaluated from text, against the same computation
// loaded and called by Lua, in alternate batches (the first of a round alternating): the
// median of the per-round ratios, ours over Lua's. Goal: at most 0.6 on every expression,
// printed with whether it is met; a row that misses it also prints where our time goes
// (making and freeing the expression, lexing and parsing, binding, evaluating: counters
// measured after the interleaved loop, outside the ratio). ("counted integers" of the
// memory row is an inspector of this benchmark's own, with nothing to compare in Lua.)
//
// BM_EvaluatedAgainstLuaCall/N: the same expressions parsed once and evaluated, against the
// chunk loaded once and called, in alternate batches (goal: at most 0.8). BM_AgainstPython:
// the typical and the peer expression against Python, parsed once and evaluated (Python:
// eval of the compiled code) and from text (compile plus eval), in alternate batches (goals:
// at most 0.5 parsed once, 0.6 from text). Python's operands are names, so that its compiler folds
// nothing. The single-sided rows above report each side's own time; only these rows state a ratio.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "bench/interleaved.h"

#if ORV_BENCH_PEERS
#include <lua.hpp>

#include "bench/embedded_python.h"
#endif

#include "foundation/base/errors/stacks.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/registration.h"
#include "relevance/engine/integer.h"

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// The goals, ours over the peer's time.
constexpr double kParseAndEvaluateToLua = 0.6;
constexpr double kEvaluateToPython = 0.5;
constexpr double kParseAndEvaluateToPython = 0.6;

constexpr std::int64_t kPeerAnswer = 402;

const std::string kPeerExpression =
    "number of ((\"alpha\"; \"beta\"; \"gamma\"; \"delta\"; \"epsilon\"; \"zeta\") whose "
    "(length of it > 4 and it contains \"l\")) * 100 + item 1 of (\"x\", length of ((\"ORV\" & "
    "\"Client\") as uppercase)) + 12345 * 67 mod 97";

#if ORV_BENCH_PEERS
const char* const kLuaChunk =
    "local n = 0\n"
    "for _, s in ipairs({\"alpha\", \"beta\", \"gamma\", \"delta\", \"epsilon\", \"zeta\"}) do\n"
    "  if #s > 4 and string.find(s, \"l\", 1, true) then n = n + 1 end\n"
    "end\n"
    "return n * 100 + ({\"x\", #((\"ORV\" .. \"Client\"):upper())})[2] + 12345 * 67 % 97\n";

// kExpression for Lua: the same strings, casts and integer arithmetic (relevance's "/" of
// integers is Lua's "//").
const char* const kLuaExpressionChunk =
    "return #((\"ORVClient\" .. \" content \"):lower() .. (\"relevance\"):upper() .. "
    "tostring(12345 * 6789 % 97)) + (math.tointeger(\"42\") // 7) - math.abs(-19) >= "
    "(math.maxinteger // 4611686018427387904) * 17\n";

const char* const kPythonExpression =
    "len([s for s in (\"alpha\", \"beta\", \"gamma\", \"delta\", \"epsilon\", \"zeta\") "
    "if len(s) > 4 and \"l\" in s]) * 100 + (\"x\", len((\"ORV\" + \"Client\").upper()))[1] + "
    "12345 * 67 % 97";
#endif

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

UStringRef<UTF8> Text(const std::string& s) {
  auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::int64_t IntegerOf(InspectorExpression* e) {
  const void* v = First_Value_Of_Inspector_Expression(e);
  return v != nullptr ? static_cast<const integer*>(v)->Value() : -1;
}

void BM_PeerExpression_Evaluate(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, Text(kPeerExpression));
  End_Text_Of_Inspector_Expression(e);
  if (IntegerOf(e) != kPeerAnswer)
    state.SkipWithError("wrong answer");
  for (auto _ : state)
    benchmark::DoNotOptimize(IntegerOf(e));
  Delete_Inspector_Expression(e);
  state.counters["chars"] = double(kPeerExpression.size());
}
BENCHMARK(BM_PeerExpression_Evaluate)->Unit(benchmark::kMicrosecond);

void BM_PeerExpression_ParseAndEvaluate(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  std::int64_t answer = 0;
  for (auto _ : state) {
    InspectorExpression* e = Create_New_Inspector_Expression(&context);
    Add_Text_To_Inspector_Expression(e, Text(kPeerExpression));
    End_Text_Of_Inspector_Expression(e);
    answer = IntegerOf(e);
    Delete_Inspector_Expression(e);
  }
  if (answer != kPeerAnswer)
    state.SkipWithError("wrong answer");
}
BENCHMARK(BM_PeerExpression_ParseAndEvaluate)->Unit(benchmark::kMicrosecond);

// An aggregate as an operand ends its one value every evaluation: "maximum of" should cost
// about what "number of" does.
void BM_AggregateAsOperand(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  const std::string text =
      state.range(0) == 0 ? "maximum of (1; 5; 9; 21) > 3" : "number of (1; 5; 9; 21) > 3";
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, Text(text));
  End_Text_Of_Inspector_Expression(e);
  for (auto _ : state)
    benchmark::DoNotOptimize(Evaluate(e));
  Delete_Inspector_Expression(e);
  state.SetLabel(text);
}
BENCHMARK(BM_AggregateAsOperand)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

#if ORV_BENCH_PEERS
struct Lua {
  Lua() : state(luaL_newstate()) { luaL_openlibs(state); }
  ~Lua() { lua_close(state); }
  lua_State* state;
};

// Calls the function on top of the stack, leaving it there; the integer it returns.
std::int64_t CallLua(lua_State* l) {
  lua_pushvalue(l, -1);
  if (lua_pcall(l, 0, 1, 0) != LUA_OK) {
    lua_pop(l, 1);
    return -1;
  }
  const std::int64_t answer = lua_tointeger(l, -1);
  lua_pop(l, 1);
  return answer;
}

void BM_PeerExpression_LuaCall(benchmark::State& state) {
  Lua lua;
  if (luaL_loadstring(lua.state, kLuaChunk) != LUA_OK || CallLua(lua.state) != kPeerAnswer) {
    state.SkipWithError("Lua chunk does not give the answer");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(CallLua(lua.state));
}
BENCHMARK(BM_PeerExpression_LuaCall)->Unit(benchmark::kMicrosecond);

void BM_PeerExpression_LuaLoadAndCall(benchmark::State& state) {
  Lua lua;
  std::int64_t answer = 0;
  for (auto _ : state) {
    if (luaL_loadstring(lua.state, kLuaChunk) != LUA_OK)
      break;
    answer = CallLua(lua.state);
    lua_pop(lua.state, 1);
  }
  if (answer != kPeerAnswer)
    state.SkipWithError("Lua chunk does not give the answer");
}
BENCHMARK(BM_PeerExpression_LuaLoadAndCall)->Unit(benchmark::kMicrosecond);

std::int64_t EvalPython(PyObject* code, PyObject* globals) {
  PyObject* result = PyEval_EvalCode(code, globals, globals);
  if (result == nullptr) {
    PyErr_Clear();
    return -1;
  }
  const std::int64_t answer = PyLong_AsLongLong(result);
  Py_DECREF(result);
  return answer;
}

void BM_PeerExpression_PythonEval(benchmark::State& state) {
  PyObject* globals = bench::PythonGlobals();
  PyObject* code = Py_CompileString(kPythonExpression, "<expression>", Py_eval_input);
  if (code == nullptr || EvalPython(code, globals) != kPeerAnswer) {
    PyErr_Clear();
    Py_XDECREF(code);
    state.SkipWithError("Python expression does not give the answer");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(EvalPython(code, globals));
  Py_DECREF(code);
}
BENCHMARK(BM_PeerExpression_PythonEval)->Unit(benchmark::kMicrosecond);

void BM_PeerExpression_PythonCompileAndEval(benchmark::State& state) {
  PyObject* globals = bench::PythonGlobals();
  std::int64_t answer = 0;
  for (auto _ : state) {
    PyObject* code = Py_CompileString(kPythonExpression, "<expression>", Py_eval_input);
    if (code == nullptr)
      break;
    answer = EvalPython(code, globals);
    Py_DECREF(code);
  }
  PyErr_Clear();
  if (answer != kPeerAnswer)
    state.SkipWithError("Python expression does not give the answer");
}
BENCHMARK(BM_PeerExpression_PythonCompileAndEval)->Unit(benchmark::kMicrosecond);

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The answer of an expression as text: its integer, or its boolean as 0 or 1; -1 when it
// has none.
std::int64_t OursAnswer(InspectorExpression* e, bool boolean) {
  const void* v = First_Value_Of_Inspector_Expression(e);
  if (v == nullptr)
    return -1;
  return boolean ? *static_cast<const unsigned char*>(v) != 0
                 : static_cast<const integer*>(v)->Value();
}

std::int64_t LuaAnswer(lua_State* l, bool boolean) {
  if (lua_pcall(l, 0, 1, 0) != LUA_OK) {
    lua_pop(l, 1);
    return -1;
  }
  const std::int64_t answer = boolean ? lua_toboolean(l, -1) : lua_tointeger(l, -1);
  lua_pop(l, 1);
  return answer;
}

// Each expression of this benchmark with its Lua chunk; a boolean answer is taken as 0 or 1.
struct AgainstLuaCase {
  const char* label;
  const std::string& text;
  const char* chunk;
  bool boolean;
};

const std::string kMaximumOperand = "maximum of (1; 5; 9; 21) > 3";
const std::string kNumberOperand = "number of (1; 5; 9; 21) > 3";

const AgainstLuaCase kAgainstLua[] = {
    {"typical expression", kExpression, kLuaExpressionChunk, true},
    {"peer expression", kPeerExpression, kLuaChunk, false},
    {"maximum of four as an operand", kMaximumOperand, "return math.max(1, 5, 9, 21) > 3\n", true},
    {"number of four as an operand", kNumberOperand, "return select('#', 1, 5, 9, 21) > 3\n", true},
};

// The best of 31 batches of 200 expressions made from the text and freed, going as far as
// `phase` (0: made only, 1: the text given, 2: ended and bound, 3: the first value), in
// microseconds per expression.
double BestMicroseconds(Context& context, const std::string& text, int phase) {
  double best = 0;
  for (int round = 0; round < 31; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
      InspectorExpression* e = Create_New_Inspector_Expression(&context);
      if (phase >= 1)
        Add_Text_To_Inspector_Expression(e, Text(text));
      if (phase >= 2)
        End_Text_Of_Inspector_Expression(e);
      if (phase >= 3)
        benchmark::DoNotOptimize(First_Value_Of_Inspector_Expression(e));
      Delete_Inspector_Expression(e);
    }
    const double us = SecondsSince(start) / 200 * 1e6;
    best = round == 0 || us < best ? us : best;
  }
  return best;
}

void BM_AgainstLua(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  Lua lua;
  const AgainstLuaCase& row = kAgainstLua[state.range(0)];
  const std::string& text = row.text;
  const char* chunk = row.chunk;
  constexpr int kBatch = 200;
  // One batch of each: ours parsed and evaluated from text, Lua's loaded and called; each
  // gives the answer it last had.
  std::int64_t ours = -2, theirs = -3;
  const auto oursBatch = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      InspectorExpression* e = Create_New_Inspector_Expression(&context);
      Add_Text_To_Inspector_Expression(e, Text(text));
      End_Text_Of_Inspector_Expression(e);
      ours = OursAnswer(e, row.boolean);
      Delete_Inspector_Expression(e);
    }
    return SecondsSince(start);
  };
  const auto luaBatch = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i)
      theirs = luaL_loadstring(lua.state, chunk) == LUA_OK ? LuaAnswer(lua.state, row.boolean) : -1;
    return SecondsSince(start);
  };
  std::vector<double> ratios;
  double oursTotal = 0, luaTotal = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    double o = 0, l = 0;
    if (oursFirst) {
      o = oursBatch();
      l = luaBatch();
    } else {
      l = luaBatch();
      o = oursBatch();
    }
    oursFirst = !oursFirst;
    if (ours != theirs || ours < 0) {
      state.SkipWithError("the relevance expression and the Lua chunk answer differently");
      return;
    }
    ratios.push_back(o / l);
    oursTotal += o;
    luaTotal += l;
  }
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  const double n = double(state.iterations()) * kBatch;
  const double oursUs = n > 0 ? oursTotal / n * 1e6 : 0;
  const double luaUs = n > 0 ? luaTotal / n * 1e6 : 0;
  state.counters["ours_us"] = oursUs;
  state.counters["lua_us"] = luaUs;
  state.counters["ours_to_lua_median"] = median;
  // Where our time goes, measured after the loop (outside the ratio): batches that stop
  // after making the expression, after its text, after binding, after the value; each
  // phase is the difference of the best batches.
  const double made = BestMicroseconds(context, text, 0),
               lexed = BestMicroseconds(context, text, 1),
               bound = BestMicroseconds(context, text, 2),
               evaluated = BestMicroseconds(context, text, 3);
  state.counters["make_and_free_us"] = made;
  state.counters["lex_and_parse_us"] = lexed - made;
  state.counters["bind_us"] = bound - lexed;
  state.counters["evaluate_us"] = evaluated - bound;
  state.SetLabel(row.label);
  std::fprintf(stderr,
               "relevance parse and evaluation over Lua's load and call, %s: %.3f (goal: at most "
               "%.2f, %s)\n",
               row.label, median, kParseAndEvaluateToLua,
               median <= kParseAndEvaluateToLua ? "met" : "missed");
  if (median > kParseAndEvaluateToLua)
    std::fprintf(stderr,
                 "  %s: %.2f us over Lua's %.2f us, %.2f us more than the goal allows; of ours, "
                 "lexing and parsing take %.2f us, binding %.2f, evaluating %.2f, making and "
                 "freeing the expression %.2f\n",
                 row.label, oursUs, luaUs, oursUs - kParseAndEvaluateToLua * luaUs, lexed - made,
                 bound - lexed, evaluated - bound, made);
}
BENCHMARK(BM_AgainstLua)->DenseRange(0, 3)->Iterations(51)->Unit(benchmark::kMillisecond);

// A batch of 200 evaluations of an expression parsed once; the answer it last gave.
double OursEvaluatedBatch(InspectorExpression* e, bool boolean, std::int64_t& answer) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i)
    answer = OursAnswer(e, boolean);
  return SecondsSince(start);
}

// BM_EvaluatedAgainstLuaCall/N: expression N of the Lua table parsed once and evaluated
// again and again, against its chunk loaded once and called again and again, in alternate
// batches of 200 (the first of a round alternating): the median of the per-round ratios,
// ours over Lua's. Goal: at most 0.8, printed with whether it is met.
void BM_EvaluatedAgainstLuaCall(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  Lua lua;
  const AgainstLuaCase& row = kAgainstLua[state.range(0)];
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(e, Text(row.text));
  End_Text_Of_Inspector_Expression(e);
  std::int64_t ours = -2, theirs = -3;
  if (luaL_loadstring(lua.state, row.chunk) != LUA_OK) {
    state.SkipWithError("the Lua chunk does not load");
    Delete_Inspector_Expression(e);
    return;
  }
  const bench::Pair pair = bench::Interleave(
      state, "lua",
      [&] {
        const double seconds = OursEvaluatedBatch(e, row.boolean, ours);
        return ours < 0 ? -1 : seconds;
      },
      [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) {
          lua_pushvalue(lua.state, -1);
          theirs = LuaAnswer(lua.state, row.boolean);
        }
        const double seconds = SecondsSince(start);
        return theirs != ours ? -1 : seconds;
      });
  Delete_Inspector_Expression(e);
  state.SetLabel(row.label);
  if (!pair.failed)
    bench::PrintGoal(
        ("relevance evaluation over Lua's call of the loaded chunk, " + std::string(row.label))
            .c_str(),
        pair.ratio, 0.8);
}
BENCHMARK(BM_EvaluatedAgainstLuaCall)
    ->DenseRange(0, 3)
    ->Iterations(51)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Against Python, the expressions are written so that neither side can fold them when it
// compiles: Python folds arithmetic and joins of literals at compile time, so its operands
// are names bound in the globals (relevance computes every operator at evaluation).
struct AgainstPythonCase {
  const char* label;
  const std::string& text;
  const char* python;
  bool boolean;
};

const AgainstPythonCase kAgainstPython[] = {
    {"typical expression", kExpression,
     "len((s_orvclient + s_content).lower() + s_relevance.upper() + str(i_12345 * i_6789 % "
     "i_97)) + (int(s_42) // i_7) - abs(-i_19) >= (i_greatest // i_2_62) * i_17",
     true},
    {"peer expression", kPeerExpression,
     "len([s for s in (\"alpha\", \"beta\", \"gamma\", \"delta\", \"epsilon\", \"zeta\") if "
     "len(s) > i_4 and s_l in s]) * i_100 + (s_x, len((s_orv + s_client).upper()))[1] + "
     "i_12345 * i_67 % i_97",
     false},
};

// The names kAgainstPython's code reads.
void BindPythonOperands(PyObject* globals) {
  const std::pair<const char*, const char*> texts[] = {{"s_orvclient", "ORVClient"},
                                                       {"s_content", " content "},
                                                       {"s_relevance", "relevance"},
                                                       {"s_42", "42"},
                                                       {"s_l", "l"},
                                                       {"s_x", "x"},
                                                       {"s_orv", "ORV"},
                                                       {"s_client", "Client"}};
  for (const auto& [name, value] : texts) {
    PyObject* v = PyUnicode_FromString(value);
    PyDict_SetItemString(globals, name, v);
    Py_DECREF(v);
  }
  const std::pair<const char*, long long> integers[] = {{"i_12345", 12345},
                                                        {"i_6789", 6789},
                                                        {"i_97", 97},
                                                        {"i_7", 7},
                                                        {"i_19", 19},
                                                        {"i_17", 17},
                                                        {"i_4", 4},
                                                        {"i_100", 100},
                                                        {"i_67", 67},
                                                        {"i_greatest", 9223372036854775807LL},
                                                        {"i_2_62", 4611686018427387904LL}};
  for (const auto& [name, value] : integers) {
    PyObject* v = PyLong_FromLongLong(value);
    PyDict_SetItemString(globals, name, v);
    Py_DECREF(v);
  }
}

std::int64_t PythonAnswer(PyObject* code, PyObject* globals, bool boolean) {
  PyObject* result = PyEval_EvalCode(code, globals, globals);
  if (result == nullptr) {
    PyErr_Clear();
    return -1;
  }
  const std::int64_t answer =
      boolean ? PyObject_IsTrue(result) : std::int64_t(PyLong_AsLongLong(result));
  Py_DECREF(result);
  return answer;
}

// BM_AgainstPython/N: expression N of the Python table in alternate batches of 200 (the
// first of a round alternating), the median of the per-round ratios, ours over Python's.
// Argument 0 is the expression; argument 1 the form: 0, parsed (compiled) once and
// evaluated again and again; 1, parsed and evaluated from text every time (Python: compile
// plus eval). Goal: at most 0.5 parsed once, 0.6 from text, printed with whether it is met.
void BM_AgainstPython(benchmark::State& state) {
  InstallGuardExpressionEngine();
  Context context;
  const AgainstPythonCase& row = kAgainstPython[state.range(0)];
  const bool fromText = state.range(1) != 0;
  PyObject* globals = bench::PythonGlobals();
  BindPythonOperands(globals);
  PyObject* code = Py_CompileString(row.python, "<expression>", Py_eval_input);
  InspectorExpression* parsed = Create_New_Inspector_Expression(&context);
  Add_Text_To_Inspector_Expression(parsed, Text(row.text));
  End_Text_Of_Inspector_Expression(parsed);
  std::int64_t ours = -2, theirs = -3;
  if (code == nullptr ||
      PythonAnswer(code, globals, row.boolean) != OursAnswer(parsed, row.boolean)) {
    PyErr_Clear();
    state.SkipWithError("the relevance expression and the Python code answer differently");
  } else {
    const bench::Pair pair = bench::Interleave(
        state, "python",
        [&] {
          if (!fromText)
            return OursEvaluatedBatch(parsed, row.boolean, ours);
          const auto start = std::chrono::steady_clock::now();
          for (int i = 0; i < 200; ++i) {
            InspectorExpression* e = Create_New_Inspector_Expression(&context);
            Add_Text_To_Inspector_Expression(e, Text(row.text));
            End_Text_Of_Inspector_Expression(e);
            ours = OursAnswer(e, row.boolean);
            Delete_Inspector_Expression(e);
          }
          return SecondsSince(start);
        },
        [&] {
          const auto start = std::chrono::steady_clock::now();
          for (int i = 0; i < 200; ++i) {
            if (!fromText) {
              theirs = PythonAnswer(code, globals, row.boolean);
              continue;
            }
            PyObject* fresh = Py_CompileString(row.python, "<expression>", Py_eval_input);
            theirs = fresh != nullptr ? PythonAnswer(fresh, globals, row.boolean) : -1;
            Py_XDECREF(fresh);
          }
          const double seconds = SecondsSince(start);
          return theirs != ours || ours < 0 ? -1 : seconds;
        });
    state.SetLabel(std::string(row.label) + (fromText ? ", from text" : ", parsed once"));
    if (!pair.failed)
      bench::PrintGoal((std::string(fromText ? "relevance parse and evaluation over Python's "
                                               "compile and eval, "
                                             : "relevance evaluation over Python's eval of "
                                               "the compiled code, ") +
                        row.label)
                           .c_str(),
                       pair.ratio, fromText ? kParseAndEvaluateToPython : kEvaluateToPython);
  }
  Py_XDECREF(code);
  Delete_Inspector_Expression(parsed);
}
BENCHMARK(BM_AgainstPython)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(51)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

// Heap in use: small blocks from the arenas plus mmapped large ones.
std::uint64_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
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
