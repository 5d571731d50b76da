/*
 * Checks role decisions against real certificates: who holds a role by identity, which grants in a
 * pool count, and how direct and indirect revocations withdraw them. The fixture authorizes the
 * masthead's signer once per test and takes the trusted store from a signature policy. Holds then
 * builds a chain and a pool from certificate names and asks IsRoleAuthorized. Revocation tests add
 * lists to the process's store, which the decision reads by itself, so that store is emptied after
 * each test.
 */
#include "trust/signatures/role_authorization.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "trust/crypto/x509_stack.h"
#include "trust/crypto/private_oids.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/role_certificates.h"
#include "testing/trust/signed_documents.h"
#include "trust/signatures/custom_site_policy.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/signature_policy.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Accepts every signer that chains to the deployment's root: the masthead's signatures.
class UnderTheRoot : public PKCS7SignaturePolicy {
 public:
  // Approval is given by not throwing, so only the chain to the added root decides.
  void CheckAuthorization(const PKCS7SignaturePolicyParameter&) const override {}
};

class RoleAuthorization : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    // Made once per process; its folder goes with the process's static objects at exit.
    static RoleCertificates made;
    rc_ = &made;
    UnderTheRoot root;
    // The root must be in the policy before AuthorizeSigners, which checks the masthead's signer
    // against it.
    root.AddTrustedCertificate(rc_->Get("root"));
    ReadSignedMessage(ExampleDeployment::The().Bytes("action.smime"), masthead_);
    masthead_.AuthorizeSigners(root);
    // Standing rests on this one signer; with none, the cases that expect a refusal would pass for
    // the wrong reason.
    ASSERT_EQ(masthead_.AuthorizedSignerCount(), 1u);
    // Needed only for its trusted store, which Holds gives to the role policy.
    trusted_ = std::make_unique<CustomSiteSignaturePolicy>(
        masthead_, U8("CustomSite_Patches"), CustomSiteSignaturePolicy::OwnerOrUserSigner);
  }
  void TearDown() override {
    // The store belongs to the process, so a list left in it could revoke grants in the next test.
    if (!IsSkipped())
      X509RevocationStore::The().Clear();
  }

  AutoX509Stack Stack(const std::vector<std::string>& names) const {
    AutoX509Stack stack = CreateX509Stack();
    for (const std::string& name : names)
      PushX509(stack, rc_->Get(name));
    return stack;
  }
  // The chain of an identity, leaf first, up to the deployment's root.
  AutoX509Stack ChainOf(const std::string& name) const {
    // The lengths matter to the policy: owner gives 3, deputy gives 5, and other names are taken
    // as issued by the owner and give 4, administrator or not.
    if (name == "owner")
      return Stack({"owner", "registrar", "root"});
    if (name == "deputy")
      return Stack({"deputy", "operator", "owner", "registrar", "root"});
    return Stack({name, "owner", "registrar", "root"});
  }
  bool Holds(const ORVRole& role, const std::string& signer,
             const std::vector<std::string>& pool) const {
    CustomSiteRoleAuthorizationPolicy policy(masthead_, trusted_->TrustedStore());
    AutoX509Stack chain = ChainOf(signer);
    AutoX509Stack carried = Stack(pool);
    // An empty name list becomes a null pool, so the cases without certificates also cover that
    // input. The stack stays owned here for the length of the call.
    return IsRoleAuthorized(role, policy, chain, pool.empty() ? nullptr : carried.Get());
  }

  RoleCertificates* rc_ = nullptr;
  SignatureSet masthead_;
  std::unique_ptr<CustomSiteSignaturePolicy> trusted_;
};

