#include "trust/signatures/issuer_check.h"

#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include <string>

#include "trust/crypto/certificate.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;

namespace {

struct Certificates {
  OpensslFolder dir;
  std::string extensions;

  Certificates()
      : extensions(dir.Write("extensions.cnf",
                             "[ca]\n"
                             "basicConstraints = critical,CA:TRUE\n"
                             "subjectKeyIdentifier = hash\n"
                             "[keyid]\n"
                             "subjectKeyIdentifier = hash\n"
                             "authorityKeyIdentifier = keyid\n"
                             "[leaf]\n"
                             "subjectKeyIdentifier = hash\n"
                             "authorityKeyIdentifier = keyid,issuer:always\n")) {}

  std::string Root(const std::string& name, const std::string& subject, const std::string& key) {
    return dir.MakeCertificate(name, subject, key, "-addext basicConstraints=critical,CA:TRUE");
  }
  std::string Issued(const std::string& name, const std::string& subject, const std::string& key,
                     const std::string& issuer, const std::string& issuerKey, const char* section) {
    return dir.MakeIssuedCertificate(
        name, subject, key, issuer, issuerKey,
        "-extfile " + ShellQuote(extensions) + " -extensions " + section);
  }
};

class IssuerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }
};

// The library compares names in a canonical form (without letter case or extra blanks);
// the system's comparison also leaves out the custom rights of a site owner certificate, so
// an owner re-issued with other rights still issues what the old one did.
TEST_F(IssuerCheck, IssuerNamesMayDifferInTheirCustomRights) {
  Certificates c;
  std::string issuerKey = c.dir.MakeKey("issuer");
  std::string before =
      c.Root("before", "/CN=Owner/O=Example/name=CustomActions:restart", issuerKey);
  std::string after =
      c.Root("after", "/CN=Owner/O=Example/name=CustomActions:restart,wake", issuerKey);
  std::string leaf = c.Issued("leaf", "/CN=Leaf", c.dir.MakeKey("leaf"), after, issuerKey, "keyid");
  AutoX509 issuer = ReadCertificateFile(before);
  AutoX509 certificate = ReadCertificateFile(leaf);
  AutoX509 unchanged = DuplicateX509(certificate);

  EXPECT_EQ(X509_check_issued(issuer, certificate), X509_V_ERR_SUBJECT_ISSUER_MISMATCH);
  EXPECT_EQ(ORV_check_issued(nullptr, certificate, issuer), 1);
  // The certificate itself keeps its issuer name.
  EXPECT_EQ(X509_cmp(certificate, unchanged), 0);

  AutoX509 exact = ReadCertificateFile(after);
  EXPECT_EQ(ORV_check_issued(nullptr, certificate, exact), 1);
  AutoX509 shouting = ReadCertificateFile(c.Root("shouting", "/CN=OWNER/O=EXAMPLE", issuerKey));
  AutoX509 shoutingLeaf = ReadCertificateFile(
      c.Issued("shouting-leaf", "/CN=Leaf", c.dir.MakeKey("leaf2"),
               c.Root("quiet", "/CN=owner/O=example", issuerKey), issuerKey, "keyid"));
  EXPECT_EQ(ORV_check_issued(nullptr, shoutingLeaf, shouting), 1);
  AutoX509 stranger = ReadCertificateFile(c.Root("stranger", "/CN=Other/O=Example", issuerKey));
  EXPECT_EQ(ORV_check_issued(nullptr, certificate, stranger), 0);
}

TEST_F(IssuerCheck, AuthorityKeyIdentifiersNamingTheIssuersIssuerWithOtherRights) {
  Certificates c;
  std::string rootKey = c.dir.MakeKey("root");
  std::string middleKey = c.dir.MakeKey("middle");
  std::string root = c.Root("root", "/CN=Root/O=Example/name=CustomActions:one", rootKey);
  std::string shoutingRoot =
      c.Root("shouting-root", "/CN=Root/O=Example/name=CustomActions:two", rootKey);
  std::string otherRoot = c.Root("other-root", "/CN=Other Root/O=Example", rootKey);
  // Every issued certificate has the serial number 4660.
  std::string middle = c.Issued("middle", "/CN=Middle", middleKey, root, rootKey, "ca");
  std::string reissued = c.Issued("reissued", "/CN=Middle", middleKey, shoutingRoot, rootKey, "ca");
  std::string elsewhere = c.Issued("elsewhere", "/CN=Middle", middleKey, otherRoot, rootKey, "ca");
  std::string rekeyed =
      c.Issued("rekeyed", "/CN=Middle", c.dir.MakeKey("other"), root, rootKey, "ca");
  std::string leaf = c.Issued("leaf", "/CN=Leaf", c.dir.MakeKey("leaf"), middle, middleKey, "leaf");

  AutoX509 certificate = ReadCertificateFile(leaf);
  AutoX509 original = ReadCertificateFile(middle);
  AutoX509 renamed = ReadCertificateFile(reissued);
  AutoX509 moved = ReadCertificateFile(elsewhere);
  AutoX509 otherKey = ReadCertificateFile(rekeyed);

  EXPECT_EQ(ORV_check_issued(nullptr, certificate, original), 1);
  EXPECT_EQ(X509_check_issued(renamed, certificate), X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH);
  EXPECT_EQ(ORV_check_issued(nullptr, certificate, renamed), 1);
  // A name that differs in substance, and another key, keep their mismatch.
  EXPECT_EQ(X509_check_issued(moved, certificate), X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH);
  EXPECT_EQ(ORV_check_issued(nullptr, certificate, moved), 0);
  EXPECT_EQ(X509_check_issued(otherKey, certificate), X509_V_ERR_AKID_SKID_MISMATCH);
  EXPECT_EQ(ORV_check_issued(nullptr, certificate, otherKey), 0);
}

}  // namespace

}  // namespace orv::signatures
