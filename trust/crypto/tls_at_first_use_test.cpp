// A process that asks for the TLS library at its first use, as the query tools do: the
// crypto start-up leaves libssl unopened, and the first TLS context's maker opens, binds and
// starts it. A process of its own: nothing else may start the library first.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "trust/crypto/startup.h"

namespace orv::crypto {

namespace {

bool TlsLibraryMapped() {
  void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr)
    return false;
  dlclose(library);
  return true;
}

TEST(TlsAtFirstUse, TheCryptoStartUpLeavesTheTLSLibraryToTheFirstContext) {
  ASSERT_FALSE(TlsLibraryMapped());
  EXPECT_THROW(StartTlsLibrary(), OpenSSLNotInitialized);
  StartTlsLibraryAtFirstUse();
  InitializeOpenSSL(false);
  ASSERT_TRUE(IsOpenSSLInitialized());
  EXPECT_FALSE(TlsLibraryMapped());

  for (int time = 0; time < 2; ++time) {
    ASSERT_NO_THROW(StartTlsLibrary());
    EXPECT_TRUE(TlsLibraryMapped());
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(context, nullptr);
    SSL_CTX_free(context);
  }
}

}  // namespace

}  // namespace orv::crypto
