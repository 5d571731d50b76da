/*
 * Compares extensions and ASN.1 values with expected DER written out in the tests and with what
 * the openssl command line reads or prints. ValueOf takes the DER value out of an extension, and
 * Asn1Parse writes such bytes to a file and runs the tool on it. The fixture's folder holds the
 * keys, certificates and DER files of a test, while the bit string test at the end needs only the
 * library.
 */
#include "trust/crypto/x509_extension.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <string>

#include "foundation/base/bytes/hex_encoder.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/small_asn1.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// What `openssl asn1parse` says about DER bytes.
std::string Asn1Parse(TempFolder& dir, const std::string& der, const std::string& name) {
  std::string path = dir.File(name);
  WriteFile(path, der);
  return Openssl("asn1parse -inform DER -i -dump -in " + ShellQuote(path));
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// These are the contents of the extension's octet string: the DER of the value, without the
// extension's object identifier and critical flag.
std::string ValueOf(X509_EXTENSION* extension) {
  ConstData value = AsConstData(X509_EXTENSION_get_data(extension));
  return MakeString(value);
}

class CertificateExtensions : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }
  OpensslFolder dir;
};

TEST_F(CertificateExtensions, KeyUsageBitsFollowTheStandardsNumbering) {
  AutoX509Extension none = MakeKeyUsageExtension(0);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(none)), NID_key_usage);
  EXPECT_EQ(X509_EXTENSION_get_critical(none), 1);
  // Tag 03, length 1 and an unused-bit count of 0, with no data byte. The explicit length 3 is
  // needed because the last byte is a zero, which would end a C string.
  EXPECT_EQ(ValueOf(none), std::string("\x03\x01\x00", 3));
  EXPECT_NE(Asn1Parse(dir, ValueOf(none), "none.der").find("BIT STRING"), std::string::npos);

  // Digital signature (bit 0) and certificate signing (bit 5): 1000 0100, two unused bits.
  AutoX509Extension signing = MakeKeyUsageExtension(0x1 | 0x20);
  EXPECT_EQ(ValueOf(signing), std::string("\x03\x02\x02\x84", 4));
  std::string parsed = Asn1Parse(dir, ValueOf(signing), "signing.der");
  EXPECT_NE(parsed.find("BIT STRING"), std::string::npos) << parsed;
  // The dump shows what follows tag and length: the count of 2 unused bits, then the data byte 84.
  EXPECT_NE(parsed.find("0000 - 02 84"), std::string::npos) << parsed;
}

TEST_F(CertificateExtensions, TheAuthorityKeyIdentifierNamesTheIssuersKey) {
  std::string key = dir.MakeKey("issuer");
  AutoX509 issuer = ReadCertificateFile(
      dir.MakeCertificate("issuer", "/CN=Issuer", key, "-addext subjectKeyIdentifier=hash"));
  std::string ski =
      Openssl("x509 -noout -ext subjectKeyIdentifier -in " + ShellQuote(dir.File("issuer.pem")));
  AutoAuthorityKeyID identifier = MakeAuthorityKeyID(issuer);
  AutoX509Extension extension = MakeX509Extension(identifier);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), NID_authority_key_identifier);
  EXPECT_EQ(X509_EXTENSION_get_critical(extension), 0);
  std::string parsed = Asn1Parse(dir, ValueOf(extension), "aki.der");
  // The identifier's bytes, as the command line prints the subject key identifier.
  std::string hex;
  // Skips the tool's heading line, whose letters a to f would otherwise be taken for hex digits;
  // the colons between the bytes fail the digit test.
  for (char c : ski.substr(ski.find('\n') + 1)) {
    if (std::isxdigit(static_cast<unsigned char>(c)))
      hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  ASSERT_EQ(hex.size(), 40u) << ski;
  EXPECT_NE(parsed.find("l=  20 prim:  cont [ 0 ]"), std::string::npos) << parsed;
  std::string value = ValueOf(extension);
  // 30 16 opens a SEQUENCE of 22 bytes and 80 14 the key identifier, tag [0], of 20 bytes, so 4 +
  // 20 = 24 in all.
  ASSERT_EQ(value.size(), 24u);
  EXPECT_EQ(value.substr(0, 4), std::string("\x30\x16\x80\x14", 4));
  EXPECT_EQ(HexEncode(ConstData(value.data() + 4, 20)), Lower(hex));
}

// The certificate is made with its subject key identifier switched off. It and a null issuer fail
// with the same exception, so callers cannot tell the two apart by type.
TEST_F(CertificateExtensions, AnIssuerWithoutSubjectKeyIdentifierHasNoAuthorityKeyIdentifier) {
  std::string key = dir.MakeKey("plain");
  AutoX509 plain = ReadCertificateFile(
      dir.MakeCertificate("plain", "/CN=Plain", key, "-addext subjectKeyIdentifier=none"));
  EXPECT_THROW(MakeAuthorityKeyID(plain), MakeAuthorityKeyID_Failed);
  EXPECT_THROW(MakeAuthorityKeyID(nullptr), MakeAuthorityKeyID_Failed);
}

