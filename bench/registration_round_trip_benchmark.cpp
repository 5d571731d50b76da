// One registration round trip (RegistrationManager::RegisterOnce) against the test relay on
// loopback, over TLS, through the real HTTP client: the request built, sent, answered and
// the answer read and stored.
//
//   BM_RegistrationRoundTrip   ms per registration (wall), split into cpu_ms, the agent's
//                              own CPU time (every thread of this process: the caller and
//                              the request's worker), and wait_ms, the rest (the relay's
//                              work, the TLS handshake's peer side, the polls)
//
// The relay (testing/relay/test_relay.py) keeps the agent's computer id, so every round
// trip after the first is a re-registration. The pause before each request, the client log,
// the relay selection diagnostics and the key exchange (a round trip of its own) are left
// out: they are not the registration's cost.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "bench/bench_support.h"
#include "trust/crypto/startup.h"
#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "foundation/settings/option_cache.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/relay_selection_support.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::relay;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::files;
using namespace orv::settings;

namespace {

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Setting {
  Setting() {
    folder = bench::FreshFolder("orv-registration");
    settings = std::make_unique<TemporarySettingsRoot>();
    StoragePath::SetStorageLocation(LocationAt<FileLocation>(folder));
    StoragePath::CreateDataLocation();
    StoragePath::CreateGlobalLocation();
    OptionCache::The().MarkForReload();
    relay = std::make_unique<TestRelay>(R"({"relay_chain": ""})",
                                        TestRelayTlsFixtures() + "/server.pem",
                                        TestRelayTlsFixtures() + "/server.key");
    url = relay->RegistrationUrl("http");
    SetRegistrationExchangeServices(&services);
    SetRegistrationAuthenticationServices(&unanswered);
  }
  std::string folder;
  std::unique_ptr<TemporarySettingsRoot> settings;
  std::unique_ptr<TestRelay> relay;
  std::string url;
  FakeRegistrationExchange services{false};
  FakeRegistrationAuthentication unanswered;
};

void BM_RegistrationRoundTrip(benchmark::State& state) {
  InitializeOpenSSL(false);
  static Setting setting;
  NullMeasures measures;
  AuthenticationHandler authentication;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    const bool registered =
        RegistrationManager::The()
            .RegisterOnce(true, URLPath(TextRef(setting.url)), 0, 255, measures, authentication)
            .registered;
    cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    wall += Seconds(CLOCK_MONOTONIC) - wall0;
    if (!registered) {
      state.SkipWithError("registration failed");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["ms"] = wall * 1000 / n;
    state.counters["cpu_ms"] = cpu * 1000 / n;
    state.counters["wait_ms"] = (wall - cpu) * 1000 / n;
  }
}
BENCHMARK(BM_RegistrationRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
