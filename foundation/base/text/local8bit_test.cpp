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
#include <utility>
#include <vector>

#include "foundation/base/text/startup_locale.h"
#include "foundation/base/text/encoding_cast.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

using namespace UnixPlatform;

constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";

UStringRef<Local8Bit> L(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return UStringRef<Local8Bit>(p, p + bytes.size());
}

template <class E>
std::string Bytes(const AutoUString<E>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()),
                     s.SizeInUnits() * sizeof(typename E::Unit));
}

// Builds an ISO-8859-1 locale with localedef into a temporary folder, once, and points
// LOCPATH at it. Every test starts in C.UTF-8 and is put back there.
class Local8BitTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempFolder>();
    latin1Built_ = RunCommand("localedef -i en_US -f ISO-8859-1 " +
                              ShellQuote(folder_->File(kLatin1Locale)) + " >/dev/null 2>&1") == 0;
    setenv("LOCPATH", folder_->Path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::setlocale(LC_ALL, "C.UTF-8");
    unsetenv("LOCPATH");
    folder_.reset();
  }
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  void TearDown() override { std::setlocale(LC_ALL, "C.UTF-8"); }

  // False when the locale could not be made (see REQUIRE_LATIN1).
  static bool UseLatin1() {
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
  EXPECT_FALSE(Local8BitIsUTF8());
  REQUIRE_LATIN1();
  EXPECT_EQ(IANAEncodingName(Local8Bit()).Name(), "ISO-8859-1");
  EXPECT_FALSE(Local8BitIsUTF8());
}

TEST_F(Local8BitTest, UTF8LocaleCopiesToUTF8ButValidatesToUTF16) {
  const std::string bad("\xC3\x28", 2);
  EXPECT_EQ(Bytes(ToUTF8(L(bad))), bad);
  EXPECT_THROW(ToUTF16(L(bad)), InvalidTextEncoding);
  EXPECT_THROW(ToUTF32(L(bad)), InvalidTextEncoding);
}

TEST_F(Local8BitTest, UTF8LocaleRoundTrips) {
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  AutoUString<UTF16> wide = ToUTF16(L(text));
  EXPECT_EQ(wide.SizeInUnits(), 9u);
  EXPECT_EQ(Bytes(ToLocal8Bit(wide.Ref())), text);
  AutoUString<UTF32> code_points = ToUTF32(L(text));
  EXPECT_EQ(code_points.SizeInUnits(), 8u);
  EXPECT_EQ(Bytes(ToLocal8Bit(code_points.Ref())), text);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(Bytes(ToLocal8Bit(UStringRef<UTF8>(p, p + text.size()))), text);
}

TEST_F(Local8BitTest, UTF8LocaleKeepsEmbeddedNul) {
  const std::string text("a\0b", 3);
  EXPECT_EQ(Bytes(ToUTF8(L(text))), text);
}

TEST_F(Local8BitTest, IllFormedUnicodeInputIsRefusedInEveryLocale) {
  const uint16_t lone[] = {0xD800};
  const uint32_t surrogate[] = {0xDC00};
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF16>(lone, lone + 1)), InvalidTextEncoding);
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF32>(surrogate, surrogate + 1)), InvalidTextEncoding);
  REQUIRE_LATIN1();
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF16>(lone, lone + 1)), InvalidTextEncoding);
  EXPECT_THROW(ToLocal8Bit(U8("\xC3")), InvalidTextEncoding);
}

TEST_F(Local8BitTest, EmptyTextConvertsToEmptyText) {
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
  const uint32_t euro[] = {0x20AC};
  EXPECT_THROW(ToLocal8Bit(UStringRef<UTF32>(euro, euro + 1)), WideToMultiByteConvertError);
  EXPECT_THROW(ToLocal8Bit(U8("\xE2\x82\xAC")), WideToMultiByteConvertError);
}

TEST_F(Local8BitTest, Latin1LocaleMapsEveryByteToItsCodePoint) {
  REQUIRE_LATIN1();
  std::string all;
  for (int b = 1; b < 256; ++b)
    all += char(b);
  AutoUString<UTF32> code_points = ToUTF32(L(all));
  ASSERT_EQ(code_points.SizeInUnits(), 255u);
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(code_points[size_t(b - 1)], uint32_t(b));
  const auto* p = reinterpret_cast<const uint8_t*>(all.data());
  AutoUString<UTF8> utf8 = ToUTF8(L(all));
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
  EXPECT_THROW(ToLocal8Bit(U8("\xC3\xA9")), WideToMultiByteConvertError);
  EXPECT_EQ(Bytes(ToUTF8(L("plain"))), "plain");
}

TEST_F(Local8BitTest, InvalidLocalBytesAreRefused) {
  // In ISO-8859-1 every byte is valid; in C, bytes above 7F are not (or map to nothing).
  std::setlocale(LC_ALL, "C");
  if (std::mbstowcs(nullptr, "\xE9", 0) != size_t(-1))
    GTEST_SKIP() << "this C library's C locale accepts high bytes";
  EXPECT_THROW(ToUTF8(L("\xE9")), MultiByteToWideConvertError);
}

TEST_F(Local8BitTest, MakeLocalStringIsTerminated) {
  AutoUString<Local8Bit> s = MakeLocalString(U8("/tmp/caf\xC3\xA9"));
  EXPECT_EQ(Bytes(s), "/tmp/caf\xC3\xA9");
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

// The environment variables of the locale, saved and put back around each test below.
class ProcessLocaleTest : public Local8BitTest {
 protected:
  void SetUp() override {
    Local8BitTest::SetUp();
    for (const char* name : kVariables) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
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
    EXPECT_EQ(SetProcessLocaleFromEnvironment(), "C.UTF-8");
    const std::optional<LocaleFallback>& fallback = StartupLocaleFallback();
    EXPECT_EQ(fallback.has_value(), c.from.has_value());
    if (fallback && c.from) {
      EXPECT_EQ(fallback->from, *c.from);
      EXPECT_EQ(fallback->to, "C.UTF-8");
    }
  }
}

TEST_F(ProcessLocaleTest, AnUnusableCategoryTriesLangNext) {
  REQUIRE_LATIN1();
  setenv("LC_ALL", "C", 1);
  setenv("LC_CTYPE", "x", 1);  // too short to qualify
  setenv("LANG", kLatin1Locale, 1);
  EXPECT_EQ(SetProcessLocaleFromEnvironment(), kLatin1Locale);
  EXPECT_EQ(IANAEncodingName(Local8Bit()).Name(), "ISO-8859-1");
}

TEST_F(ProcessLocaleTest, AUsableEnvironmentIsTaken) {
  REQUIRE_LATIN1();
  setenv("LANG", kLatin1Locale, 1);
  EXPECT_EQ(SetProcessLocaleFromEnvironment(), kLatin1Locale);
}

}  // namespace

}  // namespace orv::base
