/*
 * Checks that private identifiers reach the library's tables with the right encoding and names,
 * and that repeated calls return the same NID. The two helpers read an identifier back from the
 * library by NID, so what is compared is the library's own entry.
 */
#include "trust/crypto/private_oids.h"

#include <gtest/gtest.h>

#include <openssl/objects.h>

#include <string>

#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

namespace {

// The final argument 1 asks for the dotted digits even though the object has a name.
std::string DottedText(int nid) {
  char text[80];
  int n = OBJ_obj2txt(text, sizeof text, OBJ_nid2obj(nid), 1);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

// These are the content bytes alone, without the DER tag and length.
std::string Content(int nid) {
  const ASN1_OBJECT* object = OBJ_nid2obj(nid);
  return std::string(reinterpret_cast<const char*>(OBJ_get0_data(object)), OBJ_length(object));
}

// Registrations last for the whole process, so the first check holds only if nothing has asked for
// a role identifier before this test.
TEST(PrivateOIDs, EachIdentifierHasOneNIDAndTheLibraryKnowsItsNames) {
  StartCryptoForTests();
  // The role members register the role arc first.
  EXPECT_EQ(OBJ_txt2nid("1.3.6.1.4.1.32473.6"), NID_undef);
  int owner = ORVRoleCustomSiteOwnerNID();
  EXPECT_NE(OBJ_txt2nid("1.3.6.1.4.1.32473.6"), NID_undef);
  EXPECT_EQ(OBJ_txt2nid("1.3.6.1.4.1.32473.6"), ORVRoleNID());
  EXPECT_EQ(DottedText(owner), "1.3.6.1.4.1.32473.6.1");

  int site = ORVIntendedSiteNID();
  EXPECT_EQ(ORVIntendedSiteNID(), site);
  EXPECT_EQ(OBJ_ln2nid("ORV Intended Site"), site);
  EXPECT_EQ(OBJ_sn2nid("orv intended site"), site);

  int user = ORVRoleCustomSiteUserNID();
  // The 8 bytes of the arc are followed by 06 and 02, one byte for each further number.
  EXPECT_EQ(Content(user), std::string("\x2B\x06\x01\x04\x01\x81\xFD\x59\x06\x02", 10));
  EXPECT_EQ(DottedText(user), "1.3.6.1.4.1.32473.6.2");

  struct Expected {
    int nid;
    const char* oid;
    const char* longName;
  };
  // Building the table calls the functions, so the objects are registered before the loop looks
  // them up.
  const Expected table[] = {
      {ORVIndirectRevocationNID(), "1.3.6.1.4.1.32473.4", "ORV Indirect Revocation List"},
      {ORVActionAuthorizationNID(), "1.3.6.1.4.1.32473.5", "ORV Action Authorized"},
      {VelkorSupportingCertificatesNID(), "1.3.6.1.4.1.32473.7", "ORV CRL Supporting Certificates"},
      {ORVClientCertificateVersionNID(), "1.3.6.1.4.1.32473.13", "ORV Client Certificate Version"},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.oid);
    EXPECT_EQ(DottedText(e.nid), e.oid);
    EXPECT_STREQ(OBJ_nid2ln(e.nid), e.longName);
    EXPECT_EQ(OBJ_txt2nid(e.oid), e.nid);
  }
}

}  // namespace

}  // namespace orv::crypto
