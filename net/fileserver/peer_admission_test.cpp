// Admission of peers by their client certificates, with certificates and revocation lists
// made by `openssl ca` under the example deployment.
#include "net/fileserver/peer_admission.h"

#include <gtest/gtest.h>

#include "trust/crypto/crl.h"
#include "trust/secrets/crl_files.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/revocation_store.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/peer_certificates.h"
#include "testing/trust/masthead_fixtures.h"

namespace orv::fileserver {

using namespace orv::crypto;
using namespace orv::secrets;
using namespace orv::signatures;
using namespace orv::files;

namespace {

AutoX509Stack Stack(std::initializer_list<X509*> certificates) {
  AutoX509Stack s = CreateX509Stack();
  for (X509* c : certificates)
    PushX509(s, c);
  return s;
}

class PeerAdmission : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    X509RevocationStore::The().Clear();
    const ExampleDeployment& d = ExampleDeployment::The();
    root_ = d.Certificate("root");
    registrar_ = d.Certificate("registrar");
    owner_ = d.Certificate("owner");
    signers_ = Stack({root_, registrar_, owner_});
  }
  void TearDown() override { X509RevocationStore::The().Clear(); }

  bool Admits(const PeerTrust& trust, const std::string& peer,
              std::initializer_list<X509*> presented = {}) {
    AutoX509 certificate = PeerCertificates::The().Certificate(peer);
    AutoX509Stack chain = Stack(presented);
    return trust.IsValidPeer(certificate, chain);
  }
  // The site's list of revoked computers, as the gatherer stores it.
  void StoreComputersRevoked() {
    AutoX509_CRL list = ReadComputersRevokedCRLFile(
        FileLocation(PeerCertificates::The().File("ComputersRevoked.crl").c_str()), nullptr);
    AutoX509Stack issuers = Stack({owner_});
    X509RevocationStore::The().Add(list, issuers);
    ASSERT_FALSE(X509RevocationStore::The().IsEmpty());
  }
  void StoreIndirectList(const std::string& delegate, const std::string& delegateFolder = "") {
    const PeerCertificates& p = PeerCertificates::The();
    AutoX509_CRL body = p.PemList("indirect-body.crl");
    AutoX509 d = delegateFolder.empty() ? ExampleDeployment::The().Certificate(delegate)
                                        : p.Certificate(delegate);
    AutoEVP_PKEY k =
        delegateFolder.empty() ? ExampleDeployment::The().Key(delegate) : p.Key(delegate);
    AutoX509_CRL carrier = CarrierList(d, k, body);
    X509RevocationStore::The().Add(carrier, nullptr);
  }

  AutoX509 root_, registrar_, owner_;
  AutoX509Stack signers_;
};

TEST_F(PeerAdmission, OnlyCurrentAgentCertificatesOfTheDeploymentAreAdmitted) {
  PeerTrust trust(signers_);
  AutoX509 operatorCertificate = ExampleDeployment::The().Certificate("operator");
  StoreComputersRevoked();
  StoreIndirectList("operator");
  struct Case {
    const char* peer;
    bool presentOperator;
    bool admitted;
  } cases[] = {
      {"peer", false, true},
      {"registrar-peer", false, true},
      {"operator-peer", true, true},
      {"operator-peer", false, false},  // its issuer is nowhere to be found
      {"expired-peer", false, false},
      // Expired without the client-certificate version: the chain check forgives the
      // expiry, the admission does not.
      {"expired-unversioned-peer", false, false},
      {"future-peer", false, false},
      {"revoked-peer", false, false},   // directly, by the site's ComputersRevoked.crl
      {"indirect-peer", false, false},  // through the operator's carrier list
      {"server-peer", false, false},    // no client authentication in its key usage
      {"foreign-peer", false, false},   // another deployment's root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    if (c.presentOperator)
      EXPECT_EQ(Admits(trust, c.peer, {operatorCertificate}), c.admitted);
    else
      EXPECT_EQ(Admits(trust, c.peer), c.admitted);
  }
  EXPECT_FALSE(trust.IsValidPeer(nullptr, nullptr));
  // The deployment's own expired agent certificate (issued by the registrar).
  AutoX509 expiredClient = ExampleDeployment::The().Certificate("expired-client");
  EXPECT_FALSE(trust.IsValidPeer(expiredClient, nullptr));
}

TEST_F(PeerAdmission, RevocationsCountOnlyFromTheirListsInTheStore) {
  PeerTrust trust(signers_);
  // Nothing stored: both revoked peers chain and are admitted.
  EXPECT_TRUE(Admits(trust, "revoked-peer"));
  EXPECT_TRUE(Admits(trust, "indirect-peer"));
  StoreComputersRevoked();
  EXPECT_FALSE(Admits(trust, "revoked-peer"));
  EXPECT_TRUE(Admits(trust, "indirect-peer"));
  EXPECT_TRUE(Admits(trust, "peer"));
}

TEST_F(PeerAdmission, CarrierListsCountOnlyUnderTheStoreTheyChainTo) {
  PeerTrust trust(signers_);
  AutoX509 foreignRoot = PeerCertificates::The().Certificate("foreign-root");
  AutoX509Stack foreign = Stack({foreignRoot});
  PeerTrust elsewhere(foreign);
  AutoX509 indirect = PeerCertificates::The().Certificate("indirect-peer");
  AutoX509 peer = PeerCertificates::The().Certificate("peer");
  // A carrier whose delegate belongs to another deployment: it revokes under that
  // deployment's anchors only.
  StoreIndirectList("foreign-root", "peers");
  EXPECT_FALSE(IsComputerIndirectlyRevoked(indirect, trust.Store()));
  EXPECT_TRUE(IsComputerIndirectlyRevoked(indirect, elsewhere.Store()));
  EXPECT_TRUE(Admits(trust, "indirect-peer"));
  // Under the deployment's operator it counts here too; other serial numbers stay untouched.
  StoreIndirectList("operator");
  EXPECT_TRUE(IsComputerIndirectlyRevoked(indirect, trust.Store()));
  EXPECT_FALSE(Admits(trust, "indirect-peer"));
  EXPECT_FALSE(IsComputerIndirectlyRevoked(peer, trust.Store()));
  EXPECT_TRUE(Admits(trust, "peer"));
}

TEST_F(PeerAdmission, TrustComesFromTheActionSiteMastheadsSigners) {
  const MastheadFixtures& m = MastheadFixtures::The();
  PeerTrust trust = PeerTrust::FromMasthead(FileLocation(m.File("action.masthead").c_str()));
  EXPECT_EQ(sk_X509_num(trust.Certificates()), 3);
  EXPECT_TRUE(Admits(trust, "peer"));
  EXPECT_FALSE(Admits(trust, "foreign-peer"));
  // An enterprise site's masthead admits nobody: the server does not start on it.
  EXPECT_ANY_THROW(PeerTrust::FromMasthead(FileLocation(m.File("enterprise.masthead").c_str())));
  EXPECT_ANY_THROW(PeerTrust::FromMasthead(FileLocation(m.File("no-such.masthead").c_str())));
}

}  // namespace

}  // namespace orv::fileserver
