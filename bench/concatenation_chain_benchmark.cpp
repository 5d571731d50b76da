// A chain of "&" over strings against "concatenation of" the same strings, asked of
// `vantel -qc` from the agent's side of the co-process channel: the peak resident memory
// of the child (MB, VmHWM of a child started for that one question) and the time of the
// question (ms).
//   BM_ConcatenationChainPeakMemory/<items>  for 10,000, 20,000 and 40,000 items of "ab",
//       each form in turn in one interleaved loop; chain_to_aggregate_rss divides the two
//       peaks. Goal: the chain stays within a small factor of the aggregate at every size.
//   BM_ConcatenationChainGrowth  the chain of 10,000 and that of 40,000 in turn in one
//       interleaved loop; rss_growth divides the peaks above an idle child's (asked "1"),
//       ms_growth the times. Goal: linear, both near 4 and below 6 (a cost of the count
//       times the result gives 16).
// The children run over an empty temporary system root (ORVClientSystemRoot).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/coprocess_record.h"
#include "relevance/engine/child_worker_parent.h"

using namespace orv::relevance_engine;

namespace {

std::string Record(const std::string& question) {
  return bench::CoprocessRecord(question, 600);
}

// The peak resident set of a process, in MB.
double PeakResidentMB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

struct Asked {
  std::string answer;
  double peakMB = 0;
  double ms = 0;
};

// The question in a child of its own; the child's peak once it has answered.
Asked AskFreshChild(const std::string& question) {
  ChildWorker::Manager m;
  m.programPath = VANTEL_PATH;
  m.programArguments = {"-qc"};
  const std::string record = Record(question);
  Asked asked;
  auto ask = [&](const std::string& r) {
    const auto* b = reinterpret_cast<const unsigned char*>(r.data());
    for (std::size_t at = 0; at < r.size(); at += 65536) {
      const std::size_t n = std::min<std::size_t>(65536, r.size() - at);
      m.sendRequestData(b + at, n, at + n == r.size());
    }
    std::string answer;
    while (m.fetchResponseData()) {
      const auto& data = m.peekResponseData();
      answer.append(data.begin(), data.end());
    }
    return answer;
  };
  ask(Record("1"));  // starts the child, untimed
  const auto start = std::chrono::steady_clock::now();
  asked.answer = ask(record);
  asked.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  asked.peakMB = PeakResidentMB(m.ChildPid());
  m.terminateChild();
  return asked;
}

std::string Chain(std::size_t items) {
  std::string chain = "length of (";
  for (std::size_t i = 0; i < items; ++i)
    chain += i == 0 ? "\"ab\"" : " & \"ab\"";
  return chain + ")";
}

std::string Aggregate(std::size_t items) {
  std::string aggregate = "length of concatenation of (";
  for (std::size_t i = 0; i < items; ++i)
    aggregate += i == 0 ? "\"ab\"" : ";\"ab\"";
  return aggregate + ")";
}

std::string Wanted(std::size_t items) {
  return "\r\nA: " + std::to_string(2 * items) + "\r\n";
}

void BM_ConcatenationChainPeakMemory(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const std::string chain = Chain(items);
  const std::string aggregate = Aggregate(items);
  const std::string wanted = Wanted(items);
  double chainMB = 0, aggregateMB = 0, chainMs = 0, aggregateMs = 0;
  for (auto _ : state) {
    const Asked c = AskFreshChild(chain);
    const Asked a = AskFreshChild(aggregate);
    if (c.answer != wanted || a.answer != wanted) {
      state.SkipWithError(("unexpected answer: " + c.answer + " / " + a.answer).c_str());
      break;
    }
    chainMB = std::max(chainMB, c.peakMB);
    aggregateMB = std::max(aggregateMB, a.peakMB);
    chainMs += c.ms;
    aggregateMs += a.ms;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["chain_peak_rss_mb"] = chainMB;
  state.counters["aggregate_peak_rss_mb"] = aggregateMB;
  state.counters["chain_to_aggregate_rss"] = aggregateMB > 0 ? chainMB / aggregateMB : 0;
  state.counters["chain_ms"] = chainMs / runs;
  state.counters["aggregate_ms"] = aggregateMs / runs;
}
BENCHMARK(BM_ConcatenationChainPeakMemory)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_ConcatenationChainGrowth(benchmark::State& state) {
  const std::string small = Chain(10000);
  const std::string large = Chain(40000);
  double idleMB = 0, smallMB = 0, largeMB = 0, smallMs = 0, largeMs = 0;
  for (auto _ : state) {
    const Asked idle = AskFreshChild("1");
    const Asked s = AskFreshChild(small);
    const Asked l = AskFreshChild(large);
    if (s.answer != Wanted(10000) || l.answer != Wanted(40000)) {
      state.SkipWithError(("unexpected answer: " + s.answer + " / " + l.answer).c_str());
      break;
    }
    idleMB = std::max(idleMB, idle.peakMB);
    smallMB = std::max(smallMB, s.peakMB);
    largeMB = std::max(largeMB, l.peakMB);
    smallMs += s.ms;
    largeMs += l.ms;
  }
  state.counters["idle_peak_rss_mb"] = idleMB;
  state.counters["peak_rss_mb_10000"] = smallMB;
  state.counters["peak_rss_mb_40000"] = largeMB;
  state.counters["rss_growth"] = smallMB > idleMB ? (largeMB - idleMB) / (smallMB - idleMB) : 0;
  state.counters["ms_10000"] = smallMs / static_cast<double>(state.iterations());
  state.counters["ms_40000"] = largeMs / static_cast<double>(state.iterations());
  state.counters["ms_growth"] = smallMs > 0 ? largeMs / smallMs : 0;
}
BENCHMARK(BM_ConcatenationChainGrowth)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunInOwnAgentRoot(argc, argv, "concatenation-chain-bench");
}
