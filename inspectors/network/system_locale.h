#pragma once
// The locale the computer runs under, for the "system locale" inspectors.
//
//   language              a locale name split into language, country and code set:
//                         bytes 0-1 are the language; "_" at byte 2 puts the country in
//                         bytes 3-4; a "." after that (or at byte 2) starts the code set,
//                         which runs to the first "@" or the end ("en_US.UTF-8@euro": en,
//                         US, UTF-8). Names shorter than two bytes have no parts; the
//                         country needs five bytes
//   primary_language      the two-letter language code of a language
//   ChooseSystemLocale    the pure rule: "en" when the captured locale is empty; the
//                         captured locale unless it is neutral (shorter than two bytes, such
//                         as "C", or exactly "POSIX"); then LANG unless neutral; then
//                         LC_CTYPE unless neutral; else "en". An unset variable ends the
//                         search with "en": without LANG, LC_CTYPE is not asked. "C.UTF-8"
//                         is not neutral: it is the locale, and has no display name
//   CapturedLocaleOf      the locale the rule starts from: the process's character-type
//                         locale, except that "C.UTF-8" set by the start-up as its last
//                         resort stands for the locale it fell back from ("C" when the
//                         environment names a locale the system lacks), which is neutral
//   system_locale_of_world  the rule over the captured locale of this process (asked of the
//                         C library once, on first use, and kept) and, when that is
//                         neutral, the process's LANG and LC_CTYPE, read at every evaluation
//   AsString(language)    "English (United States)" from the base library's name tables;
//                         NoSuchObject when the language part is not two letters
//
// Fingerprints: a language by its three parts (text after "@" and the separators do not
// count); a primary language by its code. Any thread; the captured locale is filled once.
//
// Example:
//   language l(U8("de_DE@euro"));
//   AsString(l);                        // "German (Germany)"
//   std::string posix = "POSIX", fr = "fr_FR.UTF-8";
//   ChooseSystemLocale("C", &posix, &fr);     // "fr_FR.UTF-8"
//   ChooseSystemLocale("C", nullptr, &fr);    // "en"

#include <cstddef>
#include <optional>
#include <string>

#include "foundation/base/text/startup_locale.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"

namespace orv::network {

class language {
 public:
  explicit language(const std::string& name);

  const std::string& Text() const { return text_; }
  std::string LanguagePart() const { return text_.substr(language_, languageLength_); }
  std::string CountryPart() const { return text_.substr(country_, countryLength_); }
  std::string CodesetPart() const { return text_.substr(codeset_, codesetLength_); }

  static const char* TypeName() { return "language"; }

 private:
  std::string text_;
  std::size_t language_ = 0, languageLength_ = 0;
  std::size_t country_ = 0, countryLength_ = 0;
  std::size_t codeset_ = 0, codesetLength_ = 0;
};

class primary_language {
 public:
  explicit primary_language(const std::string& code)
      : code_(code.size() < 2 ? std::string() : code.substr(0, 2)) {}
  const std::string& Code() const { return code_; }
  static const char* TypeName() { return "primary language"; }

 private:
  std::string code_;
};

std::string CapturedLocaleOf(const std::string& current,
                             const std::optional<base::UnixPlatform::LocaleFallback>& fallback);
bool IsNeutralLocale(const std::string& name);
std::string ChooseSystemLocale(const std::string& captured, const std::string* lang,
                               const std::string* lcCtype);

language system_locale_of_world();
relevance_engine::inspector_string system_language_of_world();
relevance_engine::inspector_string AsString(const language& l);
relevance_engine::inspector_string AsString(const primary_language& p);
primary_language primary_language_of_language(const language& l);
relevance_engine::inspector_string primary_country_of_language(const language& l);
relevance_engine::inspector_string primary_codeset_of_language(const language& l);
relevance_engine::inspector_string platform_id_of_language(const language& l);

relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const language& l);
relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const primary_language& p);

}  // namespace orv::network
