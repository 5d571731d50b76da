/*
 * Checks the choice codes against small generated mastheads and a setting written to a temporary
 * settings root, which each test creates before it asks for a code. The expected codes are plain
 * numbers, so renumbering the enum would fail here. The last test uses the shared signed mastheads
 * instead of generated ones.
 */
#include "trust/credentials/fips_mode_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/masthead/masthead_maker.h"
#include "foundation/settings/setting_store.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/trust/fips_mode_test_mastheads.h"
#include "trust/signatures/signed_message.h"

namespace orv::credentials {

using namespace orv::masthead;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

FileLocation At(const std::string& path) {
  return FileLocation(TextRef(path));
}

// The counter lives across calls and tests, so each value is stamped one second after the one
// before it: 1001, 1002 and so on, given in microseconds.
void Setting(const char* value) {
  static int64_t seconds = 1000;
  std::string text = value;
  ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Set(U8("Client"), U8(kFipsModeSettingName),
                                                            TextRef(text),
                                                            Instant(++seconds * 1000000), nullptr));
}

}  // namespace

TEST(FipsModeChoice, TheSettingDecidesBeforeTheMasthead) {
  TemporarySettingsRoot root;
  TempFolder dir;
  WriteFile(dir.File("fips"), Masthead("x-orv-require-fips-cryptography: 1\r\n"));
  WriteFile(dir.File("plain"), Masthead("x-orv-require-fips-cryptography: 0\r\n"));
  WriteFile(dir.File("none"), Masthead(""));
  WriteFile(dir.File("word"), Masthead("x-orv-require-fips-cryptography: yes\r\n"));
  // The file "missing" is deliberately not written above. In the row with "NONE" and "fips" the
  // setting beats a masthead that asks for FIPS, giving 1; with "other" the same masthead decides,
  // giving 2.
  struct Case {
    const char* setting;  // null: no setting
    const char* masthead;
    unsigned code;
  } cases[] = {
      {nullptr, "fips", 2},       {nullptr, "plain", 3},   {nullptr, "none", 3},
      {nullptr, "word", 3},       {nullptr, "missing", 3}, {"REQUIRED", "plain", 0},
      {"required", "missing", 0}, {"NONE", "fips", 1},     {"None", "none", 1},
      {"other", "fips", 2},       {"other", "plain", 3},   {"", "fips", 2},
      {" required", "plain", 3},
  };
  for (const Case& c : cases) {
    // A row without a setting removes what an earlier row may have left, which keeps the rows
    // independent of their order.
    if (c.setting)
      Setting(c.setting);
    else
      settings::UnixPlatform::ORVSettingStore().RemoveSetting(U8("Client"),
                                                              U8(kFipsModeSettingName));
    EXPECT_EQ(ClientFipsModeConfiguration(At(dir.File(c.masthead))), c.code)
        << (c.setting ? c.setting : "(no setting)") << ", " << c.masthead;
  }
  // The last row left " required" in the store. It decides nothing, so the wish passed in gives 2.
  EXPECT_EQ(ClientFipsModeConfiguration(true), 2u);  // "required" would not come here last
}

TEST(FipsModeChoice, AFolderInPlaceOfTheMastheadRequiresNothing) {
  TemporarySettingsRoot root;
  TempFolder dir;
  // The path exists but is not a regular file, so it is not read, and with no setting the default
  // code 3 remains.
  EXPECT_EQ(ClientFipsModeConfiguration(At(dir.Path())), 3u);
}

TEST(FipsModeChoice, AMastheadThatIsNotSignedRaisesEvenWhenTheSettingDecides) {
  TemporarySettingsRoot root;
  TempFolder dir;
  WriteFile(dir.File("plain.txt"), "Content-Type: text/plain\r\n\r\nhello\r\n");
  // This setting alone would give code 0; the exception shows that the masthead is read first.
  Setting("required");
  EXPECT_THROW(ClientFipsModeConfiguration(At(dir.File("plain.txt"))), NotASignedMessage);
  std::string notMasthead = Masthead("");
  // 17 is the length of "multipart/related". If the text were not found, replace would throw
  // std::out_of_range and fail the test rather than leave the masthead unchanged.
  notMasthead.replace(notMasthead.find("multipart/related"), 17, "multipart/mixed");
  WriteFile(dir.File("mixed"), notMasthead);
  EXPECT_THROW(MastheadRequiresFIPSCryptography(At(dir.File("mixed"))), NotAMasthead);
}

TEST(FipsModeChoice, TheExampleActionMastheadAsksForFips) {
  ORV_REQUIRE_TOOL("openssl");
  TemporarySettingsRoot root;
  const MastheadFixtures& m = MastheadFixtures::The();
  EXPECT_TRUE(MastheadRequiresFIPSCryptography(At(m.File("action.masthead"))));
  // Tampered content still counts: the choice is made before anything can verify.
  EXPECT_TRUE(MastheadRequiresFIPSCryptography(At(m.File("tampered.masthead"))));
  EXPECT_EQ(ClientFipsModeConfiguration(At(m.File("action.masthead"))), 2u);
}

}  // namespace orv::credentials
