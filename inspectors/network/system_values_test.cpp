// The pure readers under the operating system, environment and locale inspectors: the
// os-release pretty name, the version numbers of a release text, environment blocks, the
// parts of a locale name and the choice of the system locale.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/network/environment.h"
#include "inspectors/network/operating_system.h"
#include "inspectors/network/system_locale.h"
#include "testing/foundation/test_support.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

namespace {

std::string Text(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

TEST(OsReleasePrettyName, Table) {
  struct Case {
    const char* text;
    const char* pretty;
  } cases[] = {
      {"PRETTY_NAME=\"Example OS 1.0\"\n", "Example OS 1.0"},
      {"PRETTY_NAME=Example OS 1.0", "Example OS 1.0"},
      {"PRETTY_NAME=\"\"", "\"\""},
      {"pretty_name=\"low\"", "low"},
      {"PRETTY_NAME=first\nPRETTY_NAME=second\n", "second"},
      {"PRETTY_NAME=good\nPRETTY_NAME=a=b\n", "good"},
      {"  \tPRETTY_NAME \t=\t \"spaced\"  \n", "spaced"},
      {"PRETTY_NAME==doubled", "doubled"},
      {"PRETTY_NAME='single'", "'single'"},
      {"NAME=x\nID=y\n", ""},
      {"PRETTY_NAME=\n", ""},
      {"=value\n", ""},
      {"", ""},
      {"PRETTY_NAME=\"half", "\"half"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseOsReleasePrettyName(c.text), c.pretty) << c.text;
}

TEST(OsReleasePrettyName, OnlyTheFirst2047BytesAreRead) {
  TempFolder root;
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(root.File("etc"))), 0);
  std::string filler = "NAME=" + std::string(2024, 'x') + "\n";  // 2030 bytes
  WriteFile(root.File("etc/os-release"), filler + "PRETTY_NAME=\"long name here\"\n");
  SetOperatingSystemRoot(root.Path());
  std::string cut = Os_of_world().displayName;
  WriteFile(root.File("etc/os-release"), std::string(2047, '\n') + "PRETTY_NAME=late\n");
  std::string late = Os_of_world().displayName;
  SetOperatingSystemRoot("/");
  EXPECT_EQ(cut, "\"long");  // 2030 + 17 bytes: the rest and the closing quote are lost
  EXPECT_EQ(late, "");
}

TEST(MakeVersions, Table) {
  struct Case {
    const char* release;
    std::uint32_t major, minor, build;
  } cases[] = {
      {"5.11", 5, 11, 0},
      {"1.2.3.4", 1, 2, 3},
      {"6.1.0-9-amd64", 6, 1, 0},
      {"v5.11a.7", 5, 0, 7},
      {"4294967296.1", 0, 1, 0},
      {"4294967295", 4294967295u, 0, 0},
      {"abc", 0, 0, 0},
      {"", 0, 0, 0},
      {"2.", 2, 0, 0},
      {"1.2.70000", 1, 2, 70000},
      {"1.+2.3", 1, 0, 3},
  };
  for (const Case& c : cases) {
    OsVersions v = MakeVersions(c.release);
    EXPECT_EQ(v.major, c.major) << c.release;
    EXPECT_EQ(v.minor, c.minor) << c.release;
    EXPECT_EQ(v.build, c.build) << c.release;
  }
}

TEST(OperatingSystemText, StringForm) {
  operating_system os;
  os.name = "SunOS Unknown";
  EXPECT_EQ(OsAsText(os), "SunOS Unknown");
  os.name = "N";
  os.release = "X";
  EXPECT_EQ(OsAsText(os), "N (X)");
}

TEST(EnvironmentBlock, Table) {
  std::string block("A=1\0B\0=skip\0Y=a=b\0X=\0A=2", 24);
  EnvironmentEntries entries = ParseEnvironmentBlock(block.data(), block.size());
  EnvironmentEntries expected = {{"A", "1"}, {"Y", "a=b"}, {"X", ""}, {"A", "2"}};
  EXPECT_EQ(entries, expected);
}

TEST(EnvironmentBlock, EntryLengthLimit) {
  std::string exact = "V=" + std::string(kMaxEnvironmentEntry - 2, 'v');
  EXPECT_EQ(ParseEnvironmentBlock(exact.data(), exact.size())[0].second.size(),
            kMaxEnvironmentEntry - 2);
  std::string over = exact + "v";
  EXPECT_THROW(ParseEnvironmentBlock(over.data(), over.size()), ProcessEnvTooLarge);
}

TEST(LocaleName, Parts) {
  struct Case {
    const char* name;
    const char* language;
    const char* country;
    const char* codeset;
  } cases[] = {
      {"en_US.UTF-8", "en", "US", "UTF-8"},
      {"en_US.UTF-8@euro", "en", "US", "UTF-8"},
      {"de_DE@euro", "de", "DE", ""},
      {"fr.ISO8859-1", "fr", "", "ISO8859-1"},
      {"en_US", "en", "US", ""},
      {"en_US.", "en", "US", ""},
      {"ast_ES.UTF-8", "as", "", ""},
      {"POSIX", "PO", "", ""},
      {"e", "", "", ""},
      {"C.UTF-8", "C.", "", ""},
      {"en", "en", "", ""},
  };
  for (const Case& c : cases) {
    language l(c.name);
    EXPECT_EQ(l.LanguagePart(), c.language) << c.name;
    EXPECT_EQ(l.CountryPart(), c.country) << c.name;
    EXPECT_EQ(l.CodesetPart(), c.codeset) << c.name;
  }
}

TEST(LocaleName, DisplayNames) {
  EXPECT_EQ(Text(AsString(language("en_US.UTF-8"))), "English (United States)");
  EXPECT_EQ(Text(AsString(language("de_DE@euro"))), "German (Germany)");
  EXPECT_EQ(Text(AsString(language("fr.ISO8859-1"))), "French");
  EXPECT_EQ(Text(AsString(language("posix"))), "po");
  EXPECT_THROW(AsString(language("C.UTF-8")), NoSuchObject);
  EXPECT_THROW(AsString(primary_language("")), NoSuchObject);
}

TEST(SystemLocaleChoice, Table) {
  const std::string posix = "POSIX", de = "de_DE.UTF-8", one = "x", cutf8 = "C.UTF-8",
                    lower = "posix", fr = "fr_FR.UTF-8";
  struct Case {
    std::string captured;
    const std::string* lang;
    const std::string* lcCtype;
    const char* chosen;
  } cases[] = {
      {"en_US.UTF-8", &de, &de, "en_US.UTF-8"},
      {"C", nullptr, &de, "en"},  // an unset LANG ends the search before LC_CTYPE
      {"C", &posix, &de, "de_DE.UTF-8"},
      {"C", &one, &de, "de_DE.UTF-8"},
      {"C", &one, nullptr, "en"},
      {"C", &posix, &posix, "en"},
      {"C", &posix, &one, "en"},
      {"POSIX", &lower, nullptr, "posix"},  // "POSIX" is compared by its bytes
      {"POSIX", &posix, &fr, "fr_FR.UTF-8"},
      {"x", &fr, nullptr, "fr_FR.UTF-8"},
      {"", &de, &de, "en"},
      {"C.UTF-8", &fr, &de, "C.UTF-8"},  // not neutral: the captured locale itself
      {"C", &cutf8, &fr, "C.UTF-8"},
      {"C", nullptr, nullptr, "en"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseSystemLocale(c.captured, c.lang, c.lcCtype), c.chosen) << c.captured;
}

// The start-up's last resort stands for the locale it fell back from; a locale in force that
// is not the last resort's (named by the environment, or set later) is the locale itself.
TEST(SystemLocaleChoice, TheLastResortStandsForWhatItReplaced) {
  using base::UnixPlatform::LocaleFallback;
  const std::optional<LocaleFallback> fromC = LocaleFallback{"C", "C.UTF-8"};
  const std::optional<LocaleFallback> fromPosix = LocaleFallback{"POSIX", "C.UTF-8"};
  const struct {
    const char* current;
    std::optional<LocaleFallback> fallback;
    const char* captured;
  } cases[] = {
      {"C.UTF-8", fromC, "C"},
      {"C.UTF-8", fromPosix, "POSIX"},
      {"C.UTF-8", std::nullopt, "C.UTF-8"},
      {"en_US.UTF-8", fromC, "en_US.UTF-8"},
      {"C", std::nullopt, "C"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CapturedLocaleOf(c.current, c.fallback), c.captured) << c.current;
}

}  // namespace

}  // namespace orv::network
