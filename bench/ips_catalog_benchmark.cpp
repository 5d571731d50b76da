// Reading an image's IPS state catalog of 50,000 package versions, written by Python's json
// (so a valid part), and picking the versions of the names that start with "x"; against
// Python's json.load of the same part in one run.
//
//   BM_IpsStateCatalogRead  the catalog built from "catalog.base.C" (parse, identifiers,
//                           sorting, index) and the "x" names' versions counted (ms)
//   BM_IpsPackagesExpression
//                           the expression 'versions of packages whose (name of it starts
//                           with "x") of ips image' evaluated through the plain-function
//                           interface, parsed once: every evaluation makes the image afresh,
//                           so it reads the part again, then walks every version (ms)
//   BM_PythonJsonLoad       json.load in python3, timed inside python (manual time)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "inspectors/packages/ips_catalog.h"
#include "inspectors/packages/ips_image.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"

using namespace orv::packages;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

constexpr int kPackages = 50000;

struct Fixture {
  std::string root;
  std::string known;
};

const Fixture& TheFixture() {
  static const Fixture fixture = [] {
    Fixture f;
    f.root = bench::FreshFolder("orv-ips-catalog-bench");
    f.known = f.root + "/state/known/";
    const std::string script =
        "import json, os, sys\n"
        "os.makedirs(sys.argv[1], exist_ok=True)\n"
        "pubs = {}\n"
        "for i in range(" +
        std::to_string(kPackages) +
        "):\n"
        "    pub = pubs.setdefault('pub%d' % (i % 3), {})\n"
        "    name = ('xlib/xpkg%d' if i % 10 == 0 else 'library/pkg%d') % (i // 5)\n"
        "    pub.setdefault(name, []).append({'signature-sha-1': '%040x' % i,\n"
        "        'version': '%d.%d,5.11-0.1:20200101T000000Z' % (i % 5, i % 7),\n"
        "        'metadata': {'states': [0, 2] if i % 4 else [0]}})\n"
        "json.dump(pubs, open(os.path.join(sys.argv[1], 'catalog.base.C'), 'w'))\n"
        "open(os.path.join(sys.argv[1], '..', '..', 'pkg5.image'), 'w').write('[image]\\nversion = "
        "3\\n')\n";
    const std::string file = f.root + "/make_catalog.py";
    FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr)
      std::abort();
    std::fputs(script.c_str(), out);
    std::fclose(out);
    if (std::system(("python3 '" + file + "' '" + f.known + "'").c_str()) != 0)
      std::abort();
    unlink(file.c_str());
    return f;
  }();
  return fixture;
}

void BM_IpsStateCatalogRead(benchmark::State& state) {
  const Fixture& f = TheFixture();
  const std::vector<ips_catalog_directory> folders = {
      {CatalogSubdirectoryType::KnownState, f.known}};
  std::size_t picked = 0;
  for (auto _ : state) {
    ips_state_catalog_base catalog(f.root + "/", folders, CatalogSubdirectoryType::KnownState);
    picked = 0;
    for (const IpsPackagePtr& p : catalog.Packages())
      if (p->Meta().installed && MakeString(p->Fmri().PackageCategoryAndName()).starts_with("x"))
        ++picked;
    benchmark::DoNotOptimize(picked);
  }
  state.counters["versions"] = kPackages;
  state.counters["picked"] = static_cast<double>(picked);
}

struct Context : InspectorContext {};

void BM_IpsPackagesExpression(benchmark::State& state) {
  const Fixture& f = TheFixture();
  InstallGuardExpressionEngine();
  SetIpsImageFolder(f.root);
  Context context;
  const std::string text = "versions of packages whose (name of it starts with \"x\") of ips image";
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + text.size()));
  End_Text_Of_Inspector_Expression(e);
  std::size_t picked = 0;
  for (auto _ : state) {
    picked = 0;
    for (const void* v = First_Value_Of_Inspector_Expression(e); v != nullptr;
         v = Next_Value_Of_Inspector_Expression(e))
      ++picked;
    benchmark::DoNotOptimize(picked);
  }
  // Every tenth version has a name starting with "x".
  if (picked != kPackages / 10)
    state.SkipWithError("wrong number of versions");
  state.counters["versions"] = kPackages;
  state.counters["picked"] = static_cast<double>(picked);
  Delete_Inspector_Expression(e);
}

void BM_PythonJsonLoad(benchmark::State& state) {
  const Fixture& f = TheFixture();
  const std::string command =
      "python3 -c 'import json, sys, time\nt = time.perf_counter()\n"
      "json.load(open(sys.argv[1]))\nprint(time.perf_counter() - t)' '" +
      f.known + "catalog.base.C'";
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    double seconds = 0;
    if (p == nullptr || std::fscanf(p, "%lf", &seconds) != 1) {
      state.SkipWithError("python3 did not run");
      if (p != nullptr)
        pclose(p);
      break;
    }
    pclose(p);
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_IpsStateCatalogRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IpsPackagesExpression)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PythonJsonLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
