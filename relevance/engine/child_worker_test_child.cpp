// A co-process for the channel's tests: ChildWorker::Worker on descriptors 0 and 1 with a
// handler whose answer depends on the request text:
//   "echo:T"      T                   "big:N"     N bytes, byte i = (i * 31 + 7) % 251
//   "empty"       one empty final chunk
//   "fds"         the open descriptors among 0..1023, e.g. "0 1 2"
//   "ids"         "uid U gid G groups g1,g2,..."
//   "stderr"      writes "to-stderr\n" on descriptor 2, answers "ok"
//   "throw"       acceptRequestData throws std::runtime_error("boom")
//   "throwint"    acceptRequestData throws 42
//   "throwquote"  acceptRequestData throws std::runtime_error("say \"hi\" > there")
//   "sleep:MS"    fetchResponseData sleeps MS ms, then answers "slept"
//   anything else the request itself
// With "--trace" it writes "prepareForShutdown" on standard error when asked to end.
// Exit status 0 after "die" or an idle end, 2 after a channel error (its text on
// standard error).

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "relevance/engine/child_worker_child.h"

using namespace orv::relevance_engine;
using namespace orv::files;

namespace {

class TestHandler : public ChildWorker::RequestHandler {
 public:
  explicit TestHandler(bool traceShutdown) : trace(traceShutdown) {}

  void acceptRequestData(const unsigned char* data, unsigned long size, bool last) override {
    request.append(reinterpret_cast<const char*>(data), size);
    if (!last)
      return;
    const std::string text = request;
    request.clear();
    if (text == "throw")
      throw std::runtime_error("boom");
    if (text == "throwint")
      throw 42;
    if (text == "throwquote")
      throw std::runtime_error("say \"hi\" > there");
    response.clear();
    at = 0;
    sleepMs = 0;
    if (text.rfind("echo:", 0) == 0) {
      response = text.substr(5);
    } else if (text.rfind("big:", 0) == 0) {
      const unsigned long n = std::stoul(text.substr(4));
      response.resize(n);
      for (unsigned long i = 0; i < n; ++i)
        response[i] = static_cast<char>((i * 31 + 7) % 251);
    } else if (text == "empty") {
    } else if (text == "fds") {
      for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
          response += (response.empty() ? "" : " ") + std::to_string(fd);
      }
    } else if (text == "ids") {
      gid_t groups[256];
      const int count = getgroups(256, groups);
      response =
          "uid " + std::to_string(getuid()) + " gid " + std::to_string(getgid()) + " groups ";
      for (int i = 0; i < count; ++i)
        response += (i ? "," : "") + std::to_string(groups[i]);
    } else if (text == "stderr") {
      static_cast<void>(::write(2, "to-stderr\n", 10));
      response = "ok";
    } else if (text.rfind("sleep:", 0) == 0) {
      sleepMs = std::stoul(text.substr(6));
      response = "slept";
    } else {
      response = text;
    }
  }

  bool fetchResponseData() override {
    if (sleepMs > 0) {
      usleep(static_cast<useconds_t>(sleepMs) * 1000);
      sleepMs = 0;
    }
    const std::size_t take = std::min<std::size_t>(response.size() - at, 65536);
    chunk.assign(response.begin() + at, response.begin() + at + take);
    at += take;
    return at >= response.size();
  }

  const std::vector<unsigned char>& peekResponseData() const override { return chunk; }

  void prepareForShutdown() override {
    if (trace)
      std::fputs("prepareForShutdown\n", stderr);
  }

 private:
  bool trace;
  std::string request;
  std::string response;
  std::size_t at = 0;
  unsigned long sleepMs = 0;
  std::vector<unsigned char> chunk;
};

}  // namespace

int main(int argc, char** argv) {
  const bool trace = argc > 1 && std::strcmp(argv[1], "--trace") == 0;
  TestHandler handler(trace);
  ChildWorker::Worker worker(handler);
  FileDescriptor in(0), out(1);
  try {
    worker.init(in, out);
    worker.work();
  } catch (const ChildWorker::ErrorWithDebugInfo& e) {
    std::fprintf(stderr, "%s\n", e.toString().c_str());
    return 2;
  } catch (const ChildWorker::Error&) {
    std::fputs("channel signal\n", stderr);
    return 2;
  }
  return 0;
}
