#include "trust/crypto/startup.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/crypto/binding.h"
#include "trust/crypto/x509_name.h"
#include "testing/trust/crypto_fixtures.h"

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
  EXPECT_EQ(std::string(CurrentOpenSSLVersion()).rfind("OpenSSL 3.", 0), 0u)
      << CurrentOpenSSLVersion();
}

TEST_F(CryptoStarted, ASecondStartWithTheSameWishReturnsAndTheOtherWishIsRefused) {
  EXPECT_NO_THROW(InitializeOpenSSL(false));
  EXPECT_THROW(InitializeOpenSSL(true), ORV_FIPS_mode_set_Failed);
  EXPECT_FALSE(CurrentFIPSMode());
}

TEST_F(CryptoStarted, NamesTakePrintableStringsForASCIIText) {
  EXPECT_TRUE(CanCreateASCIIOnlySubjectNames());
}

}  // namespace
