// Signing reports: a 100 MB stream signed as the report writer signs it, against the command
// line signing the same file.
//
//   BM_SignReport100MB          100 MB of report lines pushed in blocks of 64 KiB through a
//                               SignedDataWriter (SHA-256, the site owner's certificate and
//                               key) into an output file, as a report is written
//   BM_SignReportToNowhere100MB the same stream into a receiver that keeps nothing: the
//                               signer alone
//   BM_OpensslSmimeSign100MB    `openssl smime -sign -binary -md sha256` of the same file as a
//                               whole process (binary, so that it does the same work: no
//                               line-break conversion)
//
//   BM_SignAndEncryptReport100MB the same stream signed and then encrypted to a recipient
//                               certificate (EncryptedFileWriter, AES-256-CBC) into the file,
//                               as an encrypted report is written
//   BM_OpensslSignThenEncrypt100MB `openssl smime -sign` as above followed by
//                               `openssl cms -encrypt -aes256 -binary -outform DER` of its output,
//                               two whole processes
//
// Goals: BM_SignReport100MB moves at least as many MB/s as BM_OpensslSmimeSign100MB, and
// BM_SignAndEncryptReport100MB at least as many as BM_OpensslSignThenEncrypt100MB.
//
// The keys and certificates come from the example deployment (testing/trust/make_deployment.sh),
// copied once under $TMPDIR (or /tmp) and removed at exit.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base_services/file_writer.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "testing/trust/signed_documents.h"
#include "trust/signatures/signed_data_writer.h"
#include "trust/signatures/streamed_encryption.h"

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

constexpr std::size_t kReportSize = 100 * 1000 * 1000;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

FileLocation At(const std::string& path) {
  const auto* p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

struct Fixture {
  std::string dir;
  std::string folder;
  std::string report;  // the path of the 100 MB report
  std::string content;
  AutoX509 owner;
  AutoEVP_PKEY key;

  Fixture() {
    InitializeOpenSSL(false);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/signing_bench_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
      abort();
    dir = name.data();
    folder = dir + "/deployment";
    RunDeploymentScript(folder, false);
    // Report lines, CR LF ended, as the report writer makes them.
    content.reserve(kReportSize);
    for (unsigned i = 0; content.size() < kReportSize; ++i)
      content += "<Answer computer=\"" + std::to_string(i % 977) + "\">value " + std::to_string(i) +
                 "</Answer>\r\n";
    content.resize(kReportSize);
    report = dir + "/report";
    std::ofstream(report, std::ios::binary) << content;
    std::string pem = Slurp(folder + "/owner.pem");
    AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
    owner = PEMReadX509(in);
    std::string keyText = Slurp(folder + "/owner.key");
    AutoBIO keyIn = NewBIO(ConstData(keyText.data(), keyText.size()));
    key = ReadPrivateKey(keyIn, ConstData());
  }
  ~Fixture() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

constexpr std::size_t kBlock = 64 * 1024;

void PushReport(DataReceiver& in, const std::string& content) {
  in.Start();
  for (std::size_t at = 0; at < content.size(); at += kBlock)
    in.Receive(ConstData(content.data() + at, std::min(kBlock, content.size() - at)));
  in.ReceiveEnd();
}

void BM_SignReport100MB(benchmark::State& state) {
  const Fixture& f = TheFixture();
  FileLocation output = At(f.dir + "/report.signed");
  for (auto _ : state) {
    FileWritingPath out(output, OpenNewFileOrAsNewFile);
    FileDataSink sink(FileDataSink::LeaveUnflushed);
    SignedDataWriter writer;
    PushReport(writer(sink(out, 0), f.owner, f.key, U8("sha256"), nullptr), f.content);
    out.Close();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReportSize));
}
BENCHMARK(BM_SignReport100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignReportToNowhere100MB(benchmark::State& state) {
  const Fixture& f = TheFixture();
  for (auto _ : state) {
    SignedDataWriter writer;
    PushReport(writer(DataReceiver::Ignore(), f.owner, f.key, U8("sha256"), nullptr), f.content);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReportSize));
}
BENCHMARK(BM_SignReportToNowhere100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslSmimeSign100MB(benchmark::State& state) {
  const Fixture& f = TheFixture();
  const std::string command = "openssl smime -sign -binary -md sha256 -in '" + f.report +
                              "' -signer '" + f.folder + "/owner.pem' -inkey '" + f.folder +
                              "/owner.key' -out '" + f.dir + "/report.openssl' 2>/dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("openssl smime -sign failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReportSize));
}
BENCHMARK(BM_OpensslSmimeSign100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SignAndEncryptReport100MB(benchmark::State& state) {
  const Fixture& f = TheFixture();
  FileLocation output = At(f.dir + "/report.encrypted");
  for (auto _ : state) {
    FileWritingPath out(output, OpenNewFileOrAsNewFile);
    FileDataSink sink(FileDataSink::LeaveUnflushed);
    EncryptedFileWriter encryptor;
    SignedDataWriter writer;
    PushReport(writer(encryptor(sink(out, 0), f.owner, EVP_aes_256_cbc()), f.owner, f.key,
                      U8("sha256"), nullptr),
               f.content);
    out.Close();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReportSize));
}
BENCHMARK(BM_SignAndEncryptReport100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslSignThenEncrypt100MB(benchmark::State& state) {
  const Fixture& f = TheFixture();
  const std::string signedFile = f.dir + "/report.openssl";
  const std::string command =
      "openssl smime -sign -binary -md sha256 -in '" + f.report + "' -signer '" + f.folder +
      "/owner.pem' -inkey '" + f.folder + "/owner.key' -out '" + signedFile +
      "' 2>/dev/null && openssl cms -encrypt -aes256 -binary -outform DER -in '" + signedFile +
      "' -out '" + f.dir + "/report.openssl.encrypted' '" + f.folder + "/owner.pem' 2>/dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("openssl smime -sign or cms -encrypt failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReportSize));
}
BENCHMARK(BM_OpensslSignThenEncrypt100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