TEST_F(RoleAuthorization, EachDecision) {
  ORVRole owner = CustomSiteOwnerRole(U8("CustomSite_Patches"));
  ORVRole user = CustomSiteUserRole(U8("CustomSite_Patches"));
  ORVRole otherUser = CustomSiteUserRole(U8("CustomSite_Other"));
  // The tag is the right one, so the kind alone makes the policy say no.
  ORVRole notCustom(ORVRoleNID(), U8("CustomSite_Patches"));
  // Two levels of grants: the delegate issued the worker's user role, and delegate-owner, issued
  // by the operator, gives the delegate the owner role that entitles it to do so. Without the last
  // two certificates the delegate can show no owner role and the grant fails.
  const std::vector<std::string> byDelegate = {"worker-user-by-delegate", "delegate",
                                               "delegate-owner", "operator"};
  // An owner role from the delegate fails although a user role passes: for an owner role the
  // policy looks only at the acting chain, which has 4 members but no administrator as its leaf.
  struct Case {
    const char* what;
    const ORVRole& role;
    std::string signer;
    std::vector<std::string> pool;
    bool held;
  } cases[] = {
      {"the master operator holds the owner role", owner, "owner", {}, true},
      {"the master operator holds the user role", user, "owner", {}, true},
      {"the master operator holds roles of every tag", otherUser, "owner", {}, true},
      {"an administrator holds the owner role", owner, "operator", {}, true},
      {"an administrator holds the user role", user, "operator", {}, true},
      {"no identity holds a role of another kind", notCustom, "owner", {}, false},
      {"an operator holds no role by identity", user, "worker", {}, false},
      {"a user role granted by an administrator",
       user,
       "worker",
       {"worker-user", "operator"},
       true},
      {"the pool order does not matter", user, "worker", {"operator", "worker-user"}, true},
      {"a user role grants no owner role", owner, "worker", {"worker-user", "operator"}, false},
      {"an owner role granted by an administrator",
       owner,
       "worker",
       {"worker-owner", "operator"},
       true},
      {"a grant for another tag", user, "worker", {"worker-user-other", "operator"}, false},
      {"a grant for another tag is for that tag",
       otherUser,
       "worker",
       {"worker-user-other", "operator"},
       true},
      {"a grant to another subject", user, "worker", {"stranger-user", "operator"}, false},
      {"a grant to the subject in other letter case",
       user,
       "worker",
       {"worker-user-case", "operator"},
       false},
      {"a grant with an unknown critical extension",
       user,
       "worker",
       {"worker-user-critical", "operator"},
       false},
      {"a grantor missing from the pool", user, "worker", {"worker-user"}, false},
      {"a grant signed with MD5", user, "worker", {"worker-user-md5", "operator"}, false},
      {"a grantor whose key usage forbids certificate signing",
       user,
       "worker",
       {"worker-user-nosign", "signing-admin"},
       true},
      {"a grantor under another root",
       user,
       "worker",
       {"worker-user-by-stranger", "stranger", "stranger-root"},
       false},
      {"a user role granted by a delegated owner", user, "worker", byDelegate, true},
      {"a delegated owner without its own grant",
       user,
       "worker",
       {"worker-user-by-delegate", "delegate"},
       false},
      {"an owner role granted by a delegated owner",
       owner,
       "worker",
       {"worker-owner-by-delegate", "delegate", "delegate-owner", "operator"},
       false},
      {"the delegated owner holds the owner role",
       owner,
       "delegate",
       {"delegate-owner", "operator"},
       true},
      {"a chain of five has no standing", owner, "deputy", {}, false},
      {"a chain of five has no standing for grants",
       user,
       "deputy",
       {"worker-user", "operator"},
       false},
  };
  for (const Case& c : cases) {
    // Puts the case's text into a failure message, as the failing line is the same for each of
    // them.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Holds(c.role, c.signer, c.pool), c.held);
  }
}

TEST_F(RoleAuthorization, AGrantRevokedByItsGrantorIsIgnored) {
  ORVRole user = CustomSiteUserRole(U8("CustomSite_Patches"));
  // The role is held before the list is added, so the refusal below is the list's doing.
  EXPECT_TRUE(Holds(user, "worker", {"worker-revoked", "operator"}));
  AutoX509_CRL list = rc_->Revoke("operator", "worker-revoked");
  // The operator signed the list and must be a candidate for Add to take it.
  AutoX509Stack issuers = Stack({"operator"});
  X509RevocationStore::The().Add(list, issuers);
  ASSERT_EQ(X509RevocationStore::The().Count(), 1u);
  EXPECT_FALSE(Holds(user, "worker", {"worker-revoked", "operator"}));
  // Grants the list does not name still count.
  EXPECT_TRUE(Holds(user, "worker", {"worker-user", "operator"}));
}

// A revoker's list carrying the grantor's list (which revokes the named certificate) as an
// indirect revocation, with the revoker's certificates, signed again by the revoker.
AutoX509_CRL IndirectList(
    const RoleCertificates& rc, const std::string& revoker, const std::string& revoked,
    const std::vector<std::string>& supporting,
    const std::function<AutoX509Stack(const std::vector<std::string>&)>& stack) {
  // Only the body of the operator's list is carried, without its signature, so the revoker's
  // signature has to cover it.
  AutoX509_CRL_INFO body = BodyOf(rc.Revoke("operator", revoked));
  AutoX509_CRL carrier = rc.List(revoker);
  AddORVIndirectRevocationExtension(carrier, body);
  AutoX509Stack certificates = stack(supporting);
  AddSupportingCertificatesExtension(carrier, certificates);
  AutoEVP_PKEY key = rc.Key(revoker);
  // Signing comes last, as both extensions are part of the signed content.
  Sign(carrier, key, EVP_sha256());
  return carrier;
}

