// The vocabulary of the system locale (system_locale.h): one line per registration, in
// registration order. The world properties read the process's environment, so they carry
// no fingerprint; the casts depend on their operand alone.
#include "inspectors/network/system_locale.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::network {

using namespace orv::relevance_engine;

namespace {

using L = language;
using P = primary_language;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

S LanguageAsString(const L& l) {
  return AsString(l);
}
S PrimaryAsString(const P& p) {
  return AsString(p);
}

Type<L, FingerprintingChoice::ByBytes> languageType;
Type<P, FingerprintingChoice::ByBytes> primaryLanguageType;
GlobalProperty<L> systemLocale("system locale", "system locales", &system_locale_of_world, unknown);
GlobalProperty<L> systemUiLanguage("system ui language", "system ui languages",
                                   &system_locale_of_world, unknown);
GlobalProperty<S> systemLanguage("system language", "system languages", &system_language_of_world,
                                 unknown);
Cast<L, S> languageAsString("string", &LanguageAsString, depends);
Property<L, P> primaryLanguage("primary language", "primary languages",
                               &primary_language_of_language, unknown);
Property<L, S> primaryCountry("primary country", "primary countries", &primary_country_of_language,
                              unknown);
Property<L, S> primaryCodeset("primary codeset", "primary codesets", &primary_codeset_of_language,
                              unknown);
Property<L, S> platformId("platform id", "platform ids", &platform_id_of_language, unknown);
Cast<P, S> primaryAsString("string", &PrimaryAsString, depends);

}  // namespace

}  // namespace orv::network
