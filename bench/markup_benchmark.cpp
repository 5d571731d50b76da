// The markup and JSON inspectors, in MB/s over 1 MB texts, each with the rate of python3
// doing the same over the same text as a counter (python_MB_per_s) when python3 is there:
//   - EscapedHTML over markup-heavy text (html.escape with quote=True);
//   - HTMLUnescaped over text full of references (html.unescape);
//   - a chain of 10000 `&` of html and strings, flattened once (the cost per node);
//   - "json" of a 1 MB document and the text form of its root (json.loads, json.dumps).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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

// python3's rate over the text for the statement (text in `t`), or 0 without python3.
double PythonMegabytesPerSecond(const std::string& text, const char* setup, const char* run) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0)
    return 0;
  char name[] = "/tmp/markup_benchmark_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0)
    return 0;
  std::ofstream(name, std::ios::binary) << text;
  std::string command = std::string("python3 -c \"import html, json, time; t = open('") + name +
                        "', encoding='utf-8').read(); " + setup + "; s = time.perf_counter(); [" +
                        run +
                        " for _ in range(5)]; print(5 * len(t.encode()) / (time.perf_counter() - "
                        "s) / 1e6)\"";
  double rate = 0;
  if (FILE* p = popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &rate) != 1)
      rate = 0;
    pclose(p);
  }
  std::remove(name);
  return rate;
}

void BM_EscapeHTML(benchmark::State& state) {
  inspector_string text = S(MarkupText());
  for (auto _ : state)
    benchmark::DoNotOptimize(EscapedHTML(text).ByteLength());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.ByteLength()));
  state.counters["python_MB_per_s"] =
      PythonMegabytesPerSecond(MarkupText(), "pass", "html.escape(t)");
}
BENCHMARK(BM_EscapeHTML)->Unit(benchmark::kMillisecond);

void BM_UnescapeHTML(benchmark::State& state) {
  inspector_string text = S(ReferenceText());
  for (auto _ : state)
    benchmark::DoNotOptimize(HTMLUnescaped(text).ByteLength());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.ByteLength()));
  state.counters["python_MB_per_s"] =
      PythonMegabytesPerSecond(ReferenceText(), "pass", "html.unescape(t)");
}
BENCHMARK(BM_UnescapeHTML)->Unit(benchmark::kMillisecond);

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
  for (auto _ : state)
    benchmark::DoNotOptimize(AsString(JSONValueFromString(text)).ByteLength());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.ByteLength()));
  state.counters["python_MB_per_s"] = PythonMegabytesPerSecond(
      JSONText(), "pass", "json.dumps(json.loads(t), separators=(',', ':'), sort_keys=True)");
}
BENCHMARK(BM_ParseJSONAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace
