// Parsing a 20 MB JSON document into a tree, against its peers on the same text in the same
// run: python3's json.loads, RapidJSON's Document and nlohmann::json.
//
//   BM_PythonJsonLoads   json.loads in python3, timed inside python (manual time; excludes
//                        starting the interpreter); rss_growth_per_doc_byte, the interpreter's
//                        peak resident growth while it holds the result, per byte of text
//   BM_RapidJSONParse    rapidjson::Document::Parse (copying strings, its pool allocator)
//   BM_NlohmannParse     nlohmann::json::parse
//   BM_ParseJSONToTree   ParseJSONToTree of the document held in memory
//   BM_InterleavedWith<Peer>  ours and the peer in alternate rounds, the first of a round
//                        alternating, so that a machine shared with other work slows both
//                        alike, each keeping its last document until its next one is
//                        parsed: the medians of the per-round ratios of wall time, of the
//                        thread's CPU time (in-process peers) and of the heap the finished
//                        tree holds (ours/peer: below 1 is faster or smaller)
//   BM_NestedInterleavedWithRapidJSON  the same against RapidJSON over a nested document
//                        of about the same size: small objects and arrays within each
//                        other down to six levels, short keys and scalars
//   BM_NestedShortOfMemoryInterleavedWithRapidJSON  the nested row on a machine short of
//                        free memory (ShortOfFreeMemory: the page cache filled past the free
//                        memory from a sparse file and still growing, so that the kernel
//                        takes pages back all along), its goal the same; it states the free
//                        memory before and after and what the kernel took back meanwhile
//   BM_InventoryInterleavedWithRapidJSON  the same over an inventory export of about the
//                        same size, indented as a program writes it: package records in
//                        arrays in objects, with nested metadata, escaped and UTF-8 strings,
//                        negative numbers, floats with exponents, booleans and nulls
//
// Only the interleaved rows state ratios: figures of rows run one after the other meet
// different loads. Every C++ form reports heap_per_doc_byte, the heap (mallinfo2, small
// blocks and mapped ones, plus the blocks our trees map themselves) its finished tree holds
// per byte of text, read outside the timed
// span (a reading can take hundreds of milliseconds on a large heap), and free_ms, the time
// to free the tree, timed apart from the parse. Goals, each printed with whether it is met
// and with the figures of both sides it divides: within 1.2 times RapidJSON's processor time
// on the flat and inventory documents and within 1.15 on the nested one (the median of the
// per-round ratios of the parse's CPU time, printed with the medians of CPU and wall time
// and the page faults of a parse), 1.5 times its heap per byte on all three, as fast as
// python or faster (wall time, as python times itself); freeing in at most a third of the
// parse time (free_to_parse).
//
// RapidJSON takes its blocks from malloc, so its time depends on the heap it meets: a small
// heap whose top glibc gives back after every parse costs it some 7,700 page faults a parse,
// a heap grown by earlier rows none. The interleaved rows therefore hold the heap in one
// state, whichever row ran before: glibc keeps the pages a parse freed, and two uncounted
// rounds of each side grow the heap first (HeapKeptGrown), so the peer is timed at its best.
// Each side holds its documents as a caller does, the last one alive while the next is
// parsed and freed after it, so neither parses into the room its last document just left.
// Our trees keep their own blocks (json_value.cpp), their pages in, as glibc keeps its
// heap's; the time line prints the faults of both sides.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/files/json_value.h"

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr size_t kDocumentBytes = size_t(20) << 20;

// The documents' numbers: the same ones at every run.
class Numbers {
 public:
  explicit Numbers(unsigned seed) : seed_(seed) {}
  unsigned operator()() {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) & 0xFFFFFF;
  }

 private:
  unsigned seed_;
};

std::string MakeDocument() {
  std::string doc = "[";
  Numbers next(12345u);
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

// Containers within containers: records whose members hold objects and arrays of their
// own, down to six levels, most of them small (as configuration and inventory documents
// nest), about as large as the flat document.
std::string MakeNestedDocument() {
  Numbers next(54321u);
  std::string doc;
  // One value at `depth`: deeper values are more often scalars.
  auto value = [&](auto& self, int depth) -> void {
    const unsigned pick = next() % 8;
    if (depth >= 6 || pick < unsigned(depth)) {
      switch (next() % 4) {
        case 0:
          doc += std::to_string(next() % 1000);
          break;
        case 1:
          doc += "\"v" + std::to_string(next() % 100) + "\"";
          break;
        case 2:
          doc += next() % 2 ? "true" : "null";
          break;
        default:
          doc += std::to_string(next() % 100) + ".5";
          break;
      }
    } else if (pick % 2 == 0) {
      doc += "[";
      const unsigned n = 1 + next() % 4;
      for (unsigned i = 0; i < n; ++i) {
        if (i)
          doc += ", ";
        self(self, depth + 1);
      }
      doc += "]";
    } else {
      static const char* keys[] = {"id", "name", "kind", "items", "meta", "state", "value"};
      doc += "{";
      const unsigned n = 1 + next() % 4;
      for (unsigned i = 0; i < n; ++i) {
        if (i)
          doc += ", ";
        doc += "\"" + std::string(keys[(i + next()) % 7]) + std::to_string(i) + "\": ";
        self(self, depth + 1);
      }
      doc += "}";
    }
  };
  doc = "[";
  for (unsigned i = 0; doc.size() < kDocumentBytes; ++i) {
    if (i)
      doc += ",\n  ";
    doc += "{\"id\": " + std::to_string(i) + ", \"tree\": ";
    value(value, 1);
    doc += "}";
  }
  doc += "]";
  return doc;
}

// An inventory export as a program writes it, two spaces an indentation level, a member or
// element a line: hosts, each with an array of package records whose metadata nests objects
// and arrays; strings with escapes and UTF-8, integers, negative numbers, floats with
// exponents, booleans and nulls.
std::string MakeInventoryDocument() {
  Numbers next(24680u);
  std::string doc;
  auto line = [&doc](int depth, const std::string& text) {
    doc += '\n';
    doc.append(std::size_t(depth) * 2, ' ');
    doc += text;
  };
  static const char* const licenses[] = {"\"MIT\"", "\"GPL-2.0\"", "null", "\"BSD-3-Clause\""};
  static const char* const notes[] = {
      "\"Caf\\u00e9 \\\"cr\\u00e8me\\\" \xe2\x82\xac 5\"",
      "\"C:\\\\Program Files\\\\ORVClient\\\\bin\"",
      "\"line one\\nline two\\ttabbed\"",
      "\"\xc3\xbc"
      "ber gro\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \\/ slash\"",
  };
  doc = "{";
  line(1, "\"inventory\": {");
  line(2, "\"generated\": \"2027-01-02T04:00:00Z\",");
  line(2, "\"schema\": 3,");
  line(2, "\"hosts\": [");
  for (unsigned host = 0; doc.size() < kDocumentBytes; ++host) {
    line(3, host == 0 ? "{" : "}, {");
    line(4, "\"host\": \"node-" + std::to_string(host) + ".example\",");
    line(4, "\"uptime\": " + std::to_string(next()) + ",");
    line(4, "\"packages\": [");
    const unsigned packages = 200 + next() % 100;
    for (unsigned k = 0; k < packages; ++k) {
      line(5, k == 0 ? "{" : "}, {");
      line(6, "\"name\": \"lib-" + std::to_string(next() % 5000) + "-component\",");
      line(6, "\"version\": \"" + std::to_string(next() % 20) + "." + std::to_string(next() % 50) +
                  "." + std::to_string(next() % 300) + "-" + std::to_string(next() % 9) + "\",");
      line(6, "\"size\": " + std::to_string(next() * 13u) + ",");
      line(6, "\"delta\": -" + std::to_string(next() % 100000) + ",");
      line(6, "\"score\": " + std::to_string(next() % 10) + "." + std::to_string(next() % 1000) +
                  "e-" + std::to_string(next() % 12) + ",");
      line(6, "\"weight\": -" + std::to_string(1 + next() % 9) + "." +
                  std::to_string(next() % 100) + "E+" + std::to_string(next() % 20) + ",");
      line(6, std::string("\"installed\": ") + (next() % 2 ? "true" : "false") + ",");
      line(6, std::string("\"license\": ") + licenses[next() % 4] + ",");
      line(6, std::string("\"note\": ") + notes[next() % 4] + ",");
      line(6, "\"metadata\": {");
      line(7, "\"maintainer\": {");
      line(8, "\"name\": \"Maintainer " + std::to_string(next() % 300) + "\",");
      line(8, "\"email\": \"m" + std::to_string(next() % 300) + "@example.org\"");
      line(7, "},");
      line(7, "\"depends\": [");
      const unsigned depends = next() % 4;
      for (unsigned d = 0; d < depends; ++d)
        line(8, "\"lib-" + std::to_string(next() % 5000) + "\"" + (d + 1 < depends ? "," : ""));
      line(7, "],");
      line(7, "\"checksum\": {");
      line(8, "\"algorithm\": \"sha256\",");
      line(8, "\"digest\": \"" + std::to_string(next()) + std::to_string(next()) +
                  std::to_string(next()) + "\"");
      line(7, "},");
      line(7, std::string("\"signed\": ") + (next() % 3 ? "true" : "null") + ",");
      line(7, "\"ratio\": " + std::to_string(next() % 100) + "." + std::to_string(next() % 100));
      line(6, "}");
    }
    line(5, "}");
    line(4, "]");
  }
  line(3, "}");
  line(2, "]");
  line(1, "}");
  doc += "\n}\n";
  return doc;
}

struct Fixture {
  std::string doc = MakeDocument();
  std::string nested = MakeNestedDocument();
  std::string inventory = MakeInventoryDocument();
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

// python3 over the document's file, its script written next to it once.
class Python {
 public:
  Python() {
    Fixture& fixture = TheFixture();
    script_ = fixture.dir + "/loads.py";
    FILE* f = std::fopen(script_.c_str(), "w");
    if (f == nullptr)
      abort();
    std::fputs(kPythonScript, f);
    std::fclose(f);
    command_ = "python3 " + script_ + " " + fixture.file;
  }
  ~Python() { unlink(script_.c_str()); }
  // One json.loads: its seconds and the resident growth per byte of text; false when
  // python3 did not run.
  bool Loads(double& seconds, double& growthPerByte) {
    FILE* p = popen(command_.c_str(), "r");
    double bytes = 0;
    const bool ok = p != nullptr && std::fscanf(p, "%lf %lf", &seconds, &bytes) == 2;
    if (p != nullptr)
      pclose(p);
    growthPerByte = bytes / double(TheFixture().doc.size());
    return ok;
  }

 private:
  std::string script_, command_;
};

void BM_PythonJsonLoads(benchmark::State& state) {
  Python python;
  double growth = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!python.Loads(seconds, growth)) {
      state.SkipWithError("python3 did not run");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFixture().doc.size()));
  state.counters["rss_growth_per_doc_byte"] = growth;
}

UStringRef<UTF8> Text(const std::string& doc) {
  auto p = reinterpret_cast<const uint8_t*>(doc.data());
  return UStringRef<UTF8>(p, p + doc.size());
}

// Heap in use: small blocks from the arenas plus mapped large ones, and the blocks our
// trees map on their own (which malloc does not see).
double HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd + JSONTreeMappedBytes());
}

// The heap a tree made by parse() holds, per byte of text; the tree is freed after.
template <class Parse>
double HeapPerDocByte(const std::string& doc, Parse parse) {
  malloc_trim(0);
  const double before = HeapInUse();
  auto tree = parse();
  const double after = HeapInUse();
  benchmark::DoNotOptimize(&tree);
  return (after - before) / double(doc.size());
}

// Times parse() per iteration and drop(), which frees its result, apart.
template <class Parse, class Drop>
void ParseAndFree(benchmark::State& state, Parse parse, Drop drop) {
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
}

auto ParseRapidJSON(const std::string& doc) {
  auto d = std::make_unique<rapidjson::Document>();
  d->Parse(doc.data(), doc.size());
  if (d->HasParseError())
    abort();
  return d;
}

void BM_RapidJSONParse(benchmark::State& state) {
  const std::string& doc = TheFixture().doc;
  ParseAndFree(
      state, [&doc] { return ParseRapidJSON(doc); },
      [](std::unique_ptr<rapidjson::Document>& d) { d.reset(); });
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& doc = TheFixture().doc;
  ParseAndFree(
      state, [&doc] { return nlohmann::json::parse(doc); },
      [](nlohmann::json& j) { j = nlohmann::json(); });
}

void BM_ParseJSONToTree(benchmark::State& state) {
  const std::string& doc = TheFixture().doc;
  ParseAndFree(
      state, [&doc] { return ParseJSONToTree(Text(doc)); },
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

// One parse: wall and CPU seconds, the page faults it took and the heap (or, for python,
// the resident growth) its tree holds per byte of text. A negative time: it failed.
struct Round {
  double seconds = -1;
  double cpuSeconds = 0;
  double faults = 0;
  double heapPerByte = 0;
};

// Times f() alone; the heap is read before and after, outside the timed span, and the
// tree f() made is freed by drop() after the reading.
template <class F, class Drop>
Round Measure(F f, Drop drop, size_t docBytes = TheFixture().doc.size()) {
  Round round;
  const double heap = HeapInUse();
  round.faults = MinorFaults();
  round.cpuSeconds = ThreadCPUSeconds();
  round.seconds = SecondsOf(f);
  round.cpuSeconds = ThreadCPUSeconds() - round.cpuSeconds;
  round.faults = MinorFaults() - round.faults;
  round.heapPerByte = (HeapInUse() - heap) / double(docBytes);
  drop();
  return round;
}

// For its life, freed heap pages stay with the process (glibc gives back none of the heap's
// top); after, the default threshold again and the heap trimmed.
class HeapKeptGrown {
 public:
  HeapKeptGrown() { mallopt(M_TRIM_THRESHOLD, kNever); }
  ~HeapKeptGrown() {
    mallopt(M_TRIM_THRESHOLD, kDefault);
    malloc_trim(0);
  }
  HeapKeptGrown(const HeapKeptGrown&) = delete;
  HeapKeptGrown& operator=(const HeapKeptGrown&) = delete;

 private:
  static constexpr int kNever = 1 << 30;
  static constexpr int kDefault = 128 * 1024;  // glibc's M_TRIM_THRESHOLD
};

// One printed line: a median ratio against its goal, then what it divides.
void PrintGoal(const char* what, double ratio, const char* relation, double goal, bool met,
               const std::string& measured = std::string()) {
  std::fprintf(stderr, "%s: %.3f (goal: %s %.2f, %s)%s%s\n", what, ratio, relation, goal,
               met ? "met" : "missed", measured.empty() ? "" : "; ", measured.c_str());
}

// "ours 1.234 unit, peer 5.678 unit".
std::string BothSides(const char* what, double ours, const std::string& peer, double theirs,
                      const char* unit) {
  char line[256];
  std::snprintf(line, sizeof line, "%s: ours %.4g %s, %s %.4g %s", what, ours, unit, peer.c_str(),
                theirs, unit);
  return line;
}

// Ours and a peer in alternate rounds (each goes first in every other round, so that
// neither always meets the heap as the other left it). peer() runs one round of the peer
// and keeps the document it parsed until its next round; its name prefixes the counters.
// Goals of zero are not printed.
//
// Each side keeps its document as a caller keeps what it parsed: the one parsed last lives
// on while the next is parsed, and is let go once the next one is there. So a parse meets
// the heap with the document before it still held, the free is of a tree the other side's
// parse came between, and both sides hold two documents at the peak. The time goal is of
// the processor time of the parse on this thread (its page faults included, time spent
// waiting for a processor not): the median of the per-round ratios.
template <class Peer>
void Interleaved(benchmark::State& state, const std::string& name, Peer peer, double timeGoal,
                 double heapGoal, const std::string& doc = TheFixture().doc,
                 const std::string& what = "JSON") {
  // Reserved up front: nothing the loop keeps is allocated between the parses.
  const size_t rounds = size_t(state.max_iterations);
  std::vector<double> toPeer, toPeerCPU, heapToPeer, freeToParse, oursSeconds, peerSeconds, oursCPU,
      peerCPU, oursFaults, peerFaults, oursHeap, peerHeap;
  for (std::vector<double>* v :
       {&toPeer, &toPeerCPU, &heapToPeer, &freeToParse, &oursSeconds, &peerSeconds, &oursCPU,
        &peerCPU, &oursFaults, &peerFaults, &oursHeap, &peerHeap})
    v->reserve(rounds);
  // Both sides meet the heap in one state, whichever row ran before: glibc keeps the pages
  // a parse freed (no trim of the heap's top after each free), and two rounds of each side,
  // not counted, have grown the heap to its peak of two documents. Our trees keep their
  // own blocks alike.
  const HeapKeptGrown grown;
  SharingPtr<JSONValue> kept;
  double freeing = 0;
  Round ours;
  auto runOurs = [&] {
    SharingPtr<JSONValue> tree;
    ours = Measure([&] { tree = ParseJSONToTree(Text(doc)); },
                   [&] {
                     freeing = SecondsOf([&] { kept = SharingPtr<JSONValue>(); });
                     kept = std::move(tree);
                   },
                   doc.size());
  };
  for (int warm = 0; warm < 2; ++warm) {
    peer();
    runOurs();
  }
  size_t index = 0;
  for (auto _ : state) {
    Round other;
    if (index++ % 2 == 0) {
      other = peer();
      runOurs();
    } else {
      runOurs();
      other = peer();
    }
    if (other.seconds <= 0) {
      state.SkipWithError((name + " did not parse the document").c_str());
      return;
    }
    state.SetIterationTime(ours.seconds);
    toPeer.push_back(ours.seconds / other.seconds);
    if (other.cpuSeconds > 0) {
      toPeerCPU.push_back(ours.cpuSeconds / other.cpuSeconds);
      oursCPU.push_back(ours.cpuSeconds);
      peerCPU.push_back(other.cpuSeconds);
    }
    if (other.heapPerByte > 0)
      heapToPeer.push_back(ours.heapPerByte / other.heapPerByte);
    oursSeconds.push_back(ours.seconds);
    peerSeconds.push_back(other.seconds);
    oursFaults.push_back(ours.faults);
    peerFaults.push_back(other.faults);
    oursHeap.push_back(ours.heapPerByte);
    peerHeap.push_back(other.heapPerByte);
    freeToParse.push_back(freeing / ours.seconds);
  }
  kept = SharingPtr<JSONValue>();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  // In-process peers are rated by processor time; python, timed inside its own process,
  // by wall time.
  const bool cpu = !toPeerCPU.empty();
  const double time = Median(cpu ? toPeerCPU : toPeer), heap = Median(heapToPeer);
  state.counters["ours_to_" + name + "_median"] = Median(toPeer);
  if (cpu)
    state.counters["ours_to_" + name + "_cpu_median"] = Median(toPeerCPU);
  if (!heapToPeer.empty())
    state.counters["heap_ours_to_" + name + "_median"] = heap;
  state.counters["free_to_parse_median"] = Median(freeToParse);
  state.counters["ours_ms_median"] = 1000 * Median(oursSeconds);
  state.counters[name + "_ms_median"] = 1000 * Median(peerSeconds);
  if (cpu) {
    state.counters["ours_cpu_ms_median"] = 1000 * Median(oursCPU);
    state.counters[name + "_cpu_ms_median"] = 1000 * Median(peerCPU);
  }
  state.counters["ours_heap_per_doc_byte_median"] = Median(oursHeap);
  state.counters[name + "_heap_per_doc_byte_median"] = Median(peerHeap);
  state.counters["ours_page_faults_median"] = Median(oursFaults);
  state.counters[name + "_page_faults_median"] = Median(peerFaults);
  // The wall times say whether the machine was shared, and the faults what the heap the
  // side met cost it.
  if (timeGoal > 0) {
    std::string measured;
    if (cpu) {
      measured = BothSides("parse CPU time (median)", 1000 * Median(oursCPU), name,
                           1000 * Median(peerCPU), "ms");
      measured += "; " + BothSides("parse wall time (median)", 1000 * Median(oursSeconds), name,
                                   1000 * Median(peerSeconds), "ms");
      char ratio[64];
      std::snprintf(ratio, sizeof ratio, "; wall time ratio (median) %.3f", Median(toPeer));
      measured += ratio;
      measured += "; " + BothSides("page faults per parse (median)", Median(oursFaults), name,
                                   Median(peerFaults), "faults");
    } else {
      measured = BothSides("parse wall time (median)", 1000 * Median(oursSeconds), name,
                           1000 * Median(peerSeconds), "ms");
    }
    PrintGoal(
        (what + (cpu ? " parse CPU time, ours over " : " parse time, ours over ") + name).c_str(),
        time, "at most", timeGoal, time <= timeGoal, measured);
  }
  if (heapGoal > 0 && !heapToPeer.empty())
    PrintGoal((what + " tree heap, ours over " + name).c_str(), heap, "at most", heapGoal,
              heap <= heapGoal,
              BothSides("tree heap per document byte (median)", Median(oursHeap), name,
                        Median(peerHeap), "bytes"));
  PrintGoal((what + " freeing over parsing").c_str(), Median(freeToParse), "at most", 1.0 / 3,
            Median(freeToParse) <= 1.0 / 3);
}

// Against RapidJSON over a document (what: its name in the lines printed), with the goal
// of the processor time ratio. RapidJSON keeps its document as ours does.
void AgainstRapidJSON(benchmark::State& state, const std::string& doc, const std::string& what,
                      double timeGoal) {
  std::unique_ptr<rapidjson::Document> kept;
  Interleaved(
      state, "rapidjson",
      [&doc, &kept] {
        std::unique_ptr<rapidjson::Document> d;
        return Measure([&] { d = ParseRapidJSON(doc); }, [&] { kept = std::move(d); }, doc.size());
      },
      timeGoal, 1.5, doc, what);
}

void BM_InterleavedWithRapidJSON(benchmark::State& state) {
  AgainstRapidJSON(state, TheFixture().doc, "JSON", 1.2);
}

void BM_NestedInterleavedWithRapidJSON(benchmark::State& state) {
  AgainstRapidJSON(state, TheFixture().nested, "nested JSON", 1.15);
}

// A field of /proc/meminfo in MiB; -1 when it cannot be read.
double MemInfoMiB(const char* field) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr)
    return -1;
  char line[256];
  double kib = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      kib = std::atof(line + n + 1);
      break;
    }
  }
  std::fclose(f);
  return kib < 0 ? -1 : kib / 1024;
}

// A counter of /proc/vmstat; -1 when it cannot be read.
double VmStat(const char* field) {
  FILE* f = std::fopen("/proc/vmstat", "r");
  if (f == nullptr)
    return -1;
  char name[128];
  double value = 0, found = -1;
  while (std::fscanf(f, "%127s %lf", name, &value) == 2) {
    if (std::strcmp(name, field) == 0) {
      found = value;
      break;
    }
  }
  std::fclose(f);
  return found;
}

// Reads the file from `from` to `to` (bytes) a MiB at a time.
void ReadRange(int fd, size_t from, size_t to) {
  std::vector<char> buffer(size_t(1) << 20);
  for (size_t at = from; at < to;) {
    const ssize_t got = pread(fd, buffer.data(), std::min(buffer.size(), to - at), off_t(at));
    if (got <= 0)
      break;
    at += size_t(got);
  }
}

// For its life, the machine is short of free memory as a busy server is: its free memory
// taken by the page cache, and files still being read, so that the kernel keeps taking
// pages back (cache, and pages a process marked free to it) for each new one. The file is
// sparse, in the benchmark's folder (no disk is written): four children read as much of it
// as there is free memory and 1 GiB more, then three go on reading what follows until the
// object goes (the file is 64 GiB long). The file and its cache go with the object.
class ShortOfFreeMemory {
 public:
  static constexpr size_t kFileBytes = size_t(64) << 30;

