#include "foundation/base/numbers/small_utils.h"

#include <langinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/transcode.h"

namespace orv::base {

// ---------------------------------------------------------------------------
// Text ordering

std::int32_t Compare(const ConstCString& a, const ConstCString& b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a.CString());
  const auto* y = reinterpret_cast<const unsigned char*>(b.CString());
  if (x == y)
    return 0;
  for (;; ++x, ++y) {
    if (*x != *y)
      return static_cast<std::int32_t>(*x) - static_cast<std::int32_t>(*y);
    if (*x == 0)
      return 0;
  }
}

std::int32_t Compare(const ConstCString& a, const ConstData& b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a.CString());
  for (unsigned char r : b) {
    // A NUL in the range does not continue the text past its end.
    if (*x == 0)
      return -1;
    if (*x != r)
      return static_cast<std::int32_t>(*x) - static_cast<std::int32_t>(r);
    ++x;
  }
  return *x;
}

// ---------------------------------------------------------------------------
// Throw trace

namespace {

constexpr int kThrowArraySize = 10;
int throwArray[kThrowArraySize] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int throwArrayIndex = -1;

}  // namespace

void TraceThrow(int code) {
  throwArrayIndex = (throwArrayIndex + 1) % kThrowArraySize;
  throwArray[throwArrayIndex] = code;
}

void GetLastThrows(int* out, int count) {
  for (int k = 0; k < count; ++k) {
    if (throwArrayIndex < 0) {
      out[k] = 0;
    } else {
      const int slot =
          ((throwArrayIndex - k) % kThrowArraySize + kThrowArraySize) % kThrowArraySize;
      out[k] = throwArray[slot];
    }
  }
}

int GetLastThrowsSize() {
  return kThrowArraySize;
}

// ---------------------------------------------------------------------------
// Computer name

namespace {

bool LocalSetIsUTF8() {
  const char* set = nl_langinfo(CODESET);
  if (set == nullptr)
    return false;
  const ConstData name(set, std::strlen(set));
  return Ascii::EqualIgnoringCase(name, ConstData("UTF-8")) ||
         Ascii::EqualIgnoringCase(name, ConstData("UTF8"));
}

// Local 8-bit text to UTF-8: unchanged when the local set is UTF-8, otherwise
// through the C library's wide characters (UTF-32 code points on glibc).
// False when the bytes are not valid in the local set.
bool LocalToUTF8(const char* text, AutoUString<UTF8>& out) {
  const std::size_t length = std::strlen(text);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  if (LocalSetIsUTF8()) {
    out = MakeUString(UStringRef<UTF8>(bytes, bytes + length));
    return true;
  }
  const std::size_t n = std::mbstowcs(nullptr, text, 0);
  if (n == static_cast<std::size_t>(-1))
    return false;
  std::vector<wchar_t> wide(n + 1);
  if (std::mbstowcs(wide.data(), text, n + 1) != n)
    return false;
  std::vector<std::uint32_t> units(wide.begin(), wide.begin() + n);
  try {
    AutoUString<UTF8> converted =
        Transcode<UTF8>(UStringRef<UTF32>(units.data(), units.data() + n));
    out = converted;
  } catch (const InvalidTextEncoding&) {
    return false;
  }
  return true;
}

}  // namespace

ComputerName::ComputerName() {
  char area[1024] = {};
  if (gethostname(area, 1023) != 0)
    return;
  area[1023] = 0;  // a truncated name need not be terminated
  LocalToUTF8(area, name_);
}

}  // namespace orv::base
