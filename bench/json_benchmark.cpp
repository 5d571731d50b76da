// Parsing a 20 MB JSON document into a tree, against its peers on the same text in the same
// run: python3's json.loads, RapidJSON's Document and nlohmann::json.
//
//   BM_PythonJsonLoads   json.loads in python3, timed inside python (manual time; excludes
//                        starting the interpreter); rss_growth_per_doc_byte, the interpreter's
//                        peak resident growth while it holds the result, per byte of text
//   BM_RapidJSONParse    rapidjson::Document::Parse (copying strings, its pool allocator)
//   BM_NlohmannParse     nlohmann::json::parse
//   BM_ParseJSONToTree   ParseJSONToTree of the document held in memory; registered after
//                        the peers, it states its time and its heap per byte against each
//                        (ours/peer: below 1 is faster or smaller)
//   BM_InterleavedWithRapidJSON  ours and RapidJSON in alternate rounds: the median ratios
//                        of wall time and of the thread's CPU time, steadier on a busy
//                        machine than times taken minutes apart
//
// Every C++ form reports heap_per_doc_byte, the heap (mallinfo2) its finished tree holds per
// byte of text, measured once before the timed loop (a reading can take hundreds of
// milliseconds on a large heap, so it never runs inside it), and free_ms, the time to free
// the tree, timed apart from the parse. Goals: parse as fast as python or faster and within
// 1.5 times RapidJSON in time and in heap per byte (ours_to_rapidjson,
// heap_ours_to_rapidjson); freeing in at most a third of the parse time (free_to_parse).
//
// The document is made once: an array of records like the agent's catalogs and settings
// (keys, short and long strings with escapes and UTF-8, integers, floats, booleans, nulls,
// small nested arrays and objects), written to a file under $TMPDIR (or /tmp) for python.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/files/json_value.h"

using namespace orv::base;
using namespace orv::files;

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

// Seconds per parse of each peer, filled as the peers run.
std::map<std::string, double>& PeerSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// Heap per byte of text of each C++ peer's tree, filled as the peers run.
std::map<std::string, double>& PeerHeapPerByte() {
  static std::map<std::string, double> heap;
  return heap;
}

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
  double total = 0;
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
    total += seconds;
    growth = bytes / double(fixture.doc.size());
  }
  unlink(script.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.doc.size()));
  state.counters["rss_growth_per_doc_byte"] = growth;
  if (state.iterations() > 0)
    PeerSeconds()["python"] = total / double(state.iterations());
}
UStringRef<UTF8> Text(const std::string& doc) {
  auto p = reinterpret_cast<const uint8_t*>(doc.data());
  return UStringRef<UTF8>(p, p + doc.size());
}

// The heap a tree made by parse() holds, per byte of text; the tree is freed after.
template <class Parse>
double HeapPerDocByte(const std::string& doc, Parse parse) {
  malloc_trim(0);
  size_t before = mallinfo2().uordblks;
  auto tree = parse();
  size_t after = mallinfo2().uordblks;
  benchmark::DoNotOptimize(&tree);
  return double(after - before) / double(doc.size());
}

// Times parse() per iteration and drop(), which frees its result, apart. A peer's time is
// kept for the comparison; peer null is ours, compared with every peer kept.
template <class Parse, class Drop>
void ParseAndFree(benchmark::State& state, const char* peer, Parse parse, Drop drop) {
  const std::string& doc = TheFixture().doc;
  double heapPerByte = HeapPerDocByte(doc, parse);
  double freeSeconds = 0;
  double parseSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto tree = parse();
    benchmark::DoNotOptimize(&tree);
    parseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    drop(tree);
    freeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  state.counters["heap_per_doc_byte"] = heapPerByte;
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["free_ms"] = 1000 * freeSeconds / n;
  state.counters["free_to_parse"] = freeSeconds / parseSeconds;
  state.counters["doc_MB"] = double(doc.size()) / (1 << 20);
  if (peer != nullptr) {
    PeerSeconds()[peer] = parseSeconds / n;
    PeerHeapPerByte()[peer] = heapPerByte;
    return;
  }
  for (const auto& [name, seconds] : PeerSeconds())
    state.counters["ours_to_" + name] = parseSeconds / n / seconds;
  for (const auto& [name, heap] : PeerHeapPerByte())
    state.counters["heap_ours_to_" + name] = heapPerByte / heap;
}

