// One automatic relay selection pass over a relay list of 50 loopback candidates
// (127.0.0.1 to 127.0.0.50, one priority, random weights): the list read and checked, the
// candidates built, probed by hop distance (when raw sockets may be opened) and ordered, and
// each one tried in turn (none answers at the listed port), then the root server, the test
// relay, registered with.
//
//   BM_SelectionPass   ms of main-thread CPU time per pass (cpu_ms), and the wall time (ms),
//                      which also holds the refused connections and the registration's
//                      round trip
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/control/options_manager.h"
#include "foundation/base/text/named_encoding.h"
#include "bench/bench_support.h"
#include "trust/crypto/startup.h"
#include "foundation/files/cpu_budget.h"
#include "foundation/files/storage_path.h"
#include "exchange/relay/dns_service_list.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "exchange/relay/relay_selection_services.h"
#include "exchange/relay/relay_selector.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_value.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/relay_selection_support.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::http;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

struct Setting {
  Setting() {
    folder = bench::FreshFolder("orv-relay-selection");
    settings = std::make_unique<TemporarySettingsRoot>();
    StoragePath::SetStorageLocation(LocationAt<FileLocation>(folder));
    StoragePath::CreateDataLocation();
    StoragePath::CreateGlobalLocation();
    OptionCache::The().MarkForReload();
    root = std::make_unique<TestRelay>("{}", TestRelayTlsFixtures() + "/server.pem",
                                       TestRelayTlsFixtures() + "/server.key");
    site = "http://127.0.0.1:" + std::to_string(root->Port()) + "/cgi-bin/vkenterprise/site";
    OptionsManager::The().SetActionSiteInfo(URL(Ref(site)));
    SetSettingValueString(U8("__RelaySelect_Automatic"), U8("1"));
    SetSettingValueString(U8("_ORVClient_Register_AttemptCount"), U8("1"));
    OptionCache::The().MarkForReload();

    const std::uint16_t port = RefusingPort();
    std::vector<std::string> urls;
    for (int k = 1; k <= 50; ++k)
      urls.push_back("http://127.0.0." + std::to_string(k) + ":" + std::to_string(port));
    std::mt19937 random(7);
    std::vector<ServiceURL> services;
    for (const std::string& u : urls)
      services.push_back(
          ServiceURL{Ref(u), 1, static_cast<std::uint16_t>(1 + random() % 100), {}, 255});
    std::vector<unsigned char> area(1 << 16);
    Buffer out(Data(area.data(), area.size()));
    MakeDNSReplyFromServiceURLs(out, U8("ORV127_0_0_1"), services, 80, U8(""), GetUTF8Encoding());
    FILE* file = std::fopen((folder + "/Relays.dat").c_str(), "wb");
    if (file == nullptr)
      std::abort();
    std::fwrite(area.data(), 1, static_cast<std::size_t>(out.Position() - area.data()), file);
    std::fclose(file);
    SetRegistrationExchangeServices(&exchange);
    SetRegistrationAuthenticationServices(&unanswered);
    // The machine's clock, no addresses of its own, nothing stored: as the pass runs alone.
    selection.machineClock = true;
    selection.ownAddresses.clear();
    selection.storeSelected = false;
    SetRelaySelectionServices(&selection);
  }
  std::string folder, site;
  std::unique_ptr<TemporarySettingsRoot> settings;
  std::unique_ptr<TestRelay> root;
  FakeRegistrationExchange exchange{false};
  FakeRegistrationAuthentication unanswered;
  FakeRelaySelection selection{false};
};

void BM_SelectionPass(benchmark::State& state) {
  InitializeOpenSSL(false);
  static Setting setting;
  NullMeasures measures;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    ResetSelectedRelayState();
    const double cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    RelaySelector& selector = RelaySelector::The();
    selector.Initialize(URL(Ref(setting.site)), bench::At(setting.folder), false, false);
    bool finished = false, ok = false;
    for (int calls = 0; !finished && calls < 100; ++calls)
      ok = selector.DoWork(finished, measures);
    cpu += Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    wall += Seconds(CLOCK_MONOTONIC) - wall0;
    if (!ok) {
      state.SkipWithError("the pass selected no relay");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["cpu_ms"] = cpu * 1000 / n;
    state.counters["ms"] = wall * 1000 / n;
  }
}
BENCHMARK(BM_SelectionPass)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
