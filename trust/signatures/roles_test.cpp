/*
 * Tests roles against real certificates. The fixture has the openssl tool make self-signed
 * certificates from extension lines, and GrantsRole then reads them, so the reader is checked
 * against an encoder other than MakeRoleExtension. The writer is checked the other way round: its
 * bytes are compared directly, then the openssl tool prints them from a PEM file.
 */
#include "trust/signatures/roles.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <string>

#include "trust/crypto/certificate.h"
#include "trust/crypto/private_oids.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// Dotted form, because the openssl tool runs as its own process and does not know the types
// registered in this one. The numbers must match those behind ORVRoleCustomSiteOwnerNID and
// ORVRoleCustomSiteUserNID, or no lookup would find the extensions.
const char kOwnerOID[] = "1.3.6.1.4.1.32473.6.1";
const char kUserOID[] = "1.3.6.1.4.1.32473.6.2";

class RoleExtensions : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    key_ = dir_.MakeKey("key");
  }
  // A self-signed certificate whose extensions are the lines of one section.
  AutoX509 Make(const std::string& lines) {
    // The counter gives each certificate of a test its own files (c0, c1 and so on), so a later
    // one does not overwrite an earlier one.
    std::string name = "c" + std::to_string(count_++);
    std::string config = dir_.Write(name + ".cnf",
                                    "[req]\ndistinguished_name = dn\nprompt = no\n"
                                    "[dn]\nCN = unused\n[roles]\n" +
                                        lines);
    return ReadCertificateFile(
        dir_.MakeCertificate(name, "/CN=Role Holder", key_, "-extensions roles", config));
  }
  static std::string PEMOf(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    // The bytes are copied out before BIO_free releases the memory stream that holds them.
    std::string pem = MemoryStreamBytes(bio);
    BIO_free(bio);
    return pem;
  }
  static std::string Line(const char* oid, const std::string& value) {
    return std::string(oid) + " = " + value + "\n";
  }

  OpensslFolder dir_;
  std::string key_;
  int count_ = 0;
};

TEST_F(RoleExtensions, TheKindsAreThePrivateRoleIdentifiers) {
  EXPECT_EQ(ORVCustomSiteOwnerRoleExtension(), ORVRoleCustomSiteOwnerNID());
  EXPECT_EQ(ORVCustomSiteUserRoleExtension(), ORVRoleCustomSiteUserNID());
  // The second call takes the path in Register that returns the stored NID without registering
  // again.
  EXPECT_EQ(ORVCustomSiteOwnerRoleExtension(), ORVCustomSiteOwnerRoleExtension());
  EXPECT_EQ(CustomSiteOwnerRole(U8("CustomSite_A")).Kind(), ORVRoleCustomSiteOwnerNID());

  EXPECT_EQ(CustomSiteOwnerRole(U8("CustomSite_A")), CustomSiteOwnerRole(U8("CustomSite_A")));
  EXPECT_NE(CustomSiteOwnerRole(U8("CustomSite_A")), CustomSiteUserRole(U8("CustomSite_A")));
  EXPECT_NE(CustomSiteOwnerRole(U8("CustomSite_A")), CustomSiteOwnerRole(U8("CustomSite_B")));
  EXPECT_NE(CustomSiteOwnerRole(U8("CustomSite_A")), CustomSiteOwnerRole(U8("CustomSite_a")));
  // Two empty contexts are equal through the n == 0 branch of SameBytes.
  EXPECT_EQ(CustomSiteOwnerRole(U8("")), CustomSiteOwnerRole(U8("")));
  ORVRole copy = CustomSiteUserRole(U8("CustomSite_A"));
  ORVRole assigned = copy;
  EXPECT_EQ(assigned, CustomSiteUserRole(U8("CustomSite_A")));
}

