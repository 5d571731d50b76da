/*
 * Checks the digest table, the algorithm lists and the HashData helpers, taking expected values
 * from the library's own digest functions and from the openssl command line. Lookups are compared
 * by pointer, digests as hexadecimal text. Tests that run the command write the same bytes to a
 * temporary file, and they need the openssl tool. The fixture calls StartCryptoForTests first,
 * because the table throws before start-up.
 */
#include "trust/crypto/digest_table.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

UStringRef<UTF8> Text(const char* s) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(s, std::strlen(s)));
}

std::string Utf8(const AutoUString<UTF8>& text) {
  // AutoUString holds UTF-8 units, so they are viewed as char and copied by count, not up to a
  // terminator.
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// The hexadecimal digest `openssl dgst` prints for a file.
std::string DigestOfFile(const char* algorithm, const std::string& path) {
  // With -r the tool prints the digest first, then a space and the file name, so the text before
  // the first space is the digest.
  std::string out = Openssl(std::string("dgst -") + algorithm + " -r " + ShellQuote(path));
  return out.substr(0, out.find(' '));
}

class DigestTable : public ::testing::Test {
 protected:
  void SetUp() override { StartCryptoForTests(); }
};

TEST_F(DigestTable, NamesAndNumbersGiveTheLibrarysDigests) {
  // Case, the optional hyphen and the rsa- and pgp- prefixes do not change the algorithm. Pointers
  // can be compared because EVP_sha256() returns the same object at each call.
  for (const char* name : {"SHA256", "sha-256", "rsa-sha256", "pgp-SHA256"})
    EXPECT_EQ(GetEVP_MD(Text(name)), EVP_sha256()) << name;
  for (const char* name : {"md5", "MD5", "rsa-md5"})
    EXPECT_EQ(GetEVP_MD(Text(name)), EVP_md5()) << name;
  // An unknown name gives null here and no exception, unlike HashAlgorithms::push_back.
  for (const char* name : {"sha-2-256", "sha", "sha256x"})
    EXPECT_EQ(GetEVP_MD(Text(name)), nullptr) << name;
  EXPECT_EQ(GetEVP_MD(NID_sha256), EVP_sha256());
  EXPECT_EQ(GetEVP_MD(NID_sha1), SHA1());
  EXPECT_EQ(GetEVP_MD(NID_sha224), SHA224());
  EXPECT_EQ(GetEVP_MD(NID_sha384), SHA384());
  EXPECT_EQ(GetEVP_MD(NID_sha512), SHA512());
  EXPECT_EQ(GetEVP_MD(NID_md5), MD5());
  EXPECT_EQ(GetEVP_MD(0), nullptr);
  // MD4 has a NID in the library but no place in the system's table, so a valid NID alone is not
  // enough.
  EXPECT_EQ(GetEVP_MD(NID_md4), nullptr);
  EXPECT_EQ(DefaultNonSecurityHash(), EVP_sha256());
  EXPECT_STREQ(DefaultNonSecurityHashName(), "sha256");
}

TEST_F(DigestTable, AlgorithmListsKeepOrderAndCompareByAlgorithm) {
  HashAlgorithms names;
  names.push_back(Text("sha1"));
  names.push_back(Text("sha256"));
  EXPECT_EQ(Utf8(names.ToString()), "sha1,sha256");
  HashAlgorithms reversed;
  reversed.push_back(Text("sha256"));
  reversed.push_back(Text("sha1"));
  // The same two algorithms in another order make a different list.
  EXPECT_FALSE(names == reversed);
  HashAlgorithms spelled;
  spelled.push_back(Text("SHA-1"));
  spelled.push_back(Text("SHA-256"));
  // Equal although each name is spelled differently, since both spellings lead to the same NID.
  EXPECT_TRUE(names == spelled);
  EXPECT_EQ(Utf8(HashAlgorithms().ToString()), "");
  try {
    // A well-formed name of a real algorithm is still refused when the table lacks it.
    names.push_back(Text("sha3-256"));
    ADD_FAILURE();
  } catch (const InvalidHashAlgorithmName& e) {
    EXPECT_STREQ(e.what(), "Invalid hash algorithm name (sha3-256)");
  }
  // The refused name was not appended: the list still holds sha1 and sha256.
  EXPECT_EQ(names.size(), 2u);

  // Names read as written keep their place, whatever they are.
  HashAlgorithms asRead;
  asRead.AppendUnchecked(Text("sha256"));
  asRead.AppendUnchecked(Text(""));
  asRead.AppendUnchecked(Text("sha3-256"));
  EXPECT_EQ(asRead.size(), 3u);
  // The empty name shows as two commas in a row, so the three positions survive in the text.
  EXPECT_EQ(Utf8(asRead.ToString()), "sha256,,sha3-256");
}

TEST_F(DigestTable, HashDataMatchesTheCommandLine) {
  ORV_REQUIRE_TOOL("openssl");
  TempFolder dir;
  std::string empty = dir.File("empty");
  WriteFile(empty, "");
  // One call goes by NID and the next by EVP_MD, so both overloads of HashData are covered.
  EXPECT_EQ(HashData(ConstData(), NID_sha1).AsHexString(), DigestOfFile("sha1", empty));
  EXPECT_EQ(HashData(ConstData(), EVP_sha512()).AsHexString(), DigestOfFile("sha512", empty));
  OpenSSLHashValue value = HashData(ConstData("abc"), NID_sha224);
  // The value carries the NID of its algorithm along with the digest.
  EXPECT_EQ(value.GetAlgorithm(), NID_sha224);
  std::string abc = dir.File("abc");
  WriteFile(abc, "abc");
  EXPECT_EQ(value.AsHexString(), DigestOfFile("sha224", abc));
}

// The gather request's form: the parts joined by dots, trailing zeros dropped.
TEST_F(DigestTable, AVersionIsDigestedInItsDottedTextForm) {
  ORV_REQUIRE_TOOL("openssl");
  TempFolder dir;
  std::string text = dir.File("version");
  WriteFile(text, "10.0.14.63");
  auto version = TextToManyVersion(ConstData("10,0,14,63,0,0"));
  AutoUString<UTF8> sha1 = ManyVersionToSHA1(version);
  EXPECT_EQ(Utf8(sha1), DigestOfFile("sha1", text));
  // SHA-1 gives 20 bytes, written as two hexadecimal digits each.
  EXPECT_EQ(sha1.SizeInUnits(), 40u);
  // All zeros is the empty text.
  std::string empty = dir.File("empty");
  WriteFile(empty, "");
  EXPECT_EQ(Utf8(ManyVersionToSHA1(ManyVersionOfSize<128>())), DigestOfFile("sha1", empty));
}

}  // namespace

}  // namespace orv::crypto
