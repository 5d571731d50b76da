// The signed documents of the example deployment (testing/trust/make_deployment.sh), each
// read as the signed-content readers read it and verified and authorized under a masthead
// chain check: one table of fixtures and their outcomes.

#include <gtest/gtest.h>

#include <string>

#include "trust/crypto/crl.h"
#include "trust/crypto/verify_error.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/signed_documents.h"
#include "trust/signatures/allowable_hash_algorithms.h"
#include "trust/signatures/masthead_policies.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/signature_policy.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

// Outside the unnamed namespace, so that its text is its plain class name.
class UnacceptableChain : public DebuggableException {};

namespace {

enum class Kind { action, enterprise, consumer };

// A masthead reader's policy: the deployment's root trusted, time errors ignored, the chain
// check of one kind of masthead.
class MastheadTestPolicy : public PKCS7SignaturePolicy {
 public:
  MastheadTestPolicy(Kind kind, X509* root) : kind_(kind) {
    AddTrustedCertificate(root);
    IgnoreTimeErrors();
    fields_.organization = ConstData("Example Org");
    if (kind == Kind::consumer) {
      fields_.gatherURL = ConstData("http://content.example.test/consumer");
      fields_.siteName = ConstData("Consumer Site");
    } else if (kind == Kind::enterprise) {
      fields_.gatherURL = ConstData("http://relay.example.test:52311/sites/example");
      fields_.siteName = ConstData("Example Site");
    } else {
      fields_.gatherURL =
          ConstData("http://Relay.Example.Test:52311/cgi-bin/vkenterprise/ORVGatherMirror.exe");
    }
  }

  void CheckAuthorization(const PKCS7SignaturePolicyParameter& p) const override {
    bool accepted = false;
    switch (kind_) {
      case Kind::action:
        accepted = ActionMastheadSignaturePolicy()(fields_).IsCertificateChainAuthorized(p.chain);
        break;
      case Kind::enterprise:
        accepted =
            EnterpriseMastheadSignaturePolicy()(fields_).IsCertificateChainAuthorized(p.chain);
        break;
      case Kind::consumer:
        accepted = ConsumerMastheadSignaturePolicy()(fields_).IsCertificateChainAuthorized(p.chain);
        break;
    }
    if (!accepted)
      throw UnacceptableChain();
  }

 private:
  Kind kind_;
  MastheadHeaderFields fields_;
};

// "accepted", or the text of the exception that refused the document.
std::string Outcome(const ExampleDeployment& deployment, const std::string& file, Kind kind) {
  AutoX509 root = deployment.Certificate("root");
  MastheadTestPolicy policy(kind, root);
  try {
    SignatureSet set;
    VerifyAndAuthorize(deployment.Bytes(file), set, policy);
    return "accepted";
  } catch (const DebuggableException& e) {
    return StringOf(e.uwhat());
  }
}

class SignedContent : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }
  void TearDown() override {
    if (IsSkipped())
      return;
    X509RevocationStore::The().Clear();
    HashAlgorithms defaults;
    AllowableHashAlgorithms::PushDefaultAllowed(defaults);
    AllowableHashAlgorithms::The().SetAlgorithms(defaults, defaults);
  }
};

struct Row {
  const char* file;
  Kind kind;
  const char* outcome;
};

