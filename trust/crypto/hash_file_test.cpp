/*
 * Checks file digests against those made by command line tools. The fixture starts the crypto
 * layer and gives a test its own temporary folder; the test writes bytes from a seeded generator
 * there, hashes the file with HashFile and compares the hexadecimal text with what sha256sum or
 * openssl prints. Ranges are checked by writing the expected bytes to a second file, because the
 * tools digest whole files.
 */
#include "trust/crypto/hash_file.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <random>
#include <string>

#include "trust/crypto/digest_table.h"
#include "foundation/files/file_errors.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::files;

namespace {

// The fixed seed gives the same bytes on every run, so a failing case can be repeated.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

// The digest `sha256sum` prints for a file.
std::string Sha256Sum(const std::string& path) {
  std::string out = CommandOutput("sha256sum " + ShellQuote(path));
  return out.substr(0, out.find(' '));
}

// With -r the tool prints the digest first, then a space and the file name, so the text is cut at
// the first space.
std::string OpensslDigest(const std::string& algorithm, const std::string& path) {
  std::string out = Openssl("dgst -" + algorithm + " -r " + ShellQuote(path));
  return out.substr(0, out.find(' '));
}

class FileHashing : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("sha256sum");
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
  }

  std::string Make(const std::string& name, std::size_t size) {
    std::string path = dir.File(name);
    WriteFile(path, RandomBytes(size, static_cast<unsigned>(size) + 1));
    return path;
  }

  TempFolder dir;
};

TEST_F(FileHashing, WholeFilesAroundTheReadSizeMatchTheCommandLine) {
  // The file layer reads in pieces of 2,048 bytes.
  for (std::size_t size : {0, 1, 2047, 2048, 2049, 4096, 6145}) {
    std::string path = Make("f" + std::to_string(size), size);
    FileLocation file = LocationAt(path);
    EXPECT_EQ(HashFile(file, SHA256(), 0).AsHexString(), Sha256Sum(path)) << size;
    EXPECT_EQ(HashFile(file, SHA1(), 0).AsHexString(), OpensslDigest("sha1", path)) << size;
  }
}

TEST_F(FileHashing, ATenMegabyteFile) {
  std::string path = Make("big", 10 * 1024 * 1024);
  EXPECT_EQ(HashFile(LocationAt(path), SHA256(), 0).AsHexString(), Sha256Sum(path));
}

TEST_F(FileHashing, RangesFromAnOffsetAndOfALength) {
  std::string path = Make("ranges", 9000);
  std::string bytes = ReadFile(path);
  std::string tail = dir.File("tail");
  // Offset 2047 is one byte short of the 2,048-byte read size and leaves 9000 - 2047 = 6953 bytes.
  WriteFile(tail, bytes.substr(2047));
  std::string middle = dir.File("middle");
  WriteFile(middle, bytes.substr(1000, 5000));
  FileLocation file = LocationAt(path);
  EXPECT_EQ(HashFile(file, SHA256(), 2047).AsHexString(), Sha256Sum(tail));
  EXPECT_EQ(HashFile(file, SHA256(), 1000, 5000).AsHexString(), Sha256Sum(middle));
  std::string empty = dir.File("empty");
  WriteFile(empty, "");
  // An offset equal to the file size is an empty range, not an error, and gives the digest of no
  // bytes.
  EXPECT_EQ(HashFile(file, SHA256(), 9000).AsHexString(), Sha256Sum(empty));
}

TEST_F(FileHashing, OnePassWithSeveralAlgorithmsEqualsSeparatePasses) {
  std::string path = Make("set", 70000);
  FileLocation file = LocationAt(path);
  HashSet both;
  // 70000 bytes is below the half megabyte above which the algorithms get threads of their own.
  HashFile(file, HashAlgorithmSet(NID_sha1, NID_sha256), both);
  EXPECT_TRUE(both.Get(NID_sha1)->Value() == HashFile(file, SHA1(), 0));
  EXPECT_TRUE(both.Get(NID_sha256)->Value() == HashFile(file, SHA256(), 0));
  EXPECT_EQ(both.Get(NID_sha256)->Value().AsHexString(), Sha256Sum(path));
}

TEST_F(FileHashing, FileErrorsPassToTheCaller) {
  FileLocation missing = LocationAt(dir.File("missing"));
  EXPECT_THROW(HashFile(missing, SHA256(), 0), FileNotFoundError);
  HashSet set;
  EXPECT_THROW(HashFile(missing, HashAlgorithmSet(NID_sha1), set), FileNotFoundError);
  std::string path = Make("short", 100);
  // The range would end at 50 + 100 = 150, past the 100 bytes of the file.
  EXPECT_THROW(HashFile(LocationAt(path), SHA256(), 50, 100), FileReadingLoopEndOfFileError);
}

}  // namespace

}  // namespace orv::crypto
