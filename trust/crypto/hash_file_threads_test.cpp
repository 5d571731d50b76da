/*
 * Checks HashFile on a file large enough for the algorithms to run on their own threads. One file
 * of seeded random bytes is digested through two sets, which together cover five algorithms, and
 * the results are compared with those of the openssl tool.
 */
#include "trust/crypto/hash_file.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <random>
#include <string>

#include "trust/crypto/digest_table.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

namespace {

std::string OpensslDigest(const std::string& algorithm, const std::string& path) {
  std::string out = Openssl("dgst -" + algorithm + " -r " + ShellQuote(path));
  return out.substr(0, out.find(' '));
}

TEST(FileHashingOnThreads, ALargeFileDigestedByEveryAlgorithmInOnePass) {
  ORV_REQUIRE_TOOL("openssl");
  StartCryptoForTests();
  TempFolder dir;
  std::string path = dir.File("large");
  std::mt19937 rng(17);
  // 3145728 + 12345 = 3158073 bytes: well over half a megabyte, and no multiple of 2,048, so the
  // last piece read is a short one.
  std::string data(3 * 1024 * 1024 + 12345, '\0');
  for (char& c : data)
    c = static_cast<char>(rng());
  WriteFile(path, data);
  HashSet all;
  HashFile(LocationAt(path), HashAlgorithmSet(NID_sha1, NID_sha256, NID_sha512), all);
  EXPECT_EQ(all.Get(NID_sha1)->Value().AsHexString(), OpensslDigest("sha1", path));
  EXPECT_EQ(all.Get(NID_sha256)->Value().AsHexString(), OpensslDigest("sha256", path));
  EXPECT_EQ(all.Get(NID_sha512)->Value().AsHexString(), OpensslDigest("sha512", path));
  // Despite its name this set also holds the SHA-224 receiver.
  HashSet md5;
  HashFile(LocationAt(path), HashAlgorithmSet(NID_md5, NID_sha224), md5);
  EXPECT_EQ(md5.Get(NID_md5)->Value().AsHexString(), OpensslDigest("md5", path));
  EXPECT_EQ(md5.Get(NID_sha224)->Value().AsHexString(), OpensslDigest("sha224", path));
}

}  // namespace

}  // namespace orv::crypto
