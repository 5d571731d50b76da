// One frame round trip through a child process: the parent writes a frame into the child's
// standard input pipe, the child reads it and writes it back whole, the parent reads the
// answer. Documents of 256 bytes (a short reply), 64 KiB (an action request with its
// texts) and 2 MiB (the largest frame). Reported in µs per round trip.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "ui/messages/ui_frame.h"

using namespace orv::messages;

namespace {

struct EchoChild {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;

  EchoChild() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      std::abort();
    pid = fork();
    if (pid < 0)
      std::abort();
    if (pid == 0) {
      close(in[1]);
      close(out[0]);
      std::string text;
      try {
        while (ReadUIFrame(in[0], text))
          WriteUIFrame(out[1], text);
      } catch (...) {
      }
      _exit(0);
    }
    close(in[0]);
    close(out[1]);
    toChild = in[1];
    fromChild = out[0];
  }
  ~EchoChild() {
    close(toChild);  // end of file: the child leaves its loop
    close(fromChild);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

void BM_FrameRoundTripThroughChild(benchmark::State& state) {
  EchoChild child;
  const std::string document(static_cast<size_t>(state.range(0)), 'd');
  std::string answer;
  for (auto _ : state) {
    WriteUIFrame(child.toChild, document);
    if (!ReadUIFrame(child.fromChild, answer) || answer.size() != document.size()) {
      state.SkipWithError("the child answered wrongly");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_FrameRoundTripThroughChild)
    ->Arg(256)
    ->Arg(64 << 10)
    ->Arg(kMaxUIFrameLength)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
