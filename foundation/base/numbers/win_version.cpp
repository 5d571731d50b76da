#include "foundation/base/numbers/win_version.h"

#include <algorithm>

namespace orv::base {

WinVersion ValidWinVersionFromString(const char* text, std::uint64_t length, bool& valid) {
  valid = false;
  const WinVersion invalid;
  if (text == nullptr)
    length = 0;
  if (length == 0) {
    valid = true;
    return WinVersion();
  }
  WinVersion v(0, 0, 0, 0, 0);
  std::uint32_t n = 0;
  std::uint32_t accumulator = 0;
  for (std::uint64_t i = 0; i <= length; ++i) {
    // The position after the last byte ends the last component.
    unsigned char c = i < length ? static_cast<unsigned char>(text[i]) : '.';
    if (c == '.' || c == ',') {
      v.component[n] = accumulator;
      ++n;
      accumulator = 0;
      if (n == 4 && i < length)
        return invalid;
    } else if (c >= '0' && c <= '9') {
      accumulator = accumulator * 10 + (c - '0');
      if (accumulator > 65535)
        return invalid;
    } else {
      return invalid;
    }
  }
  v.count = n;
  valid = true;
  return v;
}

WinVersion ValidWinVersionFromString(const UStringRef<UTF8>& text, bool& valid) {
  const char* p = reinterpret_cast<const char*>(text.begin());
  std::uint64_t n = text.end() > text.begin() ? std::uint64_t(text.end() - text.begin()) : 0;
  return ValidWinVersionFromString(p, n, valid);
}

WinVersion WinVersionFromString(const char* text, std::uint64_t length) {
  bool valid;
  return ValidWinVersionFromString(text, length, valid);
}

WinVersion WinVersionFromString(ConstData text) {
  bool valid;
  std::uint64_t n = text.end() > text.begin() ? std::uint64_t(text.end() - text.begin()) : 0;
  return ValidWinVersionFromString(reinterpret_cast<const char*>(text.begin()), n, valid);
}

WinVersion WinVersionFromString(const UStringRef<UTF8>& text) {
  bool valid;
  return ValidWinVersionFromString(text, valid);
}

NullOr<WinVersion> NullOrWinVersionFromString(ConstData text) {
  bool valid;
  std::uint64_t n = text.end() > text.begin() ? std::uint64_t(text.end() - text.begin()) : 0;
  WinVersion v = ValidWinVersionFromString(reinterpret_cast<const char*>(text.begin()), n, valid);
  return valid ? NullOr<WinVersion>(v) : NullOr<WinVersion>();
}

std::string WinVersion::AsString() const {
  std::string text;
  for (std::uint32_t i = 0; i < count && i < 4; ++i) {
    if (i > 0)
      text += '.';
    text += std::to_string(component[i]);
  }
  return text;
}

AutoUString<UTF8> WinVersion::AsUString() const {
  std::string text = AsString();
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return MakeUString(UStringRef<UTF8>(p, p + text.size()));
}

void WinVersion::ConvertToFullyQualifiedVersion() {
  for (std::uint32_t i = std::min<std::uint32_t>(count, 4); i < 4; ++i)
    component[i] = 0;
  count = 4;
}

namespace {

std::uint32_t CommonCount(const WinVersion& a, const WinVersion& b) {
  return std::min({a.count, b.count, std::uint32_t(4)});
}

}  // namespace

bool operator==(const WinVersion& a, const WinVersion& b) {
  std::uint32_t k = CommonCount(a, b);
  for (std::uint32_t i = 0; i < k; ++i)
    if (a.component[i] != b.component[i])
      return false;
  return true;
}

bool operator!=(const WinVersion& a, const WinVersion& b) {
  return !(a == b);
}

bool operator<=(const WinVersion& a, const WinVersion& b) {
  std::uint32_t k = CommonCount(a, b);
  for (std::uint32_t i = 0; i < k; ++i)
    if (a.component[i] != b.component[i])
      return a.component[i] < b.component[i];
  return true;
}

bool operator<(const WinVersion& a, const WinVersion& b) {
  return !(b <= a);
}

bool operator>(const WinVersion& a, const WinVersion& b) {
  return !(a <= b);
}

bool operator>=(const WinVersion& a, const WinVersion& b) {
  return b <= a;
}

bool TotalOrderLess(const WinVersion& a, const WinVersion& b) {
  for (std::uint32_t i = 0; i < 4; ++i) {
    std::uint32_t x = i < a.count ? a.component[i] : 0;
    std::uint32_t y = i < b.count ? b.component[i] : 0;
    if (x != y)
      return x < y;
  }
  return false;
}

}  // namespace orv::base
