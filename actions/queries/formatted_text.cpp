#include "actions/queries/formatted_text.h"

#include <cstdio>
#include <memory>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/local8bit.h"

namespace orv::queries {

using namespace orv::base;

namespace {

// vsnprintf's result when it is below the limit, else -1.
int TryFormat(char* buffer, int limit, const char* format, va_list arguments) {
  const int result = std::vsnprintf(buffer, static_cast<std::size_t>(limit), format, arguments);
  return result >= 0 && result < limit ? result : -1;
}

}  // namespace

AutoUString<UTF8> MakeFormattedStringV(const char* format, va_list arguments) {
  int size = 128;
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]);
  for (;;) {
    va_list pass;
    va_copy(pass, arguments);
    const int result = TryFormat(buffer.get(), size - 1, format, pass);
    va_end(pass);
    if (result >= 0) {
      const ConstData bytes(reinterpret_cast<const unsigned char*>(buffer.get()),
                            static_cast<std::size_t>(result));
      return base::UnixPlatform::ToUTF8(EncodingCast<UStringRef<Local8Bit>>(bytes));
    }
    if (static_cast<std::size_t>(size) * 2 + 1 > kFormattedTextLimit)
      throw FormattedTextTooLong(U8("formatted text exceeds its bound"));
    size = size * 2 + 1;
    buffer.reset(new char[static_cast<std::size_t>(size)]);
  }
}

AutoUString<UTF8> MakeFormattedString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  try {
    AutoUString<UTF8> text = MakeFormattedStringV(format, arguments);
    va_end(arguments);
    return text;
  } catch (...) {
    va_end(arguments);
    throw;
  }
}

}  // namespace orv::queries
