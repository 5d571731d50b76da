#include "trust/crypto/x509_store.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

extern "C" int AcceptEverything(int, X509_STORE_CTX*) {
  return 1;
}

class CertificateStores : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }
};

TEST_F(CertificateStores, CertificatesAreAddedOnceAndFoundExactly) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 registrar = d.Certificate("registrar");
  AutoX509 impostor = d.Certificate("impostor");  // the registrar's subject, another body
  AutoX509_STORE store = NewX509_STORE();
  AddToX509_STOREIfNecessary(store, registrar);
  AddToX509_STOREIfNecessary(store, registrar);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 1);
  EXPECT_TRUE(X509_STOREContains(store, registrar));
  EXPECT_FALSE(X509_STOREContains(store, impostor));
  EXPECT_FALSE(X509_STOREContains(store, nullptr));
}

TEST_F(CertificateStores, CopiesShareObjectsAndCallbacks) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 root = d.Certificate("root");
  AutoX509 registrar = d.Certificate("registrar");
  std::string der = d.Bytes("root.crl.der");
  AutoX509_CRL list = CreateX509_CRL();
  ConstBuffer in(ConstData(der.data(), der.size()));
  ReadX509_CRL(in, list);

  AutoX509_STORE copy;
  {
    AutoX509_STORE source = NewX509_STORE();
    AddToX509_STORE(source, root);
    AddToX509_STORE(source, registrar);
    AddToX509_STORE(source, list);
    X509_STORE_set_verify_cb(source, AcceptEverything);
    copy = DuplicateX509_STORE(source);
  }
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(copy)), 3);
  EXPECT_EQ(X509_STORE_get_verify_cb(copy), &AcceptEverything);
  EXPECT_TRUE(X509_STOREContains(copy, registrar));
  X509_OBJECT* other = X509_OBJECT_new();
  EXPECT_THROW(AddToX509_STORE(copy, other), AddToX509_STORE_Failed);
  X509_OBJECT_free(other);
}

TEST_F(CertificateStores, AVerifiedChainOutlivesItsContext) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 root = d.Certificate("root");
  AutoX509 owner = d.Certificate("owner");
  AutoX509_STORE store = NewX509_STORE();
  AddToX509_STORE(store, root);
  AutoX509Stack chain;
  {
    AutoX509Stack untrusted = CreateX509Stack();
    AutoX509 registrar = d.Certificate("registrar");
    PushX509(untrusted, registrar);
    AutoX509_STORE_CTX context(store, owner, untrusted);
    VerifyCertificates(context);
    chain = TakeVerifiedChain(context);
  }
  ASSERT_EQ(X509Count(chain), 3);
  EXPECT_EQ(X509_cmp(X509At(chain, 0), owner), 0);
  EXPECT_EQ(X509_cmp(X509At(chain, 2), root), 0);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(FirstCommonName(X509At(chain, 1)).Start()), 21),
      "ActionSite Registrar:");

  // Without the intermediate the library cannot find the owner's issuer.
  AutoX509_STORE_CTX alone(store, owner, nullptr);
  EXPECT_THROW(VerifyCertificates(alone),
               X509VerifyError<X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY>);
}

}  // namespace

}  // namespace orv::crypto
