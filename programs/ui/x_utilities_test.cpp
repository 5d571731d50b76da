// The X toolkit aids that need no display: placement, the warning reports, labels and the
// character class of the text widget.

#include <gtest/gtest.h>

#include <clocale>

#include "foundation/base/format/format_override.h"
#include "programs/ui/x_utilities.h"

namespace orv::xorvclientui {

using namespace orv::base;

namespace {

TEST(CenteredPosition, HalfTheRoomLeftRoundedTowardZero) {
  // The screen is 1024 by 768 throughout: a 400 by 300 shell leaves 624 and 468, halved to 312 and
  // 234. Width 1027 leaves -3, which gives -1 here but would give -2 if rounded down.
  struct Case {
    int shellWidth, shellHeight;
    Position x, y;
  } cases[] = {
      {400, 300, 312, 234},
      {1025, 300, 0, 234},  // -1 / 2 is 0
      {1027, 770, -1, -1},  // larger than the screen: negative
      {1024, 768, 0, 0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a coordinate left unwritten fails.
    Position x = 99, y = 99;
    CenteredPosition(1024, 768, c.shellWidth, c.shellHeight, x, y);
    EXPECT_EQ(x, c.x) << c.shellWidth;
    EXPECT_EQ(y, c.y) << c.shellHeight;
  }
}

TEST(WarningReports, MissingCharsetsAndNoFont) {
  // An entry may contain blanks itself; it is copied whole, and only the blank before each entry
  // is added.
  EXPECT_EQ(MissingCharsetReport("conversionError", "string", {"Search font type: p", "KSC"}),
            "conversionError (string) ( missing charsets: Search font type: p KSC )");
  EXPECT_EQ(MissingCharsetReport("conversionError", nullptr, {"x"}), "conversionError");
  EXPECT_EQ(NoFontReport("noFont", "fontset"), "noFont (fontset)");
  EXPECT_EQ(NoFontReport("noFont", nullptr), "noFont");
}

TEST(ControlLiteral, TranslatedAndNulTerminated) {
  static const char kTexts[] = "Snooze\tSpaeter\n";
  FormatOverrideSet set(U8(kTexts));
  FormatOverrideScope active(set, GlobalFormatOverrideContext());
  AutoUString<Local8Bit> label = ControlLiteral(U8("Snooze"));
  // Building the string from a bare pointer reads up to the NUL, so this checks the termination as
  // well as the text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(label.begin())), "Spaeter");
  // The set has no entry for this label, so the label itself comes back.
  AutoUString<Local8Bit> other = ControlLiteral(U8("Take"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(other.begin())), "Take");
}

TEST(ControlLiteral, ACharacterTheLocaleLacksRaises) {
  // The locale belongs to the whole process and stays set after the test, so each test that
  // depends on it sets its own.
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  EXPECT_ANY_THROW(ControlLiteral(U8("caf\xC3\xA9")));
}

TEST(XawIswalnum, LettersAndDigitsOfTheLocale) {
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  EXPECT_NE(_Xaw_iswalnum(L'a'), 0);
  EXPECT_NE(_Xaw_iswalnum(L'Z'), 0);
  EXPECT_NE(_Xaw_iswalnum(L'7'), 0);
  EXPECT_EQ(_Xaw_iswalnum(L' '), 0);
  EXPECT_EQ(_Xaw_iswalnum(L'-'), 0);
  // wctomb returns -1 here, which the function turns into 0.
  EXPECT_EQ(_Xaw_iswalnum(L'\u00e9'), 0);  // not convertible in the C locale
}

}  // namespace

}  // namespace orv::xorvclientui
