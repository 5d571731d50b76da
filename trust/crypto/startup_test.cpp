/*
 * Checks the state that a finished start-up leaves behind: the mode, the library's name and
 * version, and the random generator. The fixture asks for the start before each test. The library
 * itself starts once per process, so tests run in one process share it and must leave its mode
 * alone.
 */
#include "trust/crypto/startup.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

#include "trust/crypto/binding.h"
#include "trust/crypto/x509_name.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

namespace {

class CryptoStarted : public ::testing::Test {
 protected:
  void SetUp() override { StartCryptoForTests(); }
};

TEST_F(CryptoStarted, StartsOnceInNormalMode) {
  EXPECT_TRUE(IsOpenSSLInitialized());
  EXPECT_NO_THROW(CheckOpenSSLInitialized());
  EXPECT_FALSE(CurrentFIPSMode());
  EXPECT_FALSE(UsingFIPSCryptoLib());
  EXPECT_STREQ(CurrentCryptoLibName(), "libcrypto");
  // A backward search from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(std::string(CurrentOpenSSLVersion()).rfind("OpenSSL 3.", 0), 0u)
      << CurrentOpenSSLVersion();
}

TEST_F(CryptoStarted, ASecondStartWithTheSameWishReturnsAndTheOtherWishIsRefused) {
  EXPECT_NO_THROW(InitializeOpenSSL(false));
  // The refusal comes before anything is switched, so the mode read afterwards is still the old
  // one.
  EXPECT_THROW(InitializeOpenSSL(true), ORV_FIPS_mode_set_Failed);
  EXPECT_FALSE(CurrentFIPSMode());
}

TEST_F(CryptoStarted, NamesTakePrintableStringsForASCIIText) {
  EXPECT_TRUE(CanCreateASCIIOnlySubjectNames());
}

// The generator, as the library that the start-up opened reports it (looked up in that
// library directly: the program itself never asks for these).
template <typename F>
F* Lookup(void* library, const char* name) {
  // A name the library lacks gives null, so the result must be checked before it is called.
  return reinterpret_cast<F*>(dlsym(library, name));
}

TEST_F(CryptoStarted, TheGeneratorsAreSeededHashGeneratorsOfFullStrength) {
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so no fresh copy is examined
  // by mistake. The handle still counts as a reference, which dlclose gives back.
  void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* primary = Lookup<decltype(RAND_get0_primary)>(library, "RAND_get0_primary");
  auto* publicOne = Lookup<decltype(RAND_get0_public)>(library, "RAND_get0_public");
  auto* state = Lookup<decltype(EVP_RAND_get_state)>(library, "EVP_RAND_get_state");
  auto* strength = Lookup<decltype(EVP_RAND_get_strength)>(library, "EVP_RAND_get_strength");
  auto* kind = Lookup<decltype(EVP_RAND_CTX_get0_rand)>(library, "EVP_RAND_CTX_get0_rand");
  auto* name = Lookup<decltype(EVP_RAND_get0_name)>(library, "EVP_RAND_get0_name");
  ASSERT_TRUE(primary && publicOne && state && strength && kind && name);
  // The primary one was seeded at start-up; the public one is made from it when first
  // asked for.
  for (EVP_RAND_CTX* generator : {primary(nullptr), publicOne(nullptr)}) {
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(state(generator), EVP_RAND_STATE_READY);
    EXPECT_GE(strength(generator), 256u);
    EXPECT_STREQ(name(kind(generator)), "HASH-DRBG");
  }
  dlclose(library);
}

}  // namespace

}  // namespace orv::crypto
