/*
 * Runs the accessors through one table of slots: repeated calls must give separate but equal
 * certificates, no two slots may agree, and the test accessors must give nothing. Where
 * ORV_BUILTIN_EXAMPLE_DEPLOYMENT is defined, a second fixture also holds the slots against the
 * example deployment's files. There a small policy that trusts just the built-in roots verifies a
 * document which the deployment signed, and the openssl tool repeats the check. The last test
 * issues owner certificates of its own to try the registrar lookup, which needs the older
 * registrar's key file and so fits only the example deployment.
 */
#include "trust/signatures/builtin_certificates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/crypto/bio.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/signed_documents.h"
#include "trust/signatures/masthead_policies.h"
#include "trust/signatures/signature_policy.h"
#include "trust/signatures/site_certificates.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

// Outside the unnamed namespace, so that its text is its plain class name.
class NotAnActionSiteChain : public DebuggableException {};

namespace {

using Accessor = AutoX509 (*)();

// One row for each built-in slot. The name serves failure messages only; the accessor and the file
// name are what the tests compare.
struct Builtin {
  const char* name;
  Accessor accessor;
  const char* exampleFile;  // the example deployment's certificate in that slot
};

// The tests loop over this table, so a new built-in certificate is covered once it has a row here.
// The order of the rows does not matter.
const Builtin kBuiltins[] = {
    {"VelkorCertificate", VelkorCertificate, "older-root"},
    {"Velkor4096Certificate", Velkor4096Certificate, "root"},
    {"ActionSiteRegistrarCertificate", ActionSiteRegistrarCertificate, "older-registrar"},
    {"ActionSiteRegistrar4096Certificate", ActionSiteRegistrar4096Certificate, "registrar"},
    {"VelkorSarnelRegistarCertificate", VelkorSarnelRegistarCertificate, "sibling-registrar"},
};

class BuiltinCertificates : public ::testing::Test {
 protected:
  // Runs before each test body, because the accessors decode through the crypto library.
  void SetUp() override { StartCryptoForTests(); }
};

TEST_F(BuiltinCertificates, EachCallDecodesANewCertificate) {
  for (const Builtin& b : kBuiltins) {
    SCOPED_TRACE(b.name);
    // Both owners stay alive through the comparison. Were the first freed before the second call,
    // the allocator could hand out the same address again and the pointer check would mean
    // nothing.
    AutoX509 first = b.accessor();
    AutoX509 second = b.accessor();
    ASSERT_TRUE(first.Get());
    ASSERT_TRUE(second.Get());
    EXPECT_NE(first.Get(), second.Get());
    // X509_cmp answers 0 for equal certificates, so together with the pointer check this shows two
    // objects with one content.
    EXPECT_EQ(X509_cmp(first, second), 0);
  }
  // Five distinct certificates.
  for (const Builtin& a : kBuiltins) {
    for (const Builtin& b : kBuiltins) {
      // Rows are told apart by address, so a row skips only itself. Five rows give 20 comparisons,
      // each pair being met in both directions.
      if (&a != &b) {
        EXPECT_NE(X509_cmp(a.accessor(), b.accessor()), 0) << a.name << " " << b.name;
      }
    }
  }
}

TEST_F(BuiltinCertificates, TestAccessorsGiveNoCertificate) {
  for (Accessor test :
       {TestRootSha1Certificate, TestRegistrarSha1Certificate, TestRootSha256Certificate,
        TestRegistrarSha256Certificate, TestRootSha384Certificate, TestRegistrarSha384Certificate})
    EXPECT_EQ(test().Get(), nullptr);
}

#ifdef ORV_BUILTIN_EXAMPLE_DEPLOYMENT

// Gives a certificate as PEM text by way of a memory stream. The result is a string of its own,
// since the stream is freed on return.
std::string Pem(X509* certificate) {
  AutoBIO out = NewBIO(BIO_s_mem());
  PEMWriteX509(out, certificate);
  return MemoryStreamBytes(out);
}

class BuiltinExampleDeployment : public BuiltinCertificates {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    BuiltinCertificates::SetUp();
  }
};

TEST_F(BuiltinExampleDeployment, TheBuiltInCertificatesAreTheExampleDeployments) {
  const ExampleDeployment& d = ExampleDeployment::The();
  for (const Builtin& b : kBuiltins) {
    SCOPED_TRACE(b.name);
    // Compares the whole certificates, so one that merely carries the right name in a slot would
    // fail.
    EXPECT_EQ(X509_cmp(b.accessor(), d.Certificate(b.exampleFile)), 0);
  }
  // Both registrars share the start of their common name, so the prefix alone cannot say which of
  // the two issued a certificate. The full issuer name decides that in the lookup test below.
  EXPECT_TRUE(
      FirstCommonName(ActionSiteRegistrarCertificate()).StartsWith(ActionSiteRegistrarName()));
  EXPECT_TRUE(
      FirstCommonName(ActionSiteRegistrar4096Certificate()).StartsWith(ActionSiteRegistrarName()));
}

// A policy trusting only the built-in roots, with the action-site chain check.
class BuiltinRootsPolicy : public PKCS7SignaturePolicy {
 public:
  // Only the roots become anchors here. The header fields are filled once and read for every
  // signer in CheckAuthorization; their values are literals, which live as long as the program.
  BuiltinRootsPolicy() {
    AddTrustedCertificate(VelkorCertificate());
    AddTrustedCertificate(Velkor4096Certificate());
    fields_.gatherURL = ConstData("http://relay.example.test:52311/cgi-bin/gather");
    fields_.organization = ConstData("Example Org");
  }
  // Returning normally accepts the signer, so a refused chain has to leave by the exception.
  void CheckAuthorization(const PKCS7SignaturePolicyParameter& p) const override {
    if (!ActionMastheadSignaturePolicy()(fields_).IsCertificateChainAuthorized(p.chain))
      throw NotAnActionSiteChain();
  }

