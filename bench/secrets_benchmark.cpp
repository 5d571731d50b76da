// Opening a stored secret: one "{aes,1}" value decrypted as start-up and the settings store
// do it, the key derived afresh each time.
//
//   BM_DecryptSecretWithKeyDerivation   a SystemDerivedKeyEncryptor built from the computer's
//                                       inputs (the four salt files and the host-name history
//                                       read under their cross-process locks, the key base,
//                                       two SHA-512 digests), then the value decrypted
//   BM_DecryptSecretWithGivenInputs     the key derived from three given texts (no files),
//                                       then the value decrypted
//   BM_DecryptSecretOnly                the value decrypted under a key already derived
//
// Reported in µs per secret. Goal: BM_DecryptSecretWithKeyDerivation below 1 ms, so that the
// start-up pass over the protected settings costs nothing noticeable.
//
// The common key folder lies in a temporary settings root under $TMPDIR (or /tmp), removed
// at exit; the real one is never touched.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "trust/crypto/startup.h"
#include "foundation/files/file_location.h"
#include "foundation/settings/system_root.h"
#include "trust/secrets/key_inputs.h"
#include "trust/secrets/system_derived_key.h"
#include "trust/secrets/text_obfuscator.h"

using namespace orv::crypto;
using namespace orv::secrets;
using namespace orv::base;
using namespace orv::settings;
using namespace orv::files;

namespace {

std::string& RootPath() {
  static std::string path;
  return path;
}

void RemoveRoot() {
  const std::string command = "rm -rf '" + RootPath() + "'";
  (void)std::system(command.c_str());
}

AutoUString<UTF8> BenchHostName() {
  return MakeUString(U8("bench-host"));
}

void Prepare() {
  static bool done = false;
  if (done)
    return;
  done = true;
  InitializeOpenSSL(false);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orv-secrets-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    std::abort();
  RootPath() = pattern;
  // The folders that hold the common key folder on an installed system.
  ::mkdir((pattern + "/var").c_str(), 0755);
  ::mkdir((pattern + "/var/opt").c_str(), 0755);
  std::atexit(&RemoveRoot);
  const auto* p = reinterpret_cast<const uint8_t*>(pattern.data());
  SettingsSystemRoot::Set(FileLocation(UStringRef<UTF8>(p, p + pattern.size())));
  key_inputs_internal::SetComputerNameSource(&BenchHostName);
}

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string StoredSecret() {
  AutoUString<UTF8> stored = textobfuscator::Obfuscate(U8("a password of some length"));
  return std::string(reinterpret_cast<const char*>(stored.begin()), stored.SizeInUnits());
}

void BM_DecryptSecretWithKeyDerivation(benchmark::State& state) {
  Prepare();
  const std::string stored = StoredSecret();
  for (auto _ : state) {
    SystemDerivedKeyEncryptor keys;
    AutoUString<UTF8> plain = textobfuscator::AES1Decrypt(Ref(stored), keys.KeyAndIV());
    benchmark::DoNotOptimize(plain.begin());
  }
}
BENCHMARK(BM_DecryptSecretWithKeyDerivation)->Unit(benchmark::kMicrosecond);

void BM_DecryptSecretWithGivenInputs(benchmark::State& state) {
  Prepare();
  SystemDerivedKeyEncryptor sealing(U8("2774309981"), U8("a fixed key base of 36 characters.."),
                                    U8("bench-host"));
  AutoUString<UTF8> sealed = sealing.EncryptUString(U8("a password of some length"));
  for (auto _ : state) {
    SystemDerivedKeyEncryptor keys(U8("2774309981"), U8("a fixed key base of 36 characters.."),
                                   U8("bench-host"));
    AutoUString<UTF8> plain = keys.DecryptUString(sealed.Ref());
    benchmark::DoNotOptimize(plain.begin());
  }
}
BENCHMARK(BM_DecryptSecretWithGivenInputs)->Unit(benchmark::kMicrosecond);

void BM_DecryptSecretOnly(benchmark::State& state) {
  Prepare();
  const std::string stored = StoredSecret();
  for (auto _ : state) {
    AutoUString<UTF8> plain = textobfuscator::Unobfuscate(Ref(stored));
    benchmark::DoNotOptimize(plain.begin());
  }
}
BENCHMARK(BM_DecryptSecretOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
