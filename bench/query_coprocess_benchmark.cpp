// A question to `vantel -qc` from the agent's side of the co-process channel
// (ChildWorker::Manager): send the query record, fetch the whole answer.
//   BM_QuestionRoundTrip          "(1;2;3)": three short answer lines, in microseconds
//   BM_QuestionRoundTripLongAnswer  150 values of 1000 bytes: an answer of three chunks
// The child runs over an empty temporary system root (ORVClientSystemRoot); it is started
// once, before the first iteration, and its start is not timed. For scale, the channel's
// own round trip with an echoing child is BM_RoundTripOneLine of coprocess_benchmark.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "relevance/engine/child_worker_parent.h"

using namespace orv::relevance_engine;

namespace {

void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The query record: question, work, sleep, interrupt seconds, maximum seconds, blacklist.
std::string Record(const std::string& question) {
  std::string r;
  Put32(r, static_cast<std::uint32_t>(question.size()));
  r += question;
  for (std::uint32_t v : {1000u, 0u, 0u, 60u})
    Put32(r, v);
  Put32(r, 0);
  return r;
}

std::string LongQuestion() {
  std::string q = "(";
  for (int group = 0; group < 15; ++group) {
    q += group == 0 ? "(" : ");(";
    for (int i = 0; i < 10; ++i)
      q += (i == 0 ? "\"" : ";\"") + std::string(1000, char('a' + i)) + "\"";
  }
  return q + "))";
}

void Ask(benchmark::State& state, const std::string& question) {
  ChildWorker::Manager m;
  m.programPath = VANTEL_PATH;
  m.programArguments = {"-qc"};
  const std::string record = Record(question);
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
  std::size_t answer = 0;
  auto once = [&] {
    for (std::size_t at = 0; at < record.size(); at += 65536) {
      const std::size_t n = std::min<std::size_t>(65536, record.size() - at);
      m.sendRequestData(bytes + at, n, at + n == record.size());
    }
    answer = 0;
    while (m.fetchResponseData())
      answer += m.peekResponseData().size();
  };
  once();  // starts the child
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(answer);
}

void BM_QuestionRoundTrip(benchmark::State& state) {
  Ask(state, "(1;2;3)");
}
BENCHMARK(BM_QuestionRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_QuestionRoundTripLongAnswer(benchmark::State& state) {
  Ask(state, LongQuestion());
}
BENCHMARK(BM_QuestionRoundTripLongAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  char root[] = "/tmp/query-coprocess-bench-XXXXXX";
  if (mkdtemp(root) == nullptr)
    return 1;
  const std::string agentFolder = std::string(root) + "/var/opt/ORVClient";
  if (std::system(("mkdir -p '" + agentFolder + "'").c_str()) != 0)
    return 1;
  setenv("ORVClientSystemRoot", root, 1);
  unsetenv("ORVClientActionMastheadPath");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf '" + std::string(root) + "'").c_str());
  return 0;
}
