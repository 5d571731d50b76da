#include "foundation/settings/dated_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/base/time/instant.h"
#include "foundation/settings/registry_simulator.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;

namespace {

const UStringRef<UTF8> kSection = U8("Software\\Velkor\\RazovazevuDedoro\\Settings\\Client");

Instant At(int64_t seconds) {
  return Instant(seconds * 1000000);
}

// A fresh object, which reads the registry simulator again.
UnixSetting Fresh(const UStringRef<UTF8>& name = U8("Dated")) {
  return UnixSetting(0, kSection, name);
}

std::string Stored(const char* valueName, const UStringRef<UTF8>& name = U8("Dated")) {
  AutoUString<UTF8> text;
  CopiedUString<UTF8> key(kSection);
  key += U8("\\");
  key += name;
  if (!GetRegString(0, key.Ref(), EncodingCast<UStringRef<UTF8>>(valueName), text))
    return "<absent>";
  return StringOf(text);
}

// Runs the body with the process's local time zone set to a POSIX zone text.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_)
      old_ = old;
    ::setenv("TZ", zone, 1);
    RefreshTimeZoneInfo();
  }
  ~LocalZone() {
    if (hadOld_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    RefreshTimeZoneInfo();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace

TEST(DatedSetting, NeverStored) {
  TemporarySettingsRoot root;
  UnixSetting setting = Fresh();
  EXPECT_EQ(StringOf(setting.Value()), "");
  EXPECT_EQ(setting.Date(), Instant::First());
  EXPECT_FALSE(setting.Exists());
  EXPECT_FALSE(setting.Deleted());
  UnixSetting placeholder;
  EXPECT_EQ(placeholder.KeyPath().SizeInUnits(), 0u);
}

TEST(DatedSetting, OlderWritesAreRefused) {
  TemporarySettingsRoot root;
  bool older = true;
  UnixSetting setting = Fresh();
  ASSERT_TRUE(setting.SetValue(U8("first"), At(1000), &older));
  EXPECT_FALSE(older);
  EXPECT_EQ(StringOf(setting.Value()), "first");
  // The same date is not older.
  ASSERT_TRUE(Fresh().SetValue(U8("second"), At(1000), &older));
  EXPECT_EQ(StringOf(Fresh().Value()), "second");
  // One microsecond older is, in a fresh object and in one that cached the date.
  UnixSetting cached = Fresh();
  cached.Date();
  EXPECT_FALSE(Fresh().SetValue(U8("third"), At(1000) - TimeInterval(1), &older));
  EXPECT_TRUE(older);
  EXPECT_FALSE(cached.SetValue(U8("third"), At(999), &older));
  EXPECT_EQ(Stored("value"), "second");
  EXPECT_FALSE(Fresh().SetValue(U8("third"), At(999), nullptr));
}

TEST(DatedSetting, DeletionsKeepTheirDate) {
  TemporarySettingsRoot root;
  bool older = false;
  ASSERT_TRUE(Fresh().SetValue(U8("v"), At(2000), &older));
  // An older deletion succeeds without doing anything.
  EXPECT_TRUE(Fresh().Delete(At(1999), &older));
  EXPECT_TRUE(older);
  EXPECT_EQ(StringOf(Fresh().Value()), "v");

  UnixSetting setting = Fresh();
  EXPECT_TRUE(setting.Delete(At(3000), &older));
  EXPECT_FALSE(older);
  EXPECT_TRUE(setting.Exists());
  EXPECT_TRUE(setting.Deleted());
  EXPECT_EQ(StringOf(setting.Value()), "");
  UnixSetting reread = Fresh();
  EXPECT_TRUE(reread.Exists());
  EXPECT_TRUE(reread.Deleted());
  EXPECT_EQ(reread.Date(), At(3000));
  EXPECT_EQ(Stored("value"), "<absent>");
  // A write older than the deletion cannot bring the value back.
  EXPECT_FALSE(Fresh().SetValue(U8("revived"), At(2500), &older));
  EXPECT_TRUE(older);
  EXPECT_TRUE(Fresh().SetValue(U8("newer"), At(3001), &older));
  EXPECT_FALSE(Fresh().Deleted());
}

// As with SetValue, a deletion of the same date is not older: it erases the value. So is a
// later one, and one a second earlier is older, in a fresh object and in one that cached the
// date (dates are stored to the second).
TEST(DatedSetting, ADeletionOfTheSameDateIsNotOlder) {
  struct Case {
    const char* what;
    TimeInterval offset;
    bool cached;
    bool older;
  } cases[] = {
      {"same date", TimeInterval(0), false, false},
      {"same date, cached", TimeInterval(0), true, false},
      {"later", TimeInterval::Second(), false, false},
      {"earlier", TimeInterval(0) - TimeInterval::Second(), false, true},
      {"earlier, cached", TimeInterval(0) - TimeInterval::Second(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporarySettingsRoot root;
    ASSERT_TRUE(Fresh().SetValue(U8("v"), At(2000), nullptr));
    UnixSetting setting = Fresh();
    if (c.cached)
      setting.Date();
    bool older = !c.older;
    EXPECT_TRUE(setting.Delete(At(2000) + c.offset, &older));
    EXPECT_EQ(older, c.older);
    UnixSetting reread = Fresh();
    EXPECT_EQ(reread.Deleted(), !c.older);
    EXPECT_EQ(Stored("value"), c.older ? "v" : "<absent>");
    EXPECT_EQ(reread.Date(), c.older ? At(2000) : At(2000) + c.offset);
  }
}

TEST(DatedSetting, ValueWithoutDateAndUnreadableDates) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(Fresh().SetValueOnly(U8("")));
  UnixSetting undated = Fresh();
  EXPECT_TRUE(undated.Exists());
  EXPECT_FALSE(undated.Deleted());
  EXPECT_EQ(undated.Date(), Instant::First());

  for (const char* text : {"", "not a date", "Mon, 32 Jan 2024 00:00:00 +0000"}) {
    ResetRegistrySimulator();
    root.Write(kAgentConfig,
               "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\Odd]\n"
               "effective date = " +
                   std::string(*text ? text : "\"\"") + "\n");
    UnixSetting odd = Fresh(U8("Odd"));
    EXPECT_FALSE(odd.Exists()) << text;
    EXPECT_EQ(odd.Date(), Instant::First()) << text;
    // Any date is accepted over no date.
    EXPECT_TRUE(Fresh(U8("Odd")).SetValue(U8("x"), At(1), nullptr)) << text;
  }
}

TEST(DatedSetting, OnlyTheirOwnValuesChange) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(Fresh().SetValue(U8("v"), At(5000), nullptr));
  UnixSetting setting = Fresh();
  EXPECT_EQ(StringOf(setting.Value()), "v");
  EXPECT_EQ(setting.Date(), At(5000));
  // SetValueOnly and SetDateOnly leave the object's cache as it was.
  EXPECT_TRUE(setting.SetValueOnly(U8("w")));
  EXPECT_TRUE(setting.SetDateOnly(At(1)));
  EXPECT_EQ(StringOf(setting.Value()), "v");
  EXPECT_EQ(setting.Date(), At(5000));
  EXPECT_EQ(StringOf(Fresh().Value()), "w");
  EXPECT_EQ(Fresh().Date(), At(1));
  EXPECT_TRUE(setting.ResetDate());
  EXPECT_EQ(Fresh().Date(), Instant::First());
}

TEST(DatedSetting, RemoveErasesAllThree) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(Fresh().Delete(At(10), nullptr));  // date only
  ASSERT_TRUE(SetRegString(0, kSection, U8("Dated"), U8("legacy")));
  UnixSetting setting = Fresh();
  EXPECT_TRUE(setting.Exists());
  EXPECT_TRUE(setting.Remove());
  EXPECT_FALSE(setting.Exists());
  EXPECT_FALSE(Fresh().Exists());
  AutoUString<UTF8> legacy;
  EXPECT_FALSE(GetRegString(0, kSection, U8("Dated"), legacy));
  {
    ASSERT_TRUE(Fresh().SetValue(U8("v"), At(10), nullptr));
    RegStringBulkDeleter deleter;
    UnixSetting bulk = Fresh();
    EXPECT_TRUE(bulk.Remove(deleter));
    EXPECT_NE(root.Read(kAgentConfig).find("value"), std::string::npos);
  }
  EXPECT_EQ(root.Read(kAgentConfig).find("value"), std::string::npos);
  // Without an agent file none of the three can be erased.
  ::unlink(root.Path(kAgentConfig).c_str());
  SetConfigFileToReparse();
  EXPECT_FALSE(Fresh().Remove());
}

TEST(DatedSetting, KnowsWhichFileTheValueCameFrom) {
  TemporarySettingsRoot root;
  root.Write(kRelayConfig,
             "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\FromRelay]\nvalue = r\n");
  EXPECT_FALSE(Fresh(U8("FromRelay")).IsInClientConfigFile());
  ASSERT_TRUE(Fresh(U8("Own")).SetValue(U8("a"), At(1), nullptr));
  EXPECT_TRUE(Fresh(U8("Own")).IsInClientConfigFile());
}

// The stored date is the time text of the local zone, as `date -R` writes it.
TEST(DatedSetting, DateTextsAgreeWithDateDashR) {
  ORV_REQUIRE_TOOL("date");
  TemporarySettingsRoot root;
  for (const char* zone : {"UTC0", "XST-05:30", "YST+03"}) {
    LocalZone local(zone);
    for (int64_t seconds :
         {int64_t(0), int64_t(951782400), int64_t(1781533223), int64_t(4102444799)}) {
      ASSERT_TRUE(Fresh().SetValue(U8("v"), At(seconds), nullptr));
      std::string expected = CommandOutput("TZ=" + ShellQuote(zone) + " LC_ALL=C date -R -d @" +
                                           std::to_string(seconds));
      ASSERT_FALSE(expected.empty());
      expected.pop_back();  // the line feed
      EXPECT_EQ(Stored("effective date"), expected) << zone << " " << seconds;
      EXPECT_EQ(Fresh().Date(), At(seconds));
      ASSERT_TRUE(Fresh().ResetDate());
    }
  }
}

}  // namespace orv::settings
