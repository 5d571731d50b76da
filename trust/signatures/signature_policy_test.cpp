/*
 * Runs signed example documents through reading, verification and authorization, and compares the
 * outcome as text. CountingPolicy records how far AuthorizeSigner got, which tells a refusal by
 * intent or chain from one by a later step. Many tests also look at the process's revocation
 * store, either filled directly or through lists added to a document's signature. That store
 * outlives a test, so it is cleared after each one.
 */
#include "trust/signatures/signature_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/crypto/bio.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/signed_documents.h"
#include "trust/signatures/revocation_store.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Counts its calls; accepts every chain, or refuses its intent.
class CountingPolicy : public PKCS7SignaturePolicy {
 public:
  // Mutable because the hooks that count are const.
  mutable int intents = 0;
  mutable int authorizations = 0;
  bool refuseIntent = false;

  void CheckIntent(PKCS7_SIGNER_INFO*) const override {
    // Counted before the throw, so a refused intent still shows up as one call.
    ++intents;
    if (refuseIntent)
      throw std::runtime_error("no intent");
  }
  void CheckAuthorization(const PKCS7SignaturePolicyParameter& p) const override {
    ++authorizations;
    // Whichever test gets this far also checks that the chain starts with the signer.
    EXPECT_EQ(X509At(p.chain, 0), p.certificate);
  }
};

// Not a PKCS7SignaturePolicy, so the cast in SignatureSet::AuthorizeSigners gives null and no
// signer is looked at.
class NotPKCS7 : public SignatureAcceptancePolicy {};

class SignaturePolicies : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    root = ExampleDeployment::The().Certificate("root");
  }
  void TearDown() override {
    // A list left behind would refuse signers in later tests. A skipped test may have stopped in
    // SetUp before the crypto library was started, so the store is left alone then.
    if (!IsSkipped())
      X509RevocationStore::The().Clear();
  }

  static std::string Document(const char* name) { return ExampleDeployment::The().Bytes(name); }
  // The outcome's text, "accepted" when the document passed.
  static std::string Check(const char* name, const SignatureAcceptancePolicy& policy) {
    // A new set for each call, so no signer or failure of an earlier document is left in it.
    SignatureSet set;
    try {
      VerifyAndAuthorize(Document(name), set, policy);
      return "accepted";
    } catch (const DebuggableException& e) {
      return StringOf(e.uwhat());
    }
  }

  AutoX509 root;
};

TEST_F(SignaturePolicies, TrustedCertificatesDecide) {
  CountingPolicy policy;
  EXPECT_EQ(Check("action.smime", policy), "NoAuthorizedSignature (X509VerifyError<20>)");
  policy.AddTrustedCertificate(root);
  policy.AddTrustedCertificate(root);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(policy.TrustedStore())), 1);
  EXPECT_EQ(Check("action.smime", policy), "accepted");
  // One call after two checks: the first check failed in BuildCertificateChain, which comes before
  // CheckAuthorization.
  EXPECT_EQ(policy.authorizations, 1);

  EXPECT_EQ(Check("expired-owner.smime", policy), "NoAuthorizedSignature (X509VerifyError<10>)");
  policy.IgnoreTimeErrors();
  EXPECT_EQ(Check("expired-owner.smime", policy), "accepted");
  // The copy gets no IgnoreTimeErrors call of its own; it accepts the expired owner because the
  // duplicated store brings both the root and the callback.
  CountingPolicy copy(policy);
  EXPECT_EQ(Check("expired-owner.smime", copy), "accepted");
  policy.ClearTrustedCertificates();
  policy.AddTrustedCertificate(root);
  // Only the root was added again. That the expired owner still passes shows that the callback
  // survived ClearTrustedCertificates.
  EXPECT_EQ(Check("expired-owner.smime", policy), "accepted");
  // The same callback is in force here, yet an expired client certificate stays refused.
  EXPECT_EQ(Check("expired-client.smime", policy), "NoAuthorizedSignature (X509VerifyError<10>)");
}

TEST_F(SignaturePolicies, AnIntentThatFailsBuildsNoChain) {
  CountingPolicy policy;
  policy.AddTrustedCertificate(root);
  policy.refuseIntent = true;
  EXPECT_EQ(Check("action.smime", policy), "NoAuthorizedSignature (no intent)");
  EXPECT_EQ(policy.intents, 1);
  // The root is trusted, so the chain would have verified; zero calls show that the refusal came
  // from the intent.
  EXPECT_EQ(policy.authorizations, 0);
}

