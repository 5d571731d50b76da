#include "foundation/charsets/encoding_startup.h"

#include <langinfo.h>
#include <unicode/uclean.h>

#include <clocale>

#include "foundation/base/text/local8bit.h"
#include "foundation/charsets/character_set.h"

namespace orv::charsets {

using namespace orv::base;

namespace {

// Built on first use, so that code running during static initialisation of other files
// already sees the initial values.
struct Encodings {
  std::string zqfName = "US-ASCII";
  IANANamedTextEncoding zqf{"US-ASCII"};
  std::string localName = "US-ASCII";
  IANANamedTextEncoding local{"US-ASCII"};
  const std::string utf8Name = "UTF-8";
};

Encodings& TheEncodings() {
  static Encodings encodings;
  return encodings;
}

const std::set<CopiedUString<UTF8>>& ValidEncodings() {
  static const std::set<CopiedUString<UTF8>> validEncodings = [] {
    const CopiedUString<UTF8> encodings[14] = {
        U8("windows-1258"), U8("windows-1257"), U8("windows-1256"), U8("windows-1255"),
        U8("windows-1254"), U8("windows-1253"), U8("windows-1252"), U8("windows-1251"),
        U8("windows-1250"), U8("windows-950"),  U8("windows-949"),  U8("windows-936"),
        U8("windows-932"),  U8("windows-874"),
    };
    return std::set<CopiedUString<UTF8>>(std::begin(encodings), std::end(encodings));
  }();
  return validEncodings;
}

// The standardised name of the set opened for name (null: ICU's default converter), or the
// default converter's name when it cannot be opened.
std::string OpenedNameOrDefault(const char* name) {
  try {
    CharacterSet set(name, CharacterSet::StopOnInvalidCharacter, true);
    return set.Name();
  } catch (const ICUResult&) {
    return GetDefaultCharacterSetName();
  }
}

}  // namespace

ICUResult InitializeICU() {
  // The base library's start-up choice of locale: the environment's, else the variables
  // LC_CTYPE and LANG, else C.UTF-8. It also passes over a variable that names a locale the
  // system lacks, which would leave the "C" locale in force.
  base::UnixPlatform::SetProcessLocaleFromEnvironment();
  ICUResult result(U_ZERO_ERROR, "u_init");
  u_init(&result.Status());
  if (!result.IsSuccess())
    u_cleanup();
  return result;
}

void InitializeEncoding(const std::string& zqfName, bool overrideToUTF8) {
  Encodings& e = TheEncodings();
  e.zqfName = OpenedNameOrDefault(zqfName.empty() ? nullptr : zqfName.c_str());
  e.zqf = IANANamedTextEncoding(e.zqfName);

  // The code set of the character-type locale the start-up chose. ICU's default converter
  // is not asked: this ICU is built to name UTF-8 whatever the locale.
  const char* codeset = nl_langinfo(CODESET);
  e.localName = OpenedNameOrDefault(codeset != nullptr && *codeset != 0 ? codeset : nullptr);
  if (overrideToUTF8) {
    // Minimal Debian systems have no en_US.UTF-8; C.UTF-8 is always there.
    if (std::setlocale(LC_ALL, "en_US.UTF-8") != nullptr ||
        std::setlocale(LC_ALL, "C.UTF-8") != nullptr)
      e.localName = "utf-8";
  }
  e.local = IANANamedTextEncoding(e.localName);
  // From now on the base library's local text (paths, names, arguments) is in this set too,
  // whatever locale the C library is put in later.
  base::UnixPlatform::SetLocal8BitEncoding(&e.local);
}

const std::string& GetZQFEncodingName() {
  return TheEncodings().zqfName;
}
const IANANamedTextEncoding& GetZQFNamedTextEncoding() {
  return TheEncodings().zqf;
}
const std::string& GetLocalEncodingName() {
  return TheEncodings().localName;
}
const IANANamedTextEncoding& GetLocalEncoding() {
  return TheEncodings().local;
}
const std::string& GetUTF8EncodingName() {
  return TheEncodings().utf8Name;
}

bool IsValidEncoding(const UStringRef<UTF8>& name) {
  return ValidEncodings().count(CopiedUString<UTF8>(name)) != 0;
}

void GetValidEncodings(std::set<CopiedUString<UTF8>>& names) {
  names = ValidEncodings();
}

}  // namespace orv::charsets
