/*
 * Checks the digest receivers and the algorithm set. Receiver tests push seeded random data or
 * short texts through a bound receiver and compare Value with the openssl tool's output or with
 * HashData. Others cover the cache, a restart, a missing Start and an algorithm outside the table.
 * The algorithm set is checked as a plain container, without any stream.
 */
#include "trust/crypto/hash_receiver.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <random>
#include <string>

#include "trust/crypto/digest_table.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

std::string DigestOfFile(const std::string& algorithm, const std::string& path) {
  std::string out = Openssl("dgst -" + algorithm + " -r " + ShellQuote(path));
  return out.substr(0, out.find(' '));
}

class DigestReceivers : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }
  TempFolder dir;
};

// The sizes include no bytes at all and both sides of 2048. The expected digest comes from a file
// holding the same bytes, so it does not depend on how the receiver's input is cut into pieces.
TEST_F(DigestReceivers, EveryAlgorithmMatchesTheCommandLineHoweverTheStreamIsCut) {
  struct Algorithm {
    int nid;
    const char* name;
  } algorithms[] = {{NID_md5, "md5"},       {NID_sha1, "sha1"},     {NID_sha224, "sha224"},
                    {NID_sha256, "sha256"}, {NID_sha384, "sha384"}, {NID_sha512, "sha512"}};
  for (std::size_t size : {0, 1, 2047, 2048, 2049, 5000}) {
    std::string data = RandomBytes(size, static_cast<unsigned>(size));
    std::string path = dir.File("data" + std::to_string(size));
    WriteFile(path, data);
    for (const Algorithm& a : algorithms) {
      std::string expected = DigestOfFile(a.name, path);
      OpenSSLHashReceiver receiver;
      PushInPieces(receiver(a.nid), ConstData(data.data(), data.size()), 7, 3000);
      EXPECT_EQ(receiver.Value().AsHexString(), expected) << a.name << " of " << size;
      EXPECT_EQ(receiver.Value().GetAlgorithm(), a.nid);
    }
  }
}

TEST_F(DigestReceivers, TheValueIsComputedOnceAndARestartDigestsTheNewStream) {
  OpenSSLHashReceiver receiver;
  StartReceiveAndEnd(receiver(EVP_sha256()), ConstData("first"));
  const OpenSSLHashValue& value = receiver.Value();
  // Value returns a reference to the receiver's own cache, which the next stream overwrites, so
  // the first digest must be copied to be compared later.
  OpenSSLHashValue kept = value;
  EXPECT_EQ(&receiver.Value(), &value);
  EXPECT_TRUE(receiver.Value() == kept);
  // The receiver is passed without binding it again: the digest stays SHA-256, and Start replaces
  // the old chain, so nothing of "first" enters the new digest.
  StartReceiveAndEnd(receiver, ConstData("second"));
  EXPECT_TRUE(receiver.Value() == HashData(ConstData("second"), NID_sha256));
  EXPECT_FALSE(receiver.Value() == kept);
}

TEST_F(DigestReceivers, AReceiverNeedsAStreamAndAKnownAlgorithm) {
  OpenSSLHashReceiver unstarted;
  // Binding alone builds no chain, so Value finds no head and raises.
  unstarted(EVP_sha1());
  EXPECT_THROW(unstarted.Value(), HashReceiverNotStarted);
  OpenSSLHashReceiver unknown;
  // Binding a NID outside the table does not raise; it stores a null digest, and the failure comes
  // when Start tries to make the digest stream.
  unknown(NID_md4);
  EXPECT_THROW(unknown.Start(), NewDigestBIOFailed);
}

TEST_F(DigestReceivers, ASetDigestsOnePassWithEveryAlgorithm) {
  std::string data = RandomBytes(10000, 3);
  std::string path = dir.File("set");
  WriteFile(path, data);
  HashSet set;
  PushInPieces(set(HashAlgorithmSet(NID_sha256, NID_sha1, NID_md5)),
               ConstData(data.data(), data.size()), 11, 4000);
  EXPECT_EQ(set.Get(NID_sha1)->Value().AsHexString(), DigestOfFile("sha1", path));
  EXPECT_EQ(set.Get(NID_sha256)->Value().AsHexString(), DigestOfFile("sha256", path));
  EXPECT_EQ(set.Get(NID_md5)->Value().AsHexString(), DigestOfFile("md5", path));
  EXPECT_EQ(set.Get(NID_sha512), nullptr);
  // The order in which NIDs were given plays no part in the comparison, because the set sorts
  // them.
  EXPECT_EQ(set.Algorithms(), HashAlgorithmSet(NID_md5, NID_sha1, NID_sha256));
}

TEST(HashAlgorithmSet, HoldsNonZeroNidsInOrder) {
  EXPECT_TRUE(HashAlgorithmSet(0).Empty());
  // The repeated NID is stored once and the 0 inserted below is ignored, which gives size 2. The
  // first element is 64 (sha1), ahead of 672 (sha256).
  HashAlgorithmSet set(NID_sha256, NID_sha1, NID_sha256);
  set.Insert(0);
  EXPECT_EQ(set.Size(), 2u);
  EXPECT_EQ(*set.begin(), NID_sha1);
  EXPECT_TRUE(set.Contains(NID_sha256));
  set.Erase(NID_sha256);
  EXPECT_FALSE(set.Contains(NID_sha256));
  set.Clear();
  EXPECT_TRUE(set.Empty());
}

// The constructors take at most three NIDs, and the cases below need up to four.
HashAlgorithmSet SetOf(std::initializer_list<int> nids) {
  HashAlgorithmSet set;
  for (int nid : nids)
    set.Insert(nid);
  return set;
}

TEST(HashAlgorithmSet, UnionAndIntersection) {
  struct Case {
    // The last two are the expected results: "both" is the intersection of a and b, "either" their
    // union.
    HashAlgorithmSet a, b, both, either;
  } cases[] = {
      {SetOf({4, 64, 672}), SetOf({64, 673}), SetOf({64}), SetOf({4, 64, 672, 673})},
      {SetOf({672}), SetOf({}), SetOf({}), SetOf({672})},
      {SetOf({4, 675}), SetOf({4, 672, 675}), SetOf({4, 675}), SetOf({4, 672, 675})},
      {SetOf({673, 674}), SetOf({4, 64}), SetOf({}), SetOf({4, 64, 673, 674})},
      {SetOf({4, 64, 672, 674}), SetOf({672}), SetOf({672}), SetOf({4, 64, 672, 674})},
  };
  for (const Case& c : cases) {
    // The operators change their left side, so they work on copies and the case keeps its inputs
    // for the second check.
    HashAlgorithmSet both = c.a;
    both &= c.b;
    EXPECT_EQ(both, c.both);
    HashAlgorithmSet either = c.a;
    either |= c.b;
    EXPECT_EQ(either, c.either);
  }
}

}  // namespace

}  // namespace orv::crypto
