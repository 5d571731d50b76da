// Start-up in FIPS mode. A process starts the crypto library once, in one mode for good, so
// every scenario runs in a child process of its own (the parent never starts the library).

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "trust/crypto/bio.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/startup.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/run_alone.h"
#include "testing/foundation/test_support.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// A provider loader that stands for an installed FIPS provider.
class InstalledProvider : public FipsProviderLoader {
 public:
  bool Load() override {
    ++loads;
    loaded = true;
    return true;
  }
  void Unload() override { loaded = false; }
  bool IsLoaded() const override { return loaded; }

  int loads = 0;
  bool loaded = false;
};

// A provider loader whose provider cannot be loaded.
class BrokenProvider : public FipsProviderLoader {
 public:
  bool Load() override {
    ERR_raise(ERR_LIB_PROV, ERR_R_INIT_FAIL);
    return false;
  }
  void Unload() override { ++unloads; }
  bool IsLoaded() const override { return false; }

  int unloads = 0;
};

int g_startupSteps = 0;
void CountStartupStep() {
  ++g_startupSteps;
}

TEST(CryptoStartup, NothingWorksBeforeStartUp) {
  EXPECT_FALSE(IsOpenSSLInitialized());
  EXPECT_THROW(CheckOpenSSLInitialized(), OpenSSLNotInitialized);
  EXPECT_THROW(CurrentOpenSSLVersion(), OpenSSLNotInitialized);
  EXPECT_THROW(CurrentCryptoLibName(), OpenSSLNotInitialized);
  EXPECT_THROW(EVPInitializer::The(), OpenSSLNotInitialized);
  EXPECT_FALSE(CurrentFIPSMode());
}

TEST(CryptoStartup, FipsWantedWithoutAFipsProviderFailsAndLeavesTheLibraryStarted) {
  RunAlone([]() -> std::string {
    SetCryptoStartupStep(&CountStartupStep);
    std::string text;
    try {
      InitializeOpenSSL(true);
      return "FIPS mode was entered without a FIPS provider\n";
    } catch (const ORV_FIPS_mode_set_Failed& e) {
      text = e.what();
    }
    const std::string tail = "(ORV_FIPS_mode_set_Failed)";
    ORV_CHILD_REQUIRE(text.size() > tail.size() &&
                      text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
    ORV_CHILD_REQUIRE(IsOpenSSLInitialized());
    ORV_CHILD_REQUIRE(!CurrentFIPSMode());
    ORV_CHILD_REQUIRE(!UsingFIPSCryptoLib());
    ORV_CHILD_REQUIRE(g_startupSteps == 0);
    // The process runs on out of FIPS mode; asking for it again is refused at once.
    InitializeOpenSSL(false);
    ORV_CHILD_REQUIRE(Raises<ORV_FIPS_mode_set_Failed>([] { InitializeOpenSSL(true); }));
    ORV_CHILD_REQUIRE(HashData(ConstData("abc"), NID_sha256).AsHexString() ==
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    return "";
  });
}

TEST(CryptoStartup, AProviderThatCannotBeLoadedIsAFailureWhateverItsError) {
  RunAlone([]() -> std::string {
    BrokenProvider provider;
    SetFipsProviderLoader(&provider);
    ORV_CHILD_REQUIRE(Raises<ORV_FIPS_mode_set_Failed>([] { InitializeOpenSSL(true); }));
    ORV_CHILD_REQUIRE(provider.unloads >= 1);
    ORV_CHILD_REQUIRE(IsOpenSSLInitialized());
    ORV_CHILD_REQUIRE(!CurrentFIPSMode());
    return "";
  });
}

TEST(CryptoStartup, FipsModeWithAnInstalledProvider) {
  RunAlone([]() -> std::string {
    InstalledProvider provider;
    SetFipsProviderLoader(&provider);
    SetCryptoStartupStep(&CountStartupStep);
    InitializeOpenSSL(true);
    ORV_CHILD_REQUIRE(CurrentFIPSMode());
    ORV_CHILD_REQUIRE(UsingFIPSCryptoLib());
    ORV_CHILD_REQUIRE(EVP_default_properties_is_fips_enabled(nullptr) == 1);
    ORV_CHILD_REQUIRE(provider.loads == 1);
    ORV_CHILD_REQUIRE(g_startupSteps == 1);
    // Once started, the same wish returns at once and the other one is refused.
    InitializeOpenSSL(true);
    ORV_CHILD_REQUIRE(provider.loads == 1);
    ORV_CHILD_REQUIRE(g_startupSteps == 1);
    ORV_CHILD_REQUIRE(Raises<ORV_FIPS_mode_set_Failed>([] { InitializeOpenSSL(false); }));
    ORV_CHILD_REQUIRE(CurrentFIPSMode());
    return "";
  });
}

TEST(CryptoStartup, FipsModeIsNotReportedWithoutTheProvider) {
  RunAlone([]() -> std::string {
    InitializeOpenSSL(false);
    // The FIPS properties alone restrict the algorithms but are not FIPS mode.
    ORV_CHILD_REQUIRE(EVP_default_properties_enable_fips(nullptr, 1) == 1);
    ORV_CHILD_REQUIRE(!CurrentFIPSMode());
    return "";
  });
}

TEST(CryptoStartup, AKeyProtectedByAnAlgorithmFipsModeLacksHasItsOwnFailure) {
  ORV_REQUIRE_TOOL("openssl");
  OpensslFolder dir;
  std::string key = dir.MakeKey("protected", 2048);
  std::string encrypted = dir.File("protected.enc");
  Openssl("pkey -in " + ShellQuote(key) + " -aes-256-cbc -passout pass:secret -out " +
          ShellQuote(encrypted));
  RunAlone([encrypted]() -> std::string {
    InstalledProvider provider;
    SetFipsProviderLoader(&provider);
    InitializeOpenSSL(true);
    // No FIPS implementation of the key's protection exists in this process.
    ORV_CHILD_REQUIRE(Raises<DisabledForFIPSReadFailed>([&] { ReadKeyFile(encrypted, "secret"); }));
    return "";
  });
}

}  // namespace

}  // namespace orv::crypto
