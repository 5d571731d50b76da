#pragma once

// One HTTP exchange of the threaded client over one socket: connect (or reuse an open
// connection), TLS when asked, send the request head and the optional body read from a
// file, read the response head and put the body into a file.
//
// The exchange runs on a worker thread of its own (one that waits for the next exchange
// once it is done, internal/request_workers.h); the calling thread waits in a loop that
// polls every 100 ms, watches the caller's stop test, cuts a transfer off that makes no
// progress, and leaves a worker that hangs behind. Name resolution, which cannot be
// interrupted, runs on the worker too, so that a stop during it returns at once; the worker
// connects once it has ended unless the caller has been stopped by then, and the caller is
// woken when the exchange ends, not at each of its steps.
//
// commonHttpRequest's result is Completed for a completed exchange, whatever the HTTP status
// (in the result's status), and another HttpResult otherwise. Nothing throws to the caller.
//
// Bodies. A body with a Content-Length ends when that many bytes have come; a peer that
// closes before is a failed exchange (ReceiveFailed), never a short success. A chunked
// body is decoded into the response file (a 407's is read and dropped); a broken coding, or
// a close before its end, fails with ReceiveFailed. A body with neither ends when the peer
// closes. A response head longer than kMaxResponseHead bytes fails with ReceiveFailed.
// A handler with a body bound (HeaderHandler::maxBodyBytes) fails the exchange with
// AnswerTooLong once the body (a 407's included) passes it, or at once when the
// Content-Length does; the response file then holds no more than the bound.
//
// Hang limits, from the socket's time-out T (microseconds): after Q = (T / 10^6 * 1000 +
// 30000) / 100 polls without progress the socket is shut down (the worker's blocked call
// then fails, NoProgress); a worker that has not ended when the count reaches E = Q + 3000
// (3000 polls, 300 s, after a quiet shutdown) is left behind (WorkerHung). T of 0 or less:
// no progress check.
// A TLS handshake that waits kHandshakeQuietPolls for the peer is cut off whatever T is:
// the peer does not speak TLS (TlsHandshakeProtocolError), so that the caller may try again
// in clear text.
//
// Tunnels. With insideTunnel the socket carries an open CONNECT tunnel: the request goes
// in origin form, as to the server itself, and without the proxy's Proxy-Authorization,
// which belongs to the proxy alone.
//
// Leaving a worker behind. A worker left behind never touches what belongs to the caller
// again: the header handler and the progress callback are called only while the caller
// waits (under the shared record's lock, which the caller takes to leave), the texts the
// exchange fills are the worker's own and copied out at completion, and everything else the
// worker uses is its own copy (host, path, files' locations, credentials, download trust).
//
// Threads: commonHttpRequest is called on any thread and returns on it; the handler, the
// progress callback and the stop test are called on the worker too (never at the same
// time as on the caller, apart from the stop test, which must allow that).
//
// Example:
//   HttpExchangeOptions options;
//   options.host = U8("127.0.0.1");
//   options.port = port;
//   options.path = U8("/a");
//   options.responseFile = target;
//   options.credentials = &credentials;
//   HttpExchangeResult done = commonHttpRequest(options, handler, nullptr, stop, socket);
//   if (done.result == HttpResult::Completed && done.status == 200) ...

#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/files/file_location.h"
#include "net/http/address_ordering.h"
#include "net/http/request_head.h"
#include "net/http/threaded_tls.h"
#include "trust/credentials/client_authentication.h"

