#include "net/http/request_entry_points.h"

#include <string>

#include "foundation/base/numbers/ascii.h"
#include "foundation/files/file_operations.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/internal/threaded_socket_link.h"
#include "net/http/socket_unified.h"
#include "net/http/stop_test.h"

namespace orv::http {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr int cRepeats = 3;  // so at most four attempts
constexpr int cRedirections = 5;

std::string Bytes(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

bool Same(const CopiedUString<UTF8>& a, const CopiedUString<UTF8>& b) {
  return Bytes(a.Ref()) == Bytes(b.Ref());
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  const std::string other(b);
  if (a.size() != other.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(other[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
      return false;
  }
  return true;
}

std::string SchemeOf(const URLInfo& info) {
  return info.HasScheme() ? Bytes(info.Scheme()) : std::string();
}

std::string HostOf(const URLInfo& info) {
  if (!info.HasAuthority())
    return std::string();
  try {
    return Bytes(info.UnbracketedHost());
  } catch (const std::exception&) {
    return std::string();
  }
}

// From the start of the path to the end of the URL without its fragment (the query
// included), or "/".
std::string PathOf(const URLInfo& info) {
  if (!info.HasPath())
    return "/";
  const UStringRef<UTF8> whole = info.UTextWithoutFragment();
  const unsigned char* start = info.Path().Text().begin();
  if (start < whole.begin() || start > whole.end())
    return "/";
  const std::string path(reinterpret_cast<const char*>(start),
                         static_cast<std::size_t>(whole.end() - start));
  return path.empty() ? "/" : path;
}

// An explicit port of the URL: false when there is none; a port beyond 16 bits is none.
bool ExplicitPort(const URLInfo& info, std::uint16_t& port) {
  try {
    if (!info.HasPort())
      return false;
    const unsigned value = info.Port();
    if (value == 0 || value > 65535)
      return false;
    port = static_cast<std::uint16_t>(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

SharingPtr<SocketUnified> NewRequestSocket(TimeInterval timeout) {
  return SharingPtr<SocketUnified>(SocketBuilder()
                                       .IPv4()
                                       .Timeout(timeout)
                                       .Stream()
                                       .UseCombinedStack(true)
                                       .CloseBehavior(SocketUnified::SocketCloseBehavior(0))
                                       .Finish()
                                       .release());
}

HttpResult DoWithHeaders(enumHttpMethod method, const URL& url, const FileLocation& uploadFile,
                         const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                         CopiedUString<UTF8>& headerValue, int* status,
                         const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                         GetStopFunctor& stop, AuthenticationHandler& auth) {
  ReplaceRequestHeaderHandler handler;
  handler.capturedHeaderName = CopiedUString<UTF8>(headerName);
  handler.requestHeaders = CopiedUString<UTF8>(requestHeaders);
  const HttpResult result = commonHttpRequestWithProgress(
      method, url, auth, uploadFile, responseFile, handler, status, timeout, nullptr, stop);
  headerValue = handler.capturedHeaderValue;
  return result;
}

// The CONNECT of a tunnel through the proxy to host:port over the socket; false when it was not
// answered 200, the proxy's status then in status.
bool OpenTunnel(const UStringRef<UTF8>& host, std::uint16_t port, const UStringRef<UTF8>& path,
                AuthenticationHandler& auth, HeaderHandler& handler,
                const HttpProgressCallback& progress, GetStopFunctor& stop,
                const SharingPtr<SocketUnified>& socket, int& status) {
  HttpRequestOptions connect;
  connect.host = host;
  connect.port = port;
  connect.path = path;
  connect.connectTunnel = true;
  CopiedUString<UTF8> tunnelAuthorization;
  const HttpRequestOutcome opened = commonHttpRequestInternal(connect, auth, handler, progress,
                                                              stop, socket, tunnelAuthorization);
  const int tunnelStatus = opened.status.value_or(0);
  if (opened.result == HttpResult::Completed && tunnelStatus == 200)
    return true;
  status = tunnelStatus;
  return false;
}

}  // namespace

bool isRedirect(int status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307;
}

bool IsUrlFromDownloadAction(bool connectTunnel, const HeaderHandler& handler, const URLInfo& url) {
  return handler.downloadAction && !connectTunnel && url.HasScheme() && !HostOf(url).empty();
}

HttpRequestOutcome commonHttpRequestInternal(const HttpRequestOptions& options,
                                             AuthenticationHandler& auth, HeaderHandler& handler,
                                             const HttpProgressCallback& progress,
                                             GetStopFunctor& stop,
                                             const SharingPtr<SocketUnified>& socket,
                                             CopiedUString<UTF8>& authorization) {
  const enumHttpMethod method = options.method;
  const bool connectTunnel = options.connectTunnel;
  const FileLocation& responseFile = options.responseFile;
  std::optional<int> status;
  std::string host = Bytes(options.host);
  std::uint16_t port = options.port;
  std::string path = Bytes(options.path);
  bool useTls = options.useTls;
  bool strictTls = options.strictTls;
  CopiedUString<UTF8> realm, proxyRealm;
  CopiedUString<UTF8> proxyAuthorization;
  if (auth.basicChallengeSeen)
    proxyAuthorization = auth.cachedProxyAuthorization;
  CopiedUString<UTF8> previousProxyAuthorization;
  bool allowProxyBasic = true;
  int redirectionsLeft = cRedirections;
  // The client certificate goes only to the host and port the caller chose: a redirection
  // elsewhere is followed without it for the rest of the call.
  const std::string chosenHost = host;
  const std::uint16_t chosenPort = port;
  const ClientAuthenticationCredentials noCredentials;

  HttpResult result = HttpResult::Completed;
  for (;;) {
    const bool chosen = SameIgnoringCase(host, chosenHost.c_str()) && port == chosenPort;
    HttpExchangeOptions exchange;
    exchange.method = method;
    exchange.host = Ref(host);
    exchange.port = port;
    exchange.path = Ref(path);
    exchange.uploadFile = options.uploadFile;
    exchange.responseFile = responseFile;
    exchange.useTls = useTls;
    exchange.strictTls = strictTls;
    exchange.requireTls12 = auth.requireTls12;
    exchange.connectTunnel = connectTunnel;
    exchange.insideTunnel = options.insideTunnel;
    exchange.authorization = authorization.Ref();
    exchange.proxyAuthorization = proxyAuthorization.Ref();
    exchange.proxyHost = auth.proxyHost.Ref();
    exchange.proxyPort = auth.proxyPort;
    exchange.addressOrdering = auth.addressOrdering;
    exchange.credentials = chosen ? &auth.credentials : &noCredentials;
    exchange.downloadTrust = options.downloadTrust;
    const HttpExchangeResult done = commonHttpRequest(exchange, handler, progress, stop, socket);
    if (done.status)
      status = done.status;
    result = done.result;
    if (result != HttpResult::Completed)
      break;
    const int httpStatus = status.value_or(0);
    const CopiedUString<UTF8>& serverChallenge = done.serverChallenge;
    const CopiedUString<UTF8>& proxyChallenge = done.proxyChallenge;
    const CopiedUString<UTF8>& location = done.location;
    const UStringRef<UTF8> methodText = getHttpMethod(connectTunnel, method);
    if (httpStatus == 401) {
      result = auth.GetAuthorization(methodText, serverChallenge.Ref(), Ref(path), authorization,
                                     realm, options.allowServerBasic, 401)
                   ? HttpResult::AuthorizationRetry
                   : HttpResult::Stopped;
      break;
    }
    if (httpStatus == 407) {
      const bool answered =
          auth.GetAuthorization(methodText, proxyChallenge.Ref(), Ref(path), proxyAuthorization,
                                proxyRealm, allowProxyBasic, 407);
      allowProxyBasic = false;
      if (answered && !Same(proxyAuthorization, previousProxyAuthorization)) {
        previousProxyAuthorization = proxyAuthorization;
        continue;  // the same socket, still connected when the proxy kept it
      }
      result = HttpResult::Stopped;
      break;
    }
    if (isRedirect(httpStatus)) {
      const std::string targetText = Bytes(location.Ref());
      const URLInfo target(Ref(targetText));
      const std::string scheme = SchemeOf(target);
      const bool wasTls = useTls;
      const std::string oldHost = host;
      const std::uint16_t oldPort = port;
      if (!connectTunnel && !handler.downloadAction && !useTls && httpStatus == 301 &&
          SameIgnoringCase(scheme, "https")) {
        // The relay moved to TLS: this request and the handler's later ones use it.
        useTls = strictTls = true;
        auth.credentials.useTls = true;
        auth.credentials.requireVerifiedRelay = true;
        auth.credentials.verifyRelay = true;
      } else if (IsUrlFromDownloadAction(connectTunnel, handler, target)) {
        if (SameIgnoringCase(scheme, "https")) {
          useTls = true;
          port = 443;
        } else if (SameIgnoringCase(scheme, "http")) {
          useTls = false;
          port = 80;
        }
      }
      if (!responseFile.IsEmpty())
        ForceNonexistence(responseFile);
      status = 0;
      if (!target.HasAuthority() && !targetText.empty() && targetText[0] == '/') {
        // A path on the same server (a relative reference): host, port and TLS stay.
        path = targetText;
      } else {
        host = HostOf(target);
        ExplicitPort(target, port);
        path = PathOf(target);
      }
      // The server's Authorization stays with its host; the proxy's with the proxy.
      if (!ServerAuthorizationFollowsRedirect(RequestOrigin{wasTls, Ref(oldHost), oldPort},
                                              RequestOrigin{useTls, Ref(host), port}))
        authorization = CopiedUString<UTF8>();
      if (redirectionsLeft == 0) {
        result = HttpResult::TooManyRedirects;
        break;
      }
      --redirectionsLeft;
      continue;
    }
    break;  // any other status: the exchange is done
  }
  if (result == HttpResult::Completed && status == 200) {
    if (auth.basicChallengeSeen && proxyAuthorization.SizeInUnits() != 0)
      auth.cachedProxyAuthorization = proxyAuthorization;
  } else {
    auth.cachedProxyAuthorization = CopiedUString<UTF8>();
  }
  return HttpRequestOutcome{result, status};
}

HttpResult commonHttpRequestWithProgress(enumHttpMethod method, const URL& url,
                                         AuthenticationHandler& auth,
                                         const FileLocation& uploadFile,
                                         const FileLocation& responseFile, HeaderHandler& handler,
                                         int* statusOut, TimeInterval timeout,
                                         const HttpProgressCallback& progress, GetStopFunctor& stop,
                                         const DownloadTrust* downloadTrust) {
  int localStatus = 0;
  int* status = statusOut ? statusOut : &localStatus;
  if (url.IsEmpty())
    return HttpResult::EmptyUrl;
  std::string host, path;
  bool useTls = false;
  std::uint16_t port = 80;
  try {
    const URLInfo info(url);
    const std::string scheme = SchemeOf(info);
    host = HostOf(info);
    if (host.empty())
      return HttpResult::BadScheme;
    if (SameIgnoringCase(scheme, "http")) {
      useTls = false;
      port = 80;
    } else if (SameIgnoringCase(scheme, "https")) {
      useTls = true;
      port = 443;
    } else {
      return HttpResult::BadScheme;
    }
    ExplicitPort(info, port);
    path = PathOf(info);
  } catch (const std::exception&) {
    return HttpResult::BadScheme;
  }
  bool strictTls = false;
  if (auth.credentials.useTls)
    useTls = strictTls = true;
  const bool tunnel = useTls && auth.proxyHost.SizeInUnits() != 0 && !IsLocalHostText(Ref(host));

  CopiedUString<UTF8> authorization, previousAuthorization;
  HttpResult result = HttpResult::Completed;
  for (int attempt = 0;; ++attempt) {
    SharingPtr<SocketUnified> socket = NewRequestSocket(timeout);
    bool tunnelOpened = false;
    if (tunnel &&
        !OpenTunnel(Ref(host), port, Ref(path), auth, handler, progress, stop, socket, *status))
      result = HttpResult::TunnelRefused;
    else
      tunnelOpened = tunnel;
    if (result == HttpResult::Completed || result == HttpResult::AuthorizationRetry) {
      if (tunnelOpened && !Same(authorization, previousAuthorization))
        previousAuthorization = authorization;
      HttpRequestOptions request;
      request.method = method;
      request.host = Ref(host);
      request.port = port;
      request.path = Ref(path);
      request.uploadFile = uploadFile;
      request.responseFile = responseFile;
      request.useTls = useTls;
      request.strictTls = strictTls;
      request.insideTunnel = tunnelOpened;
      request.downloadTrust = downloadTrust;
      const HttpRequestOutcome outcome =
          commonHttpRequestInternal(request, auth, handler, progress, stop, socket, authorization);
      if (outcome.status)
        *status = *outcome.status;
      result = outcome.result;
    }
    CloseSocket(*socket);
    if (attempt >= cRepeats || result != HttpResult::AuthorizationRetry ||
        Same(authorization, previousAuthorization))
      break;
  }
  return result;
}

HttpResult EstablishPersistentConnection(const UStringRef<UTF8>& hostIn, std::uint16_t port,
                                         AuthenticationHandler& auth, HeaderHandler& handler,
                                         int* statusOut, const HttpProgressCallback& progress,
                                         GetStopFunctor& stop,
                                         const SharingPtr<SocketUnified>& socket) {
  int localStatus = 0;
  int* status = statusOut ? statusOut : &localStatus;
  const std::string host = Bytes(hostIn);
  const bool tunnel = auth.proxyHost.SizeInUnits() != 0;
  CopiedUString<UTF8> authorization, previousAuthorization;
  HttpResult result = HttpResult::Completed;
  for (int attempt = 0;; ++attempt) {
    bool tunnelOpened = false;
    if (tunnel &&
        !OpenTunnel(Ref(host), port, U8("/"), auth, handler, progress, stop, socket, *status))
      result = HttpResult::TunnelRefused;
    else
      tunnelOpened = tunnel;
    if (result == HttpResult::Completed || result == HttpResult::AuthorizationRetry) {
      if (tunnelOpened && !Same(authorization, previousAuthorization))
        previousAuthorization = authorization;
      HttpRequestOptions request;
      request.host = Ref(host);
      request.port = port;
      request.path = U8("/");
      request.useTls = true;
      request.strictTls = auth.credentials.useTls;
      request.insideTunnel = tunnelOpened;
      const HttpRequestOutcome outcome =
          commonHttpRequestInternal(request, auth, handler, progress, stop, socket, authorization);
      if (outcome.status)
        *status = *outcome.status;
      result = outcome.result;
    }
    if (attempt >= cRepeats || result != HttpResult::AuthorizationRetry ||
        Same(authorization, previousAuthorization))
      break;
    CloseSocket(*socket);
  }
  return result;
}

HttpResult GetHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                               const FileLocation& responseFile, HeaderHandler& handler,
                               int* status, TimeInterval timeout,
                               const HttpProgressCallback& progress, GetStopFunctor& stop,
                               const DownloadTrust* downloadTrust) {
  return commonHttpRequestWithProgress(enumHttpMethod::GET, url, auth, FileLocation(), responseFile,
                                       handler, status, timeout, progress, stop, downloadTrust);
}

HttpResult PostHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                                const FileLocation& uploadFile, const FileLocation& responseFile,
                                HeaderHandler& handler, int* status, TimeInterval timeout,
                                const HttpProgressCallback& progress, GetStopFunctor& stop) {
  return commonHttpRequestWithProgress(enumHttpMethod::POST, url, auth, uploadFile, responseFile,
                                       handler, status, timeout, progress, stop);
}

HttpResult PutHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                               const FileLocation& uploadFile, const FileLocation& responseFile,
                               HeaderHandler& handler, int* status, TimeInterval timeout,
                               const HttpProgressCallback& progress, GetStopFunctor& stop) {
  return commonHttpRequestWithProgress(enumHttpMethod::PUT, url, auth, uploadFile, responseFile,
                                       handler, status, timeout, progress, stop);
}

HttpResult GetHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                               const FileLocation& responseFile, HeaderHandler& handler,
                               int* status, const HttpProgressCallback& progress,
                               StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return GetHttpWithProgress(url, auth, responseFile, handler, status, TimeInterval::Second() * 60,
                             progress, stop);
}

HttpResult PostHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                                const FileLocation& uploadFile, const FileLocation& responseFile,
                                HeaderHandler& handler, int* status,
                                const HttpProgressCallback& progress, StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return PostHttpWithProgress(url, auth, uploadFile, responseFile, handler, status,
                              TimeInterval::Second() * 60, progress, stop);
}

HttpResult GetHttpWithHeaders(const URL& url, const FileLocation& responseFile,
                              const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue,
                              int* status, const UStringRef<UTF8>& requestHeaders,
                              TimeInterval timeout, GetStopFunctor& stop,
                              AuthenticationHandler& auth) {
  return DoWithHeaders(enumHttpMethod::GET, url, FileLocation(), responseFile, headerName,
                       headerValue, status, requestHeaders, timeout, stop, auth);
}

HttpResult PostHttpWithHeaders(const URL& url, const FileLocation& uploadFile,
                               const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                               CopiedUString<UTF8>& headerValue, int* status,
                               const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                               GetStopFunctor& stop, AuthenticationHandler& auth) {
  return DoWithHeaders(enumHttpMethod::POST, url, uploadFile, responseFile, headerName, headerValue,
                       status, requestHeaders, timeout, stop, auth);
}

HttpResult PutHttpWithHeaders(const URL& url, const FileLocation& uploadFile,
                              const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                              CopiedUString<UTF8>& headerValue, int* status,
                              const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                              GetStopFunctor& stop, AuthenticationHandler& auth) {
  return DoWithHeaders(enumHttpMethod::PUT, url, uploadFile, responseFile, headerName, headerValue,
                       status, requestHeaders, timeout, stop, auth);
}

HttpResult GetHttpWithHeaders(const URL& url, const FileLocation& responseFile,
                              const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue,
                              int* status, const UStringRef<UTF8>& requestHeaders,
                              AuthenticationHandler& auth, StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return GetHttpWithHeaders(url, responseFile, headerName, headerValue, status, requestHeaders,
                            TimeInterval::Second() * 60, stop, auth);
}

HttpResult PostHttpWithHeaders(const URL& url, const FileLocation& uploadFile,
                               const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                               CopiedUString<UTF8>& headerValue, int* status,
                               const UStringRef<UTF8>& requestHeaders, AuthenticationHandler& auth,
                               StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return PostHttpWithHeaders(url, uploadFile, responseFile, headerName, headerValue, status,
                             requestHeaders, TimeInterval::Second() * 60, stop, auth);
}

HttpResult GetHttp(const URL& url, const FileLocation& responseFile,
                   const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue,
                   int* status, TimeInterval timeout, GetStopFunctor& stop,
                   AuthenticationHandler& auth) {
  return GetHttpWithHeaders(url, responseFile, headerName, headerValue, status, U8(""), timeout,
                            stop, auth);
}

HttpResult PostHttp(const URL& url, const FileLocation& uploadFile,
                    const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                    CopiedUString<UTF8>& headerValue, int* status, TimeInterval timeout,
                    GetStopFunctor& stop, AuthenticationHandler& auth) {
  return PostHttpWithHeaders(url, uploadFile, responseFile, headerName, headerValue, status, U8(""),
                             timeout, stop, auth);
}

HttpResult PutHttp(const URL& url, const FileLocation& uploadFile, const FileLocation& responseFile,
                   const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue,
                   int* status, TimeInterval timeout, GetStopFunctor& stop,
                   AuthenticationHandler& auth) {
  return PutHttpWithHeaders(url, uploadFile, responseFile, headerName, headerValue, status, U8(""),
                            timeout, stop, auth);
}

HttpResult PostHttp(const URL& url, const FileLocation& uploadFile,
                    const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                    CopiedUString<UTF8>& headerValue, int* status, AuthenticationHandler& auth,
                    StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return PostHttp(url, uploadFile, responseFile, headerName, headerValue, status,
                  TimeInterval::Second() * 60, stop, auth);
}

}  // namespace orv::http
