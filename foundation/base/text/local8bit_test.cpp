/*
 * Exercises conversion between local 8-bit text and Unicode under both sources of the local
 * encoding: the C library's locale, and a set fixed with SetLocal8BitEncoding. Both are
 * process-wide, so the fixture starts each test in C.UTF-8 and unfixes the set afterwards. Input
 * enters as raw bytes through L, and Bytes turns results back into raw bytes, so expectations are
 * plain byte literals. Tests that need a real ISO-8859-1 locale pass through REQUIRE_LATIN1 before
 * relying on it. The last group runs the start-up choice of locale on top of the same fixture,
 * with the locale variables cleared first.
 */
#include "foundation/base/text/local8bit.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/base/text/startup_locale.h"
#include "foundation/base/text/encoding_cast.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"

namespace orv::base {

namespace {

using namespace UnixPlatform;
using testing_text::View;

// Names both the folder localedef writes and the locale setlocale looks for under LOCPATH, so the
// two uses must stay the same string.
constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";

// The view borrows the string's storage. A temporary made from a literal lives to the end of the
// full expression, so L("\xE9") works as an argument but must not be kept in a variable. A literal
// also ends at its first NUL; texts with an embedded one are built with an explicit length.
UStringRef<Local8Bit> L(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return UStringRef<Local8Bit>(p, p + bytes.size());
}

// The length comes from SizeInUnits, so embedded NULs are kept and a terminator after the text is
// left out.
template <class E>
std::string Bytes(const AutoUString<E>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()),
                     s.SizeInUnits() * sizeof(typename E::Unit));
}

// Builds an ISO-8859-1 locale with localedef into a temporary folder, once, and points
// LOCPATH at it. Every test starts in C.UTF-8 and is put back there.
class Local8BitTest : public testing::Test {
 protected:
  // gtest runs this once per suite, so the derived ProcessLocaleTest builds a folder of its own. A
  // failed build is only recorded, which lets the tests that need no ISO-8859-1 locale run.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempFolder>();
    latin1Built_ = RunCommand("localedef -i en_US -f ISO-8859-1 " +
                              ShellQuote(folder_->File(kLatin1Locale)) + " >/dev/null 2>&1") == 0;
    setenv("LOCPATH", folder_->Path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    // Leaves any locale loaded from the folder and drops LOCPATH before the folder itself goes.
    std::setlocale(LC_ALL, "C.UTF-8");
    unsetenv("LOCPATH");
    folder_.reset();
  }
  // A fatal failure here makes gtest skip the test body, so no test runs in an unknown locale.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  void TearDown() override {
    // Also reached when a failed ASSERT ends the body early; a set left fixed would override the
    // locale in every later test.
    SetLocal8BitEncoding(nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
  }

  // Passing the address of a local is enough, since SetLocal8BitEncoding copies the encoding.
  static void Fix(const char* name) {
    const IANANamedTextEncoding encoding(name);
    SetLocal8BitEncoding(&encoding);
  }

  // False when the locale could not be made (see REQUIRE_LATIN1).
  static bool UseLatin1() {
    // When the build failed, setlocale is not called and the current locale stays in force.
    return latin1Built_ && std::setlocale(LC_ALL, kLatin1Locale) != nullptr;
  }

  static inline std::unique_ptr<TempFolder> folder_;
  static inline bool latin1Built_ = false;
};

// Switches to the ISO-8859-1 locale, a peer made by localedef from the locales package.
#define REQUIRE_LATIN1()                                                                        \
  do {                                                                                          \
    ORV_REQUIRE_TOOL("localedef");                                                              \
    ORV_REQUIRE_PEER(UseLatin1(), std::string("the locale ") + kLatin1Locale +                  \
                                      " made by localedef from the locales package's sources"); \
  } while (0)

TEST_F(Local8BitTest, UTF8LocaleIsRecognised) {
  EXPECT_EQ(IANAEncodingName(Local8Bit()).Name(), "UTF-8");
  EXPECT_TRUE(Local8BitIsUTF8());
}

