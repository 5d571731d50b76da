/*
 * Takes signature sets from Add to the final verdict, using detached signatures made by the
 * openssl command line with the example deployment's owner key. The fixture digests the same bytes
 * it writes to the content file, and the tests pass digests like these to VerifySigners. Rules and
 * Authorizer take the trust layer's place, so a flag decides whether SHA-1 is allowed and whether
 * signers are accepted. Results are read from the counts, the recorded failure and
 * ThrowAuthorizationError. A throw takes the recorded failure out of the set, so the order of
 * repeated calls within a test matters.
 */
#include "trust/crypto/signature_set.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>

#include "foundation/base/text/text_ops.h"
#include "trust/crypto/bio.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::base;

// Outside the unnamed namespace, so that its text is its plain class name.
class Refused : public DebuggableException {};

namespace {

// Rules that allow a set of digests and check no additional signatures.
class Rules : public SignerVerificationRules {
 public:
  explicit Rules(bool allowSha1 = true) : allowSha1_(allowSha1) {}
  bool IsSignatureAlgorithm(const UStringRef<UTF8>& name) const override {
    return name == U8("sha256") || (allowSha1_ && name == U8("sha1"));
  }
  // Never raises, so whether a signer is verified depends here on its digest and its main
  // signature alone.
  void VerifyMultiSignatures(STACK_OF(PKCS7_SIGNER_INFO) *, PKCS7_SIGNER_INFO*,
                             const HashAlgorithmSet&, STACK_OF(X509) *) const override {}

 private:
  bool allowSha1_;
};

// Accepts every signer with a one-certificate chain, or refuses every one.
class Authorizer : public SignerAuthorizer {
 public:
  explicit Authorizer(bool accept) : accept_(accept) {}
  AutoX509Stack AuthorizeSigner(const X509Signer& signer) const override {
    // The set keeps a copy of this exception, and its text, the class name, becomes the reason
    // inside NoAuthorizedSignature.
    if (!accept_)
      throw Refused();
    AutoX509Stack chain = CreateX509Stack();
    PushX509(chain, signer.certificate);
    return chain;
  }

 private:
  bool accept_;
};

class SignatureSets : public ::testing::Test {
 protected:
  // Both digests are computed, so a signature made with either algorithm finds its own. The
  // algorithms have to be chosen before the bytes are received, and the bytes must equal the
  // content file exactly, since a detached signature covers nothing else.
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    content = dir.Write("content", "The signed bytes.\n");
    digests(HashAlgorithmSet(NID_sha1, NID_sha256));
    StartReceiveAndEnd(digests, ConstData("The signed bytes.\n"));
  }

  // A DER signature of the content by the command line; certfile may be empty.
  AutoPKCS7 Sign(const char* digest, const std::string& options = "",
                 const std::string& signedFile = "") {
    const ExampleDeployment& d = ExampleDeployment::The();
    std::string out = dir.File("signature.der");
    // Without -binary the tool would turn line ends into CR LF before signing, and the digest of
    // the plain bytes would not match. The -certfile option offers a second certificate, so the
    // signer has to be found by issuer and serial and not by being the only one.
    Openssl("smime -sign -binary -outform DER -md " + std::string(digest) + " " + options +
            " -in " + ShellQuote(signedFile.empty() ? content : signedFile) + " -signer " +
            ShellQuote(d.File("owner.pem")) + " -inkey " + ShellQuote(d.File("owner.key")) +
            " -certfile " + ShellQuote(d.File("registrar.pem")) + " -out " + ShellQuote(out));
    // DER can contain zero bytes, so the length is passed along with the pointer. The string is
    // declared before the BIO and therefore outlives it.
    std::string der = ReadFile(out);
    AutoBIO in = NewBIO(ConstData(der.data(), der.size()));
    return ReadPKCS7(in);
  }

  static std::string Text(const NoAuthorizedSignature& e) { return StringOf(e.uwhat()); }