namespace orv::http {

class GetStopFunctor;
class HeaderHandler;
class SocketUnified;

// How an exchange (or a request of request_entry_points.h) ended. The numbers are those the
// logs and the transfer statuses show (HttpResultCode).
enum class HttpResult : int {
  Completed = 0,
  BadScheme = -2,  // request_entry_points.h
  NoUploadFile = -4,
  ResponseFileFailed = -5,
  NoAddress = -6,
  ConnectFailed = -8,
  SendFailed = -9,
  ReceiveFailed = -10,
  TlsContextFailed = -11,
  TlsConnectionFailed = -12,
  TlsHandshakeFailed = -13,
  TlsHandshakeProtocolError = -14,
  EmptyUrl = -20,          // request_entry_points.h
  TunnelRefused = -21,     // request_entry_points.h
  TooManyRedirects = -22,  // request_entry_points.h
  ThreadFailed = -23,
  Unexpected = -24,
  WorkerEndedEarly = -26,
  WorkerHung = -27,
  NoProgress = -28,
  ChunkedBody = -29,  // kept for the callers' tables; chunked bodies are read
  AnswerTooLong = -30,
  Stopped = -100,
  AuthorizationRetry = -102,  // request_entry_points.h
};

// The number of a result, as the logs and the transfer statuses show it.
constexpr int HttpResultCode(HttpResult result) {
  return static_cast<int>(result);
}

// The progress callback: told "Looking up server", "Connecting to server", "Sending
// request", "Sending data", "Waiting for response" and "Receiving data"; false stops the
// exchange (Stopped). May be empty.
using HttpProgressCallback = std::function<bool(const base::UStringRef<base::UTF8>& text)>;

// Poll interval of the caller, and the largest response head read.
constexpr unsigned c_loopSleepMilliseconds = 100;
constexpr std::size_t kMaxResponseHead = 64 * 1024;

// The caller's poll interval in milliseconds: c_loopSleepMilliseconds, unless a test
// shortens it so that limits counted in polls pass within its time.
unsigned ThreadedPollMilliseconds();
void SetThreadedPollMilliseconds(unsigned milliseconds);

// Ends the worker threads that wait for the next exchange, so that the next exchange runs on
// a thread started anew, with what the calling thread has then (a test that gives its
// thread a mount namespace of its own calls this after).
void LetWaitingWorkersGo();

// The name lookup of the workers (the system's unless a test puts its own, which must
// outlive every request that may use it; null restores the system's).
class NameLookup;
void SetThreadedNameLookup(NameLookup* lookup);

// The hang limits (in polls) of a socket time-out in microseconds. The quiet polls are
// counted only with a time-out above 0; the count goes on from there after a shutdown, up to
// the end limit.
struct ThreadedHangLimits {
  std::uint32_t quiet = 0;
  std::uint32_t end = 0;
  bool checkQuiet = false;
};
ThreadedHangLimits HangLimitsFor(std::int64_t timeoutMicroseconds);

// Polls (30 s) that a TLS handshake may wait for the peer's answer, whatever the socket's
// time-out; a handshake cut off then fails as TlsHandshakeProtocolError, as against a
// peer that answers the hello in clear text: the peer does not speak TLS.
constexpr std::uint32_t kHandshakeQuietPolls = 300;

// What one exchange is to do. The texts and files are read during the call only.
struct HttpExchangeOptions {
  enumHttpMethod method = enumHttpMethod::GET;
  base::UStringRef<base::UTF8> host = base::U8("");
  std::uint16_t port = 80;
  base::UStringRef<base::UTF8> path = base::U8("/");
  files::FileLocation uploadFile;    // the body of a POST or PUT; empty: none
  files::FileLocation responseFile;  // where the body goes; empty: dropped
  bool useTls = false;
  bool strictTls = false;
  bool requireTls12 = false;
  bool connectTunnel = false;  // the request is a CONNECT that opens a tunnel
  bool insideTunnel = false;   // the socket carries an open tunnel (see above)
  base::UStringRef<base::UTF8> authorization = base::U8("");  // the Authorization header's value
  base::UStringRef<base::UTF8> proxyAuthorization =
      base::U8("");                                       // the Proxy-Authorization header's value
  base::UStringRef<base::UTF8> proxyHost = base::U8("");  // empty: no proxy
  std::uint16_t proxyPort = 0;
  ResolveHostAddressesOrderingMode addressOrdering = ResolveHostAddressesOrderingMode::Ipv4ThenIpv6;
  const credentials::ClientAuthenticationCredentials* credentials = nullptr;  // null: none
  const DownloadTrust* downloadTrust = nullptr;                               // null: none
};

// How one exchange ended. The status and the texts the response head gave are set only when
// the exchange came to its end (status has a value then, 0 when no head came).
struct HttpExchangeResult {
  HttpResult result = HttpResult::Unexpected;
  std::optional<int> status;
  base::CopiedUString<base::UTF8> serverChallenge;  // the WWW-Authenticate header
  base::CopiedUString<base::UTF8> proxyChallenge;   // the Proxy-Authenticate header
  base::CopiedUString<base::UTF8> location;         // the Location header
};

HttpExchangeResult commonHttpRequest(const HttpExchangeOptions& options, HeaderHandler& handler,
                                     const HttpProgressCallback& progress, GetStopFunctor& stop,
                                     const base::SharingPtr<SocketUnified>& socket);

}  // namespace orv::http