 private:
  MastheadHeaderFields fields_;
};

TEST_F(BuiltinExampleDeployment, WhatTheFixturesSignVerifiesAgainstTheBuiltInRoots) {
  const ExampleDeployment& d = ExampleDeployment::The();
  BuiltinRootsPolicy policy;
  SignatureSet set;
  EXPECT_NO_THROW(VerifyAndAuthorize(d.Bytes("action.smime"), set, policy));
  // An assertion that stops the test, because the lines below take signer 0 and would otherwise
  // index an empty set.
  ASSERT_EQ(set.AuthorizedSignerCount(), 1u);
  // Both roots are trusted, so success alone does not tell which one was used. The chain must end
  // in the 4096-bit root and pass through the 4096-bit registrar.
  EXPECT_EQ(X509_cmp(RootCertificate(set.AuthorizedSigner(0)), Velkor4096Certificate()), 0);
  EXPECT_EQ(
      X509_cmp(RegistrarCertificate(set.AuthorizedSigner(0)), ActionSiteRegistrar4096Certificate()),
      0);

  // Another root of the same name is not a built-in one.
  EXPECT_THROW(VerifyAndAuthorize(d.Bytes("untrusted-root.smime"), set, policy),
               NoAuthorizedSignature);

  // The peer agrees, given the built-in root alone.
  OpensslFolder dir;
  std::string anchor = dir.Write("anchor.pem", Pem(Velkor4096Certificate()));
  // The anchor file holds the root alone, so the registrar between root and signer has to come
  // from the signed message. The purpose "any" lifts openssl's own demand on the signer's key
  // usage.
  EXPECT_NO_THROW(Openssl("smime -verify -purpose any -in " + ShellQuote(d.File("action.smime")) +
                          " -CAfile " + ShellQuote(anchor) + " -out /dev/null 2>/dev/null"));
}

TEST_F(BuiltinExampleDeployment, TheActionSiteRegistrarOfACertificateByItsIssuerName) {
  const ExampleDeployment& d = ExampleDeployment::The();
  // An owner under each action-site registrar, and one under the enterprise registrar.
  OpensslFolder dir;
  // One key serves every certificate made in this test, as the lookup is about issuer names and
  // not keys.
  std::string key = dir.MakeKey("owner");
  AutoX509 olderOwner = ReadCertificateFile(
      dir.MakeIssuedCertificate("older-owner", "/CN=Example Site Owner/O=Example Org", key,
                                d.File("older-registrar.pem"), d.File("older-registrar.key")));
  AutoX509 owner = d.Certificate("owner");
  AutoX509 enterpriseOwner = d.Certificate("enterprise-owner");

  EXPECT_EQ(X509_cmp(ActionSiteRegistrar(olderOwner), ActionSiteRegistrarCertificate()), 0);
  EXPECT_EQ(X509_cmp(ActionSiteRegistrar(owner), ActionSiteRegistrar4096Certificate()), 0);
  EXPECT_EQ(ActionSiteRegistrar(enterpriseOwner).Get(), nullptr);
  EXPECT_EQ(ActionSiteRegistrar(nullptr).Get(), nullptr);
  // The registrars themselves were issued by the roots.
  EXPECT_EQ(ActionSiteRegistrar(d.Certificate("registrar")).Get(), nullptr);

  using Answer = std::pair<bool, bool>;
  // The first half says whether an action-site registrar issued the certificate, the second
  // whether it was the 4096-bit one. The older owner gives (true, false), the newer (true, true),
  // and a certificate from elsewhere or null gives (false, false).
  EXPECT_EQ(IsCertIssuedByActionSiteRegistrarAndIs4096(olderOwner), Answer(true, false));
  EXPECT_EQ(IsCertIssuedByActionSiteRegistrarAndIs4096(owner), Answer(true, true));
  EXPECT_EQ(IsCertIssuedByActionSiteRegistrarAndIs4096(enterpriseOwner), Answer(false, false));
  EXPECT_EQ(IsCertIssuedByActionSiteRegistrarAndIs4096(nullptr), Answer(false, false));

  // The issuer's name must be the registrar's byte for byte, not in other letter case.
  std::string lookalike = dir.MakeCertificate(
      "lookalike", "/CN=actionsite registrar: example deployment/O=example deployment", key,
      "-addext basicConstraints=critical,CA:TRUE");
  AutoX509 lookalikeOwner = ReadCertificateFile(dir.MakeIssuedCertificate(
      "lookalike-owner", "/CN=Example Site Owner/O=Example Org", key, lookalike, key));
  // OpenSSL's X509_NAME_cmp ignores letter case, so a lookup built on it would take this issuer
  // for the registrar. An empty answer shows that the exact bytes are compared.
  EXPECT_EQ(ActionSiteRegistrar(lookalikeOwner).Get(), nullptr);
  EXPECT_EQ(IsCertIssuedByActionSiteRegistrarAndIs4096(lookalikeOwner), Answer(false, false));
}

#endif  // ORV_BUILTIN_EXAMPLE_DEPLOYMENT

}  // namespace

}  // namespace orv::signatures
