// The symmetric cipher and the encrypted report file, file to file, against the openssl
// command line on the same 100 MB file as a whole process.
//
//   BM_SymmetricCipherFile        AES-256-CBC of the file through SymmetricCipher into a file
//   BM_OpensslEnc                 `openssl enc -aes-256-cbc -K .. -iv ..` of the same file
//   BM_SymmetricCipherMemory      the same cipher from memory into nothing (the cipher alone)
//   BM_EncryptedFileWriterFile    the file through EncryptedFileWriter into a file
//   BM_EncryptedFileWriterBuffered  the same with a 64 KB bufferer in front of the file
//   BM_OpensslCmsEncrypt          `openssl cms -encrypt -aes256 -binary -outform DER` of it
//   BM_OpensslCmsEncryptStream    the same with -stream (BER with indefinite lengths)
//
// Goals (MB/s): BM_SymmetricCipherFile within 10% of BM_OpensslEnc; BM_EncryptedFileWriterFile
// faster than BM_OpensslCmsEncrypt. Our side reads the file in 64 KB chunks and writes what
// the stage gives straight to the file (no flush to disk); so does openssl.
//
// The files are made once under $TMPDIR (or /tmp), the recipient certificate with the openssl
// command line, and removed at exit; the first iterations warm the page cache.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/base/bytes/hex_encoder.h"
#include "foundation/base_services/file_writer.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "trust/signatures/streamed_encryption.h"
#include "trust/signatures/symmetric_cipher.h"

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

constexpr size_t kFileBytes = size_t(100) << 20;

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

FileLocation Loc(const std::string& path) {
  auto p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

struct Fixture {
  std::string dir;
  std::string input;
  std::string output;
  std::string certificateFile;
  std::vector<unsigned char> key = std::vector<unsigned char>(32);
  std::vector<unsigned char> iv = std::vector<unsigned char>(16);
  std::vector<unsigned char> bytes;
  AutoX509 certificate;

  Fixture() {
    InitializeOpenSSL(false);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/crypto_streams_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
      abort();
    dir = name.data();
    input = dir + "/big";
    output = dir + "/out";
    certificateFile = dir + "/recipient.pem";
    bytes.resize(kFileBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = (unsigned char)((i * 2654435761u) >> 13);
    FILE* out = fopen(input.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    for (size_t i = 0; i < key.size(); ++i)
      key[i] = (unsigned char)(i * 7 + 1);
    for (size_t i = 0; i < iv.size(); ++i)
      iv[i] = (unsigned char)(i * 13 + 5);
    const std::string made = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " +
                             Quote(dir + "/recipient.key") + " -subj /CN=Recipient -days 30 -out " +
                             Quote(certificateFile) + " 2>/dev/null";
    if (system(made.c_str()) != 0)
      abort();
    std::string pem;
    FILE* in = fopen(certificateFile.c_str(), "rb");
    char area[4096];
    for (size_t n; (n = fread(area, 1, sizeof area, in)) > 0;)
      pem.append(area, n);
    fclose(in);
    AutoBIO bio = NewBIO(ConstData(pem.data(), pem.size()));
    certificate = PEMReadX509(bio);
  }
  ~Fixture() { (void)!system(("rm -rf " + Quote(dir)).c_str()); }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// The input file pushed into the stage in 64 KB chunks.
void Pump(const std::string& input, DataReceiver& stage) {
  static unsigned char area[65536];
  FileReadingPath in(Loc(input), false);
  stage.Start();
  for (FileReadingLoop loop(Data(area, sizeof area), in, 0); !loop.Done(); ++loop)
    stage.Receive(loop.Chunk());
  stage.ReceiveEnd();
}

void BM_SymmetricCipherFile(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    FileWritingPath out(Loc(f.output), OpenNewFileOrAsNewFile);
    FileDataSink sink(FileDataSink::LeaveUnflushed);
    SymmetricCipher cipher;
    Pump(f.input, cipher(sink(out, 0), EVP_aes_256_cbc(), f.key, f.iv, SymmetricCipher::encrypt));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_SymmetricCipherFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslEnc(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string command = "openssl enc -aes-256-cbc -K " +
                              HexEncode(ConstData(f.key.data(), f.key.size())) + " -iv " +
                              HexEncode(ConstData(f.iv.data(), f.iv.size())) + " -in " +
                              Quote(f.input) + " -out " + Quote(f.output);
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("openssl enc failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_OpensslEnc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SymmetricCipherMemory(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    IgnoreDataReceiver nothing;
    SymmetricCipher cipher;
    StartReceiveAndEnd(cipher(nothing, EVP_aes_256_cbc(), f.key, f.iv, SymmetricCipher::encrypt),
                       ConstData(f.bytes.data(), f.bytes.size()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_SymmetricCipherMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncryptedFileWriterFile(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    FileWritingPath out(Loc(f.output), OpenNewFileOrAsNewFile);
    FileDataSink sink(FileDataSink::LeaveUnflushed);
    EncryptedFileWriter writer;
    Pump(f.input, writer(sink(out, 0), f.certificate, EVP_aes_256_cbc()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_EncryptedFileWriterFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncryptedFileWriterBuffered(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    FileWritingPath out(Loc(f.output), OpenNewFileOrAsNewFile);
    FileDataSink sink(FileDataSink::LeaveUnflushed);
    static DataBufferer<65536> bufferer;
    EncryptedFileWriter writer;
    Pump(f.input, writer(bufferer(sink(out, 0)), f.certificate, EVP_aes_256_cbc()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_EncryptedFileWriterBuffered)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpensslCms(benchmark::State& state, const char* extra) {
  Fixture& f = TheFixture();
  const std::string command = "openssl cms -encrypt -aes256 -binary -outform DER " +
                              std::string(extra) + " -in " + Quote(f.input) + " -out " +
                              Quote(f.output) + " " + Quote(f.certificateFile);
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("openssl cms failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void BM_OpensslCmsEncrypt(benchmark::State& state) {
  OpensslCms(state, "");
}
BENCHMARK(BM_OpensslCmsEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslCmsEncryptStream(benchmark::State& state) {
  OpensslCms(state, "-stream");
}
BENCHMARK(BM_OpensslCmsEncryptStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
