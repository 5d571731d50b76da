// The co-process channel between two real processes: the benchmark starts itself as the
// child (argument "--coprocess-child", an echoing ChildWorker::Worker).
//   BM_RoundTripOneLine   one request chunk of one line and its one-chunk response:
//                         the time per query, in microseconds
//   BM_Chunks64KiB        a request of 16 chunks of 64 KiB echoed back in 16 chunks:
//                         bytes per second counts both directions

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "relevance/engine/child_worker_child.h"
#include "relevance/engine/child_worker_parent.h"

using namespace orv::relevance_engine;
using namespace orv::files;

namespace {

class Echo : public ChildWorker::RequestHandler {
 public:
  void acceptRequestData(const unsigned char* data, unsigned long size, bool last) override {
    if (fresh) {
      request.clear();
      at = 0;
      fresh = false;
    }
    request.insert(request.end(), data, data + size);
    fresh = last;
  }
  bool fetchResponseData() override {
    const std::size_t take = std::min<std::size_t>(request.size() - at, 65536);
    chunk.assign(request.begin() + at, request.begin() + at + take);
    at += take;
    return at >= request.size();
  }
  const std::vector<unsigned char>& peekResponseData() const override { return chunk; }
  void prepareForShutdown() override {}

 private:
  bool fresh = true;
  std::vector<unsigned char> request, chunk;
  std::size_t at = 0;
};

std::string SelfPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, n) : std::string();
}

void Configure(ChildWorker::Manager& m) {
  m.programPath = SelfPath();
  m.programArguments = {"--coprocess-child"};
}

void BM_RoundTripOneLine(benchmark::State& state) {
  ChildWorker::Manager m;
  Configure(m);
  const std::string line = "names of regular files of folder \"/etc\"\n";
  for (auto _ : state) {
    m.sendRequestData(reinterpret_cast<const unsigned char*>(line.data()), line.size(), true);
    while (m.fetchResponseData())
      benchmark::DoNotOptimize(m.peekResponseData().data());
  }
}
BENCHMARK(BM_RoundTripOneLine)->Unit(benchmark::kMicrosecond);

void BM_Chunks64KiB(benchmark::State& state) {
  ChildWorker::Manager m;
  Configure(m);
  const std::vector<unsigned char> chunk(65536, 'c');
  constexpr int kChunks = 16;
  for (auto _ : state) {
    for (int i = 0; i < kChunks; ++i)
      m.sendRequestData(chunk.data(), chunk.size(), i == kChunks - 1);
    while (m.fetchResponseData())
      benchmark::DoNotOptimize(m.peekResponseData().data());
  }
  state.SetBytesProcessed(state.iterations() * 2 * kChunks * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(BM_Chunks64KiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--coprocess-child") == 0) {
    Echo echo;
    ChildWorker::Worker worker(echo);
    FileDescriptor in(0), out(1);
    try {
      worker.init(in, out);
      worker.work();
    } catch (const ChildWorker::Error&) {
      return 2;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