  OpensslFolder dir;
  std::string content;
  HashSet digests;
};

TEST_F(SignatureSets, AttachedSignaturesAreNotKept) {
  PKCS7SignatureSet set;
  set.Add(Sign("sha256", "-nodetach"));
  EXPECT_EQ(set.SignatureCount(), 0u);
  set.VerifySigners(digests, Rules());
  set.AuthorizeSigners(Authorizer(true));
  // With the attached signature dropped, no signer was tried and no failure recorded, which leaves
  // the exception for nothing verified.
  EXPECT_THROW(set.ThrowAuthorizationError(), NoVerifiedSignature);
}

TEST_F(SignatureSets, AVerifiedAndAcceptedSigner) {
  PKCS7SignatureSet set;
  set.Add(Sign("sha256"));
  set.VerifySigners(digests, Rules());
  ASSERT_EQ(set.VerifiedSignerCount(), 1u);
  AutoX509 owner = ExampleDeployment::The().Certificate("owner");
  EXPECT_EQ(X509_cmp(set.VerifiedSigner(0).certificate, owner), 0);
  set.AuthorizeSigners(Authorizer(true));
  EXPECT_NO_THROW(set.ThrowAuthorizationError());
  ASSERT_EQ(set.AuthorizedSignerCount(), 1u);
  EXPECT_EQ(set.SignaturesWithAuthorizedSigners().size(), 1u);

  // A copy points at its own signatures and keeps the signer and the chain.
  PKCS7SignatureSet copy(set);
  ASSERT_EQ(copy.VerifiedSignerCount(), 1u);
  // Different signer information pointers show that the copy refers to its own duplicate of the
  // signature. The certificates are compared by content, because their addresses may differ too.
  EXPECT_NE(copy.VerifiedSigner(0).signerInfo, set.VerifiedSigner(0).signerInfo);
  EXPECT_EQ(X509_cmp(copy.VerifiedSigner(0).certificate, owner), 0);
  EXPECT_EQ(copy.AuthorizedSignerCount(), 1u);
  // Clearing the original frees what it owned, so the copy can only still succeed with objects of
  // its own.
  set.Clear();
  EXPECT_NO_THROW(copy.ThrowAuthorizationError());
}

TEST_F(SignatureSets, DigestsThatWereNotComputedOrAreNotAllowed) {
  HashSet onlySha1;
  StartReceiveAndEnd(onlySha1(HashAlgorithmSet(NID_sha1)), ConstData("The signed bytes.\n"));
  PKCS7SignatureSet set;
  set.Add(Sign("sha256"));
  // The signature needs SHA-256 and only SHA-1 was computed: the signer is skipped, which leaves
  // no failure behind, unlike the refusal below.
  set.VerifySigners(onlySha1, Rules());
  EXPECT_EQ(set.VerifiedSignerCount(), 0u);
  EXPECT_EQ(set.RecordedFailure(), nullptr);

  PKCS7SignatureSet refused;
  refused.Add(Sign("sha1"));
  refused.VerifySigners(digests, Rules(false));
  refused.AuthorizeSigners(Authorizer(true));
  try {
    refused.ThrowAuthorizationError();
    FAIL() << "no exception";
  } catch (const NoVerifiedSignature&) {
    FAIL() << "the refusal was recorded";
  } catch (const NoAuthorizedSignature& e) {
    EXPECT_EQ(Text(e), "NoAuthorizedSignature (Digest Algorithm \"sha1\" not allowed or invalid)");
    EXPECT_EQ(Text(e), Text(e));
    EXPECT_STREQ(e.Reason()->what(), "NoAuthorizedDigestAlgorithm");
  }
  // The first throw took the recorded failure with it.
  EXPECT_THROW(refused.ThrowAuthorizationError(), NoVerifiedSignature);
}

