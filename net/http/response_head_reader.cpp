#include "net/http/response_head_reader.h"

#include <limits>
#include <string_view>

#include "net/http/header_handler.h"
#include "net/http/internal/requests_text.h"

namespace orv::http {

using namespace orv::base;

using requests_internal::AsText;
using requests_internal::StartsWithNoCase;

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i]))
    ++i;
  return s.substr(i);
}

// The run of decimal digits at the start of s; nothing when there is none or it overflows.
template <class T>
bool ReadDigits(std::string_view s, T& out) {
  T value = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    T digit = static_cast<T>(s[i] - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10)
      return false;
    value = static_cast<T>(value * 10 + digit);
  }
  if (i == 0)
    return false;
  out = value;
  return true;
}

void AppendValue(std::string& to, std::string_view value) {
  if (!to.empty())
    to += '\n';
  to.append(value);
}

}  // namespace

void ResponseHeadReader::Reset() {
  *this = ResponseHeadReader(handler_);
}

void ResponseHeadReader::EndHead() {
  if (handler_ != nullptr)
    handler_->ProcessResponseHeader(Head());
}

size_t ResponseHeadReader::Feed(ConstData chunk) {
  const char* bytes = reinterpret_cast<const char*>(chunk.begin());
  const size_t size = static_cast<size_t>(chunk.Length());
  size_t i = 0;
  if (state_ == State::kAfterFinalCR) {
    if (size == 0)  // nothing yet tells whether an LF follows
      return 0;
    state_ = State::kDone;
    return bytes[0] == '\n' ? 1 : 0;
  }
  if (state_ != State::kLine)
    return 0;
  for (; i < size; ++i) {
    const char c = bytes[i];
    if (head_.size() >= kMaxHeadBytes) {
      state_ = State::kTooLong;
      return i;
    }
    if (c != '\r' && c != '\n') {
      // Take the whole run up to the next break at once, within the limit.
      size_t j = i + 1;
      const size_t room = kMaxHeadBytes - head_.size();
      while (j < size && j - i < room && bytes[j] != '\r' && bytes[j] != '\n')
        ++j;
      head_.append(bytes + i, j - i);
      previous_ = 0;
      i = j - 1;
      continue;
    }
    if (previous_ == 0) {  // the break of a line
      head_ += c;
      previous_ = c;
      ExamineLine(lineStart_, head_.size());
      lineStart_ = head_.size();
      continue;
    }
    if (previous_ == '\r' && c == '\n') {  // the LF of a CR LF
      head_ += c;
      previous_ = '\n';
      lineStart_ = head_.size();
      continue;
    }
    // A break right after a line's break: the empty line that ends the head.
    head_ += c;
    ++i;
    state_ = c == '\r' && i == size ? State::kAfterFinalCR : State::kDone;
    EndHead();
    // The LF of a closing CR LF is consumed but not kept, so the head reads the same however
    // the bytes were cut.
    if (c == '\r' && i < size && bytes[i] == '\n')
      ++i;
    return i;
  }
  return i;
}

void ResponseHeadReader::ExamineLine(size_t begin, size_t end) {
  const bool first = lineCount_ == 0;
  ++lineCount_;
  // Without the break byte.
  const std::string_view line(head_.data() + begin, end - begin - 1);
  auto valueAfter = [&](std::string_view prefix) { return SkipBlanks(line.substr(prefix.size())); };

  if (first && StartsWithNoCase(line, "http/")) {
    size_t p = 0;
    while (p < line.size() && !IsBlank(line[p]))
      ++p;
    uint32_t status = 0;
    status_ = ReadDigits(SkipBlanks(line.substr(p)), status) ? status : 0;
  } else if (StartsWithNoCase(line, "content-length:")) {
    // Only a whole number counts: a body length that is partly text is not trusted.
    std::string_view value = valueAfter("content-length:");
    while (!value.empty() && IsBlank(value.back()))
      value.remove_suffix(1);
    uint64_t length = 0;
    contentLengthKnown_ = ReadDigits(value, length) &&
                          value.find_first_not_of("0123456789") == std::string_view::npos;
    contentLength_ = contentLengthKnown_ ? length : 0;
  } else if (StartsWithNoCase(line, "transfer-encoding:")) {
    chunked_ = StartsWithNoCase(valueAfter("transfer-encoding:"), "chunked");
  } else if (StartsWithNoCase(line, "proxy-connection:")) {
    proxyKeepAlive_ = StartsWithNoCase(valueAfter("proxy-connection:"), "keep-alive");
  } else if (StartsWithNoCase(line, "www-authenticate:")) {
    AppendValue(serverChallenge_, valueAfter("www-authenticate:"));
  } else if (StartsWithNoCase(line, "proxy-authenticate:")) {
    AppendValue(proxyChallenge_, valueAfter("proxy-authenticate:"));
  } else if (StartsWithNoCase(line, "location:")) {
    if (!locationSeen_)
      location_ = valueAfter("location:");
    locationSeen_ = true;
  }
}

UStringRef<UTF8> ResponseHeadReader::ServerChallenge() const {
  return AsText(serverChallenge_);
}

UStringRef<UTF8> ResponseHeadReader::ProxyChallenge() const {
  return AsText(proxyChallenge_);
}

UStringRef<UTF8> ResponseHeadReader::Location() const {
  return AsText(location_);
}

UStringRef<UTF8> ResponseHeadReader::Head() const {
  return AsText(head_);
}

}  // namespace orv::http