TEST_F(Local8BitTest, OtherLocalesAreNotUTF8) {
  std::setlocale(LC_ALL, "C");
  // The answer kept per thread belongs to a code set name, so leaving C.UTF-8 is noticed without
  // any reset.
  EXPECT_FALSE(Local8BitIsUTF8());
  REQUIRE_LATIN1();
  EXPECT_EQ(IANAEncodingName(Local8Bit()).Name(), "ISO-8859-1");
  EXPECT_FALSE(Local8BitIsUTF8());
}

TEST_F(Local8BitTest, UTF8LocaleCopiesToUTF8ButValidatesToUTF16) {
  // C3 opens a two-byte sequence and 28 is no continuation byte. ToUTF8 merely copies the units,
  // while the other two decode them and so find the error.
  const std::string bad("\xC3\x28", 2);
  EXPECT_EQ(Bytes(ToUTF8(L(bad))), bad);
  EXPECT_THROW(ToUTF16(L(bad)), InvalidTextEncoding);
  EXPECT_THROW(ToUTF32(L(bad)), InvalidTextEncoding);
}

TEST_F(Local8BitTest, UTF8LocaleRoundTrips) {
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  AutoUString<UTF16> wide = ToUTF16(L(text));
  // "café", two spaces and the euro sign take 7 units; the emoji takes a surrogate pair, giving 9.
  // In UTF-32 it is one unit, giving 8.
  EXPECT_EQ(wide.SizeInUnits(), 9u);
  EXPECT_EQ(Bytes(ToLocal8Bit(wide.Ref())), text);
  AutoUString<UTF32> code_points = ToUTF32(L(text));
  EXPECT_EQ(code_points.SizeInUnits(), 8u);
  EXPECT_EQ(Bytes(ToLocal8Bit(code_points.Ref())), text);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(Bytes(ToLocal8Bit(UStringRef<UTF8>(p, p + text.size()))), text);
}

TEST_F(Local8BitTest, UTF8LocaleKeepsEmbeddedNul) {
  // The explicit length keeps the bytes after the NUL. The UTF-8 path copies by length, unlike the
  // paths through another set, which stop there.
  const std::string text("a\0b", 3);
  EXPECT_EQ(Bytes(ToUTF8(L(text))), text);
}

TEST_F(Local8BitTest, IllFormedUnicodeInputIsRefusedInEveryLocale) {
  // A high surrogate with no partner, and below it a surrogate value posing as a code point. Both
  // fail in Transcode, before the local set matters.
  const uint16_t lone[] = {0xD800};
  const uint32_t surrogate[] = {0xDC00};
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF16>(lone, lone + 1)), InvalidTextEncoding);
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF32>(surrogate, surrogate + 1)), InvalidTextEncoding);
  REQUIRE_LATIN1();
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF16>(lone, lone + 1)), InvalidTextEncoding);
  // A lead byte cut short. It is tried only here because under a UTF-8 local encoding UTF-8 input
  // is copied unvalidated.
  EXPECT_THROW(ToLocal8Bit(U8("\xC3")), InvalidTextEncoding);
}

TEST_F(Local8BitTest, EmptyTextConvertsToEmptyText) {
  // The first pass runs in C.UTF-8 and the second in ISO-8859-1; requiring the locale inside the
  // loop keeps the first pass independent of localedef.
  for (int latin = 0; latin < 2; ++latin) {
    if (latin)
      REQUIRE_LATIN1();
    EXPECT_EQ(ToUTF8(UStringRef<Local8Bit>()).SizeInUnits(), 0u);
    EXPECT_EQ(ToUTF16(UStringRef<Local8Bit>()).SizeInUnits(), 0u);
    EXPECT_EQ(ToUTF32(UStringRef<Local8Bit>()).SizeInUnits(), 0u);
    EXPECT_EQ(ToLocal8Bit(UStringRef<UTF8>()).SizeInUnits(), 0u);
    EXPECT_EQ(ToLocal8Bit(UStringRef<UTF16>()).SizeInUnits(), 0u);
    EXPECT_EQ(ToLocal8Bit(UStringRef<UTF32>()).SizeInUnits(), 0u);
    EXPECT_EQ(ToNativeUnicode(UStringRef<Local8Bit>()).SizeInUnits(), 0u);
    EXPECT_EQ(FromNativeUnicode(UStringRef<UTF32>()).SizeInUnits(), 0u);
  }
}

