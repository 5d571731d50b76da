// Parsing a 20 MB JSON document into a tree, against python3's json.loads on the same text.
//
//   BM_ParseJSONToTree   ParseJSONToTree of the document held in memory (MB/s); counters:
//                        heap_per_doc_byte, the heap the finished tree holds per byte of
//                        text (mallinfo2), peak_rss_MB of the process, and free_ms, the
//                        time to free the tree (not in the MB/s)
//   BM_PythonJsonLoads   json.loads of the same text in python3, timed inside python (MB/s
//                        by manual time; excludes starting the interpreter); counter
//                        rss_growth_per_doc_byte, the interpreter's peak resident growth
//                        while it holds the result, per byte of text
//
// The document is made once: an array of records like the agent's catalogs and settings
// (keys, short and long strings with escapes and UTF-8, integers, floats, booleans, nulls,
// small nested arrays and objects), written to a file under $TMPDIR (or /tmp) for python.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "files/json_value.h"

namespace {

constexpr size_t kDocumentBytes = size_t(20) << 20;

std::string MakeDocument() {
  std::string doc = "[";
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFFF;
  };
  for (unsigned i = 0; doc.size() < kDocumentBytes; ++i) {
    if (i)
      doc += ",\n  ";
    doc += "{\"id\": " + std::to_string(i) + ", \"name\": \"package-" + std::to_string(next()) +
           "\", \"size\": " + std::to_string(next() * 97u) +
           ", \"ratio\": " + std::to_string(next() % 1000) + "." + std::to_string(next() % 1000) +
           ", \"installed\": " + (next() % 2 ? "true" : "false") +
           ", \"note\": " + (next() % 3 ? "null" : "\"caf\\u00e9 \\\"quoted\\\" \xe2\x82\xac\"") +
           ", \"path\": \"/opt/ORVClient/ORVLib/Reference/item" + std::to_string(next()) +
           "/data.bin\", \"tags\": [\"a\", \"bb\", " + std::to_string(next() % 100) +
           "], \"meta\": {\"version\": \"12.4." + std::to_string(next() % 50) +
           "\", \"signed\": " + (next() % 2 ? "true" : "false") + "}}";
  }
  doc += "]";
  return doc;
}

struct Fixture {
  std::string doc = MakeDocument();
  std::string dir;
  std::string file;

  Fixture() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/json_bench_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
      abort();
    dir = name.data();
    file = dir + "/doc.json";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr || std::fwrite(doc.data(), 1, doc.size(), f) != doc.size())
      abort();
    std::fclose(f);
  }
  ~Fixture() {
    unlink(file.c_str());
    rmdir(dir.c_str());
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_ParseJSONToTree(benchmark::State& state) {
  const std::string& doc = TheFixture().doc;
  UStringRef<UTF8> text(reinterpret_cast<const uint8_t*>(doc.data()),
                        reinterpret_cast<const uint8_t*>(doc.data()) + doc.size());
  double heapPerByte = 0;
  double freeSeconds = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    SharingPtr<JSONValue> tree = ParseJSONToTree(text);
    size_t after = mallinfo2().uordblks;
    heapPerByte = double(after - before) / double(doc.size());
    benchmark::DoNotOptimize(tree.Get());
    // Freeing is timed apart, as python's figure holds its result too.
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    tree = SharingPtr<JSONValue>();
    freeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  state.counters["heap_per_doc_byte"] = heapPerByte;
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["free_ms"] = 1000 * freeSeconds / double(state.iterations());
  state.counters["doc_MB"] = double(doc.size()) / (1 << 20);
}
BENCHMARK(BM_ParseJSONToTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the seconds of one json.loads and the peak resident growth (bytes) while holding
// the result.
const char kPythonScript[] =
    "import json, resource, sys, time\n"
    "text = open(sys.argv[1], encoding='utf-8').read()\n"
    "base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
    "start = time.perf_counter()\n"
    "value = json.loads(text)\n"
    "elapsed = time.perf_counter() - start\n"
    "peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
    "print(elapsed, (peak - base) * 1024)\n";

void BM_PythonJsonLoads(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  std::string script = fixture.dir + "/loads.py";
  FILE* f = std::fopen(script.c_str(), "w");
  if (f == nullptr)
    abort();
  std::fputs(kPythonScript, f);
  std::fclose(f);
  std::string command = "python3 " + script + " " + fixture.file;
  double growth = 0;
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    double seconds = 0, bytes = 0;
    if (p == nullptr || std::fscanf(p, "%lf %lf", &seconds, &bytes) != 2) {
      state.SkipWithError("python3 did not run");
      if (p)
        pclose(p);
      break;
    }
    pclose(p);
    state.SetIterationTime(seconds);
    growth = bytes / double(fixture.doc.size());
  }
  unlink(script.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.doc.size()));
  state.counters["rss_growth_per_doc_byte"] = growth;
}
BENCHMARK(BM_PythonJsonLoads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
