#include "trust/crypto/binding.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "foundation/base/format/format.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/local8bit.h"
#include "trust/crypto/internal/function_table.h"

extern char** environ;

namespace orv::crypto {

using namespace orv::base;

namespace {

using crypto_internal::CryptoFunctionCount;
using crypto_internal::CryptoFunctionEntries;
using crypto_internal::CryptoLibraryFile;

constexpr char kLibPathEntry[] = "ORV_LIBPATH=";
constexpr std::size_t kLibPathEntryLength = sizeof kLibPathEntry - 1;
constexpr char kInstallFolder[] = "/opt/ORVClient/bin/";
constexpr char kCryptoFile[] = "libcrypto.so.3";
constexpr char kSslFile[] = "libssl.so.3";
constexpr char kBoundName[] = "libcrypto";

// The process-wide binding state, under the start-up lock of trust/crypto/startup.cpp.
void* g_cryptoHandle ORV_GUARDED_BY(StartupLock()) = nullptr;
void* g_sslHandle ORV_GUARDED_BY(StartupLock()) = nullptr;
const char* g_boundName ORV_GUARDED_BY(StartupLock()) = nullptr;
// Where libcrypto was opened from; libssl is opened from there too.
std::string g_openedFrom ORV_GUARDED_BY(StartupLock());
bool g_tlsAtFirstUse ORV_GUARDED_BY(StartupLock()) = false;
std::string g_pathText ORV_GUARDED_BY(StartupLock());       // the path of the current attempt
std::string g_loaderMessage ORV_GUARDED_BY(StartupLock());  // the last failed open's report

const char* EnvironmentFolder() {
  if (!environ)
    return nullptr;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, kLibPathEntry, kLibPathEntryLength) == 0)
      return *entry + kLibPathEntryLength;
  }
  return nullptr;
}

// The folder without one trailing "/"; "/" itself becomes the empty text.
std::string TrimmedFolder(const char* folder) {
  std::string text(folder);
  if (!text.empty() && text.back() == '/')
    text.pop_back();
  return text;
}

std::string PathIn(const std::string& folder, const char* file) {
  return folder.empty() ? std::string(file) : folder + "/" + file;
}

// Opens folder/file and makes it the current attempt's path; null on failure, with the
// loader's report kept.
void* Open(const std::string& folder, const char* file) ORV_REQUIRES(StartupLock()) {
  g_pathText = PathIn(folder, file);
  void* handle = dlopen(g_pathText.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* report = dlerror();
    g_loaderMessage = report ? report : "";
  }
  return handle;
}

void FailOpen(CryptoLoadStatus* status) ORV_REQUIRES(StartupLock()) {
  status->code = 1;
  status->libraryPath = g_pathText.c_str();
  status->loaderMessage = g_loaderMessage.c_str();
}

void BindLibrary(void* handle, CryptoLibraryFile library, CryptoLoadStatus* status)
    ORV_REQUIRES(StartupLock()) {
  const crypto_internal::CryptoFunctionEntry* entries = CryptoFunctionEntries();
  for (std::size_t i = 0, n = CryptoFunctionCount(); i < n; ++i) {
    if (entries[i].library == library)
      entries[i].slot->store(check_dlsym(handle, entries[i].name, status),
                             std::memory_order_release);
  }
}

void ClearTable() ORV_REQUIRES(StartupLock()) {
  crypto_internal::WithdrawCryptoFunctions();
  const crypto_internal::CryptoFunctionEntry* entries = CryptoFunctionEntries();
  for (std::size_t i = 0, n = CryptoFunctionCount(); i < n; ++i)
    entries[i].slot->store(nullptr, std::memory_order_release);
}

void ClearTable(CryptoLibraryFile library) ORV_REQUIRES(StartupLock()) {
  const crypto_internal::CryptoFunctionEntry* entries = CryptoFunctionEntries();
  for (std::size_t i = 0, n = CryptoFunctionCount(); i < n; ++i) {
    if (entries[i].library == library)
      entries[i].slot->store(nullptr, std::memory_order_release);
  }
}

// Local 8-bit text as UTF-8; bytes that are not text in the local set are kept as they
// are, since the message must still name the path.
AutoUString<UTF8> FromLocal(const char* text) {
  if (!text)
    text = "";
  ConstData bytes(text, std::strlen(text));
  try {
    return base::UnixPlatform::ToUTF8(EncodingCast<UStringRef<Local8Bit>>(bytes));
  } catch (...) {
    return MakeUString(EncodingCast<UStringRef<UTF8>>(bytes));
  }
}

}  // namespace

}  // namespace orv::crypto

