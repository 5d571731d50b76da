#include "foundation/base/text/local8bit.h"

#include <langinfo.h>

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

}  // namespace

IANANamedTextEncoding IANAEncodingName(Local8Bit) {
  const char* name = nl_langinfo(CODESET);
  return IANANamedTextEncoding(name ? name : "");
}

bool Local8BitIsUTF8() {
  static const IANANamedTextEncoding utf8Dashed("UTF-8");
  static const IANANamedTextEncoding utf8Plain("UTF8");
  // Every path conversion asks; the answer is kept per thread for the codeset name it was
  // found for, and found again when the locale names another codeset.
  thread_local std::string lastCodeset;
  thread_local bool lastAnswer = false;
  thread_local bool known = false;
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset)
    codeset = "";
  if (known && lastCodeset == codeset)
    return lastAnswer;
  IANANamedTextEncoding local(codeset);
  lastAnswer = local == utf8Dashed || local == utf8Plain;
  lastCodeset = codeset;
  known = true;
  return lastAnswer;
}

AutoUString<UTF32> ToNativeUnicode(const UStringRef<Local8Bit>& text) {
  const size_t length = text.SizeInUnits();
  if (length == 0)
    return AutoUString<UTF32>();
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
