#pragma once

// The public face of the threaded HTTP client: GET, POST and PUT of a URL, and the opening
// of the persistent connection to the relay.
//
// Around each exchange (net/http/threaded_request.h) this adds what a conversation with a
// relay, a proxy or a web server needs: the URL taken apart (TLS and port by scheme), a
// CONNECT tunnel through the proxy for TLS, the Basic answer to a proxy's 407 on the same
// socket and to a server's 401 on a new one, redirections (300-303 and 307, at most 5),
// the upgrade of a relay connection to TLS on a 301 to "https", and the reuse of a proxy
// authorization that worked.
//
// Results: 0 when an exchange completed, whatever its HTTP status (stored through the
// status pointer); the codes of threaded_request.h otherwise, and:
//   kBadScheme (-2)       the scheme is neither http nor https, or the URL has no host
//   kEmptyUrl (-20)       the URL is empty
//   kTunnelRefused (-21)  the CONNECT was not answered 200 (the status holds the proxy's)
//   kTooManyRedirects (-22) a sixth redirection: status 0, the response file removed
//   kStopped (-100)       also a 401 or 407 that cannot be answered, or a second 407
//   kAuthorizationRetry (-102) a 401 was answered and the attempts ran out
//
// Redirections to a path alone ("/other") stay on the same server; a target without a host
// that is not such a path leaves the host empty, and the next exchange fails (kNoAddress,
// seen as kWorkerEndedEarly).
//
// Tunnels. The request through an open tunnel goes in origin form and without the proxy's
// Proxy-Authorization (the tunnel's CONNECT carried it).
//
// Authorization and redirects. The server's Authorization goes only to the host and port
// that asked for it: a redirection elsewhere, or from https to http, drops it for the rest
// of the call (ServerAuthorizationFollowsRedirect). The proxy's Proxy-Authorization stays
// with the proxy.
//
// Threads: every function runs on the calling thread; each exchange runs its own worker.
// The AuthenticationHandler and the HeaderHandler are used by the calling thread only
// (and the handler by the exchange's worker while the caller waits).
//
// Example:
//   AuthenticationHandler auth;
//   ReplaceRequestHeaderHandler headers;
//   GetStopFunctor never;
//   int status = 0;
//   int result = GetHttpWithProgress(URL(U8("http://127.0.0.1:52311/a")), auth, target,
//                                    headers, &status, TimeInterval::Second() * 60,
//                                    nullptr, never);

#include <cstdint>

#include "base/text/ustring.h"
#include "base/threads/sharing.h"
#include "base/time/instant.h"
#include "files/file_location.h"
#include "files/url.h"
#include "net/http/threaded_request.h"

class AuthenticationHandler;
class GetStopFunctor;
class HeaderHandler;
class SocketUnified;

namespace ThreadedHttpResult {
constexpr int kBadScheme = -2;
constexpr int kEmptyUrl = -20;
constexpr int kTunnelRefused = -21;
constexpr int kTooManyRedirects = -22;
constexpr int kAuthorizationRetry = -102;
}  // namespace ThreadedHttpResult

using StopFunction = bool (*)();

// 300, 301, 302, 303 and 307.
bool isRedirect(int status);
// The handler's downloadAction, no tunnel, and a URL with a scheme and a host.
bool IsUrlFromDownloadAction(bool connectTunnel, const HeaderHandler& handler, const URLInfo& url);

int commonHttpRequestInternal(
    enumHttpMethod method, const UStringRef<UTF8>& host, std::uint16_t port,
    const UStringRef<UTF8>& path, AuthenticationHandler& auth, const FileLocation& uploadFile,
    const FileLocation& responseFile, HeaderHandler& handler, int* status, bool useTls,
    bool strictTls, bool connectTunnel, const HttpProgressCallback& progress, GetStopFunctor& stop,
    const SharingPtr<SocketUnified>& socket, CopiedUString<UTF8>& authorization,
    bool allowServerBasic, const DownloadTrust* downloadTrust = nullptr, bool insideTunnel = false);

