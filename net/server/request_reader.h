#pragma once
// Reading the head of one request from one connection.
//
//   HTTPRequestParameters   one request and its connection, shared (std::shared_ptr) by the
//                           reader, the server's requests in progress and whatever answers
//   ReadingHTTPConnection   reads the request line and header lines up to the empty line
//   HTTPRequestError        a malformed request, with the status to answer
//
// Lines end with LF, CR LF, or a lone CR (told apart from CR LF by the byte after it, so a
// head ended by a lone CR completes only when one more byte comes). Limits, each answered
// with an error status and the end of the connection:
//   - a request line or header line longer than EffectiveRequestLineLimit: 414;
//   - more than kMaxHeaderLines header lines, or a head of more than kMaxHeadBytes: 400;
//   - a method other than GET, POST, PUT, DELETE, CONNECT: 501; a request line without two
//     spaces, a header line without a name, no header line at all: 400;
//   - a "Content-Length" that is not one decimal numeral (repeats must agree): 400.
// The reader never keeps a body. What follows the head (at most one read's worth) stays in
// the request as its unread bytes; the request's body (by "Content-Length") is skipped by
// the next reader of a kept-alive connection before it reads the next request, and a body
// of "Transfer-Encoding" (not delimited here) makes the connection close after the answer.
//
// Time-out: the head must be whole within ReadTimeOut of the reader's start (for a new
// connection its accept, so the TLS handshake, which the first read performs, counts too);
// bytes that trickle in do not extend it, so a client that never completes a head holds its
// connection no longer than that. The head deadline the server may add (CheckIdle's
// headDeadline) counts from the head's beginning: the reader's start when StartHeadAt said
// so (a new connection, whose peer owes its head at once), else the pass of the read that
// brought the head's first byte (the next request of a kept-alive connection, which may
// wait idle for its next request as long as ReadTimeOut lets it).
//
// Used on the serving thread only; the request may travel to other threads once complete.
//
// Example:
//   ReadingHTTPConnection r(std::move(socket), config, logger, TimeMark::Now());
//   r.Read(now);                     // when the socket is ready
//   if (r.Complete()) Answer(r.Parameters());

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/time/clock.h"
#include "net/server/http_headers.h"
#include "net/server/server_configuration.h"
#include "net/server/server_logger.h"
#include "net/server/server_sockets.h"

namespace orv::server {

class HTTPRequestError : public base::DebuggableException {
 public:
  explicit HTTPRequestError(std::uint32_t status) : statusCode(status) {}
  std::uint32_t statusCode;
};

struct HTTPRequestParameters {
  static constexpr std::size_t kBufferSize = 1024;

  explicit HTTPRequestParameters(ConnectedSocket&& s)
      : socket(std::move(s)), clientAddress(socket.GetClientIPAddress()) {}

  // The path of the target: its text before any "?" or "#" when it begins with "/", else
  // empty (no absolute path).
  std::string Path() const;
  // The requester's product version from "User-Agent", four parts, zero when none; parsed
  // once and kept.
  const std::array<std::uint32_t, 4>& RequestVelkorVersion();

  ConnectedSocket socket;
  std::string method;   // one of the five, empty until the request line is read
  std::string target;   // the request target as sent
  std::string version;  // the rest of the request line ("HTTP/1.1")
  HTTPHeaders headers;
  std::array<unsigned char, kBufferSize> buffer{};
  std::size_t unreadBegin = 0, unreadEnd = 0;  // bytes after the head, inside buffer
  http::IPAddressUnified clientAddress;
  // Body bytes (by "Content-Length") still to skip before the next request.
  std::uint64_t bodyLength = 0;
  // The body cannot be delimited ("Transfer-Encoding"): the connection ends after answering.
  bool closeAfterResponse = false;

 private:
  bool versionRead_ = false;
  std::array<std::uint32_t, 4> version_{};
};

class ReadingHTTPConnection {
 public:
  // passTime: the start of the reader's time-out; startingData: bytes read earlier on this
  // connection, processed before the socket is read; discard: body bytes of the previous
  // request to skip first.
  ReadingHTTPConnection(ConnectedSocket&& socket, const HTTPServerConfiguration& configuration,
                        HTTPServerLogger& logger, base::TimeMark passTime,
                        const unsigned char* startingData = nullptr, std::size_t startingSize = 0,
                        std::uint64_t discard = 0);
  ReadingHTTPConnection(const ReadingHTTPConnection&) = delete;
  ReadingHTTPConnection& operator=(const ReadingHTTPConnection&) = delete;

  // How long a head may take before the minimum rate holds.
  static constexpr base::TimeInterval kRateGrace = base::TimeInterval(500000);  // 0.5 s
  // The most TLS records one Read takes.
  static constexpr int kMaxRecordsPerRead = 32;

  bool HasStartingData() const { return startingEnd_ > startingBegin_; }
  void ProcessStartingData();
  void Read(base::TimeMark passTime);
  // The head counts as begun at passTime, whether or not a byte of it has come.
  void StartHeadAt(base::TimeMark passTime) { headStart_ = passTime; }
  // The minimum rate counts from passTime on (see above).
  void StartRateAt(base::TimeMark passTime);
  // Closes the connection when its head is not whole ReadTimeOut after the start or, with a
  // head deadline (not zero), that long after the head's beginning, or, with a minimum rate
  // (bytes a second, not zero), once its head falls behind it; each is logged.
  void CheckIdle(base::TimeMark passTime,
                 base::TimeInterval headDeadline = base::TimeInterval::Zero(),
                 std::uint32_t minRate = 0);
  // The time-outs count from passTime on (a connection that waited for a free place).
  void RestartTimeOut(base::TimeMark passTime);
  void Close();

  bool Finished() const { return finished_; }
  // The head is complete (finished without failure or idling out).
  bool Complete() const { return complete_; }
  const std::shared_ptr<HTTPRequestParameters>& Parameters() const { return request_; }

  // Processes bytes as if read (for the tests and the fuzz target).
  void Process(const unsigned char* data, std::size_t size);

 private:
  void Byte(unsigned char c);
  void LineBreak();
  void RequestLine();
  void HeaderLine();
  void PendingHeader();
  void HeadDone();

  std::string folded_;
  std::string line_;
  bool pendingCR_ = false;
  bool requestLineSeen_ = false;
  bool finished_ = false;
  bool complete_ = false;
  std::uint64_t headBytes_ = 0;
  std::uint32_t headerLines_ = 0;
  std::uint64_t discard_ = 0;
  base::TimeMark start_;
  std::optional<base::TimeMark> headStart_;
  // The minimum rate counts from rateFrom_; rateArmed_ with no rateFrom_: from the first byte.
  bool rateArmed_ = false;
  std::optional<base::TimeMark> rateFrom_;
  std::size_t startingBegin_ = 0, startingEnd_ = 0;
  std::shared_ptr<HTTPRequestParameters> request_;
  const HTTPServerConfiguration& configuration_;
  HTTPServerLogger& logger_;
};

}  // namespace orv::server