TEST_F(CertificateExtensions, IntegersConvertToAndFromSigned64BitValues) {
  // The cases cover zero, both signs, 255, whose set top bit makes DER put a zero byte in front,
  // and a magnitude wider than 32 bits.
  struct Case {
    long value;
    const char* parsed;
  } cases[] = {{0, "INTEGER           :00"},
               {-1, "INTEGER           :-01"},
               {255, "INTEGER           :FF"},
               {-0x123456789ALL, "INTEGER           :-123456789A"}};
  for (const Case& c : cases) {
    AutoASN1Integer integer = NewASN1Integer(c.value);
    EXPECT_EQ(AsLong(integer), c.value);
    // With a null output the encoder returns only the length. The second call writes and moves p
    // forward, so p is a separate pointer to the buffer's start.
    int n = i2d_ASN1_INTEGER(integer, nullptr);
    std::string der(static_cast<std::size_t>(n), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_ASN1_INTEGER(integer, &p);
    EXPECT_NE(Asn1Parse(dir, der, "integer.der").find(c.parsed), std::string::npos) << c.value;
  }
  EXPECT_EQ(AsLong(nullptr), 0);
  EXPECT_EQ(AsLong(NewASN1Integer()), 0);
}

TEST_F(CertificateExtensions, ASerialBeyondEightBytesReadsAsMinusOne) {
  std::string key = dir.MakeKey("big");
  // The serial has 10 bytes, 01 to 0A, two more than a 64-bit value holds.
  AutoX509 cert = ReadCertificateFile(
      dir.MakeCertificate("big", "/CN=Big", key, "-set_serial 0x0102030405060708090A"));
  EXPECT_EQ(AsLong(X509_get_serialNumber(cert)), -1);
}

// An extension type of the system's own: an octet string under a private object identifier.
X509V3_EXT_METHOD g_privateMethod = {};

TEST_F(CertificateExtensions, AnExtensionTypeOfOurOwnIsEncodedByTheLibrary) {
  // The static runs this once per process, even when the test is repeated: the registrations
  // outlive the test, and OBJ_create refuses an object identifier it already knows.
  static const int nid = [] {
    int n = OBJ_create("1.3.6.1.4.1.99999.77.1", "orvTestExtension", "test extension");
    g_privateMethod.ext_nid = n;
    // The ASN.1 item alone tells the library how to encode and decode the type, so the record's
    // other function pointers stay null.
    g_privateMethod.it = ASN1_ITEM_ref(ASN1_OCTET_STRING);
    return RegisterX509ExtensionType(&g_privateMethod);
  }();
  ASSERT_NE(nid, 0);
  EXPECT_EQ(nid, g_privateMethod.ext_nid);
  AutoASN1OctetString value = NewASN1OctetString(ConstData("payload"));
  AutoX509Extension extension = MakeX509Extension(nid, false, value.Get());
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), nid);
  std::string parsed = Asn1Parse(dir, ValueOf(extension), "private.der");
  EXPECT_NE(parsed.find("OCTET STRING"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("payload"), std::string::npos) << parsed;
  AutoX509Extension copy = DuplicateX509Extension(extension);
  EXPECT_EQ(ValueOf(copy), ValueOf(extension));
  EXPECT_THROW(DuplicateX509Extension(nullptr), DuplicateX509Extension_Failed);
}

}  // namespace

namespace {

TEST(BitStrings, BitsBeyondTheStringReadClearAndSettingOneGrowsIt) {
  StartCryptoForTests();
  AutoASN1BitString bits = NewASN1BitString();
  EXPECT_FALSE(GetBit(bits, 0));
  EXPECT_FALSE(GetBit(bits, 100));
  // Bit 9 is the second bit of the second byte, so the string grows from no bytes to 2.
  SetBit(bits, 9, true);
  EXPECT_EQ(ASN1_STRING_length(bits), 2);
  EXPECT_TRUE(GetBit(bits, 9));
  EXPECT_FALSE(GetBit(bits, 8));
  // Bit 0 is the most significant bit of the first byte.
  SetBit(bits, 0, true);
  EXPECT_EQ(ASN1_STRING_get0_data(bits)[0], 0x80);
  SetBit(bits, 0, false);
  EXPECT_FALSE(GetBit(bits, 0));
  EXPECT_FALSE(GetBit(nullptr, 0));
}

}  // namespace

}  // namespace orv::crypto
