// URL parsing and reference resolution, in nanoseconds per URL.
//
//   BM_URLParse     URLInfo over typical relay, download and file URLs, reading host, port,
//                   path and query (no allocation: views into the text)
//   BM_URLResolve   relative references resolved against a relay base (RFC 3986 section 5.4
//                   style), including the builder's rendering of the result
//   BM_URLEquality  component-wise comparison of URLs that differ only in escape case

#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/files/url.h"

using namespace orv::base;
using namespace orv::files;

namespace {

const char* const kURLs[] = {
    "http://relay.example.com:52311/cgi-bin/vkenterprise/ORVGatherMirror.exe?url=x&y=1",
    "https://user:pw@[fe80::1]:8443/dir/file%20name.txt;type=a#frag",
    "file:///var/opt/ORVClient/__ORVData/__Global/Logs/20240131.log",
    "http://a/b/c/d;p?q",
    "mailto:someone@example.com?subject=hi",
    "//peer:52311/Uploads/0a1b2c3d/file.bin",
};

const char* const kReferences[] = {
    "g",          "./g",     "g/",     "/g",         "//g",     "?y",     "g?y",
    "#s",         "g;x?y#s", "",       ".",          "..",      "../g",   "../../g",
    "../../../g", "/./g",    "g/../h", "g;x=1/../y", "g?y/./x", "http:g",
};

std::vector<URL> Make(const char* const* texts, size_t n) {
  std::vector<URL> urls;
  for (size_t i = 0; i < n; ++i)
    urls.emplace_back(EncodingCast<UStringRef<UTF8>>(texts[i]));
  return urls;
}

void BM_URLParse(benchmark::State& state) {
  std::vector<URL> urls = Make(kURLs, std::size(kURLs));
  for (auto _ : state) {
    for (const URL& url : urls) {
      URLInfo info(url);
      if (info.HasAuthority())
        benchmark::DoNotOptimize(info.UHost());
      if (info.HasPort())
        benchmark::DoNotOptimize(info.Port());
      if (info.HasPath())
        benchmark::DoNotOptimize(info.Path());
      if (info.HasQuery())
        benchmark::DoNotOptimize(info.Query());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(urls.size()));
  state.counters["ns/URL"] =
      benchmark::Counter(double(state.iterations()) * double(urls.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_URLParse);

void BM_URLResolve(benchmark::State& state) {
  URL base(U8("http://a/b/c/d;p?q"));
  std::vector<URL> refs = Make(kReferences, std::size(kReferences));
  for (auto _ : state) {
    for (const URL& ref : refs) {
      URL resolved = ref + base;
      benchmark::DoNotOptimize(resolved);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(refs.size()));
  state.counters["ns/URL"] =
      benchmark::Counter(double(state.iterations()) * double(refs.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_URLResolve);

void BM_URLEquality(benchmark::State& state) {
  URL a(U8("http://relay:52311/dir/a%7Eb/c%2Fd?x=%41#f"));
  URL b(U8("http://relay:52311/dir/a%7eb/c%2fd?x=A#f"));
  for (auto _ : state)
    benchmark::DoNotOptimize(a == b);
  state.counters["ns/URL"] = benchmark::Counter(
      double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_URLEquality);

}  // namespace
