#pragma once

// Values rendered as UTF-8 text, to be attached to formats as arguments.
//
// ObjectFormatter<T> is an empty function object with one rendering per value type T;
// Formatted(value) picks the one for the value's type (an int is widened to long long
// first). Renderings defined here:
//
//   long long           signed decimal, "-" before negative values, no grouping
//   unsigned long long  unsigned decimal, no grouping
//
// The time types add theirs in foundation/base/format/time_format.h and interval_format.h.
// UnixPlatform::FormattedNumber is the platform's presentation of a number; on this
// platform it is the ASCII text itself (no grouping, the fraction count is ignored).
//
// The result is an owned AutoUString<UTF8>; short texts stay in its inline buffer and the
// digits are built in fixed buffers, so rendering a number does not allocate. Everything
// here may run on any thread.
//
// Example:
//   AutoUString<UTF8> s = MakeUString(FormatPlusArguments(U8("{n} files")) + Formatted(-5));
//   // s is "-5 files"

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// The rendering of a value of T; specialised per type.
template <class T>
struct ObjectFormatter;

template <>
struct ObjectFormatter<long long> {
  AutoUString<UTF8> operator()(long long value) const;
};

template <>
struct ObjectFormatter<unsigned long long> {
  AutoUString<UTF8> operator()(unsigned long long value) const;
};

template <class T>
AutoUString<UTF8> Formatted(const T& value) {
  return ObjectFormatter<T>()(value);
}

inline AutoUString<UTF8> Formatted(int value) {
  return ObjectFormatter<long long>()(static_cast<long long>(value));
}

namespace UnixPlatform {

// A number already written in US-ASCII, as UTF-8; `fractionDigits` is ignored here.
// Raises InvalidTextEncoding (foundation/base/text/transcode.h) for a byte of 80 or above.
AutoUString<UTF8> FormattedNumber(const UStringRef<USAscii>& digits, unsigned fractionDigits);
// Unsigned decimal.
AutoUString<UTF8> FormattedNumber(unsigned long long value);
// Both operands narrowed to double, written by PrintableFloatingPoint(value, precision)
// (foundation/base/numbers/floating_text.h).
AutoUString<UTF8> FormattedNumber(long double value, long double precision);

}  // namespace UnixPlatform

}  // namespace orv::base
