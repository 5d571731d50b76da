#pragma once

// Crypto library start-up: once per process, bind the library (trust/crypto/binding.h), load its
// error texts and algorithms, seed its random generator and put it into FIPS mode or keep
// it out of it. The FIPS mode then stays for the life of the process; a later wish for the
// other mode raises ORV_FIPS_mode_set_Failed (the programs report it as needing a restart).
//
//   InitializeOpenSSL(fips, folder)   starts the library; folder is where to look for it
//                                     (a file names its folder; none: the loader's path)
//   IsOpenSSLInitialized()            whether a start-up has passed its point of no return
//   CheckOpenSSLInitialized()         raises OpenSSLNotInitialized before that; everything
//                                     that may run before start-up calls it first
//   CurrentFIPSMode()                 whether the library runs in FIPS mode
//   CurrentOpenSSLVersion()           the library's version text
//   CurrentCryptoLibName()            the bound library's name
//
// FIPS mode. The library provides FIPS mode through its "fips" provider: entering it loads
// that provider and turns the FIPS default properties on; leaving it turns them off and
// unloads the provider. The mode counts as on only while the provider is loaded and the
// properties are on. Where the provider is not installed, entering fails and start-up
// raises ORV_FIPS_mode_set_Failed, leaving the library started out of FIPS mode. The
// provider is loaded by a FipsProviderLoader, which tests replace before start-up.
//
// The locking the library needs between threads is its own; start-up installs none, and the
// library frees each thread's error state by itself. Its tables are left to the ending
// process: the library's clean-up at exit is off.
//
// Threads: any thread may call these; they serialise on one start-up lock.
//
// Example:
//   InitializeOpenSSL(false, executableLocation);   // binds and starts
//   InitializeOpenSSL(false);                       // returns at once
//   InitializeOpenSSL(true);                        // raises ORV_FIPS_mode_set_Failed

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/null_or_const_ref.h"
#include "trust/crypto/openssl_error.h"

namespace orv::files {
class FileLocation;
}  // namespace orv::files

namespace orv::crypto {

// The FIPS mode asked for cannot be set, or differs from the mode the process started in.
// Its text is built from the library's queued errors.
class ORV_FIPS_mode_set_Failed : public OpenSSLError {};
// The library is used before start-up.
class OpenSSLNotInitialized : public base::DebuggableException {};
// The library refused its own initialisation.
class OpenSSLInitCryptoFailed : public OpenSSLError {};

// Loads and unloads the library's FIPS provider. The default loads the provider named
// "fips" into the default library context.
class FipsProviderLoader {
 public:
  virtual ~FipsProviderLoader();
  // Loads the provider; false (with the library's errors queued) when it cannot be loaded.
  virtual bool Load() = 0;
  // Unloads it if it is loaded.
  virtual void Unload() = 0;
  virtual bool IsLoaded() const = 0;
};

// Replaces the FIPS provider loader; null restores the default. Only before start-up (it
// is borrowed and must live as long as the process uses the library).
void SetFipsProviderLoader(FipsProviderLoader* loader);

void InitializeOpenSSL(bool fipsWanted, base::NullOrConstRef<files::FileLocation> folder);
void InitializeOpenSSL(bool fipsWanted);

// The TLS library is started with the crypto library, unless a process that makes no TLS
// connection at once calls StartTlsLibraryAtFirstUse before start-up: then StartTlsLibrary,
// which every TLS context's maker calls first, binds and starts it at the first context.
// StartTlsLibrary returns at once where it is started; it raises OpenSSLNotInitialized
// before start-up and the binding's failure classes (the library stays unbound, and the
// next call tries again).
void StartTlsLibraryAtFirstUse();
void StartTlsLibrary();

}  // namespace orv::crypto

extern "C" bool IsOpenSSLInitialized();

namespace orv::crypto {

void CheckOpenSSLInitialized();
bool CurrentFIPSMode();
bool UsingFIPSCryptoLib();
const char* CurrentOpenSSLVersion();
const char* CurrentCryptoLibName();

// A program that answers most of its work without the library (vantel) names its start-up
// instead of running it: the start runs at the library's first use, the first call of one
// of its functions or of a query above (IsOpenSSLInitialized, CheckOpenSSLInitialized,
// CurrentFIPSMode, CurrentOpenSSLVersion, CurrentCryptoLibName, StartTlsLibrary), once, on
// the thread that uses it (another thread using it meanwhile waits). `start` starts the
// library or ends the process; null disarms it. StartCryptoIfDeferred runs a start that is
// still due and returns at once otherwise; the higher layers' own records of the start (the
// inspectors' FIPS data) call it before they are read.
using CryptoStartAtFirstUse = void (*)();
void StartCryptoAtFirstUse(CryptoStartAtFirstUse start);
void StartCryptoIfDeferred();

// A step that a higher layer adds to the end of start-up: it runs, inside the start-up
// lock, after a start-up that switched the library's FIPS mode (the trust layer builds its
// table of equivalent subjects there). Installed once at program start; null removes it.
using CryptoStartupStep = void (*)();
void SetCryptoStartupStep(CryptoStartupStep step);

}  // namespace orv::crypto
