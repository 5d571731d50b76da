#pragma once

// The run-time binding of the crypto library.
//
// The programs are never linked against the crypto library. Each process opens
// "libcrypto.so.3" and then "libssl.so.3" at run time and binds, by name, every function
// the system calls (trust/crypto/internal/crypto_functions.inc) into a process-wide table. For
// each of those functions the program holds an entry point with the library function's own
// name, which calls through the table, so the rest of the system includes the library's
// headers and calls `X509_verify_cert` or `EVP_DigestInit_ex` as usual.
//
// Where the libraries are opened from, first match wins:
//   1. the folder in the environment entry "ORV_LIBPATH=" (the first entry that begins
//      with those 12 characters; an empty value means the loader's own search path);
//   2. the folder the caller gives, even the empty text (the loader's search path);
//   3. "/opt/ORVClient/bin/" when the caller gives no folder at all.
// One trailing "/" of the folder is dropped. When the library is not in the caller's folder
// or the install folder (2 and 3), the loader's own search path is tried last; that is
// where the system's package installs the library. A folder named by the environment is
// the only one tried. libssl is opened from the same place as libcrypto: at once, or, in a
// process that asked for it (the query tools), at its first TLS context.
//
// Binding is done by the crypto start-up (trust/crypto/startup.h) and by nothing else, which
// turns a failed binding into the failure classes below. The table's slots are null until
// then: an entry point that finds its slot null runs the start named for the first use
// (trust/crypto/startup.h), and ends the program where none is due (a bound call costs one
// load, a test and an indirect jump).
//
// Threads: binding runs once, under the start-up lock, before any other thread uses the
// library; afterwards the table is only read.
//
// Example:
//   CryptoLoadStatus status;
//   InitializeCryptoFunctionPointers(&status, 0, "");
//   if (status.code == 2) fprintf(stderr, "missing %s in %s\n", status.missingFunction,
//                                 status.libraryPath);

#include <cstdint>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/threads/mutex.h"

namespace orv::crypto {
// The crypto start-up's lock (startup.cpp); the binding's state is under it too, so its
// functions below are called with it held.
base::Mutex& StartupLock();
}  // namespace orv::crypto

extern "C" {

// The outcome of one binding attempt. The texts belong to the binding (its path text, its
// name table, the loader) and stay valid until the next attempt.
struct CryptoLoadStatus {
  // 0 the libraries are bound, 1 opening a library failed, 2 a function is missing.
  std::int32_t code = 0;
  // Code 2: the name of the first function not found, in binding order.
  const char* missingFunction = nullptr;
  // Codes 1 and 2: the path of the library the attempt failed on.
  const char* libraryPath = nullptr;
  // Code 1: the dynamic loader's report.
  const char* loaderMessage = nullptr;
};

// Opens the libraries and binds the whole name table (libcrypto's part alone where libssl is
// bound at first use); the outcome is in *status. fips is
// kept for the callers' sake: one build of the library serves both modes. folder may be
// null (no folder given) or any text.
void InitializeCryptoFunctionPointers(CryptoLoadStatus* status, int fips, const char* folder)
    ORV_REQUIRES(orv::crypto::StartupLock());

// Opens libssl from where libcrypto was opened and binds its part of the name table;
// returns at once (code 0) when it is bound. Only after a binding of libcrypto. A failure
// leaves the TLS library unbound where it is bound at first use.
void BindTlsFunctionPointers(CryptoLoadStatus* status) ORV_REQUIRES(orv::crypto::StartupLock());
// With true, InitializeCryptoFunctionPointers binds libcrypto alone and libssl waits for
// BindTlsFunctionPointers. A process that makes no TLS connection at once sets it before
// the crypto start-up; the default binds both.
void BindTlsLibraryAtFirstUse(bool atFirstUse) ORV_REQUIRES(orv::crypto::StartupLock());
// Whether libssl is bound.
bool TlsLibraryBound() ORV_REQUIRES(orv::crypto::StartupLock());

// The address of name in the library, or null. Looks nothing up once status->code is not
// 0; a failed look-up sets code 2, the missing function and the library path (the path of
// the current attempt).
void* check_dlsym(void* library, const char* name, CryptoLoadStatus* status)
    ORV_REQUIRES(orv::crypto::StartupLock());

// Forgets the bound libraries and their name; they stay mapped (code may still point into
// them).
void MaybeUnloadCryptoLibrary() ORV_REQUIRES(orv::crypto::StartupLock());

// "libcrypto" once a library has been opened, the empty text before and after a failed
// open.
const char* CryptoLibName() ORV_REQUIRES(orv::crypto::StartupLock());
}

namespace orv::crypto {

// Binding status 1.
class Crypto_wrapper_load_library_Failed : public base::ExceptionPL {
 public:
  // "Dynamic library failed to load ({p}): {e}" with the path and the loader's report,
  // both local 8-bit texts (null counts as empty).
  Crypto_wrapper_load_library_Failed(const char* path, const char* loaderMessage);
};

// Binding status 2. Keeps the function's name.
class Crypto_wrapper_load_function_Failed : public base::ExceptionPL {
 public:
  // "Failed to load crypto function '{f}' from library '{p}'".
  Crypto_wrapper_load_function_Failed(const char* function, const char* path);
  // The name of the missing function; a static text of the name table.
  const char* missingFunction;
};

// A failed unload: "Failed to unload dynamic library '{p}'". The binding never unloads, so
// nothing raises it; it is kept for the callers that name it.
class Crypto_wrapper_unload_library_Failed : public base::ExceptionPL {
 public:
  explicit Crypto_wrapper_unload_library_Failed(const char* path);
};

// Raises the failure class of a status whose code is not 0; returns for code 0.
void ThrowIfCryptoBindingFailed(const CryptoLoadStatus& status);

}  // namespace orv::crypto