TEST_F(RoleAuthorization, IndirectRevocationsCountWhenTheRevokerMayRevokeTheRole) {
  auto stack = [this](const std::vector<std::string>& names) { return Stack(names); };
  ORVRole user = CustomSiteUserRole(U8("CustomSite_Patches"));
  ORVRole owner = CustomSiteOwnerRole(U8("CustomSite_Patches"));
  EXPECT_TRUE(Holds(user, "worker", {"worker-revoked", "operator"}));
  EXPECT_TRUE(Holds(owner, "delegate", {"delegate-owner-revoked", "operator"}));

  // A user-role holder may not withdraw an owner role.
  AutoX509_CRL byUser =
      IndirectList(*rc_, "worker", "delegate-owner-revoked", {"worker", "owner"}, stack);
  // With no candidates given, each list must bring its issuer among its own certificates.
  AutoX509Stack none = CreateX509Stack();
  X509RevocationStore::The().Add(byUser, none);
  // Being in the store does not yet mean revoking: whether the list counts is asked of the policy
  // when a role is decided.
  ASSERT_EQ(X509RevocationStore::The().Count(), 1u);
  EXPECT_TRUE(Holds(owner, "delegate", {"delegate-owner-revoked", "operator"}));

  // An administrator, with standing and a verified chain, withdraws a granted role.
  AutoX509_CRL byAdministrator =
      IndirectList(*rc_, "signing-admin", "worker-revoked", {"signing-admin", "owner"}, stack);
  X509RevocationStore::The().Add(byAdministrator, none);
  // The lists have different issuers, so neither replaces the other.
  ASSERT_EQ(X509RevocationStore::The().Count(), 2u);
  EXPECT_FALSE(Holds(user, "worker", {"worker-revoked", "operator"}));
  EXPECT_TRUE(Holds(user, "worker", {"worker-user", "operator"}));
  // A revoker under another root: its chain does not verify, so its list does not count.
  X509RevocationStore::The().Clear();
  // The store was emptied first, since the administrator's list would still refuse this grant.
  AutoX509_CRL byStranger =
      IndirectList(*rc_, "stranger", "worker-revoked", {"stranger", "stranger-root"}, stack);
  X509RevocationStore::The().Add(byStranger, none);
  ASSERT_EQ(X509RevocationStore::The().Count(), 1u);
  // Building the revoker's chain fails, and that must count as a no for the list, not for the
  // grant.
  EXPECT_TRUE(Holds(user, "worker", {"worker-revoked", "operator"}));
}

TEST_F(RoleAuthorization, AGrantorIsAnIssuerWhoseKeyVerifiesWhateverItsKeyUsage) {
  EXPECT_TRUE(IsAuthorizationGrantor(rc_->Get("worker-user-nosign"), rc_->Get("signing-admin")));
  EXPECT_TRUE(IsAuthorizationGrantor(rc_->Get("worker-user"), rc_->Get("operator")));
  // Being an administrator is not enough: the operator, not this one, issued the certificate.
  EXPECT_FALSE(IsAuthorizationGrantor(rc_->Get("worker-user"), rc_->Get("signing-admin")));
  // A null on either side gives no, without an exception.
  EXPECT_FALSE(IsAuthorizationGrantor(rc_->Get("worker-user"), nullptr));
  EXPECT_FALSE(IsAuthorizationGrantor(nullptr, rc_->Get("operator")));
}

TEST_F(RoleAuthorization, ChainsOfAdministratorsAndTheMasterOperator) {
  // The temporary chain lives to the end of the full expression, so the pointer passed stays valid
  // during the call.
  EXPECT_TRUE(ChainIdentifiesSiteAdministratorOrMasterOperator(ChainOf("owner")));
  EXPECT_TRUE(ChainIdentifiesSiteAdministratorOrMasterOperator(ChainOf("operator")));
  EXPECT_FALSE(ChainIdentifiesSiteAdministratorOrMasterOperator(ChainOf("worker")));
  EXPECT_FALSE(ChainIdentifiesSiteAdministratorOrMasterOperator(ChainOf("deputy")));
  // A chain of 2 and a null one both reach the default branch; null counts as 0 members.
  EXPECT_FALSE(ChainIdentifiesSiteAdministratorOrMasterOperator(Stack({"owner", "root"})));
  EXPECT_FALSE(ChainIdentifiesSiteAdministratorOrMasterOperator(nullptr));
}

}  // namespace

}  // namespace orv::signatures
