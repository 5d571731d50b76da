#pragma once

// CharacterSet: the system's one door to named character sets.
//
// A CharacterSet opens one ICU converter for a character-set name, fixes what happens to
// input that cannot be converted (the invalid-character policy) and converts between UTF-8
// (or UTF-16) and that set. Text in the set's own encoding travels as Local8Bit text: here
// that type only carries bytes, and they are bytes of this set whatever the process locale
// is. Text that carries its encoding by name travels as IANANamedTextEncoding text.
//
// Policies (InvalidCharacterAction):
//   StopOnInvalidCharacter       the first unconvertible character or ill-formed sequence
//                                ends the conversion with ICU's error code
//   EscapeInvalidCharacters      each such character is written as ICU's Unicode escape:
//                                "{U+20AC}" into the set; bytes that do not decode get
//                                ICU's byte escape ("%XE9") on the way to Unicode
//   SubstituteInvalidCharacters  unassigned characters become "?" (into the set) or ICU's
//                                substitution character (out of it); with stopOnIllegal,
//                                ill-formed input still stops the conversion
//
// Contracts:
// - The constructors throw ICUResult: "ucnv_open" for a name ICU does not know,
//   "InvalidCharacterAction" (code U_ILLEGAL_ARGUMENT_ERROR) for a policy value outside the
//   three. An empty or null name opens ICU's default converter (the locale's code set).
// - `Name()` is the standardised name of what ICU opened (StandardizedCharacterSetName of
//   the converter's name), not the text the caller passed; `IsUTF8()` is true exactly when
//   it is "UTF-8".
// - The conversions never throw for bad input text: they return a failing
//   CharacterSetResult that names the ICU function and the offending input, and leave the
//   output as it was. They may throw std::bad_alloc, ConstDataCapacityExceeded (labelling
//   with a name beyond 48 bytes) and NamedNotIANAUTF8Encoding (Convert from a UTF-8 set of
//   text whose label is neither UTF-8 nor pure ASCII).
// - A UTF-8 set, and empty input, are copied by ConvertFromUTF8/ConvertToUTF8 without any
//   check.
// - Texts are limited to what ICU's 32-bit lengths can express; longer input fails with
//   U_INDEX_OUTOFBOUNDS_ERROR instead of being cut.
//
// Threads: a converter keeps conversion state, so one CharacterSet is used by one thread at
// a time; distinct instances are independent. A CharacterSet owns its converter and is
// neither copied nor moved.
//
// Example:
//   CharacterSet latin("ISO-8859-1", CharacterSet::StopOnInvalidCharacter, true);
//   AutoUString<Local8Bit> bytes;
//   CharacterSetResult r = latin.ConvertFromUTF8(U8("caf\xc3\xa9"), bytes);   // "caf\xe9"
//   CharacterSet ascii("US-ASCII", CharacterSet::SubstituteInvalidCharacters, true);
//   ascii.ConvertFromUTF8(U8("caf\xc3\xa9"), bytes);                          // "caf?"
//   StandardizedCharacterSetName(std::string("KSC_5601"));             // "windows-949-2000"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cstdint>
#include <list>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/text/icu_result.h"

namespace orv::charsets {

// The default substitution string: "?" and a terminating zero, as UTF-16.
extern const UChar* const CHARACTER_SET_CONVERTER_DEFAULT_SUBST_USTR;

class CharacterSet {
 public:
  enum InvalidCharacterAction : int32_t {
    StopOnInvalidCharacter = 0,
    EscapeInvalidCharacters = 1,
    SubstituteInvalidCharacters = 2,
  };

  CharacterSet(const char* name, InvalidCharacterAction action, bool stopOnIllegal);
  CharacterSet(const std::string& name, InvalidCharacterAction action, bool stopOnIllegal);
  CharacterSet(const base::ConstData& name, InvalidCharacterAction action, bool stopOnIllegal);
  CharacterSet(const CharacterSet&) = delete;
  CharacterSet& operator=(const CharacterSet&) = delete;
  ~CharacterSet();

  const std::string& Name() const { return name_; }
  bool IsUTF8() const { return isUTF8_; }
  InvalidCharacterAction Action() const { return action_; }

  bool IsSingleByte() const;  // ICU's single-byte converter type
  bool IsMultiByte() const;   // ICU's multi-byte (table) converter type
  int MaxCharSize() const;
  int MinCharSize() const;
  // The name in an alias standard ("IANA", "MIME", ...); empty when ICU has none.
  std::string StandardName(const char* standard) const;