TEST_F(Local8BitTest, Latin1LocaleConvertsThroughTheCLibrary) {
  REQUIRE_LATIN1();
  EXPECT_EQ(Bytes(ToUTF8(L("\xE9"))), "\xC3\xA9");
  EXPECT_EQ(Bytes(ToLocal8Bit(U8("caf\xC3\xA9"))), "caf\xE9");
  // The euro sign, U+20AC, has no place in ISO-8859-1, so wcstombs fails and nothing is
  // substituted.
  const uint32_t euro[] = {0x20AC};
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF32>(euro, euro + 1)), WideToMultiByteConvertError);
  EXPECT_THROW(ToLocal8Bit(U8("\xE2\x82\xAC")), WideToMultiByteConvertError);
}

TEST_F(Local8BitTest, Latin1LocaleMapsEveryByteToItsCodePoint) {
  REQUIRE_LATIN1();
  std::string all;
  // Starts at 1 because a NUL would end the conversion; byte b therefore sits at index b - 1.
  for (int b = 1; b < 256; ++b)
    all += char(b);
  AutoUString<UTF32> code_points = ToUTF32(L(all));
  ASSERT_EQ(code_points.SizeInUnits(), 255u);
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(code_points[size_t(b - 1)], uint32_t(b));
  const auto* p = reinterpret_cast<const uint8_t*>(all.data());
  AutoUString<UTF8> utf8 = ToUTF8(L(all));
  // Transcode from Latin1 does not consult the locale, which makes it an independent reference for
  // the C library's result.
  EXPECT_EQ(Bytes(utf8), Bytes(Transcode<UTF8>(UStringRef<Latin1>(p, p + all.size()))));
  EXPECT_EQ(Bytes(ToLocal8Bit(utf8.Ref())), all);
  EXPECT_EQ(Bytes(ToLocal8Bit(ToUTF16(L(all)).Ref())), all);
}

TEST_F(Local8BitTest, Latin1LocaleStopsAtEmbeddedNul) {
  REQUIRE_LATIN1();
  EXPECT_EQ(Bytes(ToUTF8(L(std::string("a\0\xE9", 3)))), "a");
  const uint32_t units[] = {'a', 0, 0xE9};
  EXPECT_EQ(Bytes(FromNativeUnicode(UStringRef<UTF32>(units, units + 3))), "a");
}

TEST_F(Local8BitTest, CLocaleCannotConvertHighCharacters) {
  std::setlocale(LC_ALL, "C");
  // The input is well-formed UTF-8, so decoding succeeds and the error comes from the step into
  // the local set.
  EXPECT_THROW(ToLocal8Bit(U8("\xC3\xA9")), WideToMultiByteConvertError);
  EXPECT_EQ(Bytes(ToUTF8(L("plain"))), "plain");
}

TEST_F(Local8BitTest, InvalidLocalBytesAreRefused) {
  // In ISO-8859-1 every byte is valid; in C, bytes above 7F are not (or map to nothing).
  std::setlocale(LC_ALL, "C");
  // The same measuring call ToNativeUnicode makes first: a result of -1 here is what makes it
  // throw below.
  if (std::mbstowcs(nullptr, "\xE9", 0) != size_t(-1))
    GTEST_SKIP() << "this C library's C locale accepts high bytes";
  EXPECT_THROW(ToUTF8(L("\xE9")), MultiByteToWideConvertError);
}

TEST_F(Local8BitTest, MakeLocalStringIsTerminated) {
  AutoUString<Local8Bit> s = MakeLocalString(U8("/tmp/caf\xC3\xA9"));
  EXPECT_EQ(Bytes(s), "/tmp/caf\xC3\xA9");
  // Reading at end() is valid only because MakeLocalString places a NUL unit there, outside the
  // counted length.
  EXPECT_EQ(*s.end(), 0);
  REQUIRE_LATIN1();
  CopiedUString<UTF8> kept(U8("caf\xC3\xA9"));
  AutoUString<Local8Bit> latin = MakeLocalString(kept);
  EXPECT_EQ(Bytes(latin), "caf\xE9");
  EXPECT_EQ(*latin.end(), 0);
}