int commonHttpRequestWithProgress(enumHttpMethod method, const URL& url,
                                  AuthenticationHandler& auth, const FileLocation& uploadFile,
                                  const FileLocation& responseFile, HeaderHandler& handler,
                                  int* status, TimeInterval timeout,
                                  const HttpProgressCallback& progress, GetStopFunctor& stop,
                                  const DownloadTrust* downloadTrust = nullptr);

// On success the socket (made by the caller) stays connected for the caller.
int EstablishPersistentConnection(const UStringRef<UTF8>& host, std::uint16_t port,
                                  AuthenticationHandler& auth, HeaderHandler& handler, int* status,
                                  const HttpProgressCallback& progress, GetStopFunctor& stop,
                                  const SharingPtr<SocketUnified>& socket);

int GetHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                        const FileLocation& responseFile, HeaderHandler& handler, int* status,
                        TimeInterval timeout, const HttpProgressCallback& progress,
                        GetStopFunctor& stop, const DownloadTrust* downloadTrust = nullptr);
int PostHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                         const FileLocation& uploadFile, const FileLocation& responseFile,
                         HeaderHandler& handler, int* status, TimeInterval timeout,
                         const HttpProgressCallback& progress, GetStopFunctor& stop);
int PutHttpWithProgress(const URL& url, AuthenticationHandler& auth, const FileLocation& uploadFile,
                        const FileLocation& responseFile, HeaderHandler& handler, int* status,
                        TimeInterval timeout, const HttpProgressCallback& progress,
                        GetStopFunctor& stop);

// The plain-stop forms: a GetStopAdapter over the function and a 60-second socket time-out.
int GetHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                        const FileLocation& responseFile, HeaderHandler& handler, int* status,
                        const HttpProgressCallback& progress, StopFunction stop);
int PostHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                         const FileLocation& uploadFile, const FileLocation& responseFile,
                         HeaderHandler& handler, int* status, const HttpProgressCallback& progress,
                         StopFunction stop);

// The header forms: a ReplaceRequestHeaderHandler that sends requestHeaders (complete lines,
// or the fixed user agent when empty) and captures the response header headerName (lower
// case, with its colon) into headerValue (empty when absent).
int GetHttpWithHeaders(const URL& url, const FileLocation& responseFile,
                       const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue,
                       int* status, const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                       GetStopFunctor& stop, AuthenticationHandler& auth);
int PostHttpWithHeaders(const URL& url, const FileLocation& uploadFile,
                        const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                        CopiedUString<UTF8>& headerValue, int* status,
                        const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                        GetStopFunctor& stop, AuthenticationHandler& auth);
int PutHttpWithHeaders(const URL& url, const FileLocation& uploadFile,
                       const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                       CopiedUString<UTF8>& headerValue, int* status,
                       const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                       GetStopFunctor& stop, AuthenticationHandler& auth);
int GetHttpWithHeaders(const URL& url, const FileLocation& responseFile,
                       const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue,
                       int* status, const UStringRef<UTF8>& requestHeaders,
                       AuthenticationHandler& auth, StopFunction stop);
int PostHttpWithHeaders(const URL& url, const FileLocation& uploadFile,
                        const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                        CopiedUString<UTF8>& headerValue, int* status,
                        const UStringRef<UTF8>& requestHeaders, AuthenticationHandler& auth,
                        StopFunction stop);

int GetHttp(const URL& url, const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
            CopiedUString<UTF8>& headerValue, int* status, TimeInterval timeout,
            GetStopFunctor& stop, AuthenticationHandler& auth);
int PostHttp(const URL& url, const FileLocation& uploadFile, const FileLocation& responseFile,
             const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue, int* status,
             TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth);
int PutHttp(const URL& url, const FileLocation& uploadFile, const FileLocation& responseFile,
            const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue, int* status,
            TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth);
int PostHttp(const URL& url, const FileLocation& uploadFile, const FileLocation& responseFile,
             const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue, int* status,
             AuthenticationHandler& auth, StopFunction stop);
