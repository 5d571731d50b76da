/*
 * Checks OpenSSLCryptoInspectorContext against digests from Python's hashlib, fixed known digests
 * and an interrupter that counts its calls. The digest tests put the same content in a temporary
 * file and in memory, so HashFile and HashConstData are held to one expected value. The fixture
 * calls StartCryptoForTests before each test, because digests and random draws are refused until
 * the library is started. The last test needs no digest: it empties the program's certificate
 * maker and expects the process to die.
 */
#include "trust/crypto/crypto_inspector_context.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

// Runs parallel to kHashlibNames and to the names at the end of Hashlib's command: index t must
// mean the same algorithm in all three, or digests are compared across algorithms.
const HashAlgorithm::Type kTypes[] = {HashAlgorithm::MD5,    HashAlgorithm::SHA1,
                                      HashAlgorithm::SHA224, HashAlgorithm::SHA256,
                                      HashAlgorithm::SHA384, HashAlgorithm::SHA512};
const char* const kHashlibNames[] = {"md5", "sha1", "sha224", "sha256", "sha384", "sha512"};

// The seed fixes the content, so a failing size fails again with the same bytes. Each draw keeps
// only its low 8 bits, and n = 0 gives an empty string.
std::string Bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

// Python's hashlib digests of a file, in the order of kHashlibNames.
std::vector<std::string> Hashlib(const std::string& path) {
  // With -c, argv[1] is the path and argv[2:] the algorithm names; the script prints one digest
  // per line, in the order the names are given.
  std::string out = CheckedOutput(
      "python3 -c 'import hashlib,sys; d=open(sys.argv[1], \"rb\").read(); "
      "[print(hashlib.new(n, d).hexdigest()) for n in sys.argv[2:]]' " +
      ShellQuote(path) + " md5 sha1 sha224 sha256 sha384 sha512");
  std::vector<std::string> digests;
  // Each digest ends at its newline, so anything after the last newline is dropped and empty
  // output gives an empty vector.
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    digests.push_back(out.substr(at, end - at));
  return digests;
}

ConstData View(const std::string& s) {
  // The length is passed explicitly because random content can hold zero bytes, which would end a
  // C string early.
  return ConstData(s.data(), s.size());
}

// An interrupter that counts the pauses it is asked about and interrupts at the n-th.
class CountingInterrupter : public InspectorInterrupter {
 public:
  // A type of its own, so that no other failure of the context can satisfy the EXPECT_THROW
  // checks.
  struct Interrupted {};
  // Pauses are counted from 1, so interruptAt = 0 never interrupts.
  explicit CountingInterrupter(int interruptAt, bool tooSoon = false)
      : interruptAt_(interruptAt), tooSoon_(tooSoon) {}
  bool TooSoon() const override {
    ++asked;
    return tooSoon_;
  }
  void ThrowInterruptingEvent() const override {
    // Counts before comparing, so the call that throws is included: interruptAt = 2 leaves pauses
    // at 2.
    if (++pauses == interruptAt_)
      throw Interrupted();
  }
  // Mutable because the overridden methods are const and still have to count.
  mutable int asked = 0;
  mutable int pauses = 0;

 private:
  int interruptAt_;
  bool tooSoon_;
};

class CryptoInspectorContextTest : public ::testing::Test {
 protected:
  void SetUp() override { StartCryptoForTests(); }
  TempFolder dir_;
};

// The sizes that matter: nothing, one byte, one whole piece, one byte past it, several.
TEST_F(CryptoInspectorContextTest, DigestsAreThoseOfHashlib) {
  ORV_REQUIRE_TOOL("python3");
  OpenSSLCryptoInspectorContext crypto;
  // With pieces of 2048 bytes, 7000 is three whole pieces and a last one of 856. The size also
  // serves as the seed.
  for (std::size_t size : {0, 1, 2048, 2049, 7000}) {
    std::string content = Bytes(size, unsigned(size));
    std::string path = dir_.File("data" + std::to_string(size));
    WriteFile(path, content);
    std::vector<std::string> digests = Hashlib(path);
    // Stops the test here if the script printed fewer lines, before digests[t] reads past the end.
    ASSERT_EQ(digests.size(), 6u);
    for (std::size_t t = 0; t < 6; ++t) {
      const std::string& expected = digests[t];
      EXPECT_EQ(crypto.HashFile(LocationAt(path), kTypes[t]), expected)
          << kHashlibNames[t] << " of file, " << size << " bytes";
      EXPECT_EQ(crypto.HashConstData(View(content), kTypes[t]), expected)
          << kHashlibNames[t] << " of bytes, " << size << " bytes";
    }
  }
}

