/*
 * Holds the ASN.1 helpers to fixed texts, raw DER bytes and the openssl command line, so that an
 * encoder is not judged only by its own decoder. Attributes go from their maker through Der to
 * bytes, and mostly on through Parse to a listing that is searched for names and values.
 * Signatures cross over in both directions, each side checking what the other made.
 */
#include "trust/crypto/small_asn1.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/obj_mac.h>

#include <string>

#include "trust/crypto/digest_table.h"
#include "trust/crypto/keys.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// ASN1_STRING_set copies the bytes without checking that they form a time, which lets malformed
// text reach ReadASN1_TIME.
AutoASN1UTCTime TimeOfText(const char* text) {
  AutoASN1UTCTime time(ASN1_TIME_new());
  ASN1_STRING_set(time, text, static_cast<int>(std::strlen(text)));
  return time;
}

// The first call, given no output, only returns the length; the second writes the bytes. It also
// moves the pointer past them, so p is a separate variable.
std::string Der(X509_ATTRIBUTE* attribute) {
  int n = i2d_X509_ATTRIBUTE(attribute, nullptr);
  std::string der(static_cast<std::size_t>(n), '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509_ATTRIBUTE(attribute, &p);
  return der;
}

class SmallASN1 : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }
  std::string Parse(const std::string& der) {
    std::string path = dir.File("value.der");
    WriteFile(path, der);
    return Openssl("asn1parse -inform DER -i -in " + ShellQuote(path));
  }
  OpensslFolder dir;
};

// The two-digit years sit on both sides of the turn: 49 must give 2049 and 50 must give 1950, so
// 2050 needs the four-digit form. 29 February is accepted because 2024 is a leap year.
TEST_F(SmallASN1, TimesAreReadInTheirTwoExactForms) {
  struct Case {
    const char* text;
    DateRecord date;
    TimeOfDay time;
  } valid[] = {
      {"491231235959Z", {31, December, 2049}, {23, 59, 59}},
      {"500101000000Z", {1, January, 1950}, {0, 0, 0}},
      {"20500101000000Z", {1, January, 2050}, {0, 0, 0}},
      {"19991231120030Z", {31, December, 1999}, {12, 0, 30}},
      {"240229000000Z", {29, February, 2024}, {0, 0, 0}},
  };
  for (const Case& c : valid) {
    TimeObject t = ReadASN1_TIME(TimeOfText(c.text));
    EXPECT_EQ(t.date, c.date) << c.text;
    EXPECT_EQ(t.time, c.time) << c.text;
    EXPECT_EQ(t.zone, TimeZone()) << c.text;
  }
  // Four texts have the wrong length (17, 17, 11 and 0 bytes); the other five have 13 bytes and
  // fail on content: a letter among the digits, 30 February, month 13, hour 25 and a small z.
  for (const char* text :
       {"20230101120000.5Z", "230101120000+0100", "23013112000aZ", "230230120000Z", "231301120000Z",
        "230101250000Z", "2301011200Z", "230101120000z", ""}) {
    EXPECT_THROW(ReadASN1_TIME(TimeOfText(text)), InvalidASN1_TIME) << text;
  }
  EXPECT_THROW(ReadASN1_TIME(nullptr), InvalidASN1_TIME);
}

TEST_F(SmallASN1, TimesFrom2050OnAreGeneralizedTimes) {
  AutoASN1UTCTime before =
      NewASN1UTCTime(TimeObject({31, December, 2049}, {23, 59, 59}, TimeZone()));
  EXPECT_EQ(ASN1_STRING_type(before), V_ASN1_UTCTIME);
  EXPECT_EQ(MakeString(AsConstData(before)), "491231235959Z");
  // Midnight in a zone east of GMT is still 2049 in GMT.
  AutoASN1UTCTime zoned = NewASN1UTCTime(TimeObject({1, January, 2050}, {0, 0, 0}, TimeZone(3600)));
  EXPECT_EQ(ASN1_STRING_type(zoned), V_ASN1_UTCTIME);
  // Midnight less the zone's 3600 seconds is 23:00 on the day before, so the type must be chosen
  // after the conversion to GMT and not from the year passed in.
  EXPECT_EQ(MakeString(AsConstData(zoned)), "491231230000Z");
  AutoASN1UTCTime later = NewASN1UTCTime(TimeObject({2, January, 2050}, {0, 0, 0}, TimeZone()));
  EXPECT_EQ(ASN1_STRING_type(later), V_ASN1_GENERALIZEDTIME);
  EXPECT_EQ(MakeString(AsConstData(later)), "20500102000000Z");
  // A signing time keeps its time's own type, so it stays decodable.
  std::string parsed = Parse(Der(SigningTimeAttribute(later)));
  EXPECT_NE(parsed.find("signingTime"), std::string::npos) << parsed;
  // The listing pads the type name to 18 characters before the colon, so the spaces belong to the
  // searched text.
  EXPECT_NE(parsed.find("GENERALIZEDTIME   :20500102000000Z"), std::string::npos) << parsed;
  parsed = Parse(Der(SigningTimeAttribute(before)));
  EXPECT_NE(parsed.find("UTCTIME           :491231235959Z"), std::string::npos) << parsed;
  EXPECT_FALSE(NewASN1UTCTimeNow().IsEmpty());
  EXPECT_FALSE(NewASN1UTCTime(-60).IsEmpty());
}

