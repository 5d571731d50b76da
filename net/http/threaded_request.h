#pragma once

// One HTTP exchange of the threaded client over one socket: connect (or reuse an open
// connection), TLS when asked, send the request head and the optional body read from a
// file, read the response head and put the body into a file.
//
// The exchange runs on a worker thread of its own; the calling thread waits in a loop that
// polls every 100 ms, watches the caller's stop test, cuts a transfer off that makes no
// progress, and leaves a worker that hangs behind. Name resolution, which cannot be
// interrupted, runs on the worker too, so that a stop during it returns at once.
//
// commonHttpRequest returns 0 for a completed exchange, whatever the HTTP status (stored
// through `status`), and a negative code otherwise (the constants below). Nothing throws to
// the caller.
//
// Bodies. A body with a Content-Length ends when that many bytes have come; a peer that
// closes before is a failed exchange (kReceiveFailed), never a short success. A chunked
// body is decoded into the response file (a 407's is read and dropped); a broken coding, or
// a close before its end, fails with kReceiveFailed. A body with neither ends when the peer
// closes. A response head longer than kMaxResponseHead bytes fails with kReceiveFailed.
//
// Hang limits, from the socket's time-out T (microseconds): after Q = (T / 10^6 * 1000 +
// 30000) / 100 polls without progress the socket is shut down (the worker's blocked call
// then fails, kNoProgress); a worker that has not ended when the count reaches E = Q + 3000
// (3000 polls, 300 s, after a quiet shutdown) is left behind (kWorkerHung). T of 0 or less:
// no progress check.
// A TLS handshake that waits kHandshakeQuietPolls for the peer is cut off whatever T is:
// the peer does not speak TLS (kTlsHandshakeProtocolError), so that the caller may try again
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
//   CopiedUString<UTF8> none, challenge, proxyChallenge, location;
//   int status = 0;
//   int result = commonHttpRequest(enumHttpMethod::GET, U8("127.0.0.1"), port, U8("/a"),
//       FileLocation(), target, handler, &status, false, false, false, false, nullptr, stop,
//       none, none, challenge, proxyChallenge, location, U8(""), 0,
//       ResolveHostAddressesOrderingMode::Ipv4ThenIpv6, socket, credentials);

#include <cstdint>
#include <functional>

#include "base/text/ustring.h"
#include "base/threads/sharing.h"
#include "files/file_location.h"
#include "net/http/address_ordering.h"
#include "net/http/request_head.h"
#include "net/http/threaded_tls.h"
#include "trust/credentials/client_authentication.h"

class GetStopFunctor;
class HeaderHandler;
class SocketUnified;

// Result codes of an exchange.
namespace ThreadedHttpResult {
constexpr int kCompleted = 0;
constexpr int kNoUploadFile = -4;
constexpr int kResponseFileFailed = -5;
constexpr int kNoAddress = -6;
constexpr int kConnectFailed = -8;
constexpr int kSendFailed = -9;
constexpr int kReceiveFailed = -10;
constexpr int kTlsContextFailed = -11;
constexpr int kTlsConnectionFailed = -12;
constexpr int kTlsHandshakeFailed = -13;
constexpr int kTlsHandshakeProtocolError = -14;
constexpr int kThreadFailed = -23;
constexpr int kUnexpected = -24;
constexpr int kWorkerEndedEarly = -26;
constexpr int kWorkerHung = -27;
constexpr int kNoProgress = -28;
constexpr int kChunkedBody = -29;  // kept for the callers' tables; chunked bodies are read
constexpr int kStopped = -100;
}  // namespace ThreadedHttpResult

// The progress callback: told "Looking up server", "Connecting to server", "Sending
// request", "Sending data", "Waiting for response" and "Receiving data"; false stops the
// exchange (kStopped). May be empty.
using HttpProgressCallback = std::function<bool(const UStringRef<UTF8>& text)>;

// Poll interval of the caller, and the largest response head read.
constexpr unsigned c_loopSleepMilliseconds = 100;
constexpr std::size_t kMaxResponseHead = 64 * 1024;

// The caller's poll interval in milliseconds: c_loopSleepMilliseconds, unless a test
// shortens it so that limits counted in polls pass within its time.
unsigned ThreadedPollMilliseconds();
void SetThreadedPollMilliseconds(unsigned milliseconds);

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
// time-out; a handshake cut off then fails as kTlsHandshakeProtocolError, as against a
// peer that answers the hello in clear text: the peer does not speak TLS.
constexpr std::uint32_t kHandshakeQuietPolls = 300;

int commonHttpRequest(enumHttpMethod method, const UStringRef<UTF8>& host, std::uint16_t port,
                      const UStringRef<UTF8>& path, const FileLocation& uploadFile,
                      const FileLocation& responseFile, HeaderHandler& handler, int* status,
                      bool useTls, bool strictTls, bool requireTls12, bool connectTunnel,
                      const HttpProgressCallback& progress, GetStopFunctor& stop,
                      const UStringRef<UTF8>& authorization,
                      const UStringRef<UTF8>& proxyAuthorization,
                      CopiedUString<UTF8>& serverChallenge, CopiedUString<UTF8>& proxyChallenge,
                      CopiedUString<UTF8>& location, const UStringRef<UTF8>& proxyHost,
                      std::uint16_t proxyPort, ResolveHostAddressesOrderingMode addressOrdering,
                      const SharingPtr<SocketUnified>& socket,
                      const ClientAuthenticationCredentials& credentials,
                      const DownloadTrust* downloadTrust = nullptr, bool insideTunnel = false);
