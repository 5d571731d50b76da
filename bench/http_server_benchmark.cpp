// The embedded HTTP server over loopback TLS, against `openssl s_server -WWW` serving the
// same folder with the same certificate in the same run. curl is the client of both.
//
//   BM_LargeFile/server     one GET of a large file (MB/s; includes starting curl); the size
//   BM_LargeFile/s_server   is ORV_BENCH_FILE_MB megabytes (16 by default, 1024 by hand)
//   BM_KeepAliveRanges/...  1,000 GETs of 100-byte ranges by one curl (requests per second);
//                           the server keeps one connection, s_server closes after each
//
// The files go to a fresh folder under $TMPDIR (or /tmp), removed at the end.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "trust/crypto/startup.h"
#include "net/http/socket_capabilities.h"
#include "net/server/http_server.h"
#include "testing/net/loopback_peers.h"

using namespace orv::server;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::base;

namespace {

std::uint64_t FileBytes() {
  const char* mb = std::getenv("ORV_BENCH_FILE_MB");
  return (mb && *mb ? std::strtoull(mb, nullptr, 10) : 16) << 20;
}

struct Setting {
  Setting() {
    SocketHelpers::InitializeSocketSupport();
    InitializeOpenSSL(false);
    MakeTlsFixtures(folder.File("tls"));
    RunCommand("mkdir -p " + ShellQuote(folder.File("www")));
    RunCommand("head -c " + std::to_string(FileBytes()) + " /dev/urandom > " +
               ShellQuote(folder.File("www/big")));
    WriteFile(folder.File("www/small"), std::string(10000, 's'));
    config.SetDefaults();
    config.BindAddressList = "127.0.0.1";
    config.Port = 0;
    config.HttpServerRootPath = folder.File("www");
    server = std::make_unique<HTTPServer>(config, registry, stop);
    server->SetSSLContext(MakeSharedSslContext(folder.File("tls/server.pem"),
                                               folder.File("tls/server.key"), config.CipherList,
                                               true, true));
    port = server->ListeningPort();
    thread = std::thread([this] { server->Run(); });
    peer = std::make_unique<TlsServerPeer>(folder.File("www"), folder.File("tls/server.pem"),
                                           folder.File("tls/server.key"));
    std::string urls, peerUrls;
    for (int i = 0; i < 1000; ++i) {
      urls += "url = \"https://127.0.0.1:" + std::to_string(port) +
              "/small\"\noutput = \"/dev/null\"\n";
      peerUrls += "url = \"https://127.0.0.1:" + std::to_string(peer->Port()) +
                  "/small\"\noutput = \"/dev/null\"\n";
    }
    WriteFile(folder.File("urls"), urls);
    WriteFile(folder.File("peer-urls"), peerUrls);
  }
  ~Setting() {
    orv::base::UnixPlatform::SetEvent(stop);
    thread.join();
    server.reset();
  }
  TempFolder folder;
  HTTPServerConfiguration config;
  HTTPPlugInRegistry registry;
  EventMaster stop;
  std::unique_ptr<HTTPServer> server;
  std::thread thread;
  std::uint16_t port = 0;
  std::unique_ptr<TlsServerPeer> peer;
};

Setting& The() {
  static Setting setting;
  return setting;
}

void LargeFile(benchmark::State& state, bool ours) {
  Setting& s = The();
  const std::uint16_t port = ours ? s.port : s.peer->Port();
  const std::string command =
      "curl -s -k -o /dev/null -w '%{size_download}' https://127.0.0.1:" + std::to_string(port) +
      "/big";
  for (auto _ : state) {
    const std::string got = CheckedOutput(command);
    if (std::strtoull(got.c_str(), nullptr, 10) != FileBytes())
      state.SkipWithError("short file");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileBytes()));
}

void KeepAliveRanges(benchmark::State& state, bool ours) {
  Setting& s = The();
  const std::string command =
      "curl -s -k -r 0-99 -K " + ShellQuote(s.folder.File(ours ? "urls" : "peer-urls"));
  for (auto _ : state)
    if (RunCommand(command) != 0)
      state.SkipWithError("curl failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}

}  // namespace

BENCHMARK_CAPTURE(LargeFile, server, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LargeFile, s_server, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(KeepAliveRanges, server, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(KeepAliveRanges, s_server, false)->Unit(benchmark::kMillisecond)->UseRealTime();
