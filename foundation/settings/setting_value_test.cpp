#include "foundation/settings/setting_value.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/settings/setting_store.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

using UnixPlatform::ORVSettingStore;

Instant At(int64_t seconds) {
  return Instant(seconds * 1000000);
}

UStringRef<UTF8> N(const char* name) {
  return EncodingCast<UStringRef<UTF8>>(name);
}

void Store(const char* name, const char* text) {
  ASSERT_TRUE(ORVSettingStore().Set(U8("Client"), N(name), N(text), At(1000), nullptr));
}

std::string Text(const char* name) {
  auto it = ORVSettingStore().FindItem(U8("Client"), N(name));
  return it->AtEnd() ? "<absent>" : StringOf(it->Current().Value());
}

Instant Date(const char* name) {
  return ORVSettingStore().FindItem(U8("Client"), N(name))->Current().Date();
}

}  // namespace

// Each case: the stored text, the limits and default, the value read, the text afterwards.
TEST(SettingValue, NumbersAreReadAndRepaired) {
  TemporarySettingsRoot root;
  struct Case {
    const char* stored;
    uint32_t minimum, maximum, otherwise;
    uint32_t value;
    const char* after;
  } cases[] = {
      {"42", 0, 100, 9, 42, "42"},
      {"007", 0, 100, 9, 7, "007"},
      {"250", 0, 100, 9, 100, "100"},
      {"3", 5, 100, 9, 5, "5"},
      {" 12", 0, 100, 9, 12, " 12"},
      {"12 ", 0, 100, 9, 9, "9"},
      {"-1", 0, 100, 9, 9, "9"},
      {"1e3", 0, 100, 9, 9, "9"},
      {"x", 5, 100, 2, 5, "5"},
      {"", 0, 100, 9, 9, ""},
      {"   ", 0, 100, 9, 9, "   "},
      {"99999999999999", 0, 4294967295u, 9, 4294967295u, "4294967295"},
  };
  for (const Case& c : cases) {
    Store("N", c.stored);
    std::string before = root.Read(kAgentConfig);
    uint32_t value = 0;
    EXPECT_TRUE(GetSettingValueNumeric(N("N"), value, c.minimum, c.maximum, c.otherwise))
        << c.stored;
    EXPECT_EQ(value, c.value) << c.stored;
    EXPECT_EQ(Text("N"), c.after) << c.stored;
    if (std::string(c.stored) == c.after) {
      EXPECT_EQ(root.Read(kAgentConfig), before) << c.stored;
    }
    EXPECT_EQ(Date("N"), At(1000)) << "a repair keeps the date";
  }
  uint32_t value = 0;
  EXPECT_FALSE(GetSettingValueNumeric(N("Missing"), value, 0, 10, 4));
  EXPECT_EQ(value, 4u);
  ASSERT_TRUE(SetSettingValueNumeric(N("M"), 17));
  EXPECT_EQ(Text("M"), "17");
}

TEST(SettingValue, BooleansAndTheirRepairs) {
  TemporarySettingsRoot root;
  bool value = false;
  Store("B", "2");
  EXPECT_TRUE(GetSettingValueBoolean(N("B"), value, false));
  EXPECT_TRUE(value);
  EXPECT_EQ(Text("B"), "1");
  Store("B", "yes");
  EXPECT_TRUE(GetSettingValueBoolean(N("B"), value, false));
  EXPECT_FALSE(value);
  EXPECT_EQ(Text("B"), "0");
  EXPECT_FALSE(GetSettingValueBoolean(N("Missing"), value, true));
  EXPECT_TRUE(value);
  ASSERT_TRUE(SetSettingValueBoolean(N("B"), true));
  EXPECT_EQ(Text("B"), "1");
}

// A repair that cannot be written still hands out the repaired value, and says so.
TEST(SettingValue, FailedRepairsReportFalse) {
  TemporarySettingsRoot root;
  Store("N", "250");
  ASSERT_TRUE(root.BlockRewrites(kAgentConfig));
  uint32_t value = 0;
  EXPECT_FALSE(GetSettingValueNumeric(N("N"), value, 0, 100, 9));
  EXPECT_EQ(value, 100u);
  ASSERT_TRUE(root.AllowRewrites(kAgentConfig));
}

TEST(SettingValue, TextsAndLocations) {
  TemporarySettingsRoot root;
  AutoUString<UTF8> text = MakeUString(U8("unchanged"));
  bool found = true;
  EXPECT_FALSE(GetSettingValueString(N("T"), text, found));
  EXPECT_FALSE(found);
  EXPECT_EQ(StringOf(text), "unchanged");
  ASSERT_TRUE(SetSettingValueString(N("T"), U8("hello world")));
  EXPECT_TRUE(GetSettingValueString(N("T"), text, found));
  EXPECT_EQ(StringOf(text), "hello world");

  FileLocation location;
  EXPECT_FALSE(GetSettingValueFileLocation(N("L"), location, FileLocation(U8("/default"))));
  EXPECT_EQ(StringOf(location.PathRef()), "/default");
  ASSERT_TRUE(SetSettingValueFileLocation(N("L"), FileLocation(U8("/var/opt/x"))));
  EXPECT_TRUE(GetSettingValueFileLocation(N("L"), location, FileLocation(U8("/default"))));
  EXPECT_EQ(StringOf(location.PathRef()), "/var/opt/x");
}

TEST(SettingValue, DateTexts) {
  TemporarySettingsRoot root;
  AutoUString<UTF8> text;
  bool found = true;
  EXPECT_FALSE(GetSettingDateString(N("D"), text, found));
  EXPECT_FALSE(found);
  ASSERT_TRUE(ORVSettingStore().SetValueOnly(U8("Client"), U8("D"), U8("undated")));
  EXPECT_FALSE(GetSettingDateString(N("D"), text, found));
  EXPECT_TRUE(found);

  EXPECT_TRUE(SetSettingDateString(N("D"), U8("Tue, 15 Dec 2026 15:20:23 +0100")));
  EXPECT_TRUE(GetSettingDateString(N("D"), text, found));
  EXPECT_EQ(StringOf(text), "Tue, 15 Dec 2026 14:20:23 +0000");
  EXPECT_EQ(Text("D"), "undated");
  EXPECT_FALSE(SetSettingDateString(N("Missing"), U8("Tue, 15 Dec 2026 15:20:23 +0100")));
  EXPECT_EQ(Text("Missing"), "<absent>");
  EXPECT_ANY_THROW(SetSettingDateString(N("D"), U8("yesterday")));
  EXPECT_ANY_THROW(SetSettingDateString(N("D"), U8("Tue, 15 Dec 2026 15:20:23")));
}

// The UTC text of a setting's date is `date -R -u`'s.
TEST(SettingValue, DateTextsAgreeWithDateDashRInUtc) {
  ORV_REQUIRE_TOOL("date");
  TemporarySettingsRoot root;
  for (int64_t seconds : {int64_t(0), int64_t(1000000000), int64_t(1781533223)}) {
    ASSERT_TRUE(ORVSettingStore().Set(U8("Client"), U8("D"), U8("v"), At(seconds), nullptr));
    AutoUString<UTF8> text;
    bool found = false;
    ASSERT_TRUE(GetSettingDateString(N("D"), text, found));
    std::string expected = CommandOutput("LC_ALL=C date -u -R -d @" + std::to_string(seconds));
    ASSERT_FALSE(expected.empty());
    expected.pop_back();
    EXPECT_EQ(StringOf(text), expected);
    ASSERT_TRUE(ORVSettingStore().ResetDates(U8("Client")));
  }
}

}  // namespace orv::settings
