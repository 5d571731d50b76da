#pragma once

// The reading of one response on the direct HTTP path: the blocks a connection delivers
// go in one at a time, and the reader scans the head (DirectResponseHeadScanner), tells the
// exchange's handler what it may see, and decides when the response is complete.
//
// Phases, one enum line each:
//   kHead       the head is not complete yet
//   kHeadEnded  the head ended on the last byte of a block; the LF of its final CR LF may
//               still come at the start of the next one
//   kBody       the body
//   kDone       complete; nothing more is read
//
// What the handler sees. Only a response that is not 401, 407, a redirect (300 to 303,
// 307) or the answer to a proxy CONNECT reaches it: SetHttpStatus, SetContentLength (when
// the head gave one), ProcessResponseHeader, SetHeadersProcessed; then ReceiveStart, one
// Receive per piece of body, ReceiveEnd (from Finish). GetStop after the head, after each
// block of body, and at the end. The other responses are read to their end and dropped.
//
// When a response is complete:
//   - a body sent with "Transfer-Encoding: chunked": once its last chunk and trailer have
//     been read (the chunks' data is the body; the coding wins over a Content-Length);
//   - with a Content-Length: once that many body bytes came (bytes beyond it are no part
//     of this response and are dropped);
//   - the 200 answer to a CONNECT: as soon as its head has been read;
//   - otherwise when the peer closes the connection.
// The peer closing early (PeerClosed) is a failure: Http_err_SHORT_RESPONSE when body bytes
// were still due (a Content-Length not reached, a chunked body without its last chunk) or
// the head was not complete, except that a head cut by the watchdog is
// Http_err_SOCKET_TIMEOUT, as is a body of unknown length cut by it; else the close ends
// the response.
//
// Failures of the head and of the chunked coding pass out as their own classes
// (ResponseHeadTooLong, ResponseHeadInvalid, ChunkedBodyMalformed...).
//
// One reader reads one response, on the exchange's thread.
//
// Example:
//   DirectResponseReader reader(handler, false);
//   while (!reader.Complete()) {
//     n = read(...);
//     if (n == 0) { reader.PeerClosed(watchdogFired); break; }
//     reader.Block(buffer, n);
//   }
//   reader.Finish();

#include <cstddef>
#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "net/http/chunked_body.h"
#include "net/http/direct_response_head.h"
#include "net/http/http_handler_base.h"

namespace orv::http {

class DirectResponseReader {
 public:
  enum class Phase {
    kHead,
    kHeadEnded,
    kBody,
    kDone,
  };

  DirectResponseReader(HttpHandlerBase& handler, bool connectTunnel);

  // One block of the response, as read.
  void Block(const unsigned char* data, std::size_t length);
  // The peer closed the connection (a read of no bytes); throws as the overview says.
  void PeerClosed(bool watchdogFired);
  // At completion: the handler's ReceiveStart (when not called yet) and ReceiveEnd, for a
  // response it sees; then GetStop.
  void Finish();

  bool Complete() const { return phase_ == Phase::kDone; }
  Phase CurrentPhase() const { return phase_; }
  const DirectHeadResults& Results() const { return results_; }
  // Whether the head is complete and the handler is told about this response.
  bool HandlerSeesIt() const;
  // The back channel of the reads: off until the head is complete.
  bool BackChannel() const { return backChannel_; }

 private:
  void HeadComplete();
  void Body(const unsigned char* data, std::size_t length);
  void Deliver(base::ConstData piece);

  HttpHandlerBase& handler_;
  bool connectTunnel_;
  Phase phase_ = Phase::kHead;
  DirectResponseHeadScanner scanner_;
  DirectHeadResults results_;
  ChunkedBodyDecoder chunks_;
  std::uint64_t remaining_ = 0;
  bool headComplete_ = false;
  bool receiveStarted_ = false;
  bool backChannel_ = false;
};

}  // namespace orv::http
