#include "trust/signatures/indirect_revocation.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/x509_name.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Records the carriers it is asked about and answers from a table.
class Policy : public IndirectRevocationPolicy {
 public:
  enum Answer { yes, no, raise };
  mutable std::vector<X509_CRL*> asked;
  std::vector<std::pair<X509_CRL*, Answer>> answers;

  bool IndirectRevocationIsAuthorized(X509*, X509_CRL* carrier) const override {
    asked.push_back(carrier);
    for (const auto& [list, answer] : answers) {
      if (list == carrier) {
        if (answer == raise)
          throw std::runtime_error("policy failure");
        return answer == yes;
      }
    }
    return false;
  }
};

class IndirectRevocations : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const ExampleDeployment& d = ExampleDeployment::The();
    revoked = d.Certificate("revoked-owner");
    owner = d.Certificate("owner");
  }

  // A carrier: the root's list with the registrar list's body in it.
  static AutoX509_CRL Carrier(X509_CRL* body) {
    AutoX509_CRL carrier = ExampleDeployment::The().List("root");
    AddORVIndirectRevocationExtension(carrier, body);
    return carrier;
  }

  AutoX509 revoked, owner;
};

TEST_F(IndirectRevocations, CarriersAreAskedInTheOrderTheyWereAdded) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509_CRL_INFO body = BodyOf(d.List("registrar"));
  AutoX509_CRL first = Carrier(body);
  AutoX509_CRL second = Carrier(body);
  AutoX509_CRL plain = d.List("root");

  IndirectRevocationIndex index;
  index.AddIndirectRevocations(plain);
  EXPECT_EQ(index.EntryCount(), 0u);
  index.AddIndirectRevocations(first);
  index.AddIndirectRevocations(second);
  EXPECT_EQ(index.EntryCount(), 2u);

  Policy policy;
  policy.answers = {{first, Policy::no}, {second, Policy::yes}};
  EXPECT_TRUE(index.IsIndirectlyRevoked(revoked, policy));
  EXPECT_EQ(policy.asked, (std::vector<X509_CRL*>{first, second}));
  policy.asked.clear();
  EXPECT_FALSE(index.IsIndirectlyRevoked(owner, policy));
  EXPECT_TRUE(policy.asked.empty());

  // A policy that raises makes that entry not count; the walk goes on.
  policy.answers = {{first, Policy::raise}, {second, Policy::yes}};
  EXPECT_TRUE(index.IsIndirectlyRevoked(revoked, policy));
  policy.answers = {{first, Policy::raise}, {second, Policy::no}};
  EXPECT_FALSE(index.IsIndirectlyRevoked(revoked, policy));

  // Removal is by identity: a list of equal content keeps its entries.
  AutoX509_CRL twin = Carrier(body);
  index.RemoveIndirectRevocations(twin);
  EXPECT_EQ(index.EntryCount(), 2u);
  index.RemoveIndirectRevocations(first);
  EXPECT_EQ(index.EntryCount(), 1u);
  index.Clear();
  EXPECT_EQ(index.EntryCount(), 0u);
}

TEST_F(IndirectRevocations, CriticalExtensionsRevokeNothing) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509_CRL_INFO body = BodyOf(d.List("registrar"));
  const ASN1_INTEGER* serial = X509_get_serialNumber(revoked);
  EXPECT_TRUE(RevokesSerialNumber(body, serial));
  EXPECT_FALSE(RevokesSerialNumber(body, X509_get_serialNumber(owner)));

  // A critical extension on the body...
  AutoX509_CRL_INFO critical = BodyOf(d.List("registrar"));
  AutoX509Extension extension = DuplicateX509Extension(X509_CRL_get_ext(critical, 0));
  X509_EXTENSION_set_critical(extension, 1);
  AddExtension(critical, extension);
  EXPECT_TRUE(CRLHasUnhandledCriticalExtension(critical));
  EXPECT_FALSE(RevokesSerialNumber(critical, serial));

  // ...or on the matching entry; a later entry of the same serial is not looked at.
  AutoX509_CRL_INFO entry = BodyOf(d.List("registrar"));
  X509_REVOKED* first = sk_X509_REVOKED_value(X509_CRL_get_REVOKED(entry), 0);
  X509_REVOKED_add_ext(first, extension, -1);
  EXPECT_TRUE(RevocationHasUnhandledCriticalExtension(first));
  EXPECT_FALSE(RevokesSerialNumber(entry, serial));
}

// Bodies are filed under the library's name comparison, not the system's relaxed one: an
// issuer name with an extra custom-rights entry is another name here.
TEST_F(IndirectRevocations, IssuersAreFoundByTheLibrarysNameComparison) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509_CRL_INFO body = BodyOf(d.List("registrar"));
  AutoX509_NAME renamed(X509_NAME_dup(X509_CRL_get_issuer(body)));
  AddEntry(renamed, NID_name, EncodingCast<UStringRef<USAscii>>(ConstData("CustomActions:restart")),
           0);
  SetIssuerName(body, renamed);
  AutoX509_CRL carrier = Carrier(body);
  IndirectRevocationIndex index;
  index.AddIndirectRevocations(carrier);
  Policy policy;
  policy.answers = {{carrier, Policy::yes}};
  EXPECT_FALSE(index.IsIndirectlyRevoked(revoked, policy));
  EXPECT_TRUE(policy.asked.empty());
}

// Names are matched byte for byte: the registrar's name in other letter case or with doubled
// white space is another issuer.
TEST_F(IndirectRevocations, IssuerNamesMatchExactly) {
  const ExampleDeployment& d = ExampleDeployment::The();
  auto ascii = [](const char* text) {
    return EncodingCast<UStringRef<USAscii>>(ConstData(text, std::strlen(text)));
  };
  for (const char* common :
       {"actionsite registrar: example deployment", "ActionSite  Registrar: Example Deployment"}) {
    SCOPED_TRACE(common);
    AutoX509_CRL_INFO body = BodyOf(d.List("registrar"));
    AutoX509_NAME renamed = CreateX509_NAME();
    AddEntry(renamed, NID_commonName, ascii(common), 0);
    AddEntry(renamed, NID_organizationName, ascii("Example Deployment"), 0);
    SetIssuerName(body, renamed);
    AutoX509_CRL carrier = Carrier(body);
    IndirectRevocationIndex index;
    index.AddIndirectRevocations(carrier);
    Policy policy;
    policy.answers = {{carrier, Policy::yes}};
    EXPECT_FALSE(index.IsIndirectlyRevoked(revoked, policy));
    EXPECT_TRUE(policy.asked.empty());
  }
}

}  // namespace

}  // namespace orv::signatures