TEST_F(RoleExtensions, ACertificateGrantsExactlyTheRolesItCarries) {
  AutoX509 holder = Make(Line(kOwnerOID, "ASN1:OCTETSTRING:CustomSite_Patches") +
                         Line(kUserOID, "ASN1:OCTETSTRING:CustomSite_Reports"));
  AutoX509 plain = Make("basicConstraints = CA:FALSE\n");
  // The right identifier with the wrong value type: the DER tag is that of a UTF8String, so
  // decoding as an OCTET STRING fails and the matching text inside never gets compared.
  AutoX509 wrongType = Make(Line(kOwnerOID, "ASN1:UTF8String:CustomSite_Patches"));
  // Same string type as in holder, but with the content given as hexadecimal digits. The case
  // below expects a match with CustomSite_AB, so it is the decoded bytes that count, not how the
  // configuration spelled them.
  AutoX509 hexTag = Make(Line(kOwnerOID, "ASN1:FORMAT:HEX,OCTETSTRING:437573746F6D536974655F4142"));

  struct Case {
    const char* what;
    // Borrowed from the AutoX509 objects above, which outlive the table.
    X509* certificate;
    ORVRole role;
    bool granted;
  } cases[] = {
      {"owner of its tag", holder, CustomSiteOwnerRole(U8("CustomSite_Patches")), true},
      {"user of its other tag", holder, CustomSiteUserRole(U8("CustomSite_Reports")), true},
      {"no user role for the owner's tag", holder, CustomSiteUserRole(U8("CustomSite_Patches")),
       false},
      {"no owner role for the user's tag", holder, CustomSiteOwnerRole(U8("CustomSite_Reports")),
       false},
      {"letter case counts", holder, CustomSiteOwnerRole(U8("customsite_patches")), false},
      {"a longer tag", holder, CustomSiteOwnerRole(U8("CustomSite_Patches2")), false},
      {"a shorter tag", holder, CustomSiteOwnerRole(U8("CustomSite_Patche")), false},
      {"no role extension", plain, CustomSiteOwnerRole(U8("CustomSite_Patches")), false},
      {"a value that is no octet string", wrongType, CustomSiteOwnerRole(U8("CustomSite_Patches")),
       false},
      {"tag bytes given in hexadecimal", hexTag, CustomSiteOwnerRole(U8("CustomSite_AB")), true},
      {"no certificate", nullptr, CustomSiteOwnerRole(U8("CustomSite_Patches")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GrantsRole(c.certificate, c.role), c.granted);
  }
}

TEST_F(RoleExtensions, AWrittenExtensionIsTheOctetStringOfTheTagAndIsFound) {
  ORVRole role = CustomSiteUserRole(U8("CustomSite_Patches"));
  AutoX509Extension extension = MakeRoleExtension(role);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), ORVRoleCustomSiteUserNID());
  EXPECT_FALSE(X509_EXTENSION_get_critical(extension));
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
  std::string der(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                  ASN1_STRING_length(data));
  // 0x04 is the OCTET STRING tag and 0x12 the length: CustomSite_Patches has 18 bytes. The literal
  // is split because a hex escape takes in all hex digits that follow, and the C of CustomSite is
  // one.
  EXPECT_EQ(der, std::string("\x04\x12") + "CustomSite_Patches");

  // Written into a certificate openssl made, beside an owner role for another tag; openssl
  // reads the written value as the same octet string it writes itself.
  AutoX509 certificate = Make(Line(kOwnerOID, "ASN1:OCTETSTRING:CustomSite_Other"));
  AddRoleExtension(certificate, role);
  AddRoleExtension(certificate, CustomSiteOwnerRole(U8("CustomSite_Patches")));
  EXPECT_TRUE(GrantsRole(certificate, role));
  EXPECT_TRUE(GrantsRole(certificate, CustomSiteOwnerRole(U8("CustomSite_Other"))));
  // The second owner-role extension is found behind the first.
  EXPECT_TRUE(GrantsRole(certificate, CustomSiteOwnerRole(U8("CustomSite_Patches"))));
  // The certificate carries CustomSite_Other as an owner role only; a context found under one kind
  // must not count for the other.
  EXPECT_FALSE(GrantsRole(certificate, CustomSiteUserRole(U8("CustomSite_Other"))));

  AutoEVP_PKEY key = ReadKeyFile(key_);
  // The certificate has changed since openssl signed it. X509_sign encodes the contents anew and
  // signs them, so the PEM text holds the added extensions under a matching signature.
  ASSERT_GT(X509_sign(certificate, key, EVP_sha256()), 0);
  std::string pem = dir_.Write("written.pem", PEMOf(certificate));
  std::string text = Openssl("x509 -noout -text -in " + ShellQuote(pem));
  // The openssl tool prints an extension of unknown type as raw text with a dot for each
  // unprintable byte. The two dots are the tag 0x04 and the length 0x12.
  EXPECT_NE(text.find("..CustomSite_Patches"), std::string::npos) << text;
}

TEST_F(RoleExtensions, AnUndecodableExtensionEndsTheWalkOfItsKind) {
  AutoX509 certificate = Make(Line(kOwnerOID, "ASN1:UTF8String:CustomSite_Patches"));
  AddRoleExtension(certificate, CustomSiteOwnerRole(U8("CustomSite_Patches")));
  AddRoleExtension(certificate, CustomSiteUserRole(U8("CustomSite_Patches")));
  // The UTF8String extension comes first and yields null, which ends the loop before the valid
  // owner extension behind it is reached. The user role is searched under its own NID, so the
  // broken owner extension does not affect it.
  EXPECT_FALSE(GrantsRole(certificate, CustomSiteOwnerRole(U8("CustomSite_Patches"))));
  EXPECT_TRUE(GrantsRole(certificate, CustomSiteUserRole(U8("CustomSite_Patches"))));
}

}  // namespace

}  // namespace orv::signatures
