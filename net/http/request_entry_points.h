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
// Results (HttpResult, threaded_request.h): Completed when an exchange completed, whatever its
// HTTP status (stored through the status pointer); the exchange's result otherwise, and:
//   BadScheme           the scheme is neither http nor https, or the URL has no host
//   EmptyUrl            the URL is empty
//   TunnelRefused       the CONNECT was not answered 200 (the status holds the proxy's)
//   TooManyRedirects    a sixth redirection: status 0, the response file removed
//   Stopped             also a 401 or 407 that cannot be answered, or a second 407
//   AuthorizationRetry  a 401 was answered and the attempts ran out
//
// Redirections to a path alone ("/other") stay on the same server; a target without a host
// that is not such a path leaves the host empty, and the next exchange fails (NoAddress,
// seen as WorkerEndedEarly).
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
//   HttpResult result = GetHttpWithProgress(URL(U8("http://127.0.0.1:52311/a")), auth, target,
//                                    headers, &status, TimeInterval::Second() * 60,
//                                    nullptr, never);

#include <cstdint>
#include <optional>

#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/threaded_request.h"

namespace orv::http {

class AuthenticationHandler;
class GetStopFunctor;
class HeaderHandler;
class SocketUnified;

using StopFunction = bool (*)();

// 300, 301, 302, 303 and 307.
bool isRedirect(int status);
// The handler's downloadAction, no tunnel, and a URL with a scheme and a host.
bool IsUrlFromDownloadAction(bool connectTunnel, const HeaderHandler& handler,
                             const files::URLInfo& url);

// One request to one server over the caller's socket, with the answers to 401 and 407 and the
// redirections. The texts and files are read during the call only.
struct HttpRequestOptions {
  enumHttpMethod method = enumHttpMethod::GET;
  base::UStringRef<base::UTF8> host = base::U8("");
  std::uint16_t port = 80;
  base::UStringRef<base::UTF8> path = base::U8("/");
  files::FileLocation uploadFile;
  files::FileLocation responseFile;
  bool useTls = false;
  bool strictTls = false;
  bool connectTunnel = false;  // the request is the CONNECT of a tunnel
  bool insideTunnel = false;   // the socket carries an open tunnel
  bool allowServerBasic = true;
  const DownloadTrust* downloadTrust = nullptr;
};

// How a request ended; status has a value once an exchange set it (the HTTP status, or 0
// after a redirection), and none when no exchange came to its end.
struct HttpRequestOutcome {
  HttpResult result = HttpResult::Unexpected;
  std::optional<int> status;
};

// authorization: the server's Authorization, in and out (the answer to a 401 that the next
// attempt of the caller sends).
HttpRequestOutcome commonHttpRequestInternal(const HttpRequestOptions& options,
                                             AuthenticationHandler& auth, HeaderHandler& handler,
                                             const HttpProgressCallback& progress,
                                             GetStopFunctor& stop,
                                             const base::SharingPtr<SocketUnified>& socket,
                                             base::CopiedUString<base::UTF8>& authorization);

HttpResult commonHttpRequestWithProgress(enumHttpMethod method, const files::URL& url,
                                         AuthenticationHandler& auth,
                                         const files::FileLocation& uploadFile,
                                         const files::FileLocation& responseFile,
                                         HeaderHandler& handler, int* status,
                                         base::TimeInterval timeout,
                                         const HttpProgressCallback& progress, GetStopFunctor& stop,
                                         const DownloadTrust* downloadTrust = nullptr);

// On success the socket (made by the caller) stays connected for the caller.
HttpResult EstablishPersistentConnection(const base::UStringRef<base::UTF8>& host,
                                         std::uint16_t port, AuthenticationHandler& auth,
                                         HeaderHandler& handler, int* status,
                                         const HttpProgressCallback& progress, GetStopFunctor& stop,
                                         const base::SharingPtr<SocketUnified>& socket);

HttpResult GetHttpWithProgress(const files::URL& url, AuthenticationHandler& auth,
                               const files::FileLocation& responseFile, HeaderHandler& handler,
                               int* status, base::TimeInterval timeout,
                               const HttpProgressCallback& progress, GetStopFunctor& stop,
                               const DownloadTrust* downloadTrust = nullptr);
HttpResult PostHttpWithProgress(const files::URL& url, AuthenticationHandler& auth,
                                const files::FileLocation& uploadFile,
                                const files::FileLocation& responseFile, HeaderHandler& handler,
                                int* status, base::TimeInterval timeout,
                                const HttpProgressCallback& progress, GetStopFunctor& stop);
HttpResult PutHttpWithProgress(const files::URL& url, AuthenticationHandler& auth,
                               const files::FileLocation& uploadFile,
                               const files::FileLocation& responseFile, HeaderHandler& handler,
                               int* status, base::TimeInterval timeout,
                               const HttpProgressCallback& progress, GetStopFunctor& stop);

// The plain-stop forms: a GetStopAdapter over the function and a 60-second socket time-out.
HttpResult GetHttpWithProgress(const files::URL& url, AuthenticationHandler& auth,
                               const files::FileLocation& responseFile, HeaderHandler& handler,
                               int* status, const HttpProgressCallback& progress,
                               StopFunction stop);
HttpResult PostHttpWithProgress(const files::URL& url, AuthenticationHandler& auth,
                                const files::FileLocation& uploadFile,
                                const files::FileLocation& responseFile, HeaderHandler& handler,
                                int* status, const HttpProgressCallback& progress,
                                StopFunction stop);

// The header forms: a ReplaceRequestHeaderHandler that sends requestHeaders (complete lines,
// or the fixed user agent when empty) and captures the response header headerName (lower
// case, with its colon) into headerValue (empty when absent).
HttpResult GetHttpWithHeaders(const files::URL& url, const files::FileLocation& responseFile,
                              const base::UStringRef<base::UTF8>& headerName,
                              base::CopiedUString<base::UTF8>& headerValue, int* status,
                              const base::UStringRef<base::UTF8>& requestHeaders,
                              base::TimeInterval timeout, GetStopFunctor& stop,
                              AuthenticationHandler& auth);
HttpResult PostHttpWithHeaders(const files::URL& url, const files::FileLocation& uploadFile,
                               const files::FileLocation& responseFile,
                               const base::UStringRef<base::UTF8>& headerName,
                               base::CopiedUString<base::UTF8>& headerValue, int* status,
                               const base::UStringRef<base::UTF8>& requestHeaders,
                               base::TimeInterval timeout, GetStopFunctor& stop,
                               AuthenticationHandler& auth);
HttpResult PutHttpWithHeaders(const files::URL& url, const files::FileLocation& uploadFile,
                              const files::FileLocation& responseFile,
                              const base::UStringRef<base::UTF8>& headerName,
                              base::CopiedUString<base::UTF8>& headerValue, int* status,
                              const base::UStringRef<base::UTF8>& requestHeaders,
                              base::TimeInterval timeout, GetStopFunctor& stop,
                              AuthenticationHandler& auth);
HttpResult GetHttpWithHeaders(const files::URL& url, const files::FileLocation& responseFile,
                              const base::UStringRef<base::UTF8>& headerName,
                              base::CopiedUString<base::UTF8>& headerValue, int* status,
                              const base::UStringRef<base::UTF8>& requestHeaders,
                              AuthenticationHandler& auth, StopFunction stop);
HttpResult PostHttpWithHeaders(const files::URL& url, const files::FileLocation& uploadFile,
                               const files::FileLocation& responseFile,
                               const base::UStringRef<base::UTF8>& headerName,
                               base::CopiedUString<base::UTF8>& headerValue, int* status,
                               const base::UStringRef<base::UTF8>& requestHeaders,
                               AuthenticationHandler& auth, StopFunction stop);

HttpResult GetHttp(const files::URL& url, const files::FileLocation& responseFile,
                   const base::UStringRef<base::UTF8>& headerName,
                   base::CopiedUString<base::UTF8>& headerValue, int* status,
                   base::TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth);
HttpResult PostHttp(const files::URL& url, const files::FileLocation& uploadFile,
                    const files::FileLocation& responseFile,
                    const base::UStringRef<base::UTF8>& headerName,
                    base::CopiedUString<base::UTF8>& headerValue, int* status,
                    base::TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth);
HttpResult PutHttp(const files::URL& url, const files::FileLocation& uploadFile,
                   const files::FileLocation& responseFile,
                   const base::UStringRef<base::UTF8>& headerName,
                   base::CopiedUString<base::UTF8>& headerValue, int* status,
                   base::TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth);
HttpResult PostHttp(const files::URL& url, const files::FileLocation& uploadFile,
                    const files::FileLocation& responseFile,
                    const base::UStringRef<base::UTF8>& headerName,
                    base::CopiedUString<base::UTF8>& headerValue, int* status,
                    AuthenticationHandler& auth, StopFunction stop);

}  // namespace orv::http
