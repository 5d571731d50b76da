#include "net/server/http_headers.h"

#include <algorithm>

#include "foundation/base/numbers/numeral.h"

namespace orv::server {

using namespace orv::base;

std::uint32_t HTTPHeaders::m_headersTotalSizeLimit = 4294967295u;

namespace {
unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

int CompareLowercase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y)
      return x < y ? -1 : 1;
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
    for (const auto& v : values)
      size += v.Text().size();
  }
  return size;
}

void HTTPHeaders::CheckHeadersSizeLimit(std::string_view name, std::string_view value) const {
  if (name.size() + value.size() + EstimatedSize() > m_headersTotalSizeLimit)
    throw HTTPHeadersTooLarge();
}

void HTTPHeaders::CheckHeadersSizeLimit(std::string_view text) {
  if (text.size() > m_headersTotalSizeLimit)
    throw HTTPHeadersTooLarge();
}

HTTPHeaders& HTTPHeaders::Add(std::string_view name, std::string_view value) {
  CheckHeadersSizeLimit(name, value);
  auto it = map_.find(CaseInsensitiveString(std::string(name)));
  if (it == map_.end())
    it = map_.emplace(std::string(name), Values()).first;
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
  if (it == map_.end() || it->second.empty())
    return std::string();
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

namespace {

bool LinearWhiteSpace(char c) {
  return c == ' ' || c == '\t';
}

bool BeginsWithHttp(std::string_view text) {
  return text.size() >= 5 && EqualsIgnoringCase(text.substr(0, 5), "HTTP/");
}

// The position after the version and the white space that follows it.
std::size_t AfterVersion(std::string_view text) {
  std::size_t at = 5;
  while (at < text.size() && !LinearWhiteSpace(text[at]) && text[at] != '\r' && text[at] != '\n')
    ++at;
  while (at < text.size() && LinearWhiteSpace(text[at]))
    ++at;
  return at;
}

}  // namespace

std::string StatusHeader(std::string_view text) {
  return std::string(text.substr(0, text.find_first_of("\r\n")));
}

std::string NonStatusHeaders(std::string_view text) {
  const std::size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos)
    return std::string();
  std::size_t next = at + 1;
  if (next < text.size() && (text[next] == '\r' || text[next] == '\n') && text[next] != text[at])
    ++next;
  return std::string(text.substr(next));
}

std::uint32_t ParseStatusCode(std::string_view text) {
  if (!BeginsWithHttp(text))
    throw NoHTTPStatusCode();
  std::uint64_t code = 0;
  for (std::size_t at = AfterVersion(text); at < text.size() && text[at] >= '0' && text[at] <= '9';
       ++at) {
    code = code * 10 + static_cast<std::uint64_t>(text[at] - '0');
    if (code > 0xFFFFFFFFu)
      throw NoHTTPStatusCode();
  }
  return static_cast<std::uint32_t>(code);
}

std::string ParseReasonPhrase(std::string_view text) {
  if (!BeginsWithHttp(text))
    return std::string();
  std::size_t at = AfterVersion(text);
  while (at < text.size() && text[at] >= '0' && text[at] <= '9')
    ++at;
  while (at < text.size() && LinearWhiteSpace(text[at]))
    ++at;
  const std::size_t end = text.find_first_of("\r\n", at);
  return std::string(
      text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

}  // namespace orv::server
