#pragma once

// Unicode character data from ICU: case mapping, canonical normalisation and comparison.
//
//   ICUResult                   an ICU status as a value or an exception
//   (foundation/base/text/icu_result.h) CaseMap                     one ICU case mapper for a
//   locale; ToLower / ToUpper of UTF-8 ToUpper(t), ToLower(t)      the same with the root locale,
//   one mapper per call CanonicalNFC(t)             the text in Normalization Form C CompareNFC(a,
//   b)            canonical-equivalence order of two texts (unorm_compare) CompareIgnoreCaseNFC(a,
//   b)  the same after ICU's default case folding GetICUVersion()             "72.1"
//
// Mapping is ICU's full, context-sensitive string case mapping: ToUpper("ß") is "SS", one
// character longer than its input. The root locale has no language tailoring (no Turkish
// dotted and dotless i).
//
// Contracts:
// - ICU must have been initialised at start-up (InitializeICU,
// foundation/charsets/encoding_startup.h).
// - Every ICU failure is thrown as an ICUResult; the case mapper names the ICU function in
//   its context, normalisation leaves the context empty.
// - The case mapper hands its input to ICU unchecked (ill-formed bytes are mapped as ICU
//   sees fit); the UTF-8 forms of normalisation and comparison raise InvalidTextEncoding
//   for input that is not UTF-8.
// - Texts are shorter than 2 GiB (ICU's lengths are 32-bit); longer ones raise ICUResult
//   with U_INDEX_OUTOFBOUNDS_ERROR.
//
// Threads: no shared state; a CaseMap is used by one thread at a time.
//
// Example:
//   AutoUString<UTF8> up = ToUpper(U8("stra\xc3\x9f" "e"));          // "STRASSE"
//   AutoUString<UTF8> nfc = CanonicalNFC(U8("e\xcc\x81"));            // "\xc3\xa9"
//   CompareIgnoreCaseNFC(U8("\xc3\x89"), U8("e\xcc\x81")) == 0;       // true

#include <unicode/ucasemap.h>

#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/base/text/icu_result.h"

namespace orv::base {

class CaseMap {
 public:
  // "" is ICU's root locale. Throws ICUResult ("ucasemap_open").
  explicit CaseMap(const char* locale = "");
  CaseMap(const CaseMap&) = delete;
  CaseMap& operator=(const CaseMap&) = delete;
  ~CaseMap();

  AutoUString<UTF8> ToLower(const UStringRef<UTF8>& text) const;
  AutoUString<UTF8> ToUpper(const UStringRef<UTF8>& text) const;

 private:
  UCaseMap* map_;
};

AutoUString<UTF8> ToUpper(const UStringRef<UTF8>& text);
AutoUString<UTF8> ToUpper(const AutoUString<UTF8>& text);
CopiedUString<UTF8> ToUpper(const CopiedUString<UTF8>& text);
AutoUString<UTF8> ToLower(const UStringRef<UTF8>& text);
AutoUString<UTF8> ToLower(const AutoUString<UTF8>& text);
CopiedUString<UTF8> ToLower(const CopiedUString<UTF8>& text);

AutoUString<UTF16> CanonicalNFC(const UStringRef<UTF16>& text);
AutoUString<UTF8> CanonicalNFC(const UStringRef<UTF8>& text);
// Local 8-bit text (the process locale) in NFC, as UTF-8.
AutoUString<UTF8> Local8BitCanonicalNFC(const UStringRef<Local8Bit>& text);

// Negative, zero or positive as a orders before, equal to or after b; options are
// unorm_compare's bits.
int CompareNFC(const UStringRef<UTF16>& a, const UStringRef<UTF16>& b, unsigned options);
int CompareNFC(const UStringRef<UTF16>& a, const UStringRef<UTF16>& b);
int CompareIgnoreCaseNFC(const UStringRef<UTF16>& a, const UStringRef<UTF16>& b);
int CompareNFC(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b);
int CompareIgnoreCaseNFC(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b);

std::string GetICUVersion();

}  // namespace orv::base
