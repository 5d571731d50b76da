#pragma once

// The local 8-bit encoding: text exchanged with the operating system in the process's own
// character set (path names, environment values, command lines, C library texts).
//
// `Local8Bit` is the process's local encoding. Once the start-up of encodings has fixed it
// (InitializeEncoding, foundation/charsets/encoding_startup.h: the code set of the locale
// the start-up chose, or "utf-8" where the settings override it), every conversion here is
// in that encoding, whatever character-type locale the C library is in afterwards: paths,
// file names, arguments and the environment are read and written in the same set that
// GetLocalEncoding names. Until then, and in a program that never fixes it (the X dialogs, whose
// widgets take the text of the C library's locale), it is the code set of the C library's
// character-type locale, asked (nl_langinfo(CODESET)) on every call.
//
// Where the local encoding is UTF-8, Local8Bit and UTF-8 text are the same bytes: conversion
// between them is one copy, unvalidated. Otherwise every conversion goes through ICU's
// converter of the fixed encoding, or the C library's multibyte functions (mbstowcs,
// wcstombs) and native Unicode (wchar_t, which is UTF-32 here) where none is fixed, with no
// substitution of anything:
//   - local bytes that are not valid in the local set: MultiByteToWideConvertError;
//   - a character the local set cannot represent: WideToMultiByteConvertError;
//   - ill-formed Unicode input (and, where the local set is UTF-8, local bytes that are
//     ill-formed UTF-8 when converted to UTF-16 or UTF-32): InvalidTextEncoding
//     (transcode.h).
// No partial result is ever returned. Outside UTF-8 only the text before an embedded NUL
// is converted.
//
// The conversions Transcode<UTF8, Local8Bit>, Transcode<Local8Bit, UTF8> and
// Transcode<UTF16, Local8Bit> are these functions; include this header to use them.
//
// Threads: the local encoding is fixed once, on the main thread, before other threads start
// (and the C library's locale must not change while conversions run); afterwards any thread
// may call these functions, each with a converter of its own.
//
// Example:
//   InitializeEncoding("", false);   // at start-up: SetLocal8BitEncoding(&GetLocalEncoding())
//   AutoNullTerminated<Local8Bit> path = UnixPlatform::MakeLocalString(U8("/tmp/caf\xc3\xa9"));
//   open(reinterpret_cast<const char*>(path.begin()), O_RDONLY | O_CLOEXEC);
//   AutoUString<UTF8> name = UnixPlatform::ToUTF8(EncodingCast<UStringRef<Local8Bit>>(bytes));

#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/transcode.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

namespace UnixPlatform {

// Local bytes not valid in the local multibyte set.
class MultiByteToWideConvertError : public DebuggableException {};
// A character the local set cannot represent.
class WideToMultiByteConvertError : public DebuggableException {};

// The local encoding's name: the fixed one, else the C library's code set
// (ConstDataCapacityExceeded for a name beyond 48 bytes).
IANANamedTextEncoding IANAEncodingName(Local8Bit);
// Fixes the local encoding (the start-up of encodings calls it); null follows the C
// library's locale again.
void SetLocal8BitEncoding(const IANANamedTextEncoding* encoding);
// Whether its name is "UTF-8" or "UTF8" (compared normalised, ignoring case).
bool Local8BitIsUTF8();

// Local text and UTF-32 (native Unicode) through the local set, whatever it is.
AutoUString<UTF32> ToNativeUnicode(const UStringRef<Local8Bit>& text);
AutoUString<Local8Bit> FromNativeUnicode(const UStringRef<UTF32>& text);

AutoUString<UTF8> ToUTF8(const UStringRef<Local8Bit>& text);
AutoUString<UTF16> ToUTF16(const UStringRef<Local8Bit>& text);
AutoUString<UTF32> ToUTF32(const UStringRef<Local8Bit>& text);
AutoUString<Local8Bit> ToLocal8Bit(const UStringRef<UTF8>& text);
AutoUString<Local8Bit> ToLocal8Bit(const UStringRef<UTF16>& text);
AutoUString<Local8Bit> ToLocal8Bit(const UStringRef<UTF32>& text);

// ToLocal8Bit followed by a NUL unit (not counted in the length): the form handed to
// system calls.
AutoUString<Local8Bit> MakeLocalString(const UStringRef<UTF8>& text);
AutoUString<Local8Bit> MakeLocalString(const CopiedUString<UTF8>& text);

// The start-up choice of the process locale: sets every category from the environment
// (the empty locale name); then, when the character-type category came out empty, one
// character long ("C") or "POSIX", tries the environment values "LC_CTYPE" and then "LANG"
// for that category, and else "C.UTF-8" (the "C" locale cannot convert bytes above 0x7F).
// Returns the character-type locale in force afterwards. Call it once, on the main thread,
// before other threads start: the C library's locale is process-wide.
std::string SetProcessLocaleFromEnvironment();

}  // namespace UnixPlatform

// The general transcoders that involve Local8Bit.
template <>
struct Transcoder<UTF8, Local8Bit> {
  AutoUString<UTF8> operator()(UStringRef<Local8Bit> text) const {
    return UnixPlatform::ToUTF8(text);
  }
};
template <>
struct Transcoder<Local8Bit, UTF8> {
  AutoUString<Local8Bit> operator()(UStringRef<UTF8> text) const {
    return UnixPlatform::ToLocal8Bit(text);
  }
};
template <>
struct Transcoder<UTF16, Local8Bit> {
  AutoUString<UTF16> operator()(UStringRef<Local8Bit> text) const {
    return UnixPlatform::ToUTF16(text);
  }
};

}  // namespace orv::base
