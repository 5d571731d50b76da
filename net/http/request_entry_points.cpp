#include "net/http/request_entry_points.h"

#include <string>

#include "base/numbers/ascii.h"
#include "files/file_operations.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/internal/threaded_socket_link.h"
#include "net/http/socket_unified.h"
#include "net/http/stop_test.h"

using namespace ThreadedHttpResult;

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

int DoWithHeaders(enumHttpMethod method, const URL& url, const FileLocation& uploadFile,
                  const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                  CopiedUString<UTF8>& headerValue, int* status,
                  const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                  GetStopFunctor& stop, AuthenticationHandler& auth) {
  ReplaceRequestHeaderHandler handler;
  handler.capturedHeaderName = CopiedUString<UTF8>(headerName);
  handler.requestHeaders = CopiedUString<UTF8>(requestHeaders);
  const int result = commonHttpRequestWithProgress(method, url, auth, uploadFile, responseFile,
                                                   handler, status, timeout, nullptr, stop);
  headerValue = handler.capturedHeaderValue;
  return result;
}

}  // namespace

bool isRedirect(int status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307;
}

bool IsUrlFromDownloadAction(bool connectTunnel, const HeaderHandler& handler, const URLInfo& url) {
  return handler.downloadAction && !connectTunnel && url.HasScheme() && !HostOf(url).empty();
}

int commonHttpRequestInternal(enumHttpMethod method, const UStringRef<UTF8>& hostIn,
                              std::uint16_t portIn, const UStringRef<UTF8>& pathIn,
                              AuthenticationHandler& auth, const FileLocation& uploadFile,
                              const FileLocation& responseFile, HeaderHandler& handler,
                              int* statusOut, bool useTlsIn, bool strictTlsIn, bool connectTunnel,
                              const HttpProgressCallback& progress, GetStopFunctor& stop,
                              const SharingPtr<SocketUnified>& socket,
                              CopiedUString<UTF8>& authorization, bool allowServerBasic,
                              const DownloadTrust* downloadTrust, bool insideTunnel) {
  int localStatus = 0;
  int* status = statusOut ? statusOut : &localStatus;
  std::string host = Bytes(hostIn);
  std::uint16_t port = portIn;
  std::string path = Bytes(pathIn);
  bool useTls = useTlsIn;
  bool strictTls = strictTlsIn;
  CopiedUString<UTF8> serverChallenge, proxyChallenge, location, realm, proxyRealm;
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

  int result = 0;
  for (;;) {
    const bool chosen = SameIgnoringCase(host, chosenHost.c_str()) && port == chosenPort;
    result = commonHttpRequest(
        method, Ref(host), port, Ref(path), uploadFile, responseFile, handler, status, useTls,
        strictTls, auth.requireTls12, connectTunnel, progress, stop, authorization.Ref(),
        proxyAuthorization.Ref(), serverChallenge, proxyChallenge, location, auth.proxyHost.Ref(),
        auth.proxyPort, auth.addressOrdering, socket, chosen ? auth.credentials : noCredentials,
        downloadTrust, insideTunnel);
    if (result != 0)
      break;
    const int httpStatus = *status;
    const UStringRef<UTF8> methodText = getHttpMethod(connectTunnel, method);
    if (httpStatus == 401) {
      result = auth.GetAuthorization(methodText, serverChallenge.Ref(), Ref(path), authorization,
                                     realm, allowServerBasic, 401)
                   ? kAuthorizationRetry
                   : kStopped;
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
      result = kStopped;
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
      *status = 0;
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
        result = kTooManyRedirects;
        break;
      }
      --redirectionsLeft;
      location = CopiedUString<UTF8>();
      continue;
    }
    break;  // any other status: the exchange is done
  }
  if (result == 0 && *status == 200) {
    if (auth.basicChallengeSeen && proxyAuthorization.SizeInUnits() != 0)
      auth.cachedProxyAuthorization = proxyAuthorization;
  } else {
    auth.cachedProxyAuthorization = CopiedUString<UTF8>();
  }
  return result;
}

