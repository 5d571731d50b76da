#include "net/http/header_handler.h"

#include <limits>
#include <string>
#include <string_view>

#include "net/http/internal/requests_text.h"

#ifndef ORV_PRODUCT_VERSION
#define ORV_PRODUCT_VERSION "0.0.0.0"
#endif

namespace orv::http {

using namespace orv::base;

using requests_internal::AsText;
using requests_internal::AsView;
using requests_internal::StartsWithNoCase;

namespace {

bool IsBreak(char c) {
  return c == '\r' || c == '\n' || c == '\0';
}

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// All of s as an unsigned decimal number, or nothing (empty, other bytes, overflow).
template <class T>
std::optional<T> ReadDecimal(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  T value = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    T digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10)
      return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

}  // namespace

UStringRef<UTF8> HttpClientVersionText() {
  return U8(ORV_PRODUCT_VERSION);
}

std::optional<UStringRef<UTF8>> FindResponseHeader(const UStringRef<UTF8>& head,
                                                   const UStringRef<UTF8>& nameWithColon) {
  const std::string_view text = AsView(head);
  const std::string_view name = AsView(nameWithColon);
  if (name.empty())
    return std::nullopt;
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    if (StartsWithNoCase(text.substr(lineStart), name)) {
      size_t v = lineStart + name.size();
      while (v < text.size() && (text[v] == ' ' || text[v] == '\t'))
        ++v;
      size_t e = v;
      while (e < text.size() && !IsBreak(text[e]))
        ++e;
      return AsText(text.substr(v, e - v));
    }
    // (A plain loop: find_first_of calls memchr once per byte of the head.)
    size_t p = lineStart;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n')
      ++p;
    while (p < text.size() && (text[p] == '\r' || text[p] == '\n'))
      ++p;
    lineStart = p;
  }
  return std::nullopt;
}

HeaderHandler::~HeaderHandler() = default;

void HeaderHandler::ProcessResponseHeader(const UStringRef<UTF8>& head) {
  if (auto length = FindResponseHeader(head, U8("content-length:"))) {
    std::string_view value = AsView(*length);
    while (!value.empty() && IsAsciiSpace(value.back()))
      value.remove_suffix(1);
    std::optional<uint64_t> n = ReadDecimal<uint64_t>(value);
    if (n && *n != 0) {
      contentLength = *n;
      if (onContentLength)
        onContentLength(*n);
    } else {
      contentLength = 0;
      noContentLength = true;
    }
  }

  // The status line is the head's first line.
  const std::string_view text = AsView(head);
  if (StartsWithNoCase(text, "http/")) {
    size_t p = text.find_first_of(std::string_view(" \t\0\r\n", 5));
    if (p != std::string_view::npos && (text[p] == ' ' || text[p] == '\t')) {
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
      size_t e = text.find_first_of(std::string_view(" \t\0\r\n", 5), p);
      if (e == std::string_view::npos)
        e = text.size();
      if (std::optional<uint32_t> status = ReadDecimal<uint32_t>(text.substr(p, e - p)))
        httpStatus = *status;
    }
  }

  sendBackChannel = FindResponseHeader(head, U8("x-orv-sendbackchannel:")).has_value();
}

void HeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  std::string lines;
  if (downloadBytesPerSecond != 0) {
    lines += "x-orv-download-bytespersecond:" + std::to_string(downloadBytesPerSecond) + "\r\n";
    if (throttleGroup.SizeInUnits() != 0)
      lines.append("x-orv-download-throttlegroup:")
          .append(AsView(throttleGroup.Ref()))
          .append("\r\n");
  }
  if (dynamicBandwidthEnabled) {
    lines += "x-orv-dynamic-enabled: 1\r\n";
    lines += "x-orv-dynamic-maxbytespersecond:" + std::to_string(dynamicMaxBytesPerSecond) + "\r\n";
    lines += "x-orv-dynamic-minbytespersecond:" + std::to_string(dynamicMinBytesPerSecond) + "\r\n";
    lines += "x-orv-dynamic-percentage:" + std::to_string(dynamicPercentage) + "\r\n";
  }
  lines.append("User-Agent: (").append(AsView(appName.Ref())).append(" ");
  lines.append(AsView(HttpClientVersionText())).append(")\r\n");
  request += AsText(lines);
}

// Only the registration's handler names the connected address (RegisterHeaderHandler): a
// plain request carries nothing that depends on the socket.
void HeaderHandler::AddSocketAddress(CopiedUString<UTF8>& /*request*/, int /*socket*/) {}

ReplaceRequestHeaderHandler::ReplaceRequestHeaderHandler()
    : HeaderHandler(U8("Velkor GetPostHTTP")) {}

void ReplaceRequestHeaderHandler::ProcessResponseHeader(const UStringRef<UTF8>& head) {
  HeaderHandler::ProcessResponseHeader(head);
  if (auto value = FindResponseHeader(head, capturedHeaderName.Ref()))
    capturedHeaderValue = *value;
}

void ReplaceRequestHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  if (requestHeaders.SizeInUnits() != 0)
    request += requestHeaders.Ref();
  else
    request += U8("User-Agent: Velkor GetPostHTTP\r\n");
}

}  // namespace orv::http