void BM_RapidJSONParse(benchmark::State& state) {
  const std::string& doc = TheFixture().doc;
  ParseAndFree(
      state, "rapidjson",
      [&doc] {
        auto d = std::make_unique<rapidjson::Document>();
        d->Parse(doc.data(), doc.size());
        if (d->HasParseError())
          abort();
        return d;
      },
      [](std::unique_ptr<rapidjson::Document>& d) { d.reset(); });
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& doc = TheFixture().doc;
  ParseAndFree(
      state, "nlohmann", [&doc] { return nlohmann::json::parse(doc); },
      [](nlohmann::json& j) { j = nlohmann::json(); });
}

void BM_ParseJSONToTree(benchmark::State& state) {
  const std::string& doc = TheFixture().doc;
  ParseAndFree(
      state, nullptr, [&doc] { return ParseJSONToTree(Text(doc)); },
      [](SharingPtr<JSONValue>& tree) { tree = SharingPtr<JSONValue>(); });
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double SecondsOf(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The minor page faults of the process so far.
double MinorFaults() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt);
}

// The CPU seconds this thread has used (its page faults included, time spent waiting for
// a processor not).
double ThreadCPUSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Ours and RapidJSON in alternate rounds, so that a machine shared with other work slows
// both alike: the medians of the per-round ratios (parse time over RapidJSON's, and our
// freeing time over our parse time).
// One parse: wall and CPU seconds and the page faults it took.
struct Round {
  double seconds = 0;
  double cpuSeconds = 0;
  double faults = 0;
};

template <class F>
Round Measure(F f) {
  Round round;
  round.faults = MinorFaults();
  round.cpuSeconds = ThreadCPUSeconds();
  round.seconds = SecondsOf(f);
  round.cpuSeconds = ThreadCPUSeconds() - round.cpuSeconds;
  round.faults = MinorFaults() - round.faults;
  return round;
}

void BM_InterleavedWithRapidJSON(benchmark::State& state) {
  const std::string& doc = TheFixture().doc;
  // Reserved up front: nothing the loop keeps is allocated between the parses.
  const size_t rounds = size_t(state.max_iterations);
  std::vector<double> toRapid, toRapidCPU, freeToParse, oursSeconds, rapidSeconds, oursFaults,
      rapidFaults;
  for (std::vector<double>* v : {&toRapid, &toRapidCPU, &freeToParse, &oursSeconds, &rapidSeconds,
                                 &oursFaults, &rapidFaults})
    v->reserve(rounds);
  size_t index = 0;
  for (auto _ : state) {
    Round rapid, ours;
    double freeing = 0;
    auto runRapid = [&] {
      std::unique_ptr<rapidjson::Document> d;
      rapid = Measure([&] {
        d = std::make_unique<rapidjson::Document>();
        d->Parse(doc.data(), doc.size());
      });
    };
    auto runOurs = [&] {
      SharingPtr<JSONValue> tree;
      ours = Measure([&] { tree = ParseJSONToTree(Text(doc)); });
      freeing = SecondsOf([&] { tree = SharingPtr<JSONValue>(); });
    };
    // Each goes first in every other round, so that neither always meets the heap as the
    // other left it.
    if (index++ % 2 == 0) {
      runRapid();
      runOurs();
    } else {
      runOurs();
      runRapid();
    }
    state.SetIterationTime(ours.seconds);
    toRapid.push_back(ours.seconds / rapid.seconds);
    toRapidCPU.push_back(ours.cpuSeconds / rapid.cpuSeconds);
    oursSeconds.push_back(ours.seconds);
    rapidSeconds.push_back(rapid.seconds);
    oursFaults.push_back(ours.faults);
    rapidFaults.push_back(rapid.faults);
    freeToParse.push_back(freeing / ours.seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  state.counters["ours_to_rapidjson_median"] = Median(toRapid);
  state.counters["ours_to_rapidjson_cpu_median"] = Median(toRapidCPU);
  state.counters["free_to_parse_median"] = Median(freeToParse);
  state.counters["ours_ms_median"] = 1000 * Median(oursSeconds);
  state.counters["rapidjson_ms_median"] = 1000 * Median(rapidSeconds);
  state.counters["ours_page_faults_median"] = Median(oursFaults);
  state.counters["rapidjson_page_faults_median"] = Median(rapidFaults);
}

}  // namespace

// Peers first: the last one compares itself with them.
BENCHMARK(BM_PythonJsonLoads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_RapidJSONParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseJSONToTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InterleavedWithRapidJSON)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(21);