TEST_F(SignaturePolicies, OnlyPKCS7PoliciesAuthorize) {
  NotPKCS7 other;
  // No reason in brackets, unlike the refusals above: no check ran, so there was no failure to
  // report.
  EXPECT_EQ(Check("action.smime", other), "NoAuthorizedSignature");
  // Reading fails before the policy matters, so the outcome names the format and not the
  // authorization.
  EXPECT_EQ(Check("attached.smime", other), "NotASignedMessage");
}

TEST_F(SignaturePolicies, AListNamingTheTrustedRootHasNoEffect) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509_CRL self = d.List("root-self");
  AutoX509Stack issuers = CreateX509Stack();
  PushX509(issuers, root);
  X509RevocationStore::The().Add(self, issuers);
  // Makes sure that the list really is in the store; with an empty store the acceptance below
  // would prove nothing.
  ASSERT_EQ(X509RevocationStore::The().Count(), 1u);
  CountingPolicy policy;
  policy.AddTrustedCertificate(root);
  EXPECT_EQ(Check("action.smime", policy), "accepted");
}

// The document with lists (and certificates) added to its signature: neither is covered by
// the signature, so the signature stays valid.
std::string WithCarried(const std::string& document, const std::vector<const char*>& lists,
                        const std::vector<const char*>& certificates = {}) {
  const ExampleDeployment& d = ExampleDeployment::The();
  SignedMessageParts parts = SplitSignedMessage(d.Bytes(document));
  // Part 0 is the signed content and part 1 the first signature. Only the signature part is
  // rewritten, so the content keeps the bytes that were signed.
  parts.parts.at(1) = ChangeSignaturePart(parts.parts.at(1), [&](PKCS7* signature) {
    for (const char* name : lists) {
      AutoX509_CRL list = d.List(name);
      AddRevocationList(signature, list);
    }
    for (const char* name : certificates) {
      AutoX509 certificate = d.Certificate(name);
      AddCertificate(signature, certificate);
    }
  });
  return parts.Join();
}

TEST_F(SignaturePolicies, ListsCarriedByADocumentCountAgainstItAtOnce) {
  struct Row {
    const char* document;
    std::vector<const char*> lists;
    std::vector<const char*> certificates;
    const char* outcome;
    // The number of lists in the revocation store afterwards, which does not follow from the
    // outcome alone.
    std::size_t stored;
  };
  const Row rows[] = {
      // The registrar's list revokes the owner that signed.
      {"revoked-owner.smime", {"registrar"}, {}, "NoAuthorizedSignature (CertificateRevoked)", 1},
      // The root's list revokes the registrar, the certificate the root issued.
      {"action.smime", {"root-registrar"}, {}, "NoAuthorizedSignature (CertificateRevoked)", 1},
      {"action.smime", {"root", "registrar"}, {}, "accepted", 2},
      // A list whose signer is no member of the verified chain is not stored, even with its
      // issuer's certificate carried beside it.
      {"action.smime", {"impostor-registrar"}, {"impostor"}, "accepted", 0},
      // Nothing of a document whose chain does not verify is stored.
      {"untrusted-root.smime", {"registrar"}, {}, "NoAuthorizedSignature (X509VerifyError<19>)", 0},
  };
  CountingPolicy policy;
  policy.AddTrustedCertificate(root);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.document) + " with " + row.lists.front());
    // Rows must not see each other's lists: the registrar's list from the first row would
    // otherwise add to the later counts. The policy can be shared, since only its counters change.
    X509RevocationStore::The().Clear();
    SignatureSet set;
    std::string outcome = "accepted";
    try {
      VerifyAndAuthorize(WithCarried(row.document, row.lists, row.certificates), set, policy);
    } catch (const DebuggableException& e) {
      outcome = StringOf(e.uwhat());
    }
    EXPECT_EQ(outcome, row.outcome);
    // A refused document can still leave a list. The revoked owner's row gives 1 because its chain
    // verified and storing comes before CheckRevocation; the untrusted root's row gives 0 because
    // BuildCertificateChain throws before anything is stored.
    EXPECT_EQ(X509RevocationStore::The().Count(), row.stored);
  }
}

