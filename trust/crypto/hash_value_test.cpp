#include "trust/crypto/hash_value.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_receivers.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

UStringRef<UTF8> Text(const char* s) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(s, std::strlen(s)));
}

std::string Utf8(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

std::string Serialized(const OpenSSLHashValue& value) {
  std::string bytes;
  StringReceiver out(bytes);
  DataSerialize(out, value);
  return bytes;
}

OpenSSLHashValue Deserialized(const std::string& bytes) {
  ConstDataReader in(ConstData(bytes.data(), bytes.size()));
  OpenSSLHashValue value;
  DataSerialize(in, value);
  return value;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s += static_cast<char>(v);
  return s;
}

TEST(HashAlgorithmNames, OnlyTheTablesSpellingsAreAccepted) {
  struct Case {
    const char* name;
    int nid;
  } cases[] = {
      {"SHA-256", NID_sha256},
      {"sha256", NID_sha256},
      {"rsa-SHA256", NID_sha256},
      {"PGP-sha-256", NID_sha256},
      {"sha_256", 0},
      {"sha256 ", 0},
      {"pgp-rsa-sha1", 0},
      {"MD5", NID_md5},
      {"rsa-md5", NID_md5},
      {"md-5", 0},
      {"sha1", NID_sha1},
      {"SHA-1", NID_sha1},
      {"sha224", NID_sha224},
      {"sha-384", NID_sha384},
      {"Sha512", NID_sha512},
      {"sha", 0},
      {"sha-2-256", 0},
      {"sha3-256", 0},
      {"", 0},
      {"pgp-", 0},
      {"sha--256", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookupHashAlgorithmNID(Text(c.name)), c.nid) << c.name;
    EXPECT_EQ(IsValidHashAlgorithmName(Text(c.name)), c.nid != 0) << c.name;
  }
}

TEST(HashAlgorithmNames, EachNIDHasOneName) {
  struct Case {
    int nid;
    const char* name;
  } cases[] = {{4, "md5"},      {64, "sha1"},    {675, "sha224"},
               {672, "sha256"}, {673, "sha384"}, {674, "sha512"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(LookupHashAlgorithmName(c.nid)), c.name);
    EXPECT_TRUE(IsValidHashAlgorithmNID(c.nid));
  }
  EXPECT_FALSE(IsValidHashAlgorithmNID(0));
  EXPECT_FALSE(IsValidHashAlgorithmNID(NID_md4));
  try {
    LookupHashAlgorithmName(5);
    ADD_FAILURE();
  } catch (const InvalidHashAlgorithmNID& e) {
    EXPECT_STREQ(e.what(), "Invalid hash algorithm NID (5)");
  }
}

TEST(HashAlgorithmNames, SignatureAlgorithmsMapToTheirDigests) {
  EXPECT_EQ(GetNID(NID_sha1WithRSAEncryption), NID_sha1);
  EXPECT_EQ(GetNID(NID_sha1WithRSA), NID_sha1);
  EXPECT_EQ(GetNID(NID_sha256WithRSAEncryption), NID_sha256);
  EXPECT_EQ(GetNID(NID_sha384WithRSAEncryption), NID_sha384);
  EXPECT_EQ(GetNID(NID_sha512WithRSAEncryption), NID_sha512WithRSAEncryption);
  EXPECT_EQ(GetNID(NID_sha256), NID_sha256);
}

TEST(OpenSSLHashValue, AlgorithmsOutsideTheTableAreRefused) {
  try {
    OpenSSLHashValue value(Text("sha3-256"));
    ADD_FAILURE();
  } catch (const OpenSSLBadHashValueAlgorithm& e) {
    EXPECT_STREQ(e.what(), "Bad OpenSSLHashValue algorithm NID (0)");
  }
  EXPECT_THROW(OpenSSLHashValue(NID_md4), OpenSSLBadHashValueAlgorithm);
  EXPECT_STREQ(OpenSSLBadHashValueAlgorithm(Text("sha3")).what(),
               "Bad OpenSSLHashValue algorithm (sha3)");
  try {
    OpenSSLHashValue().GetAlgorithm();
    ADD_FAILURE();
  } catch (const OpenSSLNoAlgorithm& e) {
    EXPECT_STREQ(e.what(), "No algorithm specified in OpenSSLHashValue.");
  }
  EXPECT_THROW(OpenSSLHashValue().GetAlgorithmName(), InvalidHashAlgorithmNID);
}

TEST(OpenSSLHashValue, EmptyValuesEqualNothing) {
  OpenSSLHashValue none;
  EXPECT_FALSE(none == none);
  OpenSSLHashValue noDigest(NID_sha1);
  OpenSSLHashValue copy = noDigest;
  EXPECT_FALSE(noDigest == copy);
  OpenSSLHashValue a(ConstData("\x01\x02", 2), NID_sha1);
  OpenSSLHashValue b = a;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == OpenSSLHashValue(ConstData("\x01\x02", 2), NID_md5));
  EXPECT_FALSE(a == OpenSSLHashValue(ConstData("\x01\x03", 2), NID_sha1));
}

