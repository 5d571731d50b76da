#include "foundation/base/numbers/small_utils.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base/text/local8bit.h"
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

// Local 8-bit text to UTF-8 in the local encoding; false when the bytes are not valid in it.
bool LocalToUTF8(const char* text, AutoUString<UTF8>& out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  try {
    out = UnixPlatform::ToUTF8(UStringRef<Local8Bit>(bytes, bytes + std::strlen(text)));
  } catch (const DebuggableException&) {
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
