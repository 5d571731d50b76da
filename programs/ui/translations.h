#pragma once

// Translations of XORVClientUI: which of the support files the agent sent are installed as
// replacements for the program's built-in texts, and their installation in the process-wide
// format override context (foundation/base/format/format_override.h) that every text is looked up
// in.
//
// Every text the program shows is written in English and is its own translation key. Two
// kinds of translation file may be installed, both files of lines "key TAB value" (the
// reading rules are FormatOverrideSet's: lines end at CR and at LF, the key runs to the
// first TAB, the value from the last TAB; lines without a key or a TAB are skipped):
//   brand file     "_brand" + locale + ".xlat", else "_brand" + language + ".xlat", else
//                  "_brand.xlat"; used in every locale
//   language file  locale + ".xlat", else language + ".xlat"
// Names are compared ignoring letter case, and only support files outside a subfolder are
// considered. The brand file is installed first, the language file after it, so a key that
// both hold shows the language file's value.
//
// The locale and language names come from the C library's locale: "de_DE.ISO8859-1" gives
// the locale "de_DE" and the language "de"; "fr" gives the locale "fr" and no language; the
// C and POSIX locales give neither (no language file is chosen, the brand file still is).
//
// Threads: main thread only; the override context is not locked.
//
// Example:
//   std::string locale, language;
//   DetermineLanguageStrings(locale, language);      // "en_US", "en" under en_US.UTF-8
//   TranslationChoice choice = ChooseTranslationFiles(info, locale, language);
//   InstallTranslationChoice(baseFolder, choice);
//   WithdrawTranslations();                          // every text built in again

#include <memory>
#include <string>
#include <vector>

#include "foundation/base/format/format_override.h"
#include "foundation/files/file_location.h"

namespace orv::messages {
class InitializationInfo;
}  // namespace orv::messages

namespace orv::xorvclientui {

// True when a locale other than C (or empty, or POSIX) is in force and translations apply.
extern bool international;

// The locale and language names of a locale name as the C library reports it; both empty
// for an empty name, "C" and "POSIX". Returns whether the locale counts as a real one.
bool LanguageNamesOfLocale(const std::string& cLocale, std::string& locale, std::string& language);

// Sets the locale of every category from the environment and fills the two names from the
// locale in force; sets `international` when it is a real one (and leaves it otherwise).
void DetermineLanguageStrings(std::string& locale, std::string& language);

// The file names chosen (as the support file spells them); empty when none.
struct TranslationChoice {
  std::string brandFile;
  std::string languageFile;
};

// The brand file and the language file among the record's support files, asked of the
// record's own lookups.
TranslationChoice ChooseTranslationFiles(const messages::InitializationInfo& info,
                                         const std::string& locale, const std::string& language);

// One loaded translation file: its bytes and the set read from them, which refers into
// them, so the two live and die together.
class FormatFile {
 public:
  explicit FormatFile(const files::FileLocation& location);
  // From bytes already read.
  explicit FormatFile(std::string bytes);
  FormatFile(const FormatFile&) = delete;
  FormatFile& operator=(const FormatFile&) = delete;
  const base::FormatOverrideSet& Set() const { return *set_; }

 private:
  std::string bytes_;
  std::unique_ptr<base::FormatOverrideSet> set_;
};

// The whole file; RequiredValueWouldOverflow when its length does not fit 32 bits, and the
// file errors when it cannot be opened or read.
std::string GrabFileContents(const files::FileLocation& location);

// Loads the file and installs it as the newest set of the global override context, for
// the life of the process or until WithdrawTranslations.
void AddTranslationFile(const files::FileLocation& location);

// The brand file, then the language file, each from the base folder; errors of reading
// reach the caller.
void InstallTranslationChoice(const files::FileLocation& baseFolder,
                              const TranslationChoice& choice);

// Chooses among the record's support files and installs them: the names of the locale only
// when its UseLocale setting is on (else the process keeps the C locale).
void LoadTranslationOverrides(const files::FileLocation& baseFolder,
                              const messages::InitializationInfo& info);

// Takes every installed set out of the context and releases every loaded file.
void WithdrawTranslations();

// How many files are installed now.
size_t InstalledTranslationCount();

}  // namespace orv::xorvclientui
