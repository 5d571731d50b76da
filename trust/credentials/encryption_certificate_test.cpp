#include "trust/credentials/encryption_certificate.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/crypto/certificate_files.h"
#include "trust/crypto/crl.h"
#include "trust/masthead/masthead_reading.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/signed_message.h"

namespace orv::credentials {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

FileLocation Loc(const std::string& path) {
  return FileLocation(TextRef(path));
}

class EncryptionCertificate : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    m = &MastheadFixtures::The();
    d = &ExampleDeployment::The();
    expected = ReadCertificateFile(m->File("encryption.pem"));
  }

  // A revocation list of the issuer, made by `openssl ca -gencrl`, revoking the encryption
  // certificate (serial 7001) when asked.
  AutoX509_CRL List(const std::string& name, const std::string& issuer, bool revokesEncryption) {
    std::string folder = ssl.File(name + ".ca");
    RunCommand("mkdir -p " + ShellQuote(folder));
    std::string index;
    if (revokesEncryption)
      index =
          "R\t351231000000Z\t250101000000Z\t1B59\tunknown\t/CN=Example Encryption/O=Example Org\n";
    WriteFile(folder + "/index.txt", index);
    WriteFile(folder + "/crlnumber", "01\n");
    std::string config =
        ssl.Write(name + ".cnf", "[ca]\ndefault_ca = d\n[d]\ndatabase = " + folder +
                                     "/index.txt\ncrlnumber = " + folder +
                                     "/crlnumber\ndefault_md = sha256\ndefault_crl_days = 30\n");
    std::string pem = ssl.File(name + ".crl");
    Openssl("ca -gencrl -config " + ShellQuote(config) + " -cert " +
            ShellQuote(d->File(issuer + ".pem")) + " -keyfile " +
            ShellQuote(d->File(issuer + ".key")) + " -out " + ShellQuote(pem));
    std::string der = Openssl("crl -outform DER -in " + ShellQuote(pem));
    AutoX509_CRL list = CreateX509_CRL();
    ConstBuffer in(ConstData(der.data(), der.size()));
    ReadX509_CRL(in, list);
    return list;
  }

  // A list of the carrier's issuer that carries the body of the owner's list revoking the
  // encryption certificate, with the given supporting certificates.
  AutoX509_CRL Carrier(const std::string& issuer, std::initializer_list<const char*> supporting) {
    AutoX509_CRL revoking = List("revoking-" + issuer, "owner", true);
    AutoX509_CRL carrier = List("carrier-" + issuer, issuer, false);
    AddORVIndirectRevocationExtension(carrier, revoking);
    AutoX509Stack certificates = CreateX509Stack();
    for (const char* name : supporting) {
      AutoX509 certificate = d->Certificate(name);
      PushX509(certificates, certificate);
    }
    AddSupportingCertificatesExtension(carrier, certificates);
    AutoEVP_PKEY key = d->Key(issuer);
    Sign(carrier, key, EVP_sha256());
    return carrier;
  }

  const MastheadFixtures* m = nullptr;
  const ExampleDeployment* d = nullptr;
  OpensslFolder ssl;
  AutoX509 expected;
};

}  // namespace

TEST_F(EncryptionCertificate, IsTakenFromTheExampleActionMasthead) {
  AutoX509 certificate = LoadEncryptionCertificate(Loc(m->File("action.masthead")));
  EXPECT_EQ(X509_cmp(certificate, expected), 0);
  SignatureSet signatures;
  AutoX509 again =
      LoadEncryptionCertificateAndSignatures(Loc(m->File("action.masthead")), signatures);
  EXPECT_EQ(X509_cmp(again, expected), 0);
  EXPECT_EQ(signatures.AuthorizedSignerCount(), 1u);
  std::string text = m->Bytes("action.masthead");
  AutoX509 fromText = LoadEncryptionCertificate(TextRef(text));
  EXPECT_EQ(X509_cmp(fromText, expected), 0);
}

TEST_F(EncryptionCertificate, NeedsAVerifiedMastheadWithThePart) {
  SignatureSet signatures;
  EXPECT_THROW(
      LoadEncryptionCertificateAndSignatures(Loc(m->File("enterprise.masthead")), signatures),
      NoEncryptionCertificateFound);
  // The masthead was verified before the part was looked for.
  EXPECT_EQ(signatures.AuthorizedSignerCount(), 1u);
  EXPECT_THROW(LoadEncryptionCertificate(Loc(m->File("tampered.masthead"))), NoAuthorizedSignature);
  EXPECT_THROW(LoadEncryptionCertificate(Loc(m->File("untrusted-root.masthead"))),
               NoAuthorizedSignature);
  // Lines the signature covered but the certificate's reader would not see: the whole
  // masthead is refused, not only its encryption.
  EXPECT_THROW(LoadEncryptionCertificate(Loc(m->File("lone-cr.masthead"))),
               MastheadLineBreakRefused);
  EXPECT_ANY_THROW(LoadEncryptionCertificate(Loc(m->File("missing.masthead"))));
}

TEST_F(EncryptionCertificate, OnlyASiteOwnerUnderTheMastheadsRootsRevokesItIndirectly) {
  SignatureSet signatures;
  AutoX509 certificate =
      LoadEncryptionCertificateAndSignatures(Loc(m->File("action.masthead")), signatures);
  struct Case {
    const char* name;
    const char* issuer;
    std::initializer_list<const char*> supporting;
    bool revokes;
  } cases[] = {
      {"the site owner, chain of three", "owner", {"owner", "registrar"}, true},
      {"the site owner without supporting certificates", "owner", {}, false},
      {"the registrar, chain of two", "registrar", {"registrar"}, false},
      {"an operator, chain of four", "operator", {"operator", "owner"}, false},
  };
  for (const Case& c : cases) {
    X509RevocationStore store;
    AutoX509_CRL carrier = Carrier(c.issuer, c.supporting);
    AutoX509Stack candidates = CreateX509Stack();
    for (const char* name : {"owner", "registrar", "root", "operator"}) {
      AutoX509 candidate = d->Certificate(name);
      PushX509(candidates, candidate);
    }
    store.Add(carrier, candidates);
    ASSERT_EQ(store.Count(), 1u) << c.name;
    if (c.revokes)
      EXPECT_THROW(VerifyEncryptionCertificate(certificate, signatures, store),
                   CertificateIndirectlyRevoked)
          << c.name;
    else
      EXPECT_NO_THROW(VerifyEncryptionCertificate(certificate, signatures, store)) << c.name;
  }
  // Without masthead signers nothing may revoke it.
  X509RevocationStore store;
  AutoX509_CRL carrier = Carrier("owner", {"owner", "registrar"});
  store.Add(carrier, nullptr);
  SignatureSet none;
  EXPECT_NO_THROW(VerifyEncryptionCertificate(certificate, none, store));
}

}  // namespace orv::credentials
