#include "trust/signatures/masthead_policies.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/crypto/x509_stack.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Chains of certificates with chosen subjects (the checks read names, not signatures).
class MastheadChains : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    key = dir.MakeKey("key");
    fields.organization = ConstData("Example Org");
    fields.gatherURL = ConstData("http://relay.example.test:52311/sites/example");
    fields.siteName = ConstData("Example Site");
  }

  AutoX509 Make(const std::string& subject, const std::string& serial = "4660") {
    std::string path =
        dir.MakeCertificate("c" + std::to_string(++count), subject, key, "-set_serial " + serial);
    return ReadCertificateFile(path);
  }
  static AutoX509Stack Chain(std::initializer_list<X509*> certificates) {
    AutoX509Stack chain = CreateX509Stack();
    for (X509* c : certificates)
      PushX509(chain, c);
    return chain;
  }

  OpensslFolder dir;
  std::string key;
  int count = 0;
  MastheadHeaderFields fields;
};

TEST_F(MastheadChains, ActionSites) {
  AutoX509 root = Make("/CN=Root");
  AutoX509 registrar = Make("/CN=ActionSite Registrar: anything at all");
  AutoX509 testRegistrar = Make("/CN=Test ActionSite Registrar: Example");
  AutoX509 owner = Make("/CN=Owner/O=Example Org/name=Server:relay.example.test");
  AutoX509 zero = Make("/CN=Owner/O=Example Org/name=Server:relay.example.test", "0");
  AutoX509 signer = Make("/CN=Signer");
  ActionMastheadSignaturePolicy action;
  CertificateChainAuthorizationPolicy& check = action(fields);
  EXPECT_TRUE(check.IsCertificateChainAuthorized(Chain({owner, registrar, root})));
  EXPECT_FALSE(check.IsCertificateChainAuthorized(Chain({signer, owner, registrar, root})));
  EXPECT_FALSE(check.IsCertificateChainAuthorized(Chain({owner, testRegistrar, root})));
  EXPECT_FALSE(check.IsCertificateChainAuthorized(Chain({zero, registrar, root})));
  EXPECT_FALSE(check.IsCertificateChainAuthorized(nullptr));

  MastheadHeaderFields noAuthority = fields;
  noAuthority.gatherURL = ConstData("relay.example.test/sites/example");
  EXPECT_FALSE(ActionMastheadSignaturePolicy()(noAuthority)
                   .IsCertificateChainAuthorized(Chain({owner, registrar, root})));
}

TEST_F(MastheadChains, EnterpriseAndConsumerSites) {
  AutoX509 root = Make("/CN=Root");
  AutoX509 enterprise = Make("/CN=EnterpriseSite Registrar: Example");
  AutoX509 consumer = Make("/CN=Site Registration");
  AutoX509 consumerSpace = Make("/CN=Site Registration ");
  AutoX509 owner = Make(
      "/CN=Owner/O=Example Org/name=Sitename:Example Site/"
      "name=GatherURL:http:\\/\\/relay.example.test:52311\\/sites\\/example");
  AutoX509 zero = Make(
      "/CN=Owner/O=Example Org/name=Sitename:Example Site/"
      "name=GatherURL:http:\\/\\/relay.example.test:52311\\/sites\\/example",
      "0");
  AutoX509 bare = Make("/CN=Owner");
  AutoX509 signer = Make("/CN=Signer");

  EnterpriseMastheadSignaturePolicy enterprisePolicy;
  CertificateChainAuthorizationPolicy& e = enterprisePolicy(fields);
  EXPECT_TRUE(e.IsCertificateChainAuthorized(Chain({owner, enterprise, root})));
  EXPECT_FALSE(e.IsCertificateChainAuthorized(Chain({enterprise, root})));
  EXPECT_FALSE(e.IsCertificateChainAuthorized(Chain({signer, owner, enterprise, root})));
  EXPECT_FALSE(e.IsCertificateChainAuthorized(Chain({zero, enterprise, root})));

  ConsumerMastheadSignaturePolicy consumerPolicy;
  CertificateChainAuthorizationPolicy& c = consumerPolicy(fields);
  EXPECT_TRUE(c.IsCertificateChainAuthorized(Chain({owner, consumer, root})));
  EXPECT_TRUE(c.IsCertificateChainAuthorized(Chain({signer, owner, consumer, root})));
  EXPECT_TRUE(c.IsCertificateChainAuthorized(Chain({zero, consumer, root})));
  EXPECT_FALSE(c.IsCertificateChainAuthorized(Chain({owner, consumerSpace, root})));
  EXPECT_FALSE(c.IsCertificateChainAuthorized(Chain({owner, enterprise, root})));

  // A masthead without the three fields and an owner without the three entries.
  MastheadHeaderFields empty;
  EXPECT_FALSE(EnterpriseMastheadSignaturePolicy()(empty).IsCertificateChainAuthorized(
      Chain({bare, enterprise, root})));
  EXPECT_TRUE(ConsumerMastheadSignaturePolicy()(empty).IsCertificateChainAuthorized(
      Chain({bare, consumer, root})));
}

}  // namespace

}  // namespace orv::signatures
