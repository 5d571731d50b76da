#include "trust/crypto/startup.h"

#include <atomic>
#include <utility>

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "foundation/base/threads/mutex.h"
#include "trust/crypto/binding.h"
#include "trust/crypto/internal/function_table.h"
#include "foundation/files/file_location.h"
#include "foundation/base/seams/seams.h"

namespace orv::crypto {

using namespace orv::base;
using namespace orv::files;

Mutex& StartupLock() {
  static Mutex lock;
  return lock;
}

namespace {

// The start-up lock guards everything below.
bool g_initialized ORV_GUARDED_BY(StartupLock()) = false;
CryptoStartupStep g_startupStep ORV_GUARDED_BY(StartupLock()) = nullptr;

class DefaultFipsProviderLoader : public FipsProviderLoader {
 public:
  bool Load() override {
    if (!provider_)
      provider_ = OSSL_PROVIDER_load(nullptr, "fips");
    return provider_ != nullptr;
  }
  void Unload() override {
    if (provider_)
      OSSL_PROVIDER_unload(provider_);
    provider_ = nullptr;
  }
  bool IsLoaded() const override { return provider_ != nullptr; }

 private:
  OSSL_PROVIDER* provider_ = nullptr;
};

FipsProviderLoader* g_loader ORV_GUARDED_BY(StartupLock()) = nullptr;

Mutex& DeferredStartLock() {
  static Mutex lock;  // recursive: the start's own uses of the library come back here
  return lock;
}

// The start named for the first use, and where it is: kNone (none named, or it ran),
// kDue, kRunning (on the thread that holds DeferredStartLock, whose own uses of the library
// inside it pass). The state is written under the lock and read without it first, so that
// a call that finds no start due takes no lock.
enum DeferredState : int { kNone, kDue, kRunning };
CryptoStartAtFirstUse g_deferredStart ORV_GUARDED_BY(DeferredStartLock()) = nullptr;
std::atomic<int> g_deferredState{kNone};

// The TLS library's error texts; its configuration file is not read either.
void InitializeTls() ORV_REQUIRES(StartupLock()) {
  if (!OPENSSL_init_ssl(
          OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT,
          nullptr))
    throw OpenSSLInitCryptoFailed();
}

FipsProviderLoader& Loader() ORV_REQUIRES(StartupLock()) {
  static DefaultFipsProviderLoader standard;
  return g_loader ? *g_loader : standard;
}

// The library's FIPS mode: the provider loaded and the FIPS properties on. Restricting
// algorithms by other means never counts.
bool FipsModeOn() ORV_REQUIRES(StartupLock()) {
  return Loader().IsLoaded() && EVP_default_properties_is_fips_enabled(nullptr) != 0;
}

// Enters or leaves FIPS mode; false when entering failed (errors are queued).
bool SetFipsMode(bool on) ORV_REQUIRES(StartupLock()) {
  if (!on) {
    bool off = EVP_default_properties_enable_fips(nullptr, 0) != 0;
    Loader().Unload();
    return off;
  }
  if (!Loader().Load())
    return false;
  if (!EVP_default_properties_enable_fips(nullptr, 1)) {
    Loader().Unload();
    return false;
  }
  return true;
}

}  // namespace

FipsProviderLoader::~FipsProviderLoader() = default;

void SetFipsProviderLoader(FipsProviderLoader* loader) {
  AutoMutexAquisition hold(StartupLock());
  g_loader = loader;
}

void SetCryptoStartupStep(CryptoStartupStep step) {
  base::seams::MarkInstalled(base::seams::Seam::CryptoStartupStep, step != nullptr);
  AutoMutexAquisition hold(StartupLock());
  g_startupStep = step;
}

void StartCryptoAtFirstUse(CryptoStartAtFirstUse start) {
  AutoMutexAquisition hold(DeferredStartLock());
  g_deferredStart = start;
  g_deferredState.store(start != nullptr ? kDue : kNone, std::memory_order_release);
}

void StartCryptoIfDeferred() {
  if (g_deferredState.load(std::memory_order_acquire) == kNone)
    return;
  AutoMutexAquisition hold(DeferredStartLock());
  if (g_deferredState.load(std::memory_order_relaxed) != kDue)
    return;  // it ran meanwhile, or this thread is running it
  g_deferredState.store(kRunning, std::memory_order_relaxed);
  const CryptoStartAtFirstUse start = std::exchange(g_deferredStart, nullptr);
  struct Done {
    ~Done() { g_deferredState.store(kNone, std::memory_order_release); }
  } done;
  start();
}

void InitializeOpenSSL(bool fipsWanted, NullOrConstRef<FileLocation> folder) {
  AutoMutexAquisition hold(StartupLock());
  if (g_initialized) {
    if (FipsModeOn() != fipsWanted)
      throw ORV_FIPS_mode_set_Failed();
    return;
  }

  FileLocation where;
  if (!folder.IsNull())
    where = folder->IsFile() ? folder->Parent() : *folder;
  AutoUString<Local8Bit> path = where.LibPath();
  std::string folderText(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());

  CryptoLoadStatus status;
  InitializeCryptoFunctionPointers(&status, fipsWanted ? 1 : 0, folderText.c_str());
  ThrowIfCryptoBindingFailed(status);
  // Other threads take the bound functions once the start has ended, however it ends: until
  // then, theirs wait for a start at the first use, and this one's own calls pass.
  struct Publish {
    ~Publish() { crypto_internal::PublishCryptoFunctions(); }
  } publish;

  // Error texts and every algorithm; the system's configuration file is not read, so
  // nothing outside the program changes how the library behaves. The library's own
  // clean-up at exit only frees memory that the ending process gives back anyway.
  const uint64_t options = OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                           OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CONFIG |
                           OPENSSL_INIT_NO_ATEXIT;
  if (!OPENSSL_init_crypto(options, nullptr))
    throw OpenSSLInitCryptoFailed();
  if (TlsLibraryBound())
    InitializeTls();

  // The generator is a hash-based deterministic one over SHA-256 (security strength 256,
  // seeded from the operating system like the library's default): the default, built on
  // AES-256-CTR, makes the library build its whole cipher table at the first seeding, which
  // a process that never enciphers pays for at every start. It must be chosen before the
  // first use of the generator creates it.
  if (!RAND_set_DRBG_type(nullptr, "HASH-DRBG", nullptr, nullptr, "SHA256"))
    throw OpenSSLInitCryptoFailed();
  // A generator still unseeded after three polls is not fatal here: each use of it fails
  // on its own.
  for (int polls = 0; polls < 3 && RAND_status() == 0; ++polls)
    RAND_poll();

  g_initialized = true;
  ASN1_STRING_set_default_mask_asc("default");

  if (FipsModeOn() == fipsWanted)
    return;
  if (SetFipsMode(fipsWanted)) {
    if (g_startupStep)
      g_startupStep();
    return;
  }
  SetFipsMode(false);
  throw ORV_FIPS_mode_set_Failed();
}

void InitializeOpenSSL(bool fipsWanted) {
  InitializeOpenSSL(fipsWanted, NullOrConstRef<FileLocation>());
}

void StartTlsLibraryAtFirstUse() {
  AutoMutexAquisition hold(StartupLock());
  BindTlsLibraryAtFirstUse(true);
}

void StartTlsLibrary() {
  StartCryptoIfDeferred();
  AutoMutexAquisition hold(StartupLock());
  if (!g_initialized)
    throw OpenSSLNotInitialized();
  if (TlsLibraryBound())
    return;
  CryptoLoadStatus status;
  BindTlsFunctionPointers(&status);
  ThrowIfCryptoBindingFailed(status);
  InitializeTls();
  crypto_internal::PublishCryptoFunctions();
}

}  // namespace orv::crypto

extern "C" bool IsOpenSSLInitialized() {
  using namespace orv::crypto;
  StartCryptoIfDeferred();
  AutoMutexAquisition hold(StartupLock());
  return g_initialized;
}

namespace orv::crypto {

void CheckOpenSSLInitialized() {
  if (!IsOpenSSLInitialized())
    throw OpenSSLNotInitialized();
}

bool CurrentFIPSMode() {
  StartCryptoIfDeferred();
  AutoMutexAquisition hold(StartupLock());
  return g_initialized && FipsModeOn();
}

bool UsingFIPSCryptoLib() {
  return CurrentFIPSMode();
}

const char* CurrentOpenSSLVersion() {
  CheckOpenSSLInitialized();
  return OpenSSL_version(OPENSSL_VERSION);
}

const char* CurrentCryptoLibName() {
  CheckOpenSSLInitialized();
  AutoMutexAquisition hold(StartupLock());
  return CryptoLibName();
}

}  // namespace orv::crypto