TEST(OpenSSLHashValue, TooLongADigestLeavesItEmpty) {
  std::string long65(65, 'a');
  OpenSSLHashValue value(ConstData("\x01", 1), NID_sha512);
  value.SetData(ConstData(long65.data(), long65.size()));
  EXPECT_EQ(value.Length(), 0u);
  EXPECT_TRUE(value.IsEmpty());
  std::string exact(64, 'b');
  value.SetData(ConstData(exact.data(), exact.size()));
  EXPECT_EQ(value.Length(), 64u);
}

TEST(OpenSSLHashValue, SerialisesSha1ShortAndEveryOtherLong) {
  OpenSSLHashValue sha1(ConstData("\xaa\xbb\xcc", 3), NID_sha1);
  EXPECT_EQ(Serialized(sha1), Bytes({3, 0, 0, 0, 0xaa, 0xbb, 0xcc}));
  OpenSSLHashValue sha256(ConstData("\x01\x02", 2), NID_sha256);
  EXPECT_EQ(Serialized(sha256),
            Bytes({0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0, 1, 2, 0xa0, 0x02, 0, 0}));
  EXPECT_TRUE(Deserialized(Serialized(sha1)) == sha1);
  EXPECT_TRUE(Deserialized(Serialized(sha256)) == sha256);
  EXPECT_THROW(Serialized(OpenSSLHashValue()), OpenSSLNoAlgorithm);
}

TEST(OpenSSLHashValue, ReadingChecksLengthAndAlgorithm) {
  EXPECT_EQ(Deserialized(Bytes({2, 0, 0, 0, 9, 9})).GetAlgorithm(), NID_sha1);
  std::string tooLong = Bytes({65, 0, 0, 0}) + std::string(65, 'x');
  EXPECT_THROW(Deserialized(tooLong), FormatError);
  EXPECT_THROW(Deserialized(Bytes({0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 7, 0, 0, 0, 0})),
               OpenSSLBadHashValueAlgorithm);
  EXPECT_THROW(Deserialized(Bytes({0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 7, 5, 0, 0, 0})),
               OpenSSLBadHashValueAlgorithm);
  EXPECT_THROW(Deserialized(Bytes({5, 0, 0, 0, 1})), NoMoreData);
}

TEST(OpenSSLHashValue, HexTextIsReadInPairsUpTo64Bytes) {
  OpenSSLHashValue v = MakeOpenSSLHashValueFromHex(ConstData("00aBFf"), NID_sha1);
  EXPECT_EQ(v.AsHexString(), "00abff");
  EXPECT_EQ(Utf8(v.AsHexUString()), "00abff");
  EXPECT_EQ(MakeOpenSSLHashValueFromHex(ConstData("abc"), Text("sha1")).AsHexString(), "ab");
  std::string digits(128, '1');
  std::string text = digits + "2z";  // the 129th digit and after are not read
  OpenSSLHashValue full =
      MakeOpenSSLHashValueFromHex(ConstData(text.data(), text.size()), NID_sha512);
  EXPECT_EQ(full.Length(), 64u);
  EXPECT_EQ(full.AsHexString(), digits);
  EXPECT_THROW(MakeOpenSSLHashValueFromHex(ConstData("0g"), NID_sha1), InvalidHexDigit);
  EXPECT_TRUE(TryMakeOpenSSLHashValueFromHex(ConstData("0g"), NID_sha1).IsNull());
  EXPECT_TRUE(TryMakeOpenSSLHashValueFromHex(ConstData("00"), NID_md4).IsNull());
  EXPECT_TRUE(TryMakeOpenSSLHashValueFromHex(ConstData("00"), Text("sha3")).IsNull());
  EXPECT_FALSE(TryMakeOpenSSLHashValueFromHex(ConstData("00"), Text("SHA-1")).IsNull());
  EXPECT_EQ(OpenSSLHashValue().AsHexString(), "");
}

}  // namespace

}  // namespace orv::crypto