TEST_F(SignatureSets, OneGoodSignatureIsEnoughAndTheOtherFailureStaysRecorded) {
  PKCS7SignatureSet set;
  set.Add(Sign("sha256"));
  // Same signer, but over other bytes than the digested ones, so its certificate matches and the
  // signature check fails. Coming second, it also shows that a later failure does not undo an
  // earlier success.
  set.Add(Sign("sha256", "", dir.Write("other", "Other bytes.\n")));
  set.VerifySigners(digests, Rules());
  EXPECT_EQ(set.VerifiedSignerCount(), 1u);
  ASSERT_NE(set.RecordedFailure(), nullptr);
  EXPECT_NE(std::string(set.RecordedFailure()->what()).find("PKCS7SignatureVerifyFailed"),
            std::string::npos);
  set.AuthorizeSigners(Authorizer(true));
  EXPECT_NO_THROW(set.ThrowAuthorizationError());
}

TEST_F(SignatureSets, RefusedSignersGiveTheLastRefusalAsReason) {
  PKCS7SignatureSet set;
  set.Add(Sign("sha256"));
  set.VerifySigners(digests, Rules());
  set.AuthorizeSigners(Authorizer(false));
  try {
    set.ThrowAuthorizationError();
    FAIL() << "no exception";
  } catch (const NoAuthorizedSignature& e) {
    EXPECT_EQ(Text(e), "NoAuthorizedSignature (Refused)");
    // Copies share the reason and keep the text.
    NoAuthorizedSignature copy(e);
    EXPECT_EQ(copy.Reason(), e.Reason());
    EXPECT_EQ(Text(copy), "NoAuthorizedSignature (Refused)");
    NoAuthorizedSignature assigned;
    assigned = copy;
    EXPECT_STREQ(assigned.what(), "NoAuthorizedSignature (Refused)");
  }
  // The first throw took the refusal with it, so this one carries no reason. The macro also
  // accepts derived exceptions, which is why the next call looks at the exact type and text.
  EXPECT_THROW(set.ThrowAuthorizationError(), NoAuthorizedSignature);
  try {
    set.ThrowAuthorizationError();
  } catch (const NoVerifiedSignature&) {
    FAIL() << "a signer was verified";
  } catch (const NoAuthorizedSignature& e) {
    EXPECT_EQ(Text(e), "NoAuthorizedSignature");
  }
}

TEST_F(SignatureSets, SignersNeedCertificates) {
  PKCS7SignatureSet set;
  // The signature leaves out its signer's certificate, so no supporting certificate has the issuer
  // and serial the signer information names.
  set.Add(Sign("sha256", "-nocerts"));
  set.VerifySigners(digests, Rules());
  EXPECT_EQ(set.VerifiedSignerCount(), 0u);

  // The certificates of the document's context serve instead.
  AutoX509Stack context = CreateX509Stack();
  AutoX509 owner = ExampleDeployment::The().Certificate("owner");
  PushX509(context, owner);
  set.AddContextualCertificates(context);
  // Verifying again without Clear is enough, as the supporting certificates are looked up during
  // verification and not when the signature is added.
  set.VerifySigners(digests, Rules());
  EXPECT_EQ(set.VerifiedSignerCount(), 1u);
}

TEST_F(SignatureSets, ASignerCarriedTwiceIsVerifiedOnce) {
  // The signature carries the owner, and the document's context carries it again.
  PKCS7SignatureSet set;
  set.Add(Sign("sha256"));
  AutoX509Stack context = CreateX509Stack();
  AutoX509 owner = ExampleDeployment::The().Certificate("owner");
  PushX509(context, owner);
  set.AddContextualCertificates(context);
  // The merged stack now holds the owner twice. The first copy that verifies ends the search, so
  // the count is 1 and not 2.
  set.VerifySigners(digests, Rules());
  EXPECT_EQ(set.VerifiedSignerCount(), 1u);
  set.AuthorizeSigners(Authorizer(true));
  EXPECT_EQ(set.AuthorizedSignerCount(), 1u);
}

}  // namespace

}  // namespace orv::crypto
