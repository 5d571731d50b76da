// Translations: the files' lines as the program reads them, the choice among the support
// files, the order of installation and the withdrawal.

#include "programs/ui/translations.h"

#include <gtest/gtest.h>

#include "foundation/base/errors/required_value_would_overflow.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"
#include "ui/messages/initialization_info.h"
#include "programs/ui/localized_strings.h"

using namespace orv::messages;
using namespace orv::base;
using namespace orv::files;

namespace orv::xorvclientui {

using testing_text::Str;
using testing_text::View;

namespace {

// Looks a text up the way the program does. With no matching line in force the key itself comes
// back, which is how the tests recognise a skipped line.
std::string Shown(const std::string& key) {
  return Str(LocalizedStrings::Text(View(key)).Ref());
}

class Translations : public ::testing::Test {
 protected:
  // The override context is process-wide, so a file left installed would change the texts seen by
  // later tests. TearDown also runs after a failed assertion.
  void TearDown() override { WithdrawTranslations(); }
  FileLocation Base() const { return FileLocation(View(folder_.Path())); }
  void Write(const std::string& name, const std::string& bytes) {
    WriteFile(folder_.File(name), bytes);
  }
  TempFolder folder_;
};

// Each row installs one file, looks up one key and withdraws the file again. Where the shown text
// equals the key, no line of the file matched: in the byte-order mark row the stored key is three
// bytes longer than "OK", and in the "Search:" row the first line's key ends in a space, so the
// second line supplies the value.
TEST_F(Translations, FileLinesAsRead) {
  struct Case {
    const char* name;
    std::string file;
    std::string key;
    std::string shown;
  } cases[] = {
      {"a good line", "OK\tJa\n", "OK", "Ja"},
      {"the last line needs no line end", "Cancel\tAbbrechen", "Cancel", "Abbrechen"},
      {"CR LF reads as LF", "Dismiss\tWeg\r\nHide\tVerbergen\r\n", "Hide", "Verbergen"},
      {"CR alone ends a line", "Dismiss\tWeg\rHide\tVerbergen", "Dismiss", "Weg"},
      {"a line without a TAB is skipped", "Accept Annehmen\n", "Accept", "Accept"},
      {"an empty key is skipped", "\tAccept\tAnnehmen\n", "Accept", "Accept"},
      {"the value follows the last TAB", "Loading...\tignored\tLaden...\n", "Loading...",
       "Laden..."},
      {"spaces belong to key and value", "Search: \t Suche\nSearch:\tSuchen:\n",
       "Search:", "Suchen:"},
      {"the key is compared whole", "Action ID\tKennung\n", "Action ID:", "Action ID:"},
      {"a byte-order mark is part of the first key", "\xEF\xBB\xBFOK\tJa\n", "OK", "OK"},
      {"bytes that are not UTF-8 are kept", "OK\t\xFF\xFEok\n", "OK", "\xFF\xFEok"},
      {"an empty value is allowed", "Hide\t\n", "Hide", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("_brand.xlat", c.file);
    AddTranslationFile(Base().Child(U8("_brand.xlat")));
    EXPECT_EQ(Shown(c.key), c.shown);
    // Part of the check as well as the clean-up: the English text must return after each row, and
    // the next row must not find this row's set still in force.
    WithdrawTranslations();
    EXPECT_EQ(Shown(c.key), c.key);
  }
}

// The values are added in the order of the English key, so 22:00:00 belongs to {start} and
// 06:30:00 to {end}. The translation names {end} first and still gets 06:30:00 there; filling by
// position would have given "Bis 22:00:00".
TEST_F(Translations, PlaceholdersMayBeReordered) {
  Write("de.xlat",
        "Your administrator has disabled this feature between {start} and {end}.\t"
        "Bis {end}, ab {start} gesperrt.\n");
  AddTranslationFile(Base().Child(U8("de.xlat")));
  std::string text = Str(
      MakeUString(
          UFormat(U8("Your administrator has disabled this feature between {start} and {end}."),
                  U8("Your administrator has disabled this feature between {start} and {end}.")) +
          U8("22:00:00") + U8("06:30:00"))
          .Ref());
  EXPECT_EQ(text, "Bis 06:30:00, ab 22:00:00 gesperrt.");
}

// The constructor of the file throws before anything is added to the lists, so the count stays at
// 0.
TEST_F(Translations, AMissingFileRaisesAndInstallsNothing) {
  EXPECT_ANY_THROW(AddTranslationFile(Base().Child(U8("absent.xlat"))));
  EXPECT_EQ(InstalledTranslationCount(), 0u);
}

// Just the exact names "C" and "POSIX" and the empty name are turned away. "C.UTF-8" therefore
// counts as a real locale named "C" with no language, while "sr_RS.UTF-8@latin" loses its modifier
// together with the character set.
TEST(LanguageNames, OfTheLocaleName) {
  struct Case {
    const char* cLocale;
    bool real;
    const char* locale;
    const char* language;
  } cases[] = {
      {"de_DE.ISO8859-1", true, "de_DE", "de"},
      {"en_US.UTF-8", true, "en_US", "en"},
      {"fr", true, "fr", ""},
      {"pt_BR", true, "pt_BR", "pt"},
      {"sr_RS.UTF-8@latin", true, "sr_RS", "sr"},
      {"C.UTF-8", true, "C", ""},
      {"C", false, "", ""},
      {"POSIX", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    // The strings start out filled, so the rows that expect empty names prove that old contents
    // are cleared.
    std::string locale = "x", language = "y";
    EXPECT_EQ(LanguageNamesOfLocale(c.cLocale, locale, language), c.real) << c.cLocale;
    EXPECT_EQ(locale, c.locale) << c.cLocale;
    EXPECT_EQ(language, c.language) << c.cLocale;
  }
}

// A support file by name, in a subfolder or not.
struct Support {
  const char* name;
  bool inSubFolder = false;
};

// Every file gets the same one-line content because the choice looks at names and folders alone.
// Nothing reaches the disk here: a test that goes on to install the files has to write them
// itself.
InitializationInfo WithFiles(const std::vector<Support>& files) {
  InitializationInfo info;
  for (const Support& f : files)
    info.supportFiles.emplace_back(U8("x\tx\n"), FileName(View(f.name)),
                                   f.inSubFolder ? FileName(U8("pages")) : FileName());
  return info;
}

// Each row gives the support files, the two locale names and the file expected of each kind, with
// "" for none. In the row without a locale, ".xlat" is what an empty locale name plus the ending
// would spell, and it must not be taken for a language file.
TEST(TranslationChoice, LookupOrderOfBrandLocaleAndLanguage) {
  using Files = std::vector<Support>;
  struct Case {
    const char* name;
    Files files;
    const char* locale;
    const char* language;
    const char* brand;
    const char* translation;
  } cases[] = {
      {"the locale file wins over the language file",
       {{"en.xlat"}, {"en_US.xlat"}},
       "en_US",
       "en",
       "",
       "en_US.xlat"},
      {"the language file when no locale file", {{"EN.XLAT"}}, "en_US", "en", "", "EN.XLAT"},
      {"the localised brand file wins over the brand file",
       {{"_brand.xlat"}, {"_branden_US.xlat"}},
       "en_US",
       "en",
       "_branden_US.xlat",
       ""},
      {"the brand file of the language",
       {{"_brand.xlat"}, {"_branden.xlat"}},
       "en_US",
       "en",
       "_branden.xlat",
       ""},
      {"the brand file in any letter case", {{"_Brand.XLAT"}}, "en_US", "en", "_Brand.XLAT", ""},
      {"a file in a subfolder is not considered",
       {{"en_US.xlat", true}, {"_brand.xlat", true}},
       "en_US",
       "en",
       "",
       ""},
      {"no locale: only the brand file",
       {{"_brand.xlat"}, {".xlat"}, {"_brand.xlat.xlat"}},
       "",
       "",
       "_brand.xlat",
       ""},
      {"a locale without a language",
       {{"fr.xlat"}, {"_brandfr.xlat"}},
       "fr",
       "",
       "_brandfr.xlat",
       "fr.xlat"},
      {"both kinds at once",
       {{"de.xlat"}, {"_brand.xlat"}, {"de_AT.xlat"}},
       "de_AT",
       "de",
       "_brand.xlat",
       "de_AT.xlat"},
      {"other files are ignored", {{"_clientui.ico"}, {"en_US.txt"}}, "en_US", "en", "", ""},
  };
  for (const Case& c : cases) {
    TranslationChoice choice = ChooseTranslationFiles(WithFiles(c.files), c.locale, c.language);
    // The comparison is exact although the lookup ignores letter case: the choice must carry the
    // support file's own spelling, "_Brand.XLAT" for instance, since that name is later used to
    // open the file.
    EXPECT_EQ(choice.brandFile, c.brand) << c.name;
    EXPECT_EQ(choice.languageFile, c.translation) << c.name;
  }
}

// Without UseLocale only the brand file is installed, whatever the environment says.
TEST_F(Translations, WithoutUseLocaleOnlyTheBrandFile) {
  // Both files translate the same key, so the text shown tells which of them is in force. "C.xlat"
  // would be picked if the name of the C locale ever reached the lookup.
  Write("_BRAND.xlat", "OK\tBrand\n");
  Write("C.xlat", "OK\tLanguage\n");
  InitializationInfo info = WithFiles({{"_BRAND.xlat"}, {"C.xlat"}});
  // With the setting off the environment is not asked and both names stay empty, which leaves the
  // brand file as the sole candidate.
  info.settings.useLocale = false;
  LoadTranslationOverrides(Base(), info);
  EXPECT_EQ(InstalledTranslationCount(), 1u);
  EXPECT_EQ(Shown("OK"), "Brand");
}

// "OK" is in both files and "Cancel" in the brand file alone. The set installed last answers
// first, and a key it lacks falls through to the older set instead of going straight to the
// English text.
TEST_F(Translations, TheLanguageFileWinsOverTheBrandFile) {
  Write("_brand.xlat", "OK\tBrand OK\nCancel\tBrand Cancel\n");
  Write("en_US.xlat", "OK\tLanguage OK\n");
  InstallTranslationChoice(Base(), {"_brand.xlat", "en_US.xlat"});
  EXPECT_EQ(InstalledTranslationCount(), 2u);
  EXPECT_EQ(Shown("OK"), "Language OK");
  EXPECT_EQ(Shown("Cancel"), "Brand Cancel");
  WithdrawTranslations();
  EXPECT_EQ(InstalledTranslationCount(), 0u);
  EXPECT_EQ(Shown("OK"), "OK");
  EXPECT_EQ(Shown("Cancel"), "Cancel");
}

TEST(DetermineLanguageStrings, TheCLocaleGivesNoNames) {
  // Under the C locale the environment asks for, nothing is international.
  const char* saved = getenv("LC_ALL");
  // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
  std::string keep = saved != nullptr ? saved : "";
  // LC_ALL outranks the other locale variables, so setting it alone decides what setlocale finds
  // in the environment.
  setenv("LC_ALL", "C", 1);
  // The function under test can raise this flag but does not lower it, so an earlier test's value
  // has to be cleared first.
  international = false;
  std::string locale = "x", language = "y";
  DetermineLanguageStrings(locale, language);
  EXPECT_EQ(locale, "");
  EXPECT_EQ(language, "");
  EXPECT_FALSE(international);
  // An unset variable is not the same as an empty one, hence the two ways of restoring it.
  if (saved != nullptr)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace

}  // namespace orv::xorvclientui