TEST_F(Local8BitTest, TranscodeUsesTheLocalConversions) {
  REQUIRE_LATIN1();
  EXPECT_EQ(Bytes(Transcode<UTF8>(L("\xE9"))), "\xC3\xA9");
  EXPECT_EQ(Bytes(Transcode<Local8Bit>(U8("\xC3\xA9"))), "\xE9");
  EXPECT_EQ(Transcode<UTF16>(L("\xE9"))[0], 0xE9);
}

// Once fixed, the local encoding is what every conversion follows, whatever the C library's
// locale says: a UTF-8 name is the same bytes under C, POSIX and ISO-8859-1.
TEST_F(Local8BitTest, AFixedUTF8EncodingIgnoresTheCLibrarysLocale) {
  const std::string name = "/d/caf\xC3\xA9 \xE2\x82\xAC.txt";
  std::vector<const char*> locales = {"C", "POSIX", "C.UTF-8"};
  // Added only if it was built, rather than required, so the other locales are still covered
  // without localedef.
  if (latin1Built_)
    locales.push_back(kLatin1Locale);
  for (const char* fixed : {"UTF-8", "utf-8", "UTF8"}) {
    Fix(fixed);
    for (const char* locale : locales) {
      SCOPED_TRACE(std::string(fixed) + " under " + locale);
      ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
      EXPECT_TRUE(Local8BitIsUTF8());
      // The name keeps the spelling it was fixed with; only the test for UTF-8 compares normalised
      // names.
      EXPECT_EQ(IANAEncodingName(Local8Bit()).Name(), fixed);
      AutoUString<Local8Bit> path = MakeLocalString(View(name));
      EXPECT_EQ(Bytes(path), name);
      EXPECT_EQ(Bytes(ToUTF8(L(name))), name);
      // "/d/café" is 7 units, then come a space, the euro sign and ".txt": 13, with no surrogate
      // pairs.
      EXPECT_EQ(ToUTF16(L(name)).SizeInUnits(), 13u);
      EXPECT_THROW(ToUTF16(L("\xC3\x28")), InvalidTextEncoding);
    }
  }
  // Unfixed again, the C locale converts nothing above 0x7F.
  SetLocal8BitEncoding(nullptr);
  std::setlocale(LC_ALL, "C");
  EXPECT_FALSE(Local8BitIsUTF8());
  EXPECT_THROW(MakeLocalString(View(name)), WideToMultiByteConvertError);
}

