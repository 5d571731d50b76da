#pragma once

// English names of languages (ISO 639 two-letter codes) and countries (ISO 3166-1), for
// showing a locale such as en_US as "English" and "United States".
//
//   GetLanguageName(code)   folds to small letters: "EN", "en" and "en_US" give "English"
//   GetCountryName(code)    folds to capitals: "us" and "US" give "United States"
//
// Only the first two bytes of the code count. The answer is a view:
// - into a constant table (needs no freeing, lives for ever) when the code is known;
// - the caller's own code, unchanged, when the code is empty or two letters not in the
//   table (the old codes "iw", "in", "ji", "jw", "mo" are in, "he", "id", "yi", "jv" not);
// - an empty view when the first two bytes are not both letters.
// So the result must not outlive `code`. Constant data only: any thread may call these.
// The names are the table's own spellings ("Tegulu", "Guinea-bissau"); all are ASCII but
// "\xc3\x85land Islands" (AX).
//
// Example:
//   GetLanguageName(U8("en_US"));   // "English"
//   GetCountryName(U8("RS"));       // "RS": not in the table
//   GetCountryName(U8("1a"));       // empty

#include "foundation/base/text/ustring.h"

namespace orv::base {

UStringRef<UTF8> GetLanguageName(const UStringRef<UTF8>& code);
UStringRef<UTF8> GetCountryName(const UStringRef<UTF8>& code);

}  // namespace orv::base
