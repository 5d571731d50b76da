// The markup and JSON inspectors, in MB/s over 1 MB texts, each against Python doing the
// same over the same text, embedded in this process and run in alternate rounds with ours
// (the median of the per-round ratios, goal: at most 0.6; ours alone without Python's
// embedding library):
//   - EscapedHTML over markup-heavy text (html.escape with quote=True);
//   - HTMLUnescaped over text full of references (html.unescape);
//   - a chain of 10000 `&` of html and strings, flattened once (the cost per node);
//   - "json" of a 1 MB document and the text form of its root (json.loads, json.dumps).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#if ORV_BENCH_PEERS
#include "bench/embedded_python.h"
#endif

#include "bench/interleaved.h"

#include "inspectors/markup/html_escaping.h"
#include "inspectors/markup/html_rope.h"
#include "inspectors/markup/json_value.h"

using namespace orv::markup;
using namespace orv::relevance_engine;

namespace {

inspector_string S(const std::string& t) {
  auto p = reinterpret_cast<const unsigned char*>(t.data());
  return MarkupString(p, p + t.size());
}

std::string Repeated(const std::string& unit, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes)
    text += unit;
  return text;
}

const std::string& MarkupText() {
  static const std::string text =
      Repeated("<p class=\"x\">Fish & chips, it's 5 > 3 &#169; caf\xc3\xa9</p>\n", 1 << 20);
  return text;
}

const std::string& ReferenceText() {
  static const std::string text =
      Repeated("&lt;p&gt;Fish &amp; chips &quot;x&quot; &#169;&#x41; plain words here ", 1 << 20);
  return text;
}

const std::string& JSONText() {
  static const std::string text = [] {
    std::string t = "[";
    for (int i = 0; t.size() < (1 << 20); ++i)
      t += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) +
           ",\"name\":\"item\",\"tags\":[true,null,2.5],\"note\":\"a\\nb\"}";
    return t + "]";
  }();
  return text;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours (`ours`, one pass over the text) and Python's `run` over the same text (the name t)
// in alternate rounds, the first of a round alternating: the median of the per-round
// ratios, ours over Python's, stated against its goal (at most 0.6). Without Python's
// embedding library, ours alone.
template <class Ours>
void AgainstPython(benchmark::State& state, const char* what, const std::string& text,
                   const char* run, Ours ours) {
  const auto oursSeconds = [&] {
    const auto start = std::chrono::steady_clock::now();
    ours();
    return SecondsSince(start);
  };
#if ORV_BENCH_PEERS
  PyObject* globals = bench::PythonGlobals("import html, json\n");
  PyObject* t = PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "strict");
  PyObject* code = Py_CompileString(run, "<run>", Py_eval_input);
  if (t == nullptr || code == nullptr) {
    PyErr_Clear();
    state.SkipWithError("Python does not take the text or the statement");
  } else {
    PyDict_SetItemString(globals, "t", t);
    const bench::Pair pair = bench::Interleave(state, "python", oursSeconds, [&] {
      const auto start = std::chrono::steady_clock::now();
      PyObject* result = PyEval_EvalCode(code, globals, globals);
      const double seconds = SecondsSince(start);
      if (result == nullptr)
        PyErr_Clear();
      Py_XDECREF(result);
      return result == nullptr ? -1 : seconds;
    });
    if (!pair.failed)
      bench::PrintGoal((std::string(what) + ", ours over Python's").c_str(), pair.ratio, 0.6);
    PyDict_DelItemString(globals, "t");
  }
  Py_XDECREF(code);
  Py_XDECREF(t);
#else
  for (auto _ : state)
    state.SetIterationTime(oursSeconds());
#endif
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_EscapeHTML(benchmark::State& state) {
  inspector_string text = S(MarkupText());
  AgainstPython(state, "html escaping", MarkupText(), "html.escape(t)",
                [&] { benchmark::DoNotOptimize(EscapedHTML(text).ByteLength()); });
}
BENCHMARK(BM_EscapeHTML)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);

void BM_UnescapeHTML(benchmark::State& state) {
  inspector_string text = S(ReferenceText());
  AgainstPython(state, "html unescaping", ReferenceText(), "html.unescape(t)",
                [&] { benchmark::DoNotOptimize(HTMLUnescaped(text).ByteLength()); });
}
BENCHMARK(BM_UnescapeHTML)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);

void BM_ConcatenateAndFlatten(benchmark::State& state) {
  const int kSteps = 10000;
  inspector_string piece = S("a<b");
  html_rope tag = html_rope_of(S("<br>"));
  for (auto _ : state) {
    html_rope chain;
    for (int i = 0; i < kSteps; ++i)
      chain = Concatenate(Concatenate(chain, piece), tag);
    benchmark::DoNotOptimize(AsString(chain).ByteLength());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kSteps * 2);
}
BENCHMARK(BM_ConcatenateAndFlatten)->Unit(benchmark::kMillisecond);

void BM_ParseJSONAndWrite(benchmark::State& state) {
  inspector_string text = S(JSONText());
  AgainstPython(state, "json read and written", JSONText(),
                "json.dumps(json.loads(t), separators=(',', ':'), sort_keys=True)", [&] {
                  benchmark::DoNotOptimize(AsString(JSONValueFromString(text)).ByteLength());
                });
}
BENCHMARK(BM_ParseJSONAndWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);

}  // namespace
