#include "trust/secrets/text_obfuscator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/settings/protected_settings.h"
#include "foundation/settings/secret_protection.h"
#include "trust/secrets/host_name_history.h"
#include "trust/secrets/key_inputs.h"
#include "testing/trust/secrets_test_root.h"
#include "trust/secrets/system_derived_key.h"

namespace orv::secrets {

using namespace orv::base;
using namespace orv::settings;

namespace {

using namespace textobfuscator;

class SecretText : public ::testing::Test {
 protected:
  SecretsTestRoot root_;
};

TEST_F(SecretText, AStoredSecretIsWhatOpensslDecrypts) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  ORV_REQUIRE_TOOL("openssl", "stat");
  const std::string stored = StringOf(Obfuscate(U8("abc")));
  ASSERT_EQ(stored.substr(0, 7), "{aes,1}");
  // The key and vector worked out from the files alone.
  unsigned long long salt = 0;
  for (const char* name : {"ORVShared.id", "ORVLib.id", "ORVDeploy.id", "ORVComm.id"})
    salt = salt * 256 +
           (std::stoull(CheckedOutput("stat -c %Y " + ShellQuote(root_.Path(root_.Common(name))))) &
            0xFF);
  const std::string keyText =
      StringOf(UnixPlatform::GetSystemDerivedKeyBase()) + std::to_string(salt);
  const std::string ivText = "host-a" + std::to_string(salt);
  WriteFile(root_.Path("key"), keyText);
  WriteFile(root_.Path("iv"), ivText);
  const std::string key =
      CheckedOutput("openssl dgst -sha512 -r " + ShellQuote(root_.Path("key"))).substr(0, 64);
  const std::string iv =
      CheckedOutput("openssl dgst -sha512 -r " + ShellQuote(root_.Path("iv"))).substr(0, 32);
  WriteFile(root_.Path("stored"), stored.substr(7));
  const std::string plain = CheckedOutput("openssl enc -d -aes-256-cbc -K " + key + " -iv " + iv +
                                          " -a -A -in " + ShellQuote(root_.Path("stored")));
  EXPECT_EQ(plain.substr(0, 4), cSystemDerivedPlainTextMarker);
  EXPECT_EQ(plain.substr(16), "abc");
  EXPECT_EQ(StringOf(Unobfuscate(TextRef(stored))), "abc");
}

TEST_F(SecretText, FormsAndTheirMarkers) {
  const std::string legacy = "{obf}" + Base64Encode(ConstData("abc"));
  struct Case {
    std::string text;
    ObfuscationStatus status;
  } cases[] = {
      {"abc", NotObfuscated},
      {"", NotObfuscated},
      {"{aes,1}", AES1Encrypted},
      {"{aes,1}anything", AES1Encrypted},
      {legacy, OBFObfuscated},
      // A marker further on is part of the secret.
      {"pw{aes,1}x", NotObfuscated},
      {"pw{obf}x", NotObfuscated},
      {"{aes,1", NotObfuscated},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetObfuscationStatus(TextRef(c.text)), c.status) << c.text;
    EXPECT_EQ(IsObfuscated(TextRef(c.text)), c.status != NotObfuscated) << c.text;
  }
}

TEST_F(SecretText, ObfuscateAndUnobfuscate) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  const std::string stored = StringOf(Obfuscate(U8("abc")));
  EXPECT_EQ(StringOf(Unobfuscate(TextRef(stored))), "abc");
  EXPECT_NE(StringOf(Obfuscate(U8("abc"))), stored);
  // Already encrypted: unchanged, even when it would not decrypt.
  EXPECT_EQ(StringOf(Obfuscate(U8("{aes,1}garbage"))), "{aes,1}garbage");
  // Plain texts come back as they are.
  EXPECT_EQ(StringOf(Unobfuscate(U8("plain"))), "plain");
  EXPECT_EQ(CheckAndUpgradeObfuscation(U8("plain")).SizeInUnits(), 0u);
  EXPECT_EQ(CheckAndUpgradeObfuscation(TextRef(stored)).SizeInUnits(), 0u);
}

