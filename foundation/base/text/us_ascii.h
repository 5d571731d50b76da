#pragma once

// IsUSAscii: whether bytes are pure 7-bit ASCII (every byte below 0x80). Pure ASCII is
// valid, and the same text, in UTF-8, Latin-1 and every ASCII-based character set, so
// callers use it to skip a conversion.
//
// Pure functions; any thread may call them. True for an empty range; a range whose end is
// not above its begin is empty.
//
// Example:
//   IsUSAscii(ConstData("plain"));         // true
//   IsUSAscii(U8("caf\xc3\xa9"));          // false

#include <type_traits>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

bool IsUSAscii(const unsigned char* begin, const unsigned char* end);

inline bool IsUSAscii(ConstData bytes) {
  return IsUSAscii(bytes.Start(), bytes.Start() + bytes.Length());
}

// The units of a text of any 8-bit encoding.
template <class E>
requires(sizeof(typename E::Unit) == 1) bool IsUSAscii(const UStringRef<E>& text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.begin());
  return IsUSAscii(begin, begin + text.SizeInUnits());
}

}  // namespace orv::base
