#include "net/http/direct_response_reader.h"

#include <algorithm>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/neighbour_exceptions.h"
#include "net/http/request_entry_points.h"  // isRedirect

namespace orv::http {

using namespace orv::base;

DirectResponseReader::DirectResponseReader(HttpHandlerBase& handler, bool connectTunnel)
    : handler_(handler), connectTunnel_(connectTunnel) {}

bool DirectResponseReader::HandlerSeesIt() const {
  if (!headComplete_ || connectTunnel_)
    return false;
  const unsigned status = results_.status;
  return status != 401 && status != 407 && !isRedirect(static_cast<int>(status));
}

void DirectResponseReader::Block(const unsigned char* data, std::size_t length) {
  const unsigned char* position = data;
  std::size_t rest = length;
  switch (phase_) {
    case Phase::kHead:
      if (scanner_.CheckHeaders(results_, data, length, position, rest) == 0)
        return;
      HeadComplete();
      if (phase_ == Phase::kDone)
        return;
      phase_ = rest ? Phase::kBody : Phase::kHeadEnded;
      break;
    case Phase::kHeadEnded:
      // The LF that may finish the head's last line break.
      scanner_.CheckHeaders(results_, data, length, position, rest);
      if (rest)
        phase_ = Phase::kBody;
      break;
    case Phase::kBody:
      break;
    case Phase::kDone:
      return;
  }
  if (phase_ == Phase::kBody)
    Body(position, rest);
}

void DirectResponseReader::HeadComplete() {
  headComplete_ = true;
  remaining_ = results_.hasContentLength ? results_.contentLength : 0;
  if (HandlerSeesIt()) {
    handler_.SetHttpStatus(results_.status);
    if (results_.hasContentLength)
      handler_.SetContentLength(results_.contentLength);
    handler_.ProcessResponseHeader(scanner_.Head());
    handler_.SetHeadersProcessed();
  }
  handler_.GetStop();
  backChannel_ = handler_.GetSendBackChannelFlag();
  if (connectTunnel_ && results_.status == 200) {
    phase_ = Phase::kDone;  // the tunnel is open: what follows is the tunnel's
    return;
  }
  if (!results_.chunked && results_.hasContentLength && remaining_ == 0)
    phase_ = Phase::kDone;
}

void DirectResponseReader::Deliver(ConstData piece) {
  if (piece.IsEmpty() || !HandlerSeesIt())
    return;
  if (!receiveStarted_) {
    receiveStarted_ = true;
    handler_.ReceiveStart();
  }
  handler_.Receive(piece);
}

void DirectResponseReader::Body(const unsigned char* data, std::size_t length) {
  if (results_.chunked) {
    ConstBuffer input(ConstData(data, length));
    while (!input.IsEmpty() && !chunks_.Finished())
      Deliver(chunks_.Next(input));
    handler_.GetStop();
    if (chunks_.Finished())
      phase_ = Phase::kDone;
    return;
  }
  std::uint64_t take = length;
  if (results_.hasContentLength)
    take = std::min<std::uint64_t>(take, remaining_);
  Deliver(ConstData(data, data + take));
  handler_.GetStop();
  if (results_.hasContentLength) {
    remaining_ -= take;
    if (remaining_ == 0)
      phase_ = Phase::kDone;
  }
}

void DirectResponseReader::PeerClosed(bool watchdogFired) {
  if (phase_ == Phase::kDone)
    return;
  // A head cut short is no response; body bytes still due make a short one.
  const bool bodyDue =
      phase_ != Phase::kHead && (results_.chunked ? !chunks_.Finished() : remaining_ > 0);
  if (bodyDue || (phase_ == Phase::kHead && !watchdogFired)) {
    handler_.GetStop();
    throw Http_err_SHORT_RESPONSE();
  }
  if (watchdogFired) {
    handler_.GetStop();
    throw Http_err_SOCKET_TIMEOUT();
  }
  phase_ = Phase::kDone;
}

void DirectResponseReader::Finish() {
  if (HandlerSeesIt()) {
    if (!receiveStarted_) {
      receiveStarted_ = true;
      handler_.ReceiveStart();
    }
    handler_.ReceiveEnd();
  }
  handler_.GetStop();
}

}  // namespace orv::http