TEST_F(SecretText, ASecretHoldingAMarkerFurtherOnIsEncryptedWhole) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  for (const std::string secret : {"pw{aes,1}x", "pw{obf}x", "x{aes,1}"}) {
    const std::string stored = StringOf(Obfuscate(TextRef(secret)));
    EXPECT_EQ(stored.substr(0, 7), "{aes,1}") << secret;
    EXPECT_EQ(StringOf(Unobfuscate(TextRef(stored))), secret);
    EXPECT_EQ(StringOf(Unobfuscate(TextRef(secret))), secret);
  }
}

TEST_F(SecretText, TheLegacyFormIsReadAndUpgradedButNeverWritten) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  const std::string legacy = "{obf}" + Base64Encode(ConstData("abc"));
  EXPECT_EQ(StringOf(Unobfuscate(TextRef(legacy))), "abc");
  EXPECT_EQ(StringOf(LegacyUnobfuscate(TextRef(legacy))), "abc");
  EXPECT_EQ(StringOf(LegacyUnobfuscate(U8("{aes,1}x"))), "{aes,1}x");
  const std::string upgraded = StringOf(CheckAndUpgradeObfuscation(TextRef(legacy)));
  EXPECT_EQ(upgraded.substr(0, 7), "{aes,1}");
  EXPECT_EQ(StringOf(Unobfuscate(TextRef(upgraded))), "abc");
  try {
    Obfuscate(TextRef(legacy));
    ADD_FAILURE() << "no exception";
  } catch (const LegacyObfuscationException& e) {
    EXPECT_STREQ(e.what(), "Impossible to obfuscate legacy obfusctaed password");
  }
  EXPECT_EQ(StringOf(OBFObfuscate(U8("abc"))), legacy);
}

TEST_F(SecretText, AnUndecryptableValueFailsWithItsOwnText) {
  for (const char* stored : {"{aes,1}", "{aes,1}AAAA", "{aes,1}not base64"}) {
    try {
      Unobfuscate(TextRef(std::string(stored)));
      ADD_FAILURE() << stored;
    } catch (const ExceptionPL& e) {
      EXPECT_STREQ(e.what(), "Unable to decrypt {aes,1} encrypted string");
    }
  }
}

// After a host-name change the start-up rewrite re-encrypts a value under the current key,
// and the purge then drops the earlier name.
TEST_F(SecretText, AValueOfAnEarlierHostNameIsReencrypted) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  root_.SetHostName("a");
  const std::string stored = StringOf(Obfuscate(U8("pw")));
  EXPECT_EQ(CheckAndReencryptPassword(TextRef(stored)).SizeInUnits(), 0u);  // decrypts now

  system_derived_key_internal::ForgetTheInstance();  // the next start-up
  root_.SetHostName("b");
  EXPECT_THROW(Unobfuscate(TextRef(stored)), ExceptionPL);
  const std::string rewritten = StringOf(CheckAndReencryptPassword(TextRef(stored)));
  ASSERT_EQ(rewritten.substr(0, 7), "{aes,1}");
  EXPECT_EQ(StringOf(Unobfuscate(TextRef(rewritten))), "pw");
  EXPECT_EQ(CheckAndReencryptPassword(TextRef(rewritten)).SizeInUnits(), 0u);
  EXPECT_EQ(CheckAndReencryptPassword(U8("{aes,1}garbage")).SizeInUnits(), 0u);
  EXPECT_EQ(CheckAndReencryptPassword(U8("plain")).SizeInUnits(), 0u);

  PurgeIVHistory();
  std::vector<IVHistory> history = GetIVHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(StringOf(history[0].hostName), "b");
}

TEST_F(SecretText, TheSettingsStoreProtectsWithIt) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  InstallSecretTextProtection();
  const std::string stored = StringOf(ProtectSecretText(U8("hunter2")));
  EXPECT_EQ(stored.substr(0, 7), "{aes,1}");
  EXPECT_EQ(StringOf(UnprotectSecretText(TextRef(stored))), "hunter2");
  root_.SetHostName("elsewhere");
  configobfuscator::PurgeKeySourceHistory();
  configobfuscator::FixPermissionsOfSecuritySetup();
  EXPECT_EQ(root_.Mode(root_.Common()), 0500u);
  EXPECT_EQ(root_.Mode(root_.Common("ORVHostname.id")), 0600u);
  SecretTextProtection::Install(nullptr);
}

}  // namespace

}  // namespace orv::secrets
