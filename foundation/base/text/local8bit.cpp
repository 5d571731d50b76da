#include "foundation/base/text/local8bit.h"

#include <langinfo.h>
#include <unicode/ucnv.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "foundation/base/text/startup_locale.h"

namespace orv::base {

namespace UnixPlatform {

namespace {

// Copies units of one text into a new string of another encoding with units of the same
// size (UTF-8 and Local8Bit bytes, UTF-32 code points and native Unicode).
template <class To, class From>
AutoUString<To> CopyUnits(const From* begin, size_t n) {
  static_assert(sizeof(typename To::Unit) == sizeof(From));
  UStringBody<To> body(To(), n, n);
  if (n != 0)
    std::memcpy(body.Get(), begin, n * sizeof(From));
  return AutoUString<To>(std::move(body));
}

template <class To, class From>
AutoUString<To> CopyUnits(const UStringRef<From>& text) {
  return CopyUnits<To>(text.begin(), text.SizeInUnits());
}

bool NamesUTF8(const IANANamedTextEncoding& encoding) {
  static const IANANamedTextEncoding utf8Dashed("UTF-8");
  static const IANANamedTextEncoding utf8Plain("UTF8");
  return encoding == utf8Dashed || encoding == utf8Plain;
}

// The local encoding once it is fixed. Built on first use, so that code running during
// static initialisation of other files already sees it unfixed.
struct FixedSet {
  bool fixed = false;
  IANANamedTextEncoding encoding;
  bool isUTF8 = false;
};

FixedSet& TheFixedSet() {
  static FixedSet set;
  return set;
}

// Whether the C library's character-type locale has a UTF-8 code set. Every path
// conversion asks; the answer is kept per thread for the code set name it was found for,
// and found again when the locale names another code set.
bool CodesetIsUTF8() {
  thread_local std::string lastCodeset;
  thread_local bool lastAnswer = false;
  thread_local bool known = false;
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset)
    codeset = "";
  if (known && lastCodeset == codeset)
    return lastAnswer;
  lastAnswer = NamesUTF8(IANANamedTextEncoding(codeset));
  lastCodeset = codeset;
  known = true;
  return lastAnswer;
}

// This thread's converter of the fixed local encoding, reset; opened again when that
// encoding has changed. Both callbacks stop at the first character that does not convert.
// Null when ICU cannot open the set.
UConverter* FixedConverter() {
  struct Held {
    std::string name;
    UConverter* converter = nullptr;
    ~Held() {
      if (converter)
        ucnv_close(converter);
    }
  };
  thread_local Held held;
  const IANANamedTextEncoding& encoding = TheFixedSet().encoding;
  if (held.converter == nullptr || held.name != encoding.Name()) {
    if (held.converter)
      ucnv_close(held.converter);
    held.name = std::string(encoding.Name());
    UErrorCode status = U_ZERO_ERROR;
    held.converter = ucnv_open(encoding.CName(), &status);
    if (U_FAILURE(status) && held.converter) {
      ucnv_close(held.converter);
      held.converter = nullptr;
    }
    if (held.converter) {
      ucnv_setToUCallBack(held.converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
      ucnv_setFromUCallBack(held.converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &status);
    }
  }
  if (held.converter)
    ucnv_reset(held.converter);
  return held.converter;
}

// Local text without a NUL to UTF-16, through the fixed set's converter.
AutoUString<UTF16> FixedToUTF16(const char* bytes, size_t length) {
  UConverter* converter = FixedConverter();
  if (converter == nullptr || length > size_t(INT32_MAX))
    throw MultiByteToWideConvertError();
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(converter, nullptr, 0, bytes, int32_t(length), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    throw MultiByteToWideConvertError();
  UStringBody<UTF16> body(UTF16(), static_cast<uint64_t>(n), static_cast<uint64_t>(n));
  status = U_ZERO_ERROR;
  ucnv_reset(converter);
  // The area has no room for a terminator, which is not needed: U_STRING_NOT_TERMINATED
  // is a warning.
  ucnv_toUChars(converter, reinterpret_cast<UChar*>(body.Get()), n, bytes, int32_t(length),
                &status);
  if (U_FAILURE(status))
    throw MultiByteToWideConvertError();
  return AutoUString<UTF16>(std::move(body));
}

// Well-formed Unicode text without a unit 0 to the fixed set, through its converter.
AutoUString<Local8Bit> FixedFromUTF16(const UStringRef<UTF16>& text) {
  UConverter* converter = FixedConverter();
  if (converter == nullptr || text.SizeInUnits() > size_t(INT32_MAX))
    throw WideToMultiByteConvertError();
  const auto* source = reinterpret_cast<const UChar*>(text.begin());
  const auto length = int32_t(text.SizeInUnits());
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(converter, nullptr, 0, source, length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    throw WideToMultiByteConvertError();
  UStringBody<Local8Bit> body(Local8Bit(), static_cast<uint64_t>(n), static_cast<uint64_t>(n));
  status = U_ZERO_ERROR;
  ucnv_reset(converter);
  ucnv_fromUChars(converter, reinterpret_cast<char*>(body.Get()), n, source, length, &status);
  if (U_FAILURE(status))
    throw WideToMultiByteConvertError();
  return AutoUString<Local8Bit>(std::move(body));
}

}  // namespace

IANANamedTextEncoding IANAEncodingName(Local8Bit) {
  const FixedSet& set = TheFixedSet();
  if (set.fixed)
    return set.encoding;
  const char* name = nl_langinfo(CODESET);
  return IANANamedTextEncoding(name ? name : "");
}

void SetLocal8BitEncoding(const IANANamedTextEncoding* encoding) {
  FixedSet& set = TheFixedSet();
  set.fixed = encoding != nullptr;
  set.encoding = encoding ? *encoding : IANANamedTextEncoding();
  set.isUTF8 = encoding && NamesUTF8(*encoding);
}

bool Local8BitIsUTF8() {
  const FixedSet& set = TheFixedSet();
  return set.fixed ? set.isUTF8 : CodesetIsUTF8();
}

AutoUString<UTF32> ToNativeUnicode(const UStringRef<Local8Bit>& text) {
  const size_t length = text.SizeInUnits();
  if (length == 0)
    return AutoUString<UTF32>();
  if (TheFixedSet().fixed) {
    const auto* bytes = reinterpret_cast<const char*>(text.begin());
    const void* nul = std::memchr(bytes, 0, length);
    const size_t before = nul ? size_t(static_cast<const char*>(nul) - bytes) : length;
    if (before == 0)
      return AutoUString<UTF32>();
    return Transcode<UTF32>(FixedToUTF16(bytes, before).Ref());
  }
  std::unique_ptr<char[]> terminated(new char[length + 1]);
  std::memcpy(terminated.get(), text.begin(), length);
  terminated[length] = 0;

  const size_t n = std::mbstowcs(nullptr, terminated.get(), 0);
  if (n == size_t(-1))
    throw MultiByteToWideConvertError();
  if (n == 0)
    return AutoUString<UTF32>();
  // wchar_t and uint32_t are distinct types: convert into wchar_t and copy the bits over.
  std::unique_ptr<wchar_t[]> wide(new wchar_t[n]);
  if (std::mbstowcs(wide.get(), terminated.get(), n) == size_t(-1))
    throw MultiByteToWideConvertError();
  static_assert(sizeof(wchar_t) == sizeof(uint32_t), "native Unicode is UTF-32 here");
  return CopyUnits<UTF32>(wide.get(), n);
}

AutoUString<Local8Bit> FromNativeUnicode(const UStringRef<UTF32>& text) {
  const size_t length = text.SizeInUnits();
  if (length == 0)
    return AutoUString<Local8Bit>();
  if (TheFixedSet().fixed) {
    const uint32_t* units = text.begin();
    size_t before = 0;
    while (before < length && units[before] != 0)
      ++before;
    if (before == 0)
      return AutoUString<Local8Bit>();
    return FixedFromUTF16(Transcode<UTF16>(UStringRef<UTF32>(units, units + before)).Ref());
  }
  std::unique_ptr<wchar_t[]> terminated(new wchar_t[length + 1]);
  std::memcpy(terminated.get(), text.begin(), length * sizeof(wchar_t));
  terminated[length] = 0;

  const size_t n = std::wcstombs(nullptr, terminated.get(), 0);
  if (n == size_t(-1))
    throw WideToMultiByteConvertError();
  if (n == 0)
    return AutoUString<Local8Bit>();
  UStringBody<Local8Bit> body(Local8Bit(), n, n);
  if (std::wcstombs(reinterpret_cast<char*>(body.Get()), terminated.get(), n) == size_t(-1))
    throw WideToMultiByteConvertError();
  return AutoUString<Local8Bit>(std::move(body));
}

AutoUString<UTF8> ToUTF8(const UStringRef<Local8Bit>& text) {
  if (Local8BitIsUTF8())
    return CopyUnits<UTF8>(text);
  return Transcode<UTF8>(ToNativeUnicode(text).Ref());
}

AutoUString<UTF16> ToUTF16(const UStringRef<Local8Bit>& text) {
  if (Local8BitIsUTF8())
    return Transcode<UTF16>(UStringRef<UTF8>(text.begin(), text.begin() + text.SizeInUnits()));
  return Transcode<UTF16>(ToNativeUnicode(text).Ref());
}

AutoUString<UTF32> ToUTF32(const UStringRef<Local8Bit>& text) {
  if (Local8BitIsUTF8())
    return Transcode<UTF32>(UStringRef<UTF8>(text.begin(), text.begin() + text.SizeInUnits()));
  return ToNativeUnicode(text);
}

AutoUString<Local8Bit> ToLocal8Bit(const UStringRef<UTF8>& text) {
  if (Local8BitIsUTF8())
    return CopyUnits<Local8Bit>(text);
  return FromNativeUnicode(Transcode<UTF32>(text).Ref());
}

AutoUString<Local8Bit> ToLocal8Bit(const UStringRef<UTF16>& text) {
  if (Local8BitIsUTF8())
    return CopyUnits<Local8Bit>(Transcode<UTF8>(text).Ref());
  return FromNativeUnicode(Transcode<UTF32>(text).Ref());
}

AutoUString<Local8Bit> ToLocal8Bit(const UStringRef<UTF32>& text) {
  if (Local8BitIsUTF8())
    return CopyUnits<Local8Bit>(Transcode<UTF8>(text).Ref());
  return FromNativeUnicode(text);
}

AutoUString<Local8Bit> MakeLocalString(const UStringRef<UTF8>& text) {
  AutoUString<Local8Bit> local = ToLocal8Bit(text);
  return AutoNullTerminated(local, false);
}

AutoUString<Local8Bit> MakeLocalString(const CopiedUString<UTF8>& text) {
  return MakeLocalString(text.Ref());
}

namespace {

std::optional<LocaleFallback>& Fallback() {
  static std::optional<LocaleFallback> fallback;
  return fallback;
}

}  // namespace

const std::optional<LocaleFallback>& StartupLocaleFallback() {
  return Fallback();
}

std::string SetProcessLocaleFromEnvironment() {
  Fallback().reset();
  std::setlocale(LC_ALL, "");
  auto unusable = [](const char* name) {
    return name == nullptr || std::strlen(name) <= 1 || std::strcmp(name, "POSIX") == 0;
  };
  // A copy: the next setlocale call may overwrite the C library's text.
  const char* queried = std::setlocale(LC_CTYPE, nullptr);
  const std::string ctype = queried == nullptr ? "" : queried;
  if (unusable(queried)) {
    bool set = false;
    for (const char* variable : {"LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (!unusable(value) && std::setlocale(LC_CTYPE, value) != nullptr) {
        set = true;
        break;
      }
    }
    if (!set) {
      if (const char* to = std::setlocale(LC_CTYPE, "C.UTF-8"))
        Fallback() = LocaleFallback{ctype, to};
    }
  }
  const char* result = std::setlocale(LC_CTYPE, nullptr);
  return result ? result : "";
}

}  // namespace UnixPlatform

}  // namespace orv::base
