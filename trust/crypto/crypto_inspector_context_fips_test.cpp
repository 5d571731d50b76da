// The crypto area of the inspectors with the library in FIPS mode, and the random functions
// before start-up. A process starts the library once, in one mode for good, so each FIPS
// scenario runs in a child process of its own (the parent never starts the library).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "trust/crypto/bio.h"
#include "trust/crypto/crypto_inspector_context.h"
#include "trust/crypto/random.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/run_alone.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

// Stands for an installed FIPS provider; the library then has the FIPS properties on and
// no implementation that has them, so it refuses every digest.
class InstalledProvider : public FipsProviderLoader {
 public:
  bool Load() override { return loaded = true; }
  void Unload() override { loaded = false; }
  bool IsLoaded() const override { return loaded; }
  bool loaded = false;
};

TEST(CryptoInspectorContextFips, Md5IsReportedAsUnavailableInFipsMode) {
  TempFolder dir;
  std::string path = dir.File("data");
  WriteFile(path, "abc");
  RunAlone([path]() -> std::string {
    InstalledProvider provider;
    SetFipsProviderLoader(&provider);
    InitializeOpenSSL(true);
    ORV_CHILD_REQUIRE(CurrentFIPSMode());
    OpenSSLCryptoInspectorContext crypto;
    FileLocation file = LocationAt(path);
    ORV_CHILD_REQUIRE(Raises<InvalidHashFipsAlgorithm>(
        [&] { crypto.HashConstData(ConstData("abc"), HashAlgorithm::MD5); }));
    ORV_CHILD_REQUIRE(
        Raises<InvalidHashFipsAlgorithm>([&] { crypto.HashFile(file, HashAlgorithm::MD5); }));
    // Other refusals are the library's own: this stand-in provider implements nothing.
    ORV_CHILD_REQUIRE(Raises<NewDigestBIOFailed>(
        [&] { crypto.HashConstData(ConstData("abc"), HashAlgorithm::SHA256); }));
    ORV_CHILD_REQUIRE(Raises<InvalidHashAlgorithm>(
        [&] { crypto.HashFile(file, static_cast<HashAlgorithm::Type>(6)); }));
    return "";
  });
}

TEST(CryptoInspectorContextFips, Md5OutOfFipsModeIsAnOrdinaryDigest) {
  RunAlone([]() -> std::string {
    InitializeOpenSSL(false);
    OpenSSLCryptoInspectorContext crypto;
    ORV_CHILD_REQUIRE(crypto.HashConstData(ConstData("abc"), HashAlgorithm::MD5) ==
                      "900150983cd24fb0d6963f7d28e17f72");
    return "";
  });
}

TEST(RandomBeforeStartUp, DrawsNothing) {
  ASSERT_FALSE(IsOpenSSLInitialized());
  unsigned char byte = 0;
  EXPECT_THROW(RandomBytes(&byte, 1), OpenSSLNotInitialized);
  EXPECT_THROW(SecureRandom64(5), OpenSSLNotInitialized);
  EXPECT_THROW(SecureRandomBytes(3), OpenSSLNotInitialized);
}

}  // namespace

}  // namespace orv::crypto
