/*
 * Checks which signatures the custom-site policy accepts for a given tag and signer type. The
 * fixture first authorizes the action-site masthead under the test root alone, because the policy
 * draws its trusted certificates from the masthead's authorized signers. Check then runs one
 * document through a new policy and turns the outcome into text, so the tests can compare strings
 * and see which step refused.
 */
#include "trust/signatures/custom_site_policy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/base/errors/caught_exception.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/role_certificates.h"
#include "testing/trust/signed_documents.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/smime_writing.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Overrides the authorization step with nothing, so a signer whose chain verifies up to an added
// certificate is authorized whatever its roles. That is enough to prepare a masthead without
// involving the rules under test.
class UnderTheRoot : public PKCS7SignaturePolicy {
 public:
  void CheckAuthorization(const PKCS7SignaturePolicyParameter&) const override {}
};

class CustomSitePolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    // Made once per process; its folder goes with the process's static objects at exit.
    static RoleCertificates made;
    rc_ = &made;
    UnderTheRoot root;
    root.AddTrustedCertificate(rc_->Get("root"));
    ReadSignedMessage(ExampleDeployment::The().Bytes("action.smime"), masthead_);
    // Reading the masthead is not enough: a policy built on masthead_ takes its certificates from
    // authorized signer chains.
    masthead_.AuthorizeSigners(root);
    ASSERT_EQ(masthead_.AuthorizedSignerCount(), 1u);
  }
  void TearDown() override {
    // The revocation store is shared by the whole process, so it is emptied after a test. A
    // skipped test may have stopped in SetUp before crypto was started and leaves the store alone.
    if (!IsSkipped())
      X509RevocationStore::The().Clear();
  }

  // "accepted", or the text of what the signature set raised.
  std::string Check(const std::string& document, const UStringRef<UTF8>& tag,
                    CustomSiteSignaturePolicy::CustomSiteSignerType type) const {
    // The policy refers to masthead_ and remembers certificates of the signature it checks, so
    // each call makes its own.
    CustomSiteSignaturePolicy policy(masthead_, tag, type);
    SignatureSet set;
    try {
      VerifyAndAuthorize(document, set, policy);
      return "accepted";
    } catch (const DebuggableException& e) {
      return StringOf(e.uwhat());
    }
  }

  RoleCertificates* rc_ = nullptr;
  SignatureSet masthead_;
};

constexpr auto kOwner = CustomSiteSignaturePolicy::OwnerSigner;
constexpr auto kOwnerOrUser = CustomSiteSignaturePolicy::OwnerOrUserSigner;
const char kUnauthorized[] = "NoAuthorizedSignature (CustomSiteCertificateChainIsUnauthorized)";

TEST_F(CustomSitePolicy, TheTrustedCertificatesAreTheMastheadSignersOwnerRegistrarAndRoot) {
  CustomSiteSignaturePolicy policy(masthead_, U8("CustomSite_Patches"), kOwnerOrUser);
  X509_STORE* store = policy.TrustedStore();
  // Together with the three lookups below, the exact count proves that nothing else became a
  // trusted certificate.
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 3);
  for (const char* name : {"root", "registrar", "owner"})
    EXPECT_TRUE(X509_STOREContains(store, rc_->Get(name))) << name;
  EXPECT_FALSE(X509_STOREContains(store, rc_->Get("operator")));
}

TEST_F(CustomSitePolicy, EachSigner) {
  std::string byOwner = rc_->Sign("owner", {"registrar"});
  std::string byAdministrator = rc_->Sign("operator", {"owner", "registrar"});
  // The same worker signs five of these documents. Only the certificates sent along differ, so for
  // one signer type a different outcome comes from the roles they carry.
  std::string byUser = rc_->Sign("worker", {"worker-user", "operator", "owner"});
  std::string byOtherTagUser = rc_->Sign("worker", {"worker-user-other", "operator", "owner"});
  std::string byOwnerRole = rc_->Sign("worker", {"worker-owner", "operator", "owner"});
  std::string byDelegatedUser = rc_->Sign(
      "worker", {"worker-user-by-delegate", "delegate", "delegate-owner", "operator", "owner"});
  std::string byNobody = rc_->Sign("worker", {"owner"});
  std::string byExpired = rc_->Sign("expired-worker", {"owner"});
  std::string byFive = ExampleDeployment::The().Bytes("chain-of-five.smime");
  // The stranger's root travels with the signature but is not trusted for that. The chain fails to
  // verify before roles are considered, hence the X509VerifyError text instead of kUnauthorized.
  std::string byStranger = rc_->Sign("stranger", {"stranger-root"});

  struct Case {
    const char* what;
    const std::string& document;
    CustomSiteSignaturePolicy::CustomSiteSignerType type;
    std::string outcome;
  } cases[] = {
      {"the master operator as owner", byOwner, kOwner, "accepted"},
      {"the master operator as owner or user", byOwner, kOwnerOrUser, "accepted"},
      {"an administrator", byAdministrator, kOwner, "accepted"},
      {"a user-role holder where users may sign", byUser, kOwnerOrUser, "accepted"},
      {"a user-role holder where only owners may", byUser, kOwner, kUnauthorized},
      {"an owner-role holder", byOwnerRole, kOwner, "accepted"},
      {"a user role for another tag", byOtherTagUser, kOwnerOrUser, kUnauthorized},
      {"a user role from a delegated owner", byDelegatedUser, kOwnerOrUser, "accepted"},
      {"an operator without a role", byNobody, kOwnerOrUser, kUnauthorized},
      {"an expired administrator", byExpired, kOwnerOrUser, "accepted"},
      {"a chain of five", byFive, kOwnerOrUser, kUnauthorized},
      {"a signer under another root", byStranger, kOwnerOrUser,
       "NoAuthorizedSignature (X509VerifyError<19>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Check(c.document, U8("CustomSite_Patches"), c.type), c.outcome);
  }
  // The master operator and administrators sign for every custom site.
  EXPECT_EQ(Check(byOwner, U8("CustomSite_Other"), kOwner), "accepted");
  // The table shows this document refused for CustomSite_Patches: a role counts only for the tag
  // it names.
  EXPECT_EQ(Check(byOtherTagUser, U8("CustomSite_Other"), kOwnerOrUser), "accepted");
}

TEST_F(CustomSitePolicy, TheIntendedSiteMustBeTheTagWhenNamed) {
  AutoX509Stack registrar = CreateX509Stack();
  PushX509(registrar, rc_->Get("registrar"));
  AutoEVP_PKEY key = ExampleDeployment::The().Key("owner");
  AutoUString<UTF8> document =
      OpenSSLUtility::MIMESignString(U8("Custom content.\n"), rc_->Get("owner"), key, registrar,
                                     U8("CustomSite_Other"), false, HashAlgorithmSet(NID_sha256));
  std::string text(reinterpret_cast<const char*>(document.begin()), document.SizeInUnits());
  // openssl agrees that the document is signed.
  OpensslFolder dir;
  // With -noverify openssl checks the signature but not the signer's certificate chain, so it
  // needs no root here.
  Openssl("smime -verify -noverify -out /dev/null -in " +
          ShellQuote(dir.Write("intended.smime", text)) + " 2>/dev/null");
  EXPECT_EQ(Check(text, U8("CustomSite_Other"), kOwner), "accepted");
  // EachSigner shows the owner accepted for this tag, so only the intended site named in the
  // signature can cause the refusal.
  EXPECT_EQ(Check(text, U8("CustomSite_Patches"), kOwner),
            "NoAuthorizedSignature (IntendedSiteDoesNotMatch)");
}

}  // namespace

}  // namespace orv::signatures
