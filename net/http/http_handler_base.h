#pragma once

// HttpHandlerBase: the partner of one GET exchange on the direct HTTP path. The exchange
// asks it for the URL, lets it write its own request fields, hands it the status, the
// content length, the response head and the body, tells it progress texts and asks it at
// every step whether to stop.
//
// The order in which the exchange calls a handler, for each request it sends:
//   1. GetURL, once, before anything else.
//   2. ProgressSetMessage "Looking up server", then "Connecting to server" before each
//      connection attempt, then "Sending request"; GetStop after each of them.
//   3. ProcessRequestHeader, once, while the request is built.
//   4. For a response that is not 401, 407, a redirect (300 to 303, 307) or the answer to a
//      proxy CONNECT: SetHttpStatus, SetContentLength (only when the response carried a
//      Content-Length field), ProcessResponseHeader, SetHeadersProcessed, in this order.
//      The handler never sees the responses the exchange handles itself, nor their bodies.
//   5. GetSendBackChannelFlag, once, right after the head; it holds for the whole body.
//   6. For the responses of step 4: ReceiveStart, one Receive per block, ReceiveEnd (both
//      also when there is no body).
//   7. GetStop after every block of the body and once at the end.
//
// GetStop returns nothing: a handler that wants the exchange to end throws its own
// exception from it, and the exchange lets it pass after shutting its socket down.
//
// StopRequested lets a stop reach an exchange that is blocked in a receive (a peer that
// stalls): the exchange's watchdog asks it from its own thread once a period (100 ms) and,
// on true, cuts the socket; the exchange then calls GetStop, whose exception ends it as a
// stop between two blocks would. A handler that answers true must therefore throw from its
// next GetStop, and must answer without a lock the exchange could hold. The default never
// asks to stop.
//
// The head handed to ProcessResponseHeader is the status line and the header lines, each
// ending with the first byte of its line break; field names are in lower case, values as
// the server sent them.
//
// fatalCommunicationsError is one flag per process: set by an exchange watchdog that found
// its socket closed for its whole grace period, and cleared by the same watchdog once its
// exchange ends after all; read by the download manager, which stops the agent while it
// is set. It is atomic since the two run on different threads.
//
// ExtractHeaderLine and ExtractHeaderValue cut one field out of a header block; they need
// no object (the HTTPS file server calls them on request heads).
//
// Example:
//   UStringRef<UTF8> head = U8("Content-Length: 5\r\nHost: a\r\n");
//   HttpHandlerBase::ExtractHeaderLine(head, U8("Host"));    // "Host: a"
//   HttpHandlerBase::ExtractHeaderValue(head, U8("host:"));  // " a"

#include <atomic>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"

namespace orv::base {
class MessageReceiver;
}  // namespace orv::base

namespace orv::http {

class HttpHandlerBase {
 public:
  virtual ~HttpHandlerBase();

  virtual files::URL GetURL() const = 0;
  virtual void ProcessRequestHeader(base::MessageReceiver& fields) = 0;
  virtual void ProcessResponseHeader(const base::UStringRef<base::UTF8>& head) = 0;
  virtual void SetHttpStatus(unsigned status) = 0;
  virtual void SetContentLength(unsigned long long length) = 0;
  virtual void SetHeadersProcessed() = 0;
  virtual void SetSendBackChannelFlag(bool send) { sendBackChannel = send; }
  virtual bool GetSendBackChannelFlag() const { return sendBackChannel; }
  virtual void ReceiveStart() = 0;
  virtual void Receive(base::ConstData bytes) = 0;
  virtual void ReceiveEnd() = 0;
  virtual void ProgressSetMessage(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void GetStop() = 0;
  // Called on the watchdog's thread, see above.
  virtual bool StopRequested() const { return false; }

  // The whole field of that name, from the first byte of its name to the end of its last
  // line (folded lines included, the final line break not), as a view into block; an empty
  // view at the block's end when the field is absent. The name is trimmed of ASCII white
  // space and may end with its colon; it matches a field's name without regard to ASCII
  // case, and only where a line begins (at the block's start or after CR or LF).
  static base::UStringRef<base::UTF8> ExtractHeaderLine(const base::UStringRef<base::UTF8>& block,
                                                        const base::UStringRef<base::UTF8>& name);
  // What follows the name and its colon in that field, untrimmed (continuation breaks and
  // blanks stay); an empty view when the field is absent or nothing follows the colon.
  static base::UStringRef<base::UTF8> ExtractHeaderValue(const base::UStringRef<base::UTF8>& block,
                                                         const base::UStringRef<base::UTF8>& name);

  static std::atomic<bool> fatalCommunicationsError;

 protected:
  bool sendBackChannel = false;
};

}  // namespace orv::http
