#pragma once

// HttpGet: the direct HTTP client of the download jobs. It fetches the handler's URL on the
// calling thread and streams the final response into the handler; failures are exceptions.
//
// One call:
//   1. The URL's scheme picks TLS ("https", port 443) or not ("http", port 80); any other
//      scheme is Http_err_PROTOCOL. An explicit port wins. When the transfer is not a
//      direct download and the credentials force TLS (useTls), TLS is used on the URL's own
//      port. The request path is the percent-encoded URL from its path on (query included;
//      "/" when it has none); a byte above 127 in it is URLPathNonAscii.
//   2. A new socket for each pass. With TLS, a proxy and an origin that is not this
//      machine, the pass first opens a CONNECT tunnel through the proxy (any failure of it,
//      or an answer other than 200, is Http_err_PROXY_CONNECT), then runs the request in
//      it.
//   3. Within a pass (GetHttpInternal): 401 and 407 are answered with the authentication
//      handler's credentials (Basic; once each per pass: a second challenge, or no answer,
//      is Http_err_AuthenticationFailed); redirects (300 to 303, 307) with a Location are
//      followed, at most five; the sixth redirect is Http_err_TOO_MANY_REDIRECTS. A redirect
//      without Location is Http_err_URL_REDIRECTION. A redirect to https through a proxy
//      starts a new pass with a new tunnel. A server's Authorization goes on to a redirect
//      only on the same host and port and never from https to http.
//   4. Each exchange (Get) runs under a watchdog thread that cuts the socket when the
//      exchange makes no progress for the socket's time-out plus 30 seconds, and that marks
//      the process (HttpHandlerBase::fatalCommunicationsError) when the socket then stays
//      closed for 600 seconds more. When that exchange ends after all (StopThread), the
//      watchdog clears the mark it set, so one slow transfer does not stop the agent.
//      The watchdog also asks the handler once a period whether to stop (StopRequested,
//      net/http/http_handler_base.h) and then cuts the socket at once: a cancel or pause
//      ends a stalled exchange within a period or two, with the handler's own exception
//      from GetStop, whatever the receive, send or handshake it was blocked in.
//
// Bodies: read by DirectResponseReader (net/http/direct_response_reader.h): by length, by
// chunks, or to the peer's close; a body that ends early is Http_err_SHORT_RESPONSE.
//
// TLS: DirectTlsSession (net/http/direct_tls.h) with the download's own CA bundle and
// untrusted-sites choice (ClientDownloadHttpsConf), passed with the call.
//
// Threads: the caller's (a download job's) and one watchdog per exchange. The watchdog and
// the exchange share progress, fired and stopped as atomics; the socket's shutdown is guarded by
// the socket's own lock.
//
// Example:
//   HttpGet(handler, authentication, TimeInterval(60 * 1000000LL), true,
//           ClientDownloadHttpsConf{bundle, false});

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>

#include "foundation/base/errors/neighbour_exceptions.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/thread.h"
#include "foundation/base/time/instant.h"
#include "net/http/authentication_handler.h"
#include "net/http/direct_tls.h"
#include "net/http/http_handler_base.h"
#include "net/http/socket_unified.h"

namespace orv::http {

// A response other than 407 announced a chunked body. (Kept for the callers that name it:
// the direct path reads chunked bodies.)
class Http_err_CHUNKED_TRANSFER : public base::DebuggableException {};
// The sixth redirect in a row.
class Http_err_TOO_MANY_REDIRECTS : public base::DebuggableException {};

// The watchdog of one exchange.
class WatchdogThread : public base::Threadable {
 public:
  // The period between two looks, and the tick counts of a socket time-out.
  static constexpr int kPeriodMilliseconds = 100;
  static std::uint32_t IdleTicks(const base::TimeInterval& timeout);
  static std::uint32_t ClosedTicks(const base::TimeInterval& timeout);

  // The patience beyond the socket's time-out (30 seconds), and the further patience with a
  // closed socket (600 seconds); tests shorten them.
  static void SetGraceMilliseconds(int grace, int closedGrace = 600000);

  // handler, when given, is asked whether to stop (and must outlive the watchdog).
  explicit WatchdogThread(SocketUnified& socket, const HttpHandlerBase* handler = nullptr);
  void Main() override;
  // Asks the watchdog to end and waits (bounded by one period) until its thread finished.
  void StopThread();

  std::atomic<std::uint32_t> progress{0};
  std::atomic<bool> fired{false};
  // The handler asked to stop and the socket was cut for it.
  std::atomic<bool> stopped{false};

 private:
  SocketUnified& socket_;
  const HttpHandlerBase* handler_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> marked_{false};  // this watchdog set fatalCommunicationsError
  std::mutex wakeLock_;
  std::condition_variable wake_;  // wakes the watchdog early to stop
};

void HttpGet(HttpHandlerBase& handler, AuthenticationHandler& authentication,
             const base::TimeInterval& timeout, bool directDownload,
             const ClientDownloadHttpsConf& download = ClientDownloadHttpsConf());

}  // namespace orv::http