  ShortOfFreeMemory() {
    const double free = MemInfoMiB("MemFree");
    if (free <= 0)
      return;
    const size_t fill = std::min(size_t(free + 1024) << 20, kFileBytes / 2);
    path_ = TheFixture().dir + "/page-cache-filler";
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // Only where the folder's file system leaves the file's length unwritten (holes).
    struct stat status {};
    if (fd < 0 || ftruncate(fd, off_t(kFileBytes)) != 0 || fstat(fd, &status) != 0 ||
        size_t(status.st_blocks) * 512 > (size_t(1) << 20)) {
      if (fd >= 0)
        close(fd);
      return;
    }
    constexpr int kFillers = 4;
    const size_t slice = fill / kFillers;
    pid_t fillers[kFillers] = {};
    for (int k = 0; k < kFillers; ++k) {
      fillers[k] = fork();
      if (fillers[k] == 0) {
        ReadRange(fd, size_t(k) * slice, size_t(k + 1) * slice);
        _exit(0);
      }
    }
    for (pid_t filler : fillers) {
      if (filler > 0)
        waitpid(filler, nullptr, 0);
    }
    const size_t rest = (kFileBytes - fill) / kReaders;
    filled_ = true;
    for (int k = 0; k < kReaders; ++k) {
      readers_[k] = fork();
      if (readers_[k] == 0) {
        ReadRange(fd, fill + size_t(k) * rest, fill + size_t(k + 1) * rest);
        _exit(0);
      }
      filled_ = filled_ && readers_[k] > 0;
    }
    close(fd);
  }
  ~ShortOfFreeMemory() {
    for (pid_t reader : readers_) {
      if (reader > 0) {
        kill(reader, SIGKILL);
        waitpid(reader, nullptr, 0);
      }
    }
    if (!path_.empty())
      unlink(path_.c_str());
  }
  ShortOfFreeMemory(const ShortOfFreeMemory&) = delete;
  ShortOfFreeMemory& operator=(const ShortOfFreeMemory&) = delete;
  bool Filled() const { return filled_; }

