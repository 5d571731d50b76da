// The report of 50,000 changed items built, signed, compressed and encrypted by the report
// writer, against the openssl command line doing the same to the same text in one run.
//
//   BM_ReportWriterEnvelope    ReportFile with the client certificate and key and the
//                              encryption certificate: header, one site, 50,000 "+id" lines,
//                              end (signer, compressor, encryptor, file)
//   BM_ReportWriterPlain       the same report without an envelope (the text alone)
//   BM_OpensslSignGzipEncrypt  `openssl cms -sign` of the plain text, `gzip -c` and
//                              `openssl cms -encrypt -aes256` in one pipeline
//
// Goal (ms): BM_ReportWriterEnvelope within 1.5 times BM_OpensslSignGzipEncrypt. Keys and
// certificates are made once with the openssl command line in a fresh folder under $TMPDIR.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/startup.h"
#include "foundation/files/storage_path.h"
#include "exchange/reports/report_file.h"
#include "foundation/settings/system_root.h"

using namespace orv::reports;
using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr uint64_t kItems = 50000;

std::string Slurp(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char area[65536];
    size_t n;
    while ((n = std::fread(area, 1, sizeof area, f)) > 0)
      bytes.append(area, n);
    std::fclose(f);
  }
  return bytes;
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0)
    std::abort();
}

AutoX509 Certificate(const std::string& path) {
  std::string pem = Slurp(path);
  AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
  return PEMReadX509(in);
}

struct Fixture {
  std::string folder = bench::FreshFolder("orv-report-bench");
  AutoX509 client, server;
  AutoEVP_PKEY clientKey;
  FileLocation epoch;

  Fixture() {
    InitializeOpenSSL(false);
    SettingsSystemRoot::Set(bench::At(folder));
    StoragePath::SetStorageLocation(bench::At(folder));
    StoragePath::CreateDataLocation();
    for (const char* name : {"client", "server"})
      Run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=" + std::string(name) +
          " -keyout " + folder + "/" + name + ".key -out " + folder + "/" + name +
          ".pem 2>/dev/null");
    client = Certificate(folder + "/client.pem");
    server = Certificate(folder + "/server.pem");
    std::string key = Slurp(folder + "/client.key");
    AutoBIO in = NewBIO(ConstData(key.data(), key.size()));
    clientKey = ReadPrivateKey(in, ConstData());
    epoch = bench::At(folder + "/epoch");
  }
};

Fixture& F() {
  static Fixture fixture;
  return fixture;
}

ReportSiteHeading Site() {
  ReportSiteHeading site;
  site.name = CopiedUString<UTF8>(U8("actionsite"));
  site.version = 12;
  site.url = CopiedUString<UTF8>(U8("http://relay.example:52311/cgi-bin/actionsite"));
  return site;
}

void Build(bool envelope, const std::string& copyTo = "") {
  Fixture& f = F();
  ReportFile report(f.epoch, 0, 7, Instant::Now(), true,
                    {.encryptionCertificate = envelope ? f.server.Get() : nullptr,
                     .signingCertificate = envelope ? f.client.Get() : nullptr,
                     .signingKey = envelope ? f.clientKey.Get() : nullptr,
                     .digestName = U8("sha256")},
                    DataReceiver::Ignore());
  report.AddSiteHeader(Site());
  for (uint64_t id = 1; id <= kItems; ++id)
    report.AddPragleStateDiff(id * 7919, id % 5 != 0);
  report.ReportEnd();
  if (!copyTo.empty())
    Run("cp '" + std::string(reinterpret_cast<const char*>(report.Location().LibPath().begin())) +
        "' '" + copyTo + "'");
}

void BM_ReportWriterEnvelope(benchmark::State& state) {
  for (auto _ : state)
    Build(true);
}
BENCHMARK(BM_ReportWriterEnvelope)->Unit(benchmark::kMillisecond);

void BM_ReportWriterPlain(benchmark::State& state) {
  for (auto _ : state)
    Build(false);
}
BENCHMARK(BM_ReportWriterPlain)->Unit(benchmark::kMillisecond);

void BM_OpensslSignGzipEncrypt(benchmark::State& state) {
  Fixture& f = F();
  const std::string text = f.folder + "/plain.txt";
  Build(false, text);
  const std::string command = "openssl cms -sign -md sha256 -in " + text + " -signer " + f.folder +
                              "/client.pem -inkey " + f.folder +
                              "/client.key -outform SMIME -nocerts | gzip -c | openssl cms "
                              "-encrypt -aes256 -binary -outform DER -out " +
                              f.folder + "/openssl.out " + f.folder + "/server.pem";
  for (auto _ : state)
    Run(command);
}
BENCHMARK(BM_OpensslSignGzipEncrypt)->Unit(benchmark::kMillisecond);

}  // namespace
