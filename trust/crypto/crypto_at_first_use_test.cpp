// A process that names its crypto start-up for the library's first use, as vantel does: the
// library is neither opened nor started until a library function or a query of its state is
// called, and then started once, the call's arguments reaching the bound function whole. A
// process of its own: nothing else may start the library first.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "testing/foundation/death_tests.h"
#include "trust/crypto/startup.h"

namespace orv::crypto {

namespace {

int g_starts = 0;

void Start() {
  ++g_starts;
  InitializeOpenSSL(false);
}

void Count() {
  ++g_starts;
}

bool CryptoLibraryMapped() {
  void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr)
    return false;
  dlclose(library);
  return true;
}

// Run first (in a process of its own): a library function called with no start due and the
// library unbound ends the program, naming the fault.
TEST(CryptoAtFirstUseDeathTest, ACallBeforeAnyStartEndsTheProgram) {
  ORV_EXPECT_DEATH(ERR_peek_error(), "called before the library was started");
}

TEST(CryptoAtFirstUse, TheFirstCallStartsTheLibraryAndGoesOnWithItsArguments) {
  ASSERT_FALSE(CryptoLibraryMapped());
  StartCryptoAtFirstUse(&Start);
  EXPECT_FALSE(CryptoLibraryMapped());
  EXPECT_EQ(g_starts, 0);

  // The first call of all: its three arguments reach the library, which writes the error's
  // text into the buffer given, cut to the length given.
  char text[64];
  std::memset(text, 'x', sizeof text);
  const unsigned long code = ERR_PACK(ERR_LIB_EVP, 0, EVP_R_UNSUPPORTED_ALGORITHM);
  ERR_error_string_n(code, text, 12);
  EXPECT_EQ(g_starts, 1);
  EXPECT_TRUE(CryptoLibraryMapped());
  char bound[64];
  ERR_error_string_n(code, bound, 12);
  EXPECT_EQ(std::string(text), std::string(bound));
  EXPECT_EQ(std::strlen(text), 11u);
  EXPECT_EQ(text[12], 'x');
  char whole[256];
  ERR_error_string_n(code, whole, sizeof whole);
  EXPECT_NE(std::string(whole).find("unsupported"), std::string::npos) << whole;

  // Started once: neither the start's own uses nor the later ones run it again.
  EXPECT_TRUE(IsOpenSSLInitialized());
  EXPECT_EQ(g_starts, 1);
}

// A query of the library's state is a first use too: it runs a start still due.
TEST(CryptoAtFirstUse, AQueryOfTheLibrarysStateRunsTheStartDue) {
  using Query = bool (*)();
  const Query queries[] = {
      [] { return IsOpenSSLInitialized(); },
      [] { return CurrentFIPSMode(); },
      [] { return CurrentOpenSSLVersion() != nullptr; },
      [] { return CurrentCryptoLibName() != nullptr; },
      [] {
        CheckOpenSSLInitialized();
        return true;
      },
  };
  for (Query query : queries) {
    const int before = g_starts;
    StartCryptoAtFirstUse(&Count);
    query();
    EXPECT_EQ(g_starts, before + 1);
    query();
    EXPECT_EQ(g_starts, before + 1);
  }
}

}  // namespace

}  // namespace orv::crypto
