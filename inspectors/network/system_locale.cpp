/*
 * Chooses the name of the locale the computer runs under and answers questions about its parts.
 * The captured character-type locale goes through the choosing rule, with LANG and LC_CTYPE
 * consulted only when it is neutral, and the resulting name is split once, when a language is
 * constructed. Display texts, country, code set and fingerprints are then taken from those parts;
 * a display name, country or code set that comes out empty raises NoSuchObject.
 */
#include "inspectors/network/system_locale.h"

#include <clocale>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/locale_names.h"
#include "inspectors/network/environment.h"
#include "inspectors/network/operating_system.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

namespace {

// Borrows the bytes of s, so the string must outlive the reference.
UStringRef<UTF8> Ref(const std::string& s) {
  auto p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Bytes(const UStringRef<UTF8>& r) {
  return std::string(reinterpret_cast<const char*>(r.begin()), r.end() - r.begin());
}

// The character-type locale this process runs under, asked once.
const std::string& CapturedLocale() {
  // A later setlocale call does not change the answer.
  static const std::string captured = [] {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    return CapturedLocaleOf(name == nullptr ? "" : name, UnixPlatform::StartupLocaleFallback());
  }();
  return captured;
}

void AddPart(Fingerprinter& fingerprinter, const std::string& part) {
  fingerprinter.Accumulate(ConstData(part.data(), part.size()));
}

}  // namespace

language::language(const std::string& name) : text_(name) {
  std::size_t len = text_.size();
  if (len < 2)
    return;
  languageLength_ = 2;
  if (len < 5)
    return;
  // Parts are kept as offsets into text_, and at least five bytes are certain from here, so bytes
  // 2 to 4 can be read. en.UTF-8 leaves p at 2 and gets the code set UTF-8; de_DE@euro moves p to
  // 5, finds no dot and gets none.
  std::size_t p = 2;
  if (text_[2] == '_') {
    country_ = 3;
    countryLength_ = 2;
    p = 5;
  }
  if (p >= len || text_[p] != '.')
    return;
  codeset_ = p + 1;
  std::size_t at = text_.find('@', codeset_);
  codesetLength_ = (at == std::string::npos ? len : at) - codeset_;
}

std::string CapturedLocaleOf(const std::string& current,
                             const std::optional<UnixPlatform::LocaleFallback>& fallback) {
  // The start-up's last resort only makes text convertible; the environment gave no locale.
  if (fallback && current == fallback->to)
    return fallback->from;
  return current;
}

bool IsNeutralLocale(const std::string& name) {
  return name.size() < 2 || name == "POSIX";
}

std::string ChooseSystemLocale(const std::string& captured, const std::string* lang,
                               const std::string* lcCtype) {
  // Tested before the neutral check, which an empty name would also pass and so go on to LANG.
  if (captured.empty())
    return "en";
  if (!IsNeutralLocale(captured))
    return captured;
  // An unset variable ends the search: without LANG, LC_CTYPE is not asked.
  if (lang == nullptr)
    return "en";
  if (!IsNeutralLocale(*lang))
    return *lang;
  if (lcCtype == nullptr || IsNeutralLocale(*lcCtype))
    return "en";
  return *lcCtype;
}

language system_locale_of_world() {
  const std::string& captured = CapturedLocale();
  // The two null pointers are never looked at: an empty or non-neutral captured locale is decided
  // before the rule reaches them.
  if (captured.empty() || !IsNeutralLocale(captured))
    return language(ChooseSystemLocale(captured, nullptr, nullptr));
  environment own = Environment_of_world();
  return language(ChooseSystemLocale(captured, own.Find("LANG"), own.Find("LC_CTYPE")));
}

inspector_string system_language_of_world() {
  return AsString(system_locale_of_world());
}

inspector_string AsString(const language& l) {
  // Held in locals because Ref only borrows their bytes for the lookups. A country without a name
  // is simply left out: only the language must be known.
  std::string languagePart = l.LanguagePart(), countryPart = l.CountryPart();
  std::string name = Bytes(GetLanguageName(Ref(languagePart)));
  if (name.empty())
    throw NoSuchObject();
  std::string country = Bytes(GetCountryName(Ref(countryPart)));
  if (!country.empty())
    name += " (" + country + ")";
  return SystemText(name);
}

inspector_string AsString(const primary_language& p) {
  std::string name = Bytes(GetLanguageName(Ref(p.Code())));
  if (name.empty())
    throw NoSuchObject();
  return SystemText(name);
}

primary_language primary_language_of_language(const language& l) {
  return primary_language(l.LanguagePart());
}

inspector_string primary_country_of_language(const language& l) {
  std::string part = l.CountryPart();
  if (part.empty())
    throw NoSuchObject();
  return SystemText(part);
}

inspector_string primary_codeset_of_language(const language& l) {
  std::string part = l.CodesetPart();
  if (part.empty())
    throw NoSuchObject();
  return SystemText(part);
}

inspector_string platform_id_of_language(const language& l) {
  // The whole name, including any text after @ that the parts leave out.
  return SystemText(l.Text());
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, const language& l) {
  // Language, country and code set go in by this fixed order; an absent part is added as an empty
  // string.
  AddPart(fingerprinter, l.LanguagePart());
  AddPart(fingerprinter, l.CountryPart());
  AddPart(fingerprinter, l.CodesetPart());
  return fingerprinter;
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, const primary_language& p) {
  AddPart(fingerprinter, p.Code());
  return fingerprinter;
}

}  // namespace orv::network