TEST_F(SignaturePolicies, ARootListRevokingTheRegistrarRefusesItsOwners) {
  AutoX509_CRL list = ExampleDeployment::The().List("root-registrar");
  AutoX509Stack issuers = CreateX509Stack();
  PushX509(issuers, root);
  // Put into the store directly, so the documents below carry no list and are judged only by what
  // the process already knows.
  X509RevocationStore::The().Add(list, issuers);
  ASSERT_EQ(X509RevocationStore::The().Count(), 1u);
  CountingPolicy policy;
  policy.AddTrustedCertificate(root);
  // The signer itself is not on the list; the registrar above it in the chain is, and one revoked
  // member refuses the whole chain.
  EXPECT_EQ(Check("action.smime", policy), "NoAuthorizedSignature (CertificateRevoked)");
  EXPECT_EQ(Check("chain-of-two.smime", policy), "accepted");  // issued by the root itself
}

TEST_F(SignaturePolicies, ListsCarriedBySignaturesAreStoredOnlyOnceASignerIsAuthorized) {
  const ExampleDeployment& d = ExampleDeployment::The();
  CountingPolicy policy;
  policy.AddTrustedCertificate(root);
  // Certificates and lists are not covered by the signature: adding one keeps it valid.
  auto withList = [&](const char* name) {
    SignedMessageParts parts = SplitSignedMessage(Document(name));
    parts.parts.at(1) = ChangeSignaturePart(parts.parts.at(1), [&](PKCS7* signature) {
      AutoX509_CRL list = d.List("registrar");
      AddRevocationList(signature, list);
    });
    return parts.Join();
  };

  std::string refused = withList("untrusted-root.smime");
  SignatureSet set;
  // The signature is valid but its chain does not verify, so AuthorizeSigner throws before
  // StoreChainRevocations.
  EXPECT_THROW(VerifyAndAuthorize(refused, set, policy), NoAuthorizedSignature);
  EXPECT_TRUE(X509RevocationStore::The().IsEmpty());

  std::string forged = withList("flipped.smime");
  // Stops one step earlier than the case above: the signer is not verified, so it never comes to
  // AuthorizeSigner and its list is not offered to the store.
  EXPECT_THROW(VerifyAndAuthorize(forged, set, policy), NoAuthorizedSignature);
  EXPECT_TRUE(X509RevocationStore::The().IsEmpty());

  std::string accepted = withList("action.smime");
  EXPECT_NO_THROW(VerifyAndAuthorize(accepted, set, policy));
  // The list came in with an accepted document, as it revokes a different owner than the one that
  // signed here.
  EXPECT_EQ(X509RevocationStore::The().Count(), 1u);
  // From now on the revoked owner is refused.
  EXPECT_EQ(Check("revoked-owner.smime", policy), "NoAuthorizedSignature (CertificateRevoked)");
}

TEST_F(SignaturePolicies, OneAuthorizedSignerOfSeveralIsEnough) {
  // The untrusted signer signed the same content: its signature part goes first.
  SignedMessageParts parts = SplitSignedMessage(Document("action.smime"));
  // Index 1 is right behind the content, which gives the order content, untrusted signature,
  // trusted signature. The failing signer is met first, so the test would notice if its failure
  // ended the loop.
  parts.parts.insert(parts.parts.begin() + 1,
                     SplitSignedMessage(Document("untrusted-root.smime")).parts.at(1));
  CountingPolicy policy;
  policy.AddTrustedCertificate(root);
  SignatureSet set;
  ReadSignedMessage(parts.Join(), set);
  EXPECT_EQ(set.SignatureCount(), 2u);
  // Both signatures verify, because trust in the certificate plays no part until AuthorizeSigners.
  EXPECT_EQ(set.VerifiedSignerCount(), 2u);
  set.AuthorizeSigners(policy);
  EXPECT_NO_THROW(set.ThrowAuthorizationError());
  EXPECT_EQ(set.AuthorizedSignerCount(), 1u);
  // The first signer's failure stays recorded although the set as a whole passes;
  // ThrowAuthorizationError does not throw once a signer is authorized.
  ASSERT_NE(set.RecordedFailure(), nullptr);
  EXPECT_STREQ(set.RecordedFailure()->what(), "X509VerifyError<19>");
}

}  // namespace

}  // namespace orv::signatures
