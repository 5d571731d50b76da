#pragma once
// The header fields of one request or response of the embedded HTTP server.
//
//   CaseInsensitiveString  a text that orders without regard to ASCII case and keeps the
//                          case it was written in
//   HTTPHeaders            names (case-insensitive, stored as first written) to their values
//                          in insertion order; iteration gives every (name, value) pair,
//                          names in case-insensitive order
//
// The size guard refuses a pair once the estimated size of the whole model would pass
// m_headersTotalSizeLimit (no limit by default: the request reader has its own caps).
//
// Values only; one thread at a time.
//
// Example:
//   HTTPHeaders h;
//   h.Add("Content-Type", "a").Add("content-type", "b");
//   h.ValueOrEmpty("CONTENT-TYPE");   // "a"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::server {

class CaseInsensitiveString {
 public:
  CaseInsensitiveString() = default;
  CaseInsensitiveString(std::string text) : text_(std::move(text)) {}  // NOLINT: a text
  CaseInsensitiveString(const char* text) : text_(text) {}             // NOLINT: a text

  const std::string& Text() const { return text_; }
  bool operator<(const CaseInsensitiveString& other) const;
  // Neither is smaller.
  bool SameAs(std::string_view other) const;

 private:
  std::string text_;
};

// Raised by the size guard.
class HTTPHeadersTooLarge : public base::DebuggableException {};

class HTTPHeaders {
 public:
  using Values = std::vector<CaseInsensitiveString>;
  using Map = std::map<CaseInsensitiveString, Values>;

  static std::uint32_t m_headersTotalSizeLimit;

  HTTPHeaders() = default;

  // Guard, then append the value to the name's entry (made under this writing when new).
  HTTPHeaders& Add(std::string_view name, std::string_view value);
  // Every entry of other replaces this model's list for that name.
  HTTPHeaders& OverrideWith(const HTTPHeaders& other);

  bool Has(std::string_view name) const;
  // The first value of the name, or empty.
  std::string ValueOrEmpty(std::string_view name) const;
  // Every value of the name (empty when absent).
  Values AllValues(std::string_view name) const;

  // Calls f(name, value) for every pair: names in order, values in insertion order.
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& [name, values] : map_)
      for (const auto& v : values)
        f(name.Text(), v.Text());
  }

  // Raises HTTPHeadersTooLarge when adding this pair would pass the limit.
  void CheckHeadersSizeLimit(std::string_view name, std::string_view value) const;
  static void CheckHeadersSizeLimit(std::string_view text);
  // Estimated size of the whole model in bytes.
  std::uint64_t EstimatedSize() const;

  const Map& Entries() const { return map_; }

 private:
  Map map_;
};

// The first value of "Content-Length" as an unsigned 64-bit number; 0 when absent or not
// a plain decimal numeral.
std::uint64_t ContentLength(const HTTPHeaders& headers);

// A plain, non-empty run of ASCII digits that fits in 64 bits.
bool ReadPlainDecimal(std::string_view text, std::uint64_t& out);

// ASCII case-insensitive equality.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Status lines. Pure functions over the text of a response head (status line first).
//
//   StatusHeader("HTTP/1.1 404 Not Found\r\nA: b")      "HTTP/1.1 404 Not Found"
//   NonStatusHeaders("HTTP/1.1 200 OK\r\nA: b")         "A: b"
//   ParseStatusCode("HTTP/1.1 404 Not Found")          404
//   ParseReasonPhrase("HTTP/1.1 404 Not Found")        "Not Found"

// Raised by ParseStatusCode for a text that is no status line.
class NoHTTPStatusCode : public base::DebuggableException {};

// The first line: up to the first CR or LF (all of it without one).
std::string StatusHeader(std::string_view text);
// What follows the first line and its break (CR LF and LF CR count as one break, else one
// CR or LF); empty when the text has no break.
std::string NonStatusHeaders(std::string_view text);
// The code after "HTTP/" (ASCII case-insensitive), the version and white space: the
// decimal digits that follow, 0 when there are none. NoHTTPStatusCode when the text is
// shorter than 5 bytes or does not begin with "HTTP/"; also for a code past 32 bits.
std::uint32_t ParseStatusCode(std::string_view text);
// The rest of the status line after version, white space, code and white space; empty for
// a text that does not begin with "HTTP/".
std::string ParseReasonPhrase(std::string_view text);

}  // namespace orv::server