// A fixed set that is not UTF-8 converts through its own converter under a UTF-8 locale.
TEST_F(Local8BitTest, AFixedSingleByteEncodingConvertsInItsOwnSet) {
  // The byte 80 shows that the fixed name decides: it is U+0080 (C2 80) in ISO-8859-1 but the euro
  // sign (E2 82 AC) in windows-1252.
  struct Case {
    const char* fixed;
    std::string local;  // the local bytes of the text
    std::string utf8;   // or "": neither direction converts
  } cases[] = {
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"}, {"ISO-8859-1", "\xFF\x80", "\xC3\xBF\xC2\x80"},
      {"ISO-8859-15", "\xA4", "\xE2\x82\xAC"},  {"windows-1252", "\x80", "\xE2\x82\xAC"},
      {"KOI8-R", "\xC1", "\xD0\xB0"},           {"US-ASCII", "plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixed) + " " + c.utf8);
    Fix(c.fixed);
    EXPECT_FALSE(Local8BitIsUTF8());
    EXPECT_EQ(Bytes(ToUTF8(L(c.local))), c.utf8);
    EXPECT_EQ(Bytes(ToLocal8Bit(View(c.utf8))), c.local);
    EXPECT_EQ(Bytes(MakeLocalString(View(c.utf8))), c.local);
    // The way back from UTF-16 goes through UTF-32 and to UTF-16 again before the converter sees
    // it, so this also checks that those steps lose nothing.
    EXPECT_EQ(Bytes(ToLocal8Bit(ToUTF16(L(c.local)).Ref())), c.local);
    EXPECT_EQ(Bytes(ToLocal8Bit(ToUTF32(L(c.local)).Ref())), c.local);
  }
}

TEST_F(Local8BitTest, AFixedSetRefusesWhatItCannotHold) {
  Fix("US-ASCII");
  // ICU would by default substitute a replacement; the converter's stop callbacks turn the bad
  // byte into an error instead.
  EXPECT_THROW(ToUTF8(L("\xE9")), MultiByteToWideConvertError);
  EXPECT_THROW(ToLocal8Bit(U8("\xC3\xA9")), WideToMultiByteConvertError);
  Fix("ISO-8859-1");
  const uint32_t euro[] = {0x20AC};
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF32>(euro, euro + 1)), WideToMultiByteConvertError);
  // The "a" alone would convert, but one unrepresentable character fails the whole text.
  EXPECT_THROW(ToLocal8Bit(U8("a\xE2\x82\xAC")), WideToMultiByteConvertError);
  const uint16_t lone[] = {0xD800};
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF16>(lone, lone + 1)), InvalidTextEncoding);
  EXPECT_THROW(ToLocal8Bit(U8("\xC3")), InvalidTextEncoding);
  Fix("Shift_JIS");
  EXPECT_THROW(ToUTF8(L("\x82")), MultiByteToWideConvertError);  // a lead byte alone
  // A set ICU cannot open converts nothing.
  Fix("no-such-set");
  // FixedConverter returns null for such a set, which each direction reports as its own conversion
  // error. Empty text returns before the converter is asked for, so it still succeeds.
  EXPECT_THROW(ToUTF8(L("a")), MultiByteToWideConvertError);
  EXPECT_THROW(ToLocal8Bit(U8("a")), WideToMultiByteConvertError);
  EXPECT_EQ(ToUTF8(UStringRef<Local8Bit>()).SizeInUnits(), 0u);
}

TEST_F(Local8BitTest, AFixedSetThatIsNotUTF8StopsAtEmbeddedNul) {
  Fix("ISO-8859-1");
  EXPECT_EQ(Bytes(ToUTF8(L(std::string("a\0\xE9", 3)))), "a");
  // With the NUL first, nothing is left to convert and the result is empty.
  EXPECT_EQ(ToUTF8(L(std::string("\0\xE9", 2))).SizeInUnits(), 0u);
  const uint32_t units[] = {'a', 0, 0xE9};
  EXPECT_EQ(Bytes(FromNativeUnicode(UStringRef<UTF32>(units, units + 3))), "a");
}

// The fixed set's converter is per thread, and one that changed is opened anew.
TEST_F(Local8BitTest, EveryThreadConvertsInTheFixedSet) {
  Fix("ISO-8859-1");
  EXPECT_EQ(Bytes(ToUTF8(L("\xE9"))), "\xC3\xA9");
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock.
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < got.size(); ++k)
    threads.emplace_back([&got, k] {
      // Repeated rounds reuse the thread's one converter, which is reset before each conversion.
      for (int n = 0; n < 200; ++n)
        got[k] = Bytes(ToUTF8(L("caf\xE9")));
    });
  for (std::thread& t : threads)
    t.join();
  for (const std::string& text : got)
    EXPECT_EQ(text, "caf\xC3\xA9");
  // Changed only after the joins, because conversions read the fixed set without a lock. This
  // thread already holds an ISO-8859-1 converter, so the new name must make it open another.
  Fix("KOI8-R");
  EXPECT_EQ(Bytes(ToUTF8(L("\xC1"))), "\xD0\xB0");
}

// The same bytes as the C library gives in a locale of the same set, for every byte.
TEST_F(Local8BitTest, AFixedLatin1SetAgreesWithTheCLibrary) {
  REQUIRE_LATIN1();
  std::string all;
  for (int b = 1; b < 256; ++b)
    all += char(b);
  // Taken while nothing is fixed, so it comes from mbstowcs. The locale then returns to C.UTF-8,
  // so that the second result can only come from the fixed set.
  const std::string byCLibrary = Bytes(ToUTF8(L(all)));
  std::setlocale(LC_ALL, "C.UTF-8");
  Fix("ISO-8859-1");
  EXPECT_EQ(Bytes(ToUTF8(L(all))), byCLibrary);
  EXPECT_EQ(Bytes(ToLocal8Bit(View(byCLibrary))), all);
}