 private:
  static constexpr int kReaders = 3;
  std::string path_;
  pid_t readers_[kReaders] = {-1, -1, -1};
  bool filled_ = false;
};

// The nested row on a machine short of free memory (ShortOfFreeMemory), with the same goal.
void BM_NestedShortOfMemoryInterleavedWithRapidJSON(benchmark::State& state) {
  const ShortOfFreeMemory pressure;
  if (!pressure.Filled()) {
    state.SkipWithError("the page cache could not be filled (no sparse file in the folder)");
    for (auto _ : state) {
    }
    return;
  }
  // What the machine did meanwhile: its free memory, and the pages the kernel took back in
  // the background and in the allocating processes' own time, and the compactions those
  // waited for.
  state.counters["free_MiB_before"] = MemInfoMiB("MemFree");
  const double background = VmStat("pgsteal_kswapd"), direct = VmStat("pgsteal_direct"),
               stalls = VmStat("compact_stall");
  AgainstRapidJSON(state, TheFixture().nested, "nested JSON short of free memory", 1.15);
  state.counters["free_MiB_after"] = MemInfoMiB("MemFree");
  state.counters["reclaimed_background_MiB"] = (VmStat("pgsteal_kswapd") - background) / 256;
  state.counters["reclaimed_direct_MiB"] = (VmStat("pgsteal_direct") - direct) / 256;
  state.counters["compaction_stalls"] = VmStat("compact_stall") - stalls;
}

void BM_InventoryInterleavedWithRapidJSON(benchmark::State& state) {
  AgainstRapidJSON(state, TheFixture().inventory, "inventory JSON", 1.2);
}

void BM_InterleavedWithNlohmann(benchmark::State& state) {
  const std::string& doc = TheFixture().doc;
  nlohmann::json kept;
  Interleaved(
      state, "nlohmann",
      [&doc, &kept] {
        nlohmann::json j;
        return Measure([&] { j = nlohmann::json::parse(doc); }, [&] { kept = std::move(j); });
      },
      0, 0);
}

// python3 times its own json.loads, excluding the interpreter's start; its heap figure is
// its resident growth, not comparable with a heap reading, so no heap ratio is stated.
void BM_InterleavedWithPython(benchmark::State& state) {
  Python python;
  Interleaved(
      state, "python",
      [&python] {
        Round round;
        double growth = 0;
        if (!python.Loads(round.seconds, growth))
          round.seconds = -1;
        return round;
      },
      1.0, 0);
}

}  // namespace

BENCHMARK(BM_PythonJsonLoads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_RapidJSONParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseJSONToTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InterleavedWithRapidJSON)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(21);
BENCHMARK(BM_NestedInterleavedWithRapidJSON)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(21);
BENCHMARK(BM_NestedShortOfMemoryInterleavedWithRapidJSON)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(21);
BENCHMARK(BM_InventoryInterleavedWithRapidJSON)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(21);
BENCHMARK(BM_InterleavedWithNlohmann)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(11);
BENCHMARK(BM_InterleavedWithPython)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
