#pragma once

// Casts between text and byte ranges (`ConstData`), in both directions; no copy, no check.
//
//   EncodingCast<UStringRef<E>>(ConstData)   the bytes seen as text of an 8-bit encoding E.
//   EncodingCast<ConstData>(text)            the units of a UStringRef, AutoUString or
//                                            CopiedUString as bytes (2 or 4 per unit for
//                                            UTF16 and UTF32, machine byte order).
//
// The results are views: they must not outlive the bytes or the string they were cast from,
// and a view of an owner is invalidated by any change of it.
//
// Example:
//   ConstData bytes("caf\xc3\xa9");
//   UStringRef<UTF8> text = EncodingCast<UStringRef<UTF8>>(bytes);   // 5 units
//   ConstData back = EncodingCast<ConstData>(text);                    // the same 5 bytes
//
// The casts from NUL-terminated C strings are in foundation/base/text/ustring.h. This header is
// apart from it because the byte ranges themselves build on the text types.

#include <concepts>
#include <type_traits>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

template <class To>
concept ByteTextView = IsUStringRef<To> && sizeof(typename To::Unit) == 1;

template <ByteTextView To>
To EncodingCast(ConstData bytes) {
  return To(bytes.Start(), bytes.Start() + bytes.Length());
}

template <std::same_as<ConstData> To, class E>
ConstData EncodingCast(const UStringRef<E>& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.begin());
  return ConstData(p, p + text.SizeInUnits() * sizeof(typename E::Unit));
}

// Also for CopiedUString, which is an AutoUString.
template <std::same_as<ConstData> To, class E>
ConstData EncodingCast(const AutoUString<E>& text) {
  return EncodingCast<ConstData>(text.Ref());
}

}  // namespace orv::base
