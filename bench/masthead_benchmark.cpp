// Loading and verifying the example deployment's action masthead (testing/trust/
// make_mastheads.sh, signed under the example deployment the build carries built in): the
// S/MIME structure, the 40 header fields, the four parts, the signature and its chain under
// the masthead policy, the owner values and the site URL check, as Masthead::Load does it for
// every site the agent loads.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "trust/crypto/startup.h"
#include "foundation/files/file_location.h"
#include "trust/masthead/masthead.h"
#include "testing/trust/signed_documents.h"

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::base;
using namespace orv::files;

namespace {

struct Fixture {
  std::string dir;
  std::string masthead;

  Fixture() {
    InitializeOpenSSL(false);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/masthead_bench_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
      abort();
    dir = name.data();
    RunDeploymentScript(dir + "/deployment", false);
    std::string command = "sh '" ORV_SOURCE_ROOT "/testing/trust/make_mastheads.sh' '" + dir +
                          "/deployment' '" + dir + "/mastheads' >'" + dir + "/mastheads.log' 2>&1";
    if (system(command.c_str()) != 0)
      abort();
    masthead = dir + "/mastheads/action.masthead";
  }
  ~Fixture() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

void BM_LoadActionMasthead(benchmark::State& state) {
  const Fixture& f = TheFixture();
  const auto* p = reinterpret_cast<const std::uint8_t*>(f.masthead.data());
  FileLocation file(UStringRef<UTF8>(p, p + f.masthead.size()));
  GuardReceiverBase everythingRelevant;
  {
    Masthead first;
    first.Load(file, file, everythingRelevant);
    if (!first.IsAuthorized())
      state.SkipWithError("the action masthead was not authorized");
  }
  for (auto _ : state) {
    Masthead masthead;
    masthead.Load(file, file, everythingRelevant);
    benchmark::DoNotOptimize(masthead.IsAuthorized());
  }
}
BENCHMARK(BM_LoadActionMasthead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