  base::CharacterSetResult ConvertFromUTF8(const base::UStringRef<base::UTF8>& in,
                                           base::AutoUString<base::Local8Bit>& out) const;
  base::CharacterSetResult ConvertToUTF8(const base::UStringRef<base::Local8Bit>& in,
                                         base::AutoUString<base::UTF8>& out) const;
  // The output is labelled with Name().
  base::CharacterSetResult ConvertFromUTF8(
      const base::UStringRef<base::UTF8>& in,
      base::AutoUString<base::IANANamedTextEncoding>& out) const;
  // The input's bytes are read as bytes of this set; its label is not consulted.
  base::CharacterSetResult ConvertToUTF8(const base::UStringRef<base::IANANamedTextEncoding>& in,
                                         base::AutoUString<base::UTF8>& out) const;
  base::CharacterSetResult ConvertFromUTF16(const base::UStringRef<base::UTF16>& in,
                                            base::AutoUString<base::Local8Bit>& out) const;
  base::CharacterSetResult ConvertToUTF16(const base::UStringRef<base::Local8Bit>& in,
                                          base::AutoUString<base::UTF16>& out) const;

  // Text of this set into text of target, labelled with target's name. Sets of the same
  // name copy the text unchecked.
  base::CharacterSetResult Convert(const base::UStringRef<base::IANANamedTextEncoding>& in,
                                   const CharacterSet& target,
                                   base::AutoUString<base::IANANamedTextEncoding>& out) const;

  // One step of a streaming conversion from this set to target through the caller's UTF-16
  // pivot buffer (ucnv_convertEx, never reset). The cursors advance as ICU consumes and
  // produces; the call flushes when *source already stands at sourceLimit, so a caller
  // without more input calls once more with an exhausted source. U_BUFFER_OVERFLOW_ERROR
  // means: drain the target and call again.
  base::CharacterSetResult Convert(const char** source, const char* sourceLimit,
                                   const CharacterSet& target, char** targetCursor,
                                   char* targetLimit, UChar* pivotStart, UChar* pivotLimit,
                                   UChar** pivotSource, UChar** pivotTarget) const;

  base::ICUResult SetStopOnInvalidCharacter();
  base::ICUResult SetEscapeInvalidCharacters(const char* format = UCNV_ESCAPE_UNICODE);
  base::ICUResult SetSubstituteInvalidCharacters(
      const UChar* substitute = CHARACTER_SET_CONVERTER_DEFAULT_SUBST_USTR,
      bool stopOnIllegal = true);

 private:
  void Open(const char* name, bool stopOnIllegal);
  base::CharacterSetResult FromUTF8Algorithmic(const base::UStringRef<base::UTF8>& in,
                                               base::AutoUString<base::Local8Bit>& out) const;
  base::CharacterSetResult ToUTF8Algorithmic(const base::UStringRef<base::Local8Bit>& in,
                                             base::AutoUString<base::UTF8>& out) const;
  // The offending input of the last failure, as ICU keeps it.
  base::CharacterSetResult GetInvalidChars(const base::ICUResult& result) const;
  base::CharacterSetResult GetInvalidUChars(const base::ICUResult& result) const;

  bool isUTF8_ = false;
  std::string name_;
  icu::LocalUConverterPointer converter_;
  InvalidCharacterAction action_;
};

// ICU's IANA name of a set; else "windows-874-2000" for the aliases of that set; else "".
std::string IANANameOrEmptyString(const std::string& name);
// "windows-949-2000" for the aliases of that set (before anything ICU knows); else the IANA
// name; else the name unchanged.
std::string StandardizedCharacterSetName(const std::string& name);
// The same for UTF-8 text; a name with a character outside US-ASCII is returned as it is.
base::AutoUString<base::UTF8> StandardizedCharacterSetName(
    const base::UStringRef<base::UTF8>& name);
// The standardised name of ICU's default converter.
std::string GetDefaultCharacterSetName();
// Whether two names denote the same set: both empty, or (for ASCII names) ICU's name
// comparison of their standardised forms, or (otherwise) equality ignoring ASCII case.
bool EquivalentCharacterSets(const base::UStringRef<base::UTF8>& a,
                             const base::UStringRef<base::UTF8>& b);
// A short description of a set by its exact IANA name ("windows-1252": "Latin 1 / Western
// European"); the empty text for any other name. The reference lives until process exit.
const std::string& GetIANACharacterSetDescription(const std::string& name);
// Every IANA name of ICU's converters (and the windows-874 fallback), sorted, no duplicates.
void GetIANACharacterSets(std::list<std::string>& names);

}  // namespace orv::charsets