TEST_F(CryptoInspectorContextTest, AnUnknownAlgorithmIsRefusedAfterTheFileIsOpened) {
  OpenSSLCryptoInspectorContext crypto;
  auto six = static_cast<HashAlgorithm::Type>(6);
  auto minus = static_cast<HashAlgorithm::Type>(-1);
  std::string path = dir_.File("present");
  WriteFile(path, "abc");
  EXPECT_THROW(crypto.HashFile(LocationAt(path), six), InvalidHashAlgorithm);
  EXPECT_THROW(crypto.HashConstData(ConstData("abc"), minus), InvalidHashAlgorithm);
  // The file is opened first: a missing file is a file error whatever the algorithm.
  EXPECT_THROW(crypto.HashFile(LocationAt(dir_.File("missing")), six), FileNotFoundError);
  try {
    // Caught below by its base class, which shows that the refusal is an error inspectors can
    // report, with its text in Message().
    crypto.HashConstData(ConstData("abc"), six);
    FAIL() << "no failure";
  } catch (const InspectorDefinedError& e) {
    ConstData m = e.Message();
    EXPECT_EQ(std::string(m.Start(), m.End()), "Invalid hash algorithm");
  }
  // Built directly, since raising it takes a process started in FIPS mode and this one is not.
  InvalidHashFipsAlgorithm fips;
  ConstData m = fips.Message();
  EXPECT_EQ(std::string(m.Start(), m.End()), "Hash algorithm not available in fips mode");
}

// Each 2048-byte piece (the last one shorter) gives the interrupter its chance.
TEST_F(CryptoInspectorContextTest, TheInterrupterIsAskedAfterEachPiece) {
  std::string content = Bytes(5000, 1);
  std::string path = dir_.File("five-thousand");
  WriteFile(path, content);

  CountingInterrupter never(0, /*tooSoon=*/true);
  OpenSSLCryptoInspectorContext patient(&never);
  std::string whole = patient.HashConstData(View(content), HashAlgorithm::SHA256);
  // 5000 bytes make pieces of 2048, 2048 and 904, hence three questions. TooSoon() answers true
  // each time, so no pause follows.
  EXPECT_EQ(never.asked, 3);
  EXPECT_EQ(never.pauses, 0);
  EXPECT_EQ(patient.HashFile(LocationAt(path), HashAlgorithm::SHA256), whole);
  // The counter runs on from the first digest: 3 for the bytes and 3 for the file.
  EXPECT_EQ(never.asked, 6);

  CountingInterrupter second(2);
  OpenSSLCryptoInspectorContext interrupted(&second);
  EXPECT_THROW(interrupted.HashConstData(View(content), HashAlgorithm::SHA256),
               CountingInterrupter::Interrupted);
  // The exception leaves the digest at the second piece; the third is never asked about.
  EXPECT_EQ(second.pauses, 2);
  CountingInterrupter first(1);
  OpenSSLCryptoInspectorContext interruptedFile(&first);
  EXPECT_THROW(interruptedFile.HashFile(LocationAt(path), HashAlgorithm::MD5),
               CountingInterrupter::Interrupted);

  // Without an interrupter the digest runs to the end; no data asks nothing.
  OpenSSLCryptoInspectorContext plain;
  // Equal to the digest made with an interrupter present, so being asked does not disturb the
  // result.
  EXPECT_EQ(plain.HashConstData(View(content), HashAlgorithm::SHA256), whole);
  // Would throw at its first pause, so the digest of no data must also finish without one.
  CountingInterrupter idle(1);
  OpenSSLCryptoInspectorContext empty(&idle);
  empty.HashConstData(ConstData(), HashAlgorithm::SHA1);
  EXPECT_EQ(idle.asked, 0);
}

TEST_F(CryptoInspectorContextTest, AnEmptyFileAndNoBytesHaveTheSameDigest) {
  OpenSSLCryptoInspectorContext crypto;
  std::string path = dir_.File("empty");
  WriteFile(path, "");
  EXPECT_EQ(crypto.HashFile(LocationAt(path), HashAlgorithm::MD5),
            "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(crypto.HashConstData(ConstData(), HashAlgorithm::MD5),
            "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(CryptoInspectorContextTest, RandomDrawsKeepTheirBound) {
  OpenSSLCryptoInspectorContext crypto;
  bool one = false;
  // The bound is inclusive: 0 allows only 0, while 1 allows 0 and 1. With even odds, 2000 draws
  // that never give 1 have a chance of 2^-2000, so the check on one does not fail by bad luck.
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(crypto.InspectorSecureRandom64(0), 0u);
    std::uint64_t r = crypto.InspectorSecureRandom64(1);
    EXPECT_LE(r, 1u);
    one = one || r == 1;
  }
  EXPECT_TRUE(one);
  EXPECT_NE(crypto.InspectorSecureRandom64(), crypto.InspectorSecureRandom64());
}

TEST_F(CryptoInspectorContextTest, CertificateDataNeedsTheInstalledMaker) {
  OpenSSLCryptoInspectorContext crypto;
  // Removes whatever maker is installed, so the result does not depend on what ran earlier in the
  // process.
  SetInspectorCertificateDataMaker(nullptr);
  // The maker is the program's to install: asking without it is a programming fault.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs this test again from its start in a new process, so SetUp and the
  // removal of the maker happen there too before the fatal call.
  ORV_EXPECT_DEATH(crypto.CertificateData(LocationAt(dir_.File("any.pem"))),
                   "seam InspectorCertificateDataMaker called but not installed");
}

}  // namespace

}  // namespace orv::crypto