int commonHttpRequestWithProgress(enumHttpMethod method, const URL& url,
                                  AuthenticationHandler& auth, const FileLocation& uploadFile,
                                  const FileLocation& responseFile, HeaderHandler& handler,
                                  int* statusOut, TimeInterval timeout,
                                  const HttpProgressCallback& progress, GetStopFunctor& stop,
                                  const DownloadTrust* downloadTrust) {
  int localStatus = 0;
  int* status = statusOut ? statusOut : &localStatus;
  if (url.IsEmpty())
    return kEmptyUrl;
  std::string host, path;
  bool useTls = false;
  std::uint16_t port = 80;
  try {
    const URLInfo info(url);
    const std::string scheme = SchemeOf(info);
    host = HostOf(info);
    if (host.empty())
      return kBadScheme;
    if (SameIgnoringCase(scheme, "http")) {
      useTls = false;
      port = 80;
    } else if (SameIgnoringCase(scheme, "https")) {
      useTls = true;
      port = 443;
    } else {
      return kBadScheme;
    }
    ExplicitPort(info, port);
    path = PathOf(info);
  } catch (const std::exception&) {
    return kBadScheme;
  }
  bool strictTls = false;
  if (auth.credentials.useTls)
    useTls = strictTls = true;
  const bool tunnel = useTls && auth.proxyHost.SizeInUnits() != 0 && !IsLocalHostText(Ref(host));

  CopiedUString<UTF8> authorization, previousAuthorization;
  int result = 0;
  for (int attempt = 0;; ++attempt) {
    SharingPtr<SocketUnified> socket = NewRequestSocket(timeout);
    bool tunnelOpened = false;
    if (tunnel) {
      int tunnelStatus = 0;
      CopiedUString<UTF8> tunnelAuthorization;
      const int opened =
          commonHttpRequestInternal(enumHttpMethod::GET, Ref(host), port, Ref(path), auth,
                                    FileLocation(), FileLocation(), handler, &tunnelStatus, false,
                                    false, true, progress, stop, socket, tunnelAuthorization, true);
      if (opened == 0 && tunnelStatus == 200) {
        tunnelOpened = true;
      } else {
        *status = tunnelStatus;
        result = kTunnelRefused;
      }
    }
    if (result == 0 || result == kAuthorizationRetry) {
      if (tunnelOpened && !Same(authorization, previousAuthorization))
        previousAuthorization = authorization;
      result = commonHttpRequestInternal(method, Ref(host), port, Ref(path), auth, uploadFile,
                                         responseFile, handler, status, useTls, strictTls, false,
                                         progress, stop, socket, authorization, true, downloadTrust,
                                         tunnelOpened);
    }
    CloseSocket(*socket);
    if (attempt >= cRepeats || result != kAuthorizationRetry ||
        Same(authorization, previousAuthorization))
      break;
  }
  return result;
}

int EstablishPersistentConnection(const UStringRef<UTF8>& hostIn, std::uint16_t port,
                                  AuthenticationHandler& auth, HeaderHandler& handler,
                                  int* statusOut, const HttpProgressCallback& progress,
                                  GetStopFunctor& stop, const SharingPtr<SocketUnified>& socket) {
  int localStatus = 0;
  int* status = statusOut ? statusOut : &localStatus;
  const std::string host = Bytes(hostIn);
  const bool tunnel = auth.proxyHost.SizeInUnits() != 0;
  CopiedUString<UTF8> authorization, previousAuthorization;
  int result = 0;
  for (int attempt = 0;; ++attempt) {
    bool tunnelOpened = false;
    if (tunnel) {
      int tunnelStatus = 0;
      CopiedUString<UTF8> tunnelAuthorization;
      const int opened =
          commonHttpRequestInternal(enumHttpMethod::GET, Ref(host), port, U8("/"), auth,
                                    FileLocation(), FileLocation(), handler, &tunnelStatus, false,
                                    false, true, progress, stop, socket, tunnelAuthorization, true);
      if (opened == 0 && tunnelStatus == 200) {
        tunnelOpened = true;
      } else {
        *status = tunnelStatus;
        result = kTunnelRefused;
      }
    }
    if (result == 0 || result == kAuthorizationRetry) {
      if (tunnelOpened && !Same(authorization, previousAuthorization))
        previousAuthorization = authorization;
      result = commonHttpRequestInternal(enumHttpMethod::GET, Ref(host), port, U8("/"), auth,
                                         FileLocation(), FileLocation(), handler, status, true,
                                         auth.credentials.useTls, false, progress, stop, socket,
                                         authorization, true, nullptr, tunnelOpened);
    }
    if (attempt >= cRepeats || result != kAuthorizationRetry ||
        Same(authorization, previousAuthorization))
      break;
    CloseSocket(*socket);
  }
  return result;
}

int GetHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                        const FileLocation& responseFile, HeaderHandler& handler, int* status,
                        TimeInterval timeout, const HttpProgressCallback& progress,
                        GetStopFunctor& stop, const DownloadTrust* downloadTrust) {
  return commonHttpRequestWithProgress(enumHttpMethod::GET, url, auth, FileLocation(), responseFile,
                                       handler, status, timeout, progress, stop, downloadTrust);
}

int PostHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                         const FileLocation& uploadFile, const FileLocation& responseFile,
                         HeaderHandler& handler, int* status, TimeInterval timeout,
                         const HttpProgressCallback& progress, GetStopFunctor& stop) {
  return commonHttpRequestWithProgress(enumHttpMethod::POST, url, auth, uploadFile, responseFile,
                                       handler, status, timeout, progress, stop);
}

