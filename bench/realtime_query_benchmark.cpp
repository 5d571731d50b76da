// Real-time queries of one short question through the query manager and `vantel -qc`
// (actions/queries/query_manager.h): each iteration is one query ("(1;2;3)") evaluated by
// ProcessQuery, answered and parsed, as the manager's thread does it; 1,000 queries.
//   queries_per_s   queries answered per second of wall time
//   agent_cpu_us    the agent's own processor time (user and system, this process only,
//                   the co-process not counted) per query, in microseconds
// The co-process runs over an empty temporary system root (ORVClientSystemRoot); it is
// started by the first query, which is outside the timing.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "actions/queries/query_manager.h"

using namespace orv::queries;
using namespace orv::control;

namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_RealtimeQueries(benchmark::State& state) {
  char root[] = "/tmp/orv-query-bench-XXXXXX";
  if (mkdtemp(root) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string storage = std::string(root) + "/var/opt/ORVClient";
  std::system(("mkdir -p '" + storage + "'").c_str());
  setenv("ORVClientSystemRoot", root, 1);
  UIDataQueue log;
  {
    FastEvaluationManager manager(log, "", true);
    manager.Launch();
    // The worker's start resets the channel: the channel is this thread's after the pause.
    manager.Pause(30);
    QueryManagerConfiguration c;
    c.coprocessProgram = VANTEL_PATH;
    manager.Configure(c);
    auto query = [] {
      FastQuery q;
      q.id = 1;
      q.masterOperatorMarker = "1";
      q.questions = {"(1;2;3)"};
      return q;
    };
    FastQuery first = query();
    manager.ProcessQuery(first);  // starts the co-process
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
      const double cpu = ProcessCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < count; ++i) {
        FastQuery q = query();
        if (manager.ProcessQuery(q) != FastEvaluationManager::Answered || q.answers.size() != 1 ||
            q.answers[0].values.size() != 3) {
          state.SkipWithError("a query was not answered");
          break;
        }
      }
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.counters["queries_per_s"] = count / wall;
      state.counters["agent_cpu_us"] = (ProcessCpuSeconds() - cpu) * 1e6 / count;
    }
    while (log.Take()) {
    }
  }
  unsetenv("ORVClientSystemRoot");
  std::system(("rm -rf '" + std::string(root) + "'").c_str());
}
BENCHMARK(BM_RealtimeQueries)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