// The environment variables of the locale, saved and put back around each test below.
class ProcessLocaleTest : public Local8BitTest {
 protected:
  // LC_ALL outranks LC_CTYPE, which outranks LANG, so a value inherited from the caller's shell
  // could decide a test. Values are copied because later changes to the environment may invalidate
  // getenv's pointer.
  void SetUp() override {
    Local8BitTest::SetUp();
    for (const char* name : kVariables) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    // A variable that was unset is removed again, not set to an empty value.
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
    Local8BitTest::TearDown();
  }
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(ProcessLocaleTest, TheCLocaleFallsBackToCUTF8) {
  // The environment yields "C", too short to be usable; LANG is then tried by name and rejected
  // for the same reason, leaving C.UTF-8 as the last resort.
  setenv("LANG", "C", 1);
  EXPECT_EQ(SetProcessLocaleFromEnvironment(), "C.UTF-8");
  EXPECT_TRUE(Local8BitIsUTF8());
  unsetenv("LANG");
  setenv("LC_ALL", "POSIX", 1);
  EXPECT_EQ(SetProcessLocaleFromEnvironment(), "C.UTF-8");
}

// The last resort remembers what it replaced; a locale the environment or a variable gave
// leaves no record, "C.UTF-8" named by the environment included.
TEST_F(ProcessLocaleTest, TheLastResortRecordsTheLocaleItFellBackFrom) {
  // A null variable is left unset, and an empty from means no fallback record is expected. In the
  // last case LC_ALL makes the environment yield "C", but LANG is then set by name and succeeds,
  // so the last resort is not reached.
  struct Case {
    const char* lcAll;
    const char* lang;
    std::optional<std::string> from;
  } cases[] = {
      {nullptr, nullptr, "C"},
      {"POSIX", nullptr, "C"},             // the C library names POSIX "C"
      {nullptr, "xx_NOWHERE.UTF-8", "C"},  // a locale the system lacks
      {"C", "POSIX", "C"},
      {nullptr, "C.UTF-8", std::nullopt},
      {"C", "C.UTF-8", std::nullopt},  // taken from LANG
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lang ? c.lang : "-"));
    for (auto [name, value] : {std::pair{"LC_ALL", c.lcAll}, std::pair{"LANG", c.lang}}) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    // As a program starts: a failed setlocale of the environment's locale leaves it.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    // The result is the same in every case, so only the record tells a fallback from a locale that
    // was asked for.
    EXPECT_EQ(SetProcessLocaleFromEnvironment(), "C.UTF-8");
    const std::optional<LocaleFallback>& fallback = StartupLocaleFallback();
    EXPECT_EQ(fallback.has_value(), c.from.has_value());
    // EXPECT_EQ does not end the test, so both are checked before they are dereferenced.
    if (fallback && c.from) {
      EXPECT_EQ(fallback->from, *c.from);
      EXPECT_EQ(fallback->to, "C.UTF-8");
    }
  }
}

TEST_F(ProcessLocaleTest, AnUnusableCategoryTriesLangNext) {
  REQUIRE_LATIN1();
  setenv("LC_ALL", "C", 1);
  // Rejected by its length alone, without a setlocale call, so the search moves on to LANG. LC_ALL
  // does not interfere there, because the locale is set by an explicit name.
  setenv("LC_CTYPE", "x", 1);  // too short to qualify
  setenv("LANG", kLatin1Locale, 1);
  EXPECT_EQ(SetProcessLocaleFromEnvironment(), kLatin1Locale);
  EXPECT_EQ(IANAEncodingName(Local8Bit()).Name(), "ISO-8859-1");
}

TEST_F(ProcessLocaleTest, AUsableEnvironmentIsTaken) {
  REQUIRE_LATIN1();
  // With the higher-ranking variables unset, the environment itself gives this locale and the
  // search through single variables is never entered.
  setenv("LANG", kLatin1Locale, 1);
  EXPECT_EQ(SetProcessLocaleFromEnvironment(), kLatin1Locale);
}

}  // namespace

}  // namespace orv::base
