// The fixed texts: built in, translated by whole key only, counted forms, quiet-mode times.

#include "programs/ui/localized_strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "foundation/base/format/format_override.h"
#include "testing/foundation/utf8_views.h"

namespace orv::xorvclientui {

using namespace orv::base;

using testing_text::Str;

namespace {

std::string Bytes(const AutoUString<Local8Bit>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
std::string Bytes(const AutoUString<UTF8>& t) {
  return Str(t.Ref());
}

TEST(LocalizedStrings, BuiltInTexts) {
  using namespace LocalizedStrings;
  struct Case {
    std::function<std::string()> make;
    const char* text;
  } cases[] = {
      {[] { return Bytes(ActionRequestTitle()); }, "Velkor Action Requests"},
      {[] { return Bytes(AboutVersion()); }, "Velkor Support Center version 10.0.12.60"},
      {[] { return Bytes(AnnounceOffers(1)); }, "You Have 1 New Offer"},
      {[] { return Bytes(AnnounceOffers(0)); }, "You Have 0 New Offers"},
      {[] { return Bytes(AnnounceOffers(12)); }, "You Have 12 New Offers"},
      {[] { return Bytes(TrayTip(0)); }, "Click to open Velkor Support Center"},
      {[] { return Bytes(TrayTip(1)); }, "You have 1 pending action."},
      {[] { return Bytes(TrayTip(2)); }, "You have 2 pending actions."},
      {[] { return Bytes(MenuCut()); }, "Cu&t\tCtrl-X"},
      {[] { return Bytes(MenuPaste()); }, "&Paste\tCtrl-V"},
      {[] { return Bytes(TakeAllActions()); }, "Take All Actions"},
      {[] { return Bytes(SnoozeCaption()); }, "Click Snooze to be reminded again:"},
      {[] { return Bytes(RestartNowDescription()); },
       "Your system administrator is requesting that you restart your computer.  Please save "
       "any unsaved work and then take this action to restart your computer."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.make(), c.text);
}

// The local texts end in a NUL for the widgets.
TEST(LocalizedStrings, LocalTextsAreNulTerminated) {
  AutoUString<Local8Bit> t = LocalizedStrings::OK();
  ASSERT_EQ(t.SizeInUnits(), 2u);
  EXPECT_EQ(t.begin()[2], 0);
}

TEST(LocalizedStrings, OnlyTheExactKeyIsTranslated) {
  static const char kTexts[] =
      "&about velkor support center...\tcase differs\n"
      "About Velkor Support Center...\tmark missing\n"
      "&About Velkor Support Center\tending missing\n"
      "Velkor Action Requests\tAktionsanfragen\n"
      "Your system administrator is requesting that you restart your computer. Please save any "
      "unsaved work and then take this action to restart your computer.\tone space\n";
  FormatOverrideSet set(U8(kTexts));
  FormatOverrideScope active(set, GlobalFormatOverrideContext());
  EXPECT_EQ(Bytes(LocalizedStrings::AboutMenu()), "&About Velkor Support Center...");
  EXPECT_EQ(Bytes(LocalizedStrings::ActionRequestTitle()), "Aktionsanfragen");
  EXPECT_EQ(Bytes(LocalizedStrings::RestartNowDescription()).substr(0, 11), "Your system");
}

TEST(LocalizedStrings, CountsBindThroughTheEnglishKey) {
  static const char kTexts[] = "You have {number} pending actions.\t{number} Aktionen warten.\n";
  FormatOverrideSet set(U8(kTexts));
  FormatOverrideScope active(set, GlobalFormatOverrideContext());
  EXPECT_EQ(Bytes(LocalizedStrings::TrayTip(7)), "7 Aktionen warten.");
  EXPECT_EQ(Bytes(LocalizedStrings::TrayTip(1)), "You have 1 pending action.");
}

// Times of day in the local zone, without dates, also across midnight; a translation that
// names the end first still gets the end time there.
TEST(LocalizedStrings, QuietModeTimesOfDay) {
  const char* saved = getenv("TZ");
  std::string keep = saved != nullptr ? saved : "";
  setenv("TZ", "UTC", 1);
  RefreshTimeZoneInfo();
  Instant day(int64_t(1767225600) * 1000000);  // a midnight GMT
  Instant start = day + TimeInterval::Hour() * 22;
  Instant end = day + TimeInterval::Hour() * 30 + TimeInterval::Minute() * 30;
  EXPECT_EQ(Bytes(LocalizedStrings::QuietModeExplanation(start, end)),
            "Your administrator has disabled this feature between 22:00:00 and 06:30:00.");
  {
    static const char kTexts[] =
        "Your administrator has disabled this feature between {start} and {end}.\t"
        "Until {end}, from {start}.\n";
    FormatOverrideSet set(U8(kTexts));
    FormatOverrideScope active(set, GlobalFormatOverrideContext());
    EXPECT_EQ(Bytes(LocalizedStrings::QuietModeExplanation(start, end)),
              "Until 06:30:00, from 22:00:00.");
  }
  if (saved != nullptr)
    setenv("TZ", keep.c_str(), 1);
  else
    unsetenv("TZ");
  RefreshTimeZoneInfo();
}

// A character the local set lacks: a local text becomes "<Invalid String>", a UTF-8 text
// keeps the translation.
TEST(LocalizedStrings, UnconvertibleTranslationBecomesInvalidString) {
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  static const char kTexts[] = "Dismiss\tVerwerfen \xE2\x9C\x93\nOffers\tAngebote \xE2\x9C\x93\n";
  FormatOverrideSet set(U8(kTexts));
  FormatOverrideScope active(set, GlobalFormatOverrideContext());
  EXPECT_EQ(Bytes(LocalizedStrings::Dismiss()), "<Invalid String>");
  EXPECT_EQ(Bytes(LocalizedStrings::Offers()), "Angebote \xE2\x9C\x93");
}

}  // namespace

}  // namespace orv::xorvclientui