TEST_F(SmallASN1, AttributesAreEncodedAsTheStandardsSay) {
  std::string boolean = Der(NewBooleanX509Attribute(NID_pkcs9_unstructuredName, true));
  EXPECT_NE(boolean.find(std::string("\x01\x01\xff", 3)), std::string::npos);
  EXPECT_NE(Parse(boolean).find("BOOLEAN           :255"), std::string::npos) << Parse(boolean);
  std::string no = Der(NewBooleanX509Attribute(NID_pkcs9_unstructuredName, false));
  // The explicit length keeps the zero byte in the pattern. Without it the string would end after
  // 01 01, which the encoding of true contains as well.
  EXPECT_NE(no.find(std::string("\x01\x01\x00", 3)), std::string::npos);

  std::string contentType = Parse(Der(ContentTypeAttribute(NID_pkcs7_data)));
  EXPECT_NE(contentType.find(":contentType"), std::string::npos) << contentType;
  EXPECT_NE(contentType.find(":pkcs7-data"), std::string::npos) << contentType;

  OpenSSLHashValue digest = HashData(ConstData("abc"), NID_sha256);
  std::string messageDigest = Parse(Der(MessageDigestAttribute(digest)));
  EXPECT_NE(messageDigest.find(":messageDigest"), std::string::npos) << messageDigest;
  // asn1parse dumps octets that are not plain text in capital hex, so the digest's text is raised
  // to match. The cast is needed where char is signed, since toupper takes no negative character
  // values.
  std::string upper;
  for (char c : digest.AsHexString())
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(messageDigest.find("[HEX DUMP]:" + upper), std::string::npos) << messageDigest;
}

TEST_F(SmallASN1, CopiesOfNothingAreFailures) {
  EXPECT_THROW(DuplicateASN1OctetString(nullptr), DuplicateASN1OctetStringFailed);
  EXPECT_THROW(DuplicateX509Attribute(nullptr), DuplicateX509AttributeFailed);
  AutoASN1OctetString bytes = NewASN1OctetString(ConstData("\x00\x01\x02", 3));
  AutoASN1OctetString copy = DuplicateASN1OctetString(bytes);
  EXPECT_EQ(AsConstData(copy), ConstData("\x00\x01\x02", 3));
  AutoX509Attribute attribute =
      NewOctetStringX509Attribute(NID_pkcs9_messageDigest, ConstData("x"));
  EXPECT_EQ(Der(DuplicateX509Attribute(attribute)), Der(attribute));
  EXPECT_TRUE(AsConstData(nullptr).IsEmpty());
}

TEST_F(SmallASN1, SignedDigestsVerifyWithTheCommandLine) {
  std::string keyPath = dir.MakeKey("signer", 2048);
  AutoEVP_PKEY key = ReadKeyFile(keyPath);
  EXPECT_EQ(MaximumSignedHashSize(key), 256u);
  std::string data = "the signed bytes";
  std::string dataPath = dir.Write("data", data);

  // 2048 bits make 256 bytes, so the buffer has exactly the room required: equality must be
  // enough.
  BufferOfSize<256> signature;
  MakeSignedHash(signature, ConstData(data.data(), data.size()), EVP_sha256(), key);
  ASSERT_EQ(signature.UsedLength(), 256u);
  std::string sigPath = dir.Write("data.sig", MakeString(signature.Used()));
  std::string pubPath = dir.File("signer.pub");
  Openssl("pkey -pubout -in " + ShellQuote(keyPath) + " -out " + ShellQuote(pubPath));
  EXPECT_NE(Openssl("dgst -sha256 -verify " + ShellQuote(pubPath) + " -signature " +
                    ShellQuote(sigPath) + " " + ShellQuote(dataPath))
                .find("Verified OK"),
            std::string::npos);

  // A signature the command line made verifies here; a changed one does not.
  std::string theirs = dir.File("theirs.sig");
  Openssl("dgst -sha256 -sign " + ShellQuote(keyPath) + " -out " + ShellQuote(theirs) + " " +
          ShellQuote(dataPath));
  std::string sig = ReadFile(theirs);
  EXPECT_NO_THROW(VerifySignedHash(ConstData(data.data(), data.size()),
                                   ConstData(sig.data(), sig.size()), EVP_sha256(), key));
  // One flipped bit keeps the length at 256 bytes, so the refusal must come from checking the
  // value.
  sig[10] ^= 1;
  EXPECT_THROW(VerifySignedHash(ConstData(data.data(), data.size()),
                                ConstData(sig.data(), sig.size()), EVP_sha256(), key),
               VerifySignedHashFailed);
}

TEST_F(SmallASN1, ASignatureNeedsRoomForTheLargestSignature) {
  AutoEVP_PKEY key = CreatePrivateKey(2048);
  // One byte short of the 256 that a 2048-bit key may need, however short the data is.
  BufferOfSize<255> small;
  EXPECT_THROW(MakeSignedHash(small, ConstData("x"), EVP_sha256(), key), MakeSignedHashFailed);
  EXPECT_EQ(small.UsedLength(), 0u);
}

}  // namespace

}  // namespace orv::crypto
