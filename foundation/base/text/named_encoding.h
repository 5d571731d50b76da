#pragma once

// Names of text encodings chosen at run time, and what can be done with a name alone.
//
//   IANANamedTextEncoding       the encoding tag (foundation/base/text/named_encoding_tag.h): a
//   name of
//                               up to 48 bytes held inline
//   NormalizeIANAEncoding(e)    the name's normal form: ASCII lower case, and the IANA
//                               aliases of US-ASCII and ISO-8859-1 replaced by "us-ascii"
//                               and "iso-8859-1"
//   a == b                      both names normalise to the same name
//   MakeUTF8Ref(text)           named-encoding text viewed as UTF-8, where that is right
//   GetUTF8Encoding()           the value named "UTF-8"
//
// Only US-ASCII and ISO-8859-1 have aliases here. "utf8" is no alias of "utf-8": the two
// compare unequal, and code that must accept both spellings tests both. Unknown or
// meaningless names are not errors; whether a converter exists for a name is found out only
// when one is opened for it.
//
// Threads: everything here is a pure function over immutable values and a constant table;
// any thread may call it, also during static initialisation.
//
// Example:
//   NormalizeIANAEncoding(IANANamedTextEncoding("Latin1")).Name();    // "iso-8859-1"
//   IANANamedTextEncoding("IBM367") == IANANamedTextEncoding("us-ascii");   // true
//   IANANamedTextEncoding("UTF8") == GetUTF8Encoding();                    // false
//   UStringRef<IANANamedTextEncoding> t(p, e, IANANamedTextEncoding("windows-1252"));
//   UStringRef<UTF8> u = MakeUTF8Ref(t);   // when every byte is ASCII; else throws

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/numeral.h"  // ConstDataCapacityExceeded
#include "foundation/base/text/named_encoding_tag.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// MakeUTF8Ref was given text that is neither in UTF-8 nor pure ASCII.
class NamedNotIANAUTF8Encoding : public DebuggableException {};

IANANamedTextEncoding NormalizeIANAEncoding(const IANANamedTextEncoding& e);

// The same bytes as UTF-8, unvalidated, when the text's encoding is UTF-8 (by operator==)
// or every byte is below 0x80; otherwise throws NamedNotIANAUTF8Encoding. The result views
// the text's bytes and must not outlive them.
UStringRef<UTF8> MakeUTF8Ref(const UStringRef<IANANamedTextEncoding>& text);

// True when every byte of [begin, end) is below 0x80 (true when empty).
bool NamedPointersWrapUSAscii(const unsigned char* begin, const unsigned char* end);

// The encoding named "UTF-8". (A service of the message-format layer, kept here until
// that layer exists, because named-encoding code needs it first.)
const IANANamedTextEncoding& GetUTF8Encoding();

}  // namespace orv::base
