#include "trust/signatures/verified_chain.h"

#include <gtest/gtest.h>

#include "trust/crypto/x509_store.h"
#include "testing/trust/crypto_fixtures.h"
#include "trust/signatures/client_certificate_version.h"

namespace orv::signatures {

using namespace orv::crypto;

namespace {

class VerifiedChains : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    root = d.Certificate("root");
    registrar = d.Certificate("registrar");
    store = NewX509_STORE();
    AddToX509_STORE(store, root);
    intermediates = CreateX509Stack();
    PushX509(intermediates, registrar);
  }

  AutoX509 root, registrar;
  AutoX509_STORE store;
  AutoX509Stack intermediates;
};

TEST_F(VerifiedChains, WithoutAStoreNothingIsVerified) {
  EXPECT_THROW(BuildVerifiedChain(nullptr, root, nullptr, X509_PURPOSE_ANY), NoTrustedCertificates);
}

TEST_F(VerifiedChains, ChainsRunFromTheCertificateToTheRoot) {
  AutoX509 owner = ExampleDeployment::The().Certificate("owner");
  AutoX509Stack chain = BuildVerifiedChain(store, owner, intermediates, X509_PURPOSE_ANY);
  ASSERT_EQ(X509Count(chain), 3);
  EXPECT_EQ(X509_cmp(X509At(chain, 0), owner), 0);
  EXPECT_EQ(X509_cmp(X509At(chain, 1), registrar), 0);
  EXPECT_EQ(X509_cmp(X509At(chain, 2), root), 0);
}

TEST_F(VerifiedChains, TimeErrorsAreIgnoredExceptForExpiredClientCertificates) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 expired = d.Certificate("expired-owner");
  AutoX509 future = d.Certificate("future-owner");
  AutoX509 client = d.Certificate("expired-client");
  EXPECT_EQ(GetORVClientCertificateVersion(client), 1u);
  EXPECT_EQ(GetORVClientCertificateVersion(expired), 0u);

  EXPECT_THROW(BuildVerifiedChain(store, expired, intermediates, X509_PURPOSE_ANY),
               X509VerifyError<X509_V_ERR_CERT_HAS_EXPIRED>);
  EXPECT_THROW(BuildVerifiedChain(store, future, intermediates, X509_PURPOSE_ANY),
               X509VerifyError<X509_V_ERR_CERT_NOT_YET_VALID>);

  X509_STORE_set_verify_cb(store, IgnoreTimeErrorsWhenVerifying);
  EXPECT_EQ(X509Count(BuildVerifiedChain(store, expired, intermediates, X509_PURPOSE_ANY)), 3);
  EXPECT_EQ(X509Count(BuildVerifiedChain(store, future, intermediates, X509_PURPOSE_ANY)), 3);
  EXPECT_THROW(BuildVerifiedChain(store, client, intermediates, X509_PURPOSE_ANY),
               X509VerifyError<X509_V_ERR_CERT_HAS_EXPIRED>);
  EXPECT_TRUE(ExpirationErrorAreValidFor(client));
  EXPECT_FALSE(ExpirationErrorAreValidFor(expired));
}

}  // namespace

}  // namespace orv::signatures
