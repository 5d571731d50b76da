#pragma once

// Start-up of text handling for the whole process, and the encodings it fixes.
//
//   InitializeICU()                     chooses the character-type locale and starts ICU
//   InitializeEncoding(zqfName, utf8)   fixes the content (zqf) and the local character set
//   GetZQFEncodingName(), GetZQFNamedTextEncoding()     the set content text is written in
//   GetLocalEncodingName(), GetLocalEncoding()          the set the operating system uses
//                                                       for file names, command lines and
//                                                       the environment; from
//                                                       InitializeEncoding on, the base
//                                                       library's Local8Bit text is in it
//   GetUTF8EncodingName(), GetUTF8Encoding()            "UTF-8" (the latter is declared in
//                                                       foundation/base/text/named_encoding.h)
//   IsValidEncoding(name), GetValidEncodings(names)     the 14 Windows code-page names
//
// Contracts:
// - Call InitializeICU and then InitializeEncoding once, on the main thread, before other
//   threads start: the C library's locale is process-wide. Until then both the content and
//   the local encoding are "US-ASCII". Afterwards the values are only read, from any thread.
// - InitializeICU never throws; a failed u_init comes back as the ICUResult (ICU has then
//   been cleaned up again). Where neither the environment's locale nor the variables
//   "LC_CTYPE" and "LANG" give a usable character-type locale, "C.UTF-8" is taken: the "C"
//   locale cannot convert bytes above 0x7F.
// - The local character set is the code set of the character-type locale in force
//   (nl_langinfo(CODESET): the one InitializeICU chose), standardised as ICU names it;
//   ICU's default converter is not asked, as this ICU names UTF-8 whatever the locale.
// - InitializeEncoding never reports a character set that cannot be opened: the default
//   converter's standardised name stands in for it. It throws ConstDataCapacityExceeded
//   only for a standardised name beyond 48 bytes.
// - With overrideToUTF8 the whole process locale becomes "en_US.UTF-8", or "C.UTF-8" where
//   that locale is not installed, and the local encoding "utf-8"; when neither can be set,
//   the local encoding stays the locale's code set.
//
// Example:
//   ICUResult icu = InitializeICU();
//   if (!icu.IsSuccess()) Log(icu.what());
//   InitializeEncoding("windows-1252", false);
//   GetZQFEncodingName();   // "windows-1252"
//   GetLocalEncoding();     // the locale's code set: "UTF-8" under C.UTF-8 (and C, which
//                           // InitializeICU passes over), "ISO_8859-1:1987" under
//                           // en_US.ISO-8859-1

#include <set>
#include <string>

#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/text_ops.h"  // operator< of the set
#include "foundation/base/text/ustring.h"
#include "foundation/base/text/icu_result.h"

namespace orv::charsets {

base::ICUResult InitializeICU();
void InitializeEncoding(const std::string& zqfName, bool overrideToUTF8);

const std::string& GetZQFEncodingName();
const base::IANANamedTextEncoding& GetZQFNamedTextEncoding();
const std::string& GetLocalEncodingName();
const base::IANANamedTextEncoding& GetLocalEncoding();
const std::string& GetUTF8EncodingName();

// Byte for byte: "windows-1252" is valid, "Windows-1252" is not.
bool IsValidEncoding(const base::UStringRef<base::UTF8>& name);
void GetValidEncodings(std::set<base::CopiedUString<base::UTF8>>& names);

}  // namespace orv::charsets
