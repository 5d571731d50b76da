#pragma once

// The local 8-bit encoding: text exchanged with the operating system in the process's own
// character set (path names, environment values, command lines, C library texts).
//
// `Local8Bit` is the code set of the process's character-type locale, asked of the C library
// (nl_langinfo(CODESET)) on every call and never cached. The locale is chosen once at
// start-up (SetProcessLocaleFromEnvironment, below) before any conversion, and must not
// change while conversions run.
//
// In a UTF-8 locale, Local8Bit and UTF-8 text are the same bytes: conversion between them is
// one copy, unvalidated. In any other locale every conversion goes through the C library's
// multibyte functions (mbstowcs, wcstombs) and native Unicode (wchar_t, which is UTF-32
// here), with no substitution of anything:
//   - local bytes that are not valid in the local set: MultiByteToWideConvertError;
//   - a character the local set cannot represent: WideToMultiByteConvertError;
//   - ill-formed Unicode input (and, in a UTF-8 locale, local bytes that are ill-formed
//     UTF-8 when converted to UTF-16 or UTF-32): InvalidTextEncoding (transcode.h).
// No partial result is ever returned. The C library stops at a NUL, so outside a UTF-8
// locale only the text before an embedded NUL is converted.
//
// The conversions Transcode<UTF8, Local8Bit>, Transcode<Local8Bit, UTF8> and
// Transcode<UTF16, Local8Bit> are these functions; include this header to use them.
//
// Threads: no state of its own; any thread may call these functions.
//
// Example:
//   UnixPlatform::SetProcessLocaleFromEnvironment();          // at start-up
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

// The current local code set's name; ConstDataCapacityExceeded for a name beyond 48 bytes.
IANANamedTextEncoding IANAEncodingName(Local8Bit);
// Whether that name is "UTF-8" or "UTF8" (compared normalised, ignoring case).
bool Local8BitIsUTF8();

// Through the C library, whatever the local set.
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
