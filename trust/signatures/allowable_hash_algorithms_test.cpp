#include "trust/signatures/allowable_hash_algorithms.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

HashAlgorithms List(std::initializer_list<const char*> names) {
  HashAlgorithms list;
  for (const char* name : names)
    list.push_back(
        UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(name),
                         reinterpret_cast<const unsigned char*>(name) + std::strlen(name)));
  return list;
}

class AllowedDigests : public ::testing::Test {
 protected:
  void TearDown() override {
    HashAlgorithms defaults;
    AllowableHashAlgorithms::PushDefaultAllowed(defaults);
    AllowableHashAlgorithms::The().SetAlgorithms(defaults, defaults);
  }
};

TEST_F(AllowedDigests, AFreshProcessAllowsSha256AndSha1) {
  AllowableHashAlgorithms& allowed = AllowableHashAlgorithms::The();
  EXPECT_TRUE(allowed.IsSignatureAlgorithm(U8("SHA256")));
  EXPECT_TRUE(allowed.IsSignatureAlgorithm(U8("sha1")));
  EXPECT_FALSE(allowed.IsSignatureAlgorithm(U8("md5")));
  HashAlgorithms signature = allowed.GetSignatureAlgorithms();
  EXPECT_EQ(StringOf(AllowableHashAlgorithms::StrongestHashAlgorithmFromList(signature)), "sha256");
  EXPECT_EQ(StringOf(AllowableHashAlgorithms::WeakestHashAlgorithmFromList(signature)), "sha1");
}

TEST_F(AllowedDigests, OnlyValidNamesAreKeptInTheirOrder) {
  AllowableHashAlgorithms::The().SetAlgorithms(List({"sha512", "sha-256", "SHA1"}),
                                               List({"PGP-sha256"}));
  HashAlgorithms download = AllowableHashAlgorithms::The().GetDownloadAlgorithms();
  ASSERT_EQ(download.size(), 2u);
  EXPECT_EQ(StringOf(download[0]), "sha512");
  EXPECT_EQ(StringOf(download[1]), "SHA1");
  EXPECT_TRUE(AllowableHashAlgorithms::The().IsDownloadAlgorithm(U8("sha1")));
  // Nothing valid: nothing is allowed, and the strongest and weakest fall back to sha1.
  HashAlgorithms signature = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  EXPECT_TRUE(signature.empty());
  EXPECT_FALSE(AllowableHashAlgorithms::The().IsSignatureAlgorithm(U8("sha256")));
  EXPECT_EQ(StringOf(AllowableHashAlgorithms::StrongestHashAlgorithmFromList(signature)), "sha1");
  EXPECT_EQ(StringOf(AllowableHashAlgorithms::WeakestHashAlgorithmFromList(List({"sha-1"}))),
            "sha1");
}

TEST_F(AllowedDigests, UseThisHashPrefersTheStrongerSpecification) {
  HashAlgorithms list = List({"sha256", "sha1"});
  unsigned best = 4294967295u;
  EXPECT_TRUE(AllowableHashAlgorithms::UseThisHash(list, U8("sha1:a9993e36"), true, best));
  EXPECT_EQ(best, 1u);
  EXPECT_TRUE(AllowableHashAlgorithms::UseThisHash(list, U8("sha256:ba7816bf"), true, best));
  EXPECT_EQ(best, 0u);
  EXPECT_FALSE(AllowableHashAlgorithms::UseThisHash(list, U8("sha1:a9993e36"), true, best));
  EXPECT_EQ(best, 0u);

  unsigned any = 4294967295u;
  EXPECT_FALSE(AllowableHashAlgorithms::UseThisHash(list, U8(""), true, any));
  EXPECT_FALSE(AllowableHashAlgorithms::UseThisHash(list, U8(":ba7816bf"), true, any));
  EXPECT_TRUE(AllowableHashAlgorithms::UseThisHash(list, U8(" SHA256 :ba7816bf"), true, any));
  EXPECT_EQ(any, 0u);
  unsigned weaker = 0;
  EXPECT_TRUE(AllowableHashAlgorithms::UseThisHash(list, U8("sha1:x"), false, weaker));
  EXPECT_EQ(weaker, 1u);
}

TEST_F(AllowedDigests, ChooseBestHashFollowsTheListsOrder) {
  std::vector<OpenSSLHashValue> offered = {
      MakeOpenSSLHashValueFromHex(ConstData("a9993e364706816aba3e25717850c26c9cd0d89d"), NID_sha1),
      MakeOpenSSLHashValueFromHex(ConstData("ba7816bf8f01cfea414140de5dae2223b00361a3"),
                                  NID_sha256),
  };
  const OpenSSLHashValue* best =
      AllowableHashAlgorithms::ChooseBestHash(List({"sha256", "sha1"}), offered);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->Algorithm(), NID_sha256);
  best = AllowableHashAlgorithms::ChooseBestHash(List({"sha1", "sha256"}), offered);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->Algorithm(), NID_sha1);
  EXPECT_EQ(AllowableHashAlgorithms::ChooseBestHash(List({"sha512"}), offered), nullptr);
}

}  // namespace

}  // namespace orv::signatures