TEST_F(SignedContent, EachFixtureHasItsOutcome) {
  const ExampleDeployment& d = ExampleDeployment::The();

  // The revoked owner's list comes from its registrar, as the gatherer hands it to the store;
  // SHA-1 is refused once the masthead allows only SHA-256 (checked after the table).
  AutoX509_CRL list = CreateX509_CRL();
  std::string der = d.Bytes("registrar.crl.der");
  ConstBuffer in(ConstData(der.data(), der.size()));
  ReadX509_CRL(in, list);
  AutoX509Stack issuers = CreateX509Stack();
  AutoX509 registrar = d.Certificate("registrar");
  PushX509(issuers, registrar);
  X509RevocationStore::The().Add(list, issuers);
  ASSERT_EQ(X509RevocationStore::The().Count(), 1u);

  const Row rows[] = {
      {"action.smime", Kind::action, "accepted"},
      {"action-sha1.smime", Kind::action, "accepted"},
      {"expired-owner.smime", Kind::action, "accepted"},
      {"operator.smime", Kind::action, "NoAuthorizedSignature (UnacceptableChain)"},
      {"enterprise.smime", Kind::enterprise, "accepted"},
      {"consumer.smime", Kind::consumer, "accepted"},
      {"flipped.smime", Kind::action,
       "NoAuthorizedSignature (digest failure (PKCS7SignatureVerifyFailed))"},
      {"other-signature.smime", Kind::action,
       "NoAuthorizedSignature (digest failure (PKCS7SignatureVerifyFailed))"},
      {"attached.smime", Kind::action, "NotASignedMessage"},
      {"document.txt", Kind::action, "NotASignedMessage"},
      {"untrusted-root.smime", Kind::action, "NoAuthorizedSignature (X509VerifyError<19>)"},
      {"unnamed-registrar.smime", Kind::action, "NoAuthorizedSignature (UnacceptableChain)"},
      {"other-server.smime", Kind::action, "NoAuthorizedSignature (UnacceptableChain)"},
      {"chain-of-two.smime", Kind::action, "NoAuthorizedSignature (UnacceptableChain)"},
      {"chain-of-five.smime", Kind::action, "NoAuthorizedSignature (UnacceptableChain)"},
      {"other-enterprise-owner.smime", Kind::enterprise,
       "NoAuthorizedSignature (UnacceptableChain)"},
      {"revoked-owner.smime", Kind::action, "NoAuthorizedSignature (CertificateRevoked)"},
      {"expired-client.smime", Kind::action, "NoAuthorizedSignature (X509VerifyError<10>)"},
      // Signer certificates meant for another use than signing (invalid purpose), and one
      // signed with MD5 (digest too weak).
      {"serverauth-owner.smime", Kind::action, "NoAuthorizedSignature (X509VerifyError<26>)"},
      {"no-signing-owner.smime", Kind::action, "NoAuthorizedSignature (X509VerifyError<26>)"},
      {"md5-owner.smime", Kind::action, "NoAuthorizedSignature (X509VerifyError<68>)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(Outcome(d, row.file, row.kind), row.outcome);
    if (std::string(row.outcome) == "accepted") {
      std::string extra = std::string(row.file) == "expired-owner.smime" ? " -no_check_time" : "";
      EXPECT_NO_THROW(Openssl("smime -verify -CAfile " + ShellQuote(d.File("root.pem")) + " -in " +
                              ShellQuote(d.File(row.file)) + " -out /dev/null" + extra));
    }
  }

  HashAlgorithms download;
  AllowableHashAlgorithms::PushDefaultAllowed(download);
  HashAlgorithms onlySha256;
  onlySha256.push_back(U8("sha256"));
  AllowableHashAlgorithms::The().SetAlgorithms(download, onlySha256);
  EXPECT_EQ(Outcome(d, "action-sha1.smime", Kind::action),
            "NoAuthorizedSignature (Digest Algorithm \"sha1\" not allowed or invalid)");
  EXPECT_EQ(Outcome(d, "action.smime", Kind::action), "accepted");
}

// Signed content outlives its certificates; an agent's client certificate does not.
TEST_F(SignedContent, ExpiredCertificatesChainUnlessTheyAreClientCertificates) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509 root = d.Certificate("root");
  for (bool ignoring : {false, true}) {
    SCOPED_TRACE(ignoring);
    MastheadTestPolicy policy(Kind::action, root);
    if (!ignoring) {
      // A policy that keeps time errors refuses the expired owner.
      policy.ClearTrustedCertificates();
      X509_STORE_set_verify_cb(policy.TrustedStore(), nullptr);
      policy.AddTrustedCertificate(root);
    }
    std::string document = d.Bytes("expired-owner.smime");
    SignatureSet set;
    if (ignoring) {
      EXPECT_NO_THROW(VerifyAndAuthorize(document, set, policy));
    } else {
      EXPECT_THROW(VerifyAndAuthorize(document, set, policy), NoAuthorizedSignature);
    }
  }
}

}  // namespace

}  // namespace orv::signatures