int PutHttpWithProgress(const URL& url, AuthenticationHandler& auth, const FileLocation& uploadFile,
                        const FileLocation& responseFile, HeaderHandler& handler, int* status,
                        TimeInterval timeout, const HttpProgressCallback& progress,
                        GetStopFunctor& stop) {
  return commonHttpRequestWithProgress(enumHttpMethod::PUT, url, auth, uploadFile, responseFile,
                                       handler, status, timeout, progress, stop);
}

int GetHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                        const FileLocation& responseFile, HeaderHandler& handler, int* status,
                        const HttpProgressCallback& progress, StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return GetHttpWithProgress(url, auth, responseFile, handler, status, TimeInterval::Second() * 60,
                             progress, stop);
}

int PostHttpWithProgress(const URL& url, AuthenticationHandler& auth,
                         const FileLocation& uploadFile, const FileLocation& responseFile,
                         HeaderHandler& handler, int* status, const HttpProgressCallback& progress,
                         StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return PostHttpWithProgress(url, auth, uploadFile, responseFile, handler, status,
                              TimeInterval::Second() * 60, progress, stop);
}

int GetHttpWithHeaders(const URL& url, const FileLocation& responseFile,
                       const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue,
                       int* status, const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                       GetStopFunctor& stop, AuthenticationHandler& auth) {
  return DoWithHeaders(enumHttpMethod::GET, url, FileLocation(), responseFile, headerName,
                       headerValue, status, requestHeaders, timeout, stop, auth);
}

int PostHttpWithHeaders(const URL& url, const FileLocation& uploadFile,
                        const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                        CopiedUString<UTF8>& headerValue, int* status,
                        const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                        GetStopFunctor& stop, AuthenticationHandler& auth) {
  return DoWithHeaders(enumHttpMethod::POST, url, uploadFile, responseFile, headerName, headerValue,
                       status, requestHeaders, timeout, stop, auth);
}

int PutHttpWithHeaders(const URL& url, const FileLocation& uploadFile,
                       const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                       CopiedUString<UTF8>& headerValue, int* status,
                       const UStringRef<UTF8>& requestHeaders, TimeInterval timeout,
                       GetStopFunctor& stop, AuthenticationHandler& auth) {
  return DoWithHeaders(enumHttpMethod::PUT, url, uploadFile, responseFile, headerName, headerValue,
                       status, requestHeaders, timeout, stop, auth);
}

int GetHttpWithHeaders(const URL& url, const FileLocation& responseFile,
                       const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue,
                       int* status, const UStringRef<UTF8>& requestHeaders,
                       AuthenticationHandler& auth, StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return GetHttpWithHeaders(url, responseFile, headerName, headerValue, status, requestHeaders,
                            TimeInterval::Second() * 60, stop, auth);
}

int PostHttpWithHeaders(const URL& url, const FileLocation& uploadFile,
                        const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
                        CopiedUString<UTF8>& headerValue, int* status,
                        const UStringRef<UTF8>& requestHeaders, AuthenticationHandler& auth,
                        StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return PostHttpWithHeaders(url, uploadFile, responseFile, headerName, headerValue, status,
                             requestHeaders, TimeInterval::Second() * 60, stop, auth);
}

int GetHttp(const URL& url, const FileLocation& responseFile, const UStringRef<UTF8>& headerName,
            CopiedUString<UTF8>& headerValue, int* status, TimeInterval timeout,
            GetStopFunctor& stop, AuthenticationHandler& auth) {
  return GetHttpWithHeaders(url, responseFile, headerName, headerValue, status, U8(""), timeout,
                            stop, auth);
}

int PostHttp(const URL& url, const FileLocation& uploadFile, const FileLocation& responseFile,
             const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue, int* status,
             TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth) {
  return PostHttpWithHeaders(url, uploadFile, responseFile, headerName, headerValue, status, U8(""),
                             timeout, stop, auth);
}

int PutHttp(const URL& url, const FileLocation& uploadFile, const FileLocation& responseFile,
            const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue, int* status,
            TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth) {
  return PutHttpWithHeaders(url, uploadFile, responseFile, headerName, headerValue, status, U8(""),
                            timeout, stop, auth);
}

int PostHttp(const URL& url, const FileLocation& uploadFile, const FileLocation& responseFile,
             const UStringRef<UTF8>& headerName, CopiedUString<UTF8>& headerValue, int* status,
             AuthenticationHandler& auth, StopFunction stopFunction) {
  GetStopAdapter stop(stopFunction);
  return PostHttp(url, uploadFile, responseFile, headerName, headerValue, status,
                  TimeInterval::Second() * 60, stop, auth);
}
