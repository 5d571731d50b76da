#include "net/server/http_headers.h"

#include <algorithm>

#include "base/numbers/numeral.h"

std::uint32_t HTTPHeaders::m_headersTotalSizeLimit = 4294967295u;

namespace {
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int CompareLowercase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return CompareLowercase(a, b) == 0;
}

bool CaseInsensitiveString::operator<(const CaseInsensitiveString& other) const {
  return CompareLowercase(text_, other.text_) < 0;
}

bool CaseInsensitiveString::SameAs(std::string_view other) const {
  return CompareLowercase(text_, other) == 0;
}

std::uint64_t HTTPHeaders::EstimatedSize() const {
  std::uint64_t size = 0;
  for (const auto& [name, values] : map_) {
    size += 128 + name.Text().size() + 96 * values.capacity();
    for (const auto& v : values) size += v.Text().size();
  }
  return size;
}

void HTTPHeaders::CheckHeadersSizeLimit(std::string_view name, std::string_view value) const {
  if (name.size() + value.size() + EstimatedSize() > m_headersTotalSizeLimit)
    throw HTTPHeadersTooLarge();
}

void HTTPHeaders::CheckHeadersSizeLimit(std::string_view text) {
  if (text.size() > m_headersTotalSizeLimit) throw HTTPHeadersTooLarge();
}

HTTPHeaders& HTTPHeaders::Add(std::string_view name, std::string_view value) {
  CheckHeadersSizeLimit(name, value);
  auto it = map_.find(CaseInsensitiveString(std::string(name)));
  if (it == map_.end()) it = map_.emplace(std::string(name), Values()).first;
  it->second.emplace_back(std::string(value));
  return *this;
}

HTTPHeaders& HTTPHeaders::OverrideWith(const HTTPHeaders& other) {
  for (const auto& [name, values] : other.map_) {
    auto it = map_.find(name);
    if (it == map_.end())
      map_.emplace(name, values);
    else
      it->second = values;
  }
  return *this;
}

bool HTTPHeaders::Has(std::string_view name) const {
  return map_.count(CaseInsensitiveString(std::string(name))) != 0;
}

std::string HTTPHeaders::ValueOrEmpty(std::string_view name) const {
  auto it = map_.find(CaseInsensitiveString(std::string(name)));
  if (it == map_.end() || it->second.empty()) return std::string();
  return it->second.front().Text();
}

HTTPHeaders::Values HTTPHeaders::AllValues(std::string_view name) const {
  auto it = map_.find(CaseInsensitiveString(std::string(name)));
  return it == map_.end() ? Values() : it->second;
}

bool ReadPlainDecimal(std::string_view text, std::uint64_t& out) {
  unsigned long long n = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(text.data(), text.data() + text.size()), n) !=
      ReadNumeralResult::Success)
    return false;
  out = n;
  return true;
}

std::uint64_t ContentLength(const HTTPHeaders& headers) {
  std::uint64_t n = 0;
  return ReadPlainDecimal(headers.ValueOrEmpty("Content-Length"), n) ? n : 0;
}