extern "C" {

void InitializeCryptoFunctionPointers(CryptoLoadStatus* status, int /*fips*/, const char* folder) {
  using namespace orv::crypto;
  MaybeUnloadCryptoLibrary();
  *status = CryptoLoadStatus();
  ClearTable();
  g_pathText.clear();
  g_loaderMessage.clear();

  const char* chosen = EnvironmentFolder();
  const bool fromEnvironment = chosen != nullptr;
  if (!chosen)
    chosen = folder ? folder : kInstallFolder;
  const std::string trimmed = TrimmedFolder(chosen);

  std::string openedFrom = trimmed;
  void* crypto = Open(trimmed, kCryptoFile);
  if (!crypto && !fromEnvironment && !trimmed.empty()) {
    openedFrom.clear();
    crypto = Open(openedFrom, kCryptoFile);
  }
  if (!crypto) {
    FailOpen(status);
    return;
  }
  g_cryptoHandle = crypto;
  g_boundName = kBoundName;
  g_openedFrom = openedFrom;
  BindLibrary(crypto, CryptoLibraryFile::crypto, status);
  if (status->code != 0 || g_tlsAtFirstUse)
    return;
  BindTlsFunctionPointers(status);
  if (status->code == 1) {
    g_cryptoHandle = nullptr;
    g_boundName = nullptr;
  }
}

void BindTlsFunctionPointers(CryptoLoadStatus* status) {
  using namespace orv::crypto;
  *status = CryptoLoadStatus();
  if (g_sslHandle)
    return;
  void* ssl = Open(g_openedFrom, kSslFile);
  if (!ssl) {
    FailOpen(status);
    return;
  }
  g_sslHandle = ssl;
  BindLibrary(ssl, CryptoLibraryFile::ssl, status);
  if (status->code != 0 && g_tlsAtFirstUse) {
    // The crypto library stays in use: the TLS library counts as not bound, and a later
    // attempt binds it again.
    g_sslHandle = nullptr;
    ClearTable(CryptoLibraryFile::ssl);
  }
}

void BindTlsLibraryAtFirstUse(bool atFirstUse) {
  using namespace orv::crypto;
  g_tlsAtFirstUse = atFirstUse;
}

bool TlsLibraryBound() {
  using namespace orv::crypto;
  return g_sslHandle != nullptr;
}

void* check_dlsym(void* library, const char* name, CryptoLoadStatus* status) {
  using namespace orv::crypto;
  if (status->code != 0)
    return nullptr;
  dlerror();
  void* address = dlsym(library, name);
  if (!address) {
    status->code = 2;
    status->missingFunction = name;
    status->libraryPath = g_pathText.c_str();
  }
  return address;
}

void MaybeUnloadCryptoLibrary() {
  using namespace orv::crypto;
  g_cryptoHandle = nullptr;
  g_sslHandle = nullptr;
  g_boundName = nullptr;
}

const char* CryptoLibName() {
  using namespace orv::crypto;
  return g_boundName ? g_boundName : "";
}

}  // extern "C"

namespace orv::crypto {

Crypto_wrapper_load_library_Failed::Crypto_wrapper_load_library_Failed(const char* path,
                                                                       const char* loaderMessage)
    : ExceptionPL(MakeUString(FormatPlusArguments(U8("Dynamic library failed to load ({p}): {e}")) +
                              FromLocal(path).Ref() + FromLocal(loaderMessage).Ref())) {}

Crypto_wrapper_load_function_Failed::Crypto_wrapper_load_function_Failed(const char* function,
                                                                         const char* path)
    : ExceptionPL(MakeUString(
          FormatPlusArguments(U8("Failed to load crypto function '{f}' from library '{p}'")) +
          FromLocal(function).Ref() + FromLocal(path).Ref())),
      missingFunction(function) {}

Crypto_wrapper_unload_library_Failed::Crypto_wrapper_unload_library_Failed(const char* path)
    : ExceptionPL(MakeUString(FormatPlusArguments(U8("Failed to unload dynamic library '{p}'")) +
                              FromLocal(path).Ref())) {}

void ThrowIfCryptoBindingFailed(const CryptoLoadStatus& status) {
  if (status.code == 1)
    throw Crypto_wrapper_load_library_Failed(status.libraryPath, status.loaderMessage);
  if (status.code == 2)
    throw Crypto_wrapper_load_function_Failed(status.missingFunction, status.libraryPath);
}

}  // namespace orv::crypto
