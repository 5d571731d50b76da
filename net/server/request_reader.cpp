#include "net/server/request_reader.h"

#include <cstring>

#include "foundation/base/numbers/numeral.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::server {

namespace {
bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string TrimWhite(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsWhite(s[b]))
    ++b;
  while (e > b && IsWhite(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string HTTPRequestParameters::Path() const {
  if (target.empty() || target[0] != '/')
    return std::string();
  return target.substr(0, target.find_first_of("?#"));
}

const std::array<std::uint32_t, 4>& HTTPRequestParameters::RequestVelkorVersion() {
  if (versionRead_)
    return version_;
  versionRead_ = true;
  const std::string agent = headers.ValueOrEmpty("User-Agent");
  if (agent.empty() ||
      (agent.find("Velkor") == std::string::npos && agent.find("ORVRelay") == std::string::npos))
    return version_;
  std::size_t end = agent.size();
  if (agent.back() == ')')
    --end;
  const std::size_t space = agent.rfind(' ', end == 0 ? 0 : end - 1);
  const std::size_t begin = space == std::string::npos || space >= end ? 0 : space + 1;
  const std::string text = agent.substr(begin, end - begin);
  std::array<std::uint32_t, 4> parts{};
  std::size_t i = 0, part = 0;
  while (part < 4) {
    std::uint64_t n = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 10) {
      n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || n > UINT32_MAX)
      return version_;
    parts[part++] = static_cast<std::uint32_t>(n);
    if (part < 4) {
      if (i >= text.size() || text[i] != '.')
        return version_;
      ++i;
    }
  }
  if (i != text.size())
    return version_;
  version_ = parts;
  return version_;
}

ReadingHTTPConnection::ReadingHTTPConnection(ConnectedSocket&& socket,
                                             const HTTPServerConfiguration& configuration,
                                             HTTPServerLogger& logger, TimeMark passTime,
                                             const unsigned char* startingData,
                                             std::size_t startingSize, std::uint64_t discard)
    : discard_(discard),
      start_(passTime),
      request_(std::make_shared<HTTPRequestParameters>(std::move(socket))),
      configuration_(configuration),
      logger_(logger) {
  if (startingData && startingSize) {
    startingSize = std::min(startingSize, HTTPRequestParameters::kBufferSize);
    std::memmove(request_->buffer.data(), startingData, startingSize);
    startingEnd_ = startingSize;
  }
}

void ReadingHTTPConnection::ProcessStartingData() {
  const std::size_t n = startingEnd_ - startingBegin_;
  startingBegin_ = startingEnd_ = 0;
  try {
    Process(request_->buffer.data(), n);
  } catch (...) {
    finished_ = true;
    throw;
  }
  // Bytes that came with the hand-back: the head began with it.
  if (!headStart_ && headBytes_ != 0)
    headStart_ = start_;
  if (rateArmed_ && !rateFrom_ && headBytes_ != 0)
    rateFrom_ = start_;
}

void ReadingHTTPConnection::Read(TimeMark passTime) {
  try {
    // A TLS read gives one record: the records that came since the last pass are all
    // taken (a few dozen at most, so that no sender holds the serving thread).
    for (int records = 0; records < kMaxRecordsPerRead; ++records) {
      const std::size_t n =
          request_->socket.Read(request_->buffer.data(), HTTPRequestParameters::kBufferSize);
      if (n == 0)
        break;
      Process(request_->buffer.data(), n);
      if (finished_ || !request_->socket.IsTLS())
        break;
    }
  } catch (...) {
    finished_ = true;
    throw;
  }
  if (!headStart_ && headBytes_ != 0)
    headStart_ = passTime;
  if (rateArmed_ && !rateFrom_ && headBytes_ != 0)
    rateFrom_ = passTime;
}

void ReadingHTTPConnection::StartRateAt(TimeMark passTime) {
  rateArmed_ = true;
  rateFrom_.reset();
  if (headStart_)
    rateFrom_ = passTime;
}

void ReadingHTTPConnection::CheckIdle(TimeMark passTime, TimeInterval headDeadline,
                                      std::uint32_t minRate) {
  if (finished_)
    return;
  if (passTime - start_ > configuration_.EffectiveReadTimeOut()) {
    Close();
  } else if (headDeadline != TimeInterval::Zero() && headStart_ &&
             passTime - *headStart_ > headDeadline) {
    logger_.Debug("Closing HTTP connection on " + AddressText(request_->clientAddress) +
                  ": no complete request head within " +
                  std::to_string(headDeadline.Microseconds() / 1000) + " ms");
    finished_ = true;
  } else if (minRate != 0 && rateArmed_ && rateFrom_ && passTime - *rateFrom_ > kRateGrace &&
             static_cast<double>(headBytes_) <
                 minRate * ((passTime - *rateFrom_).Microseconds() / 1e6)) {
    logger_.Debug("Closing HTTP connection on " + AddressText(request_->clientAddress) +
                  ": its request head came slower than " + std::to_string(minRate) +
                  " bytes a second");
    finished_ = true;
  }
}

void ReadingHTTPConnection::RestartTimeOut(TimeMark passTime) {
  start_ = passTime;
  if (headStart_)
    headStart_ = passTime;
}

void ReadingHTTPConnection::Close() {
  logger_.Debug("Closing HTTP connection on " + AddressText(request_->clientAddress));
  finished_ = true;
}

void ReadingHTTPConnection::Process(const unsigned char* data, std::size_t size) {
  if (finished_)
    return;
  std::size_t i = 0;
  if (discard_) {
    const std::uint64_t skip = std::min<std::uint64_t>(discard_, size);
    discard_ -= skip;
    i = static_cast<std::size_t>(skip);
  }
  try {
    for (; i < size && !finished_; ++i) {
      const unsigned char c = data[i];
      if (pendingCR_) {
        pendingCR_ = false;
        if (c == '\n') {
          LineBreak();
          continue;
        }
        LineBreak();
        if (finished_)
          break;  // c is the first byte after the head
      }
      if (++headBytes_ > HTTPServerConfiguration::kMaxHeadBytes)
        throw HTTPRequestError(400);
      if (c == '\r')
        pendingCR_ = true;
      else if (c == '\n')
        LineBreak();
      else
        Byte(c);
    }
  } catch (...) {
    finished_ = true;
    throw;
  }
  if (complete_) {
    const std::size_t rest = std::min(size - i, HTTPRequestParameters::kBufferSize);
    std::memmove(request_->buffer.data(), data + i, rest);
    request_->unreadBegin = 0;
    request_->unreadEnd = rest;
  }
}

void ReadingHTTPConnection::Byte(unsigned char c) {
  if (line_.size() + 1 > configuration_.EffectiveRequestLineLimit())
    throw HTTPRequestError(414);
  line_.push_back(static_cast<char>(c));
}

void ReadingHTTPConnection::LineBreak() {
  if (!line_.empty()) {
    if (requestLineSeen_)
      HeaderLine();
    else
      RequestLine();
    line_.clear();
    return;
  }
  PendingHeader();
  HeadDone();
}

void ReadingHTTPConnection::RequestLine() {
  const std::size_t first = line_.find(' ');
  if (first == std::string::npos)
    throw HTTPRequestError(400);
  const std::string method = line_.substr(0, first);
  static const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE", "CONNECT"};
  bool known = false;
  for (const char* m : kMethods)
    known = known || method == m;
  if (!known)
    throw HTTPRequestError(501);
  const std::size_t second = line_.find(' ', first + 1);
  if (second == std::string::npos)
    throw HTTPRequestError(400);
  request_->method = method;
  request_->target = line_.substr(first + 1, second - first - 1);
  request_->version = line_.substr(second + 1);
  requestLineSeen_ = true;
}

void ReadingHTTPConnection::HeaderLine() {
  if (++headerLines_ > HTTPServerConfiguration::kMaxHeaderLines)
    throw HTTPRequestError(400);
  if (line_[0] == ' ' || line_[0] == '\t') {
    if (folded_.size() + line_.size() > configuration_.EffectiveRequestLineLimit())
      throw HTTPRequestError(414);
    folded_ += line_;
    HTTPHeaders::CheckHeadersSizeLimit(folded_);
    return;
  }
  if (!folded_.empty())
    PendingHeader();
  folded_ = line_;
}

void ReadingHTTPConnection::PendingHeader() {
  const std::size_t colon = folded_.find(':');
  if (colon == std::string::npos || colon == 0)
    throw HTTPRequestError(400);
  request_->headers.Add(folded_.substr(0, colon), TrimWhite(folded_.substr(colon + 1)));
  folded_.clear();
}

void ReadingHTTPConnection::HeadDone() {
  const HTTPHeaders& h = request_->headers;
  if (h.Has("Content-Length")) {
    std::uint64_t length = 0;
    bool first = true;
    for (const auto& v : h.AllValues("Content-Length")) {
      std::uint64_t n = 0;
      if (!ReadPlainDecimal(v.Text(), n) || (!first && n != length))
        throw HTTPRequestError(400);
      length = n;
      first = false;
    }
    request_->bodyLength = length;
  }
  if (h.Has("Transfer-Encoding"))
    request_->closeAfterResponse = true;
  finished_ = complete_ = true;
}

}  // namespace orv::server
