#include "net/http/direct_http_get.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/url.h"
#include "foundation/files/url_builder.h"
#include "net/http/direct_response_reader.h"
#include "net/http/host_address_resolver.h"
#include "net/http/internal/direct_header_lines.h"
#include "net/http/request_entry_points.h"  // isRedirect
#include "net/http/request_head.h"
#include "net/http/socket_capabilities.h"
#include "net/http/socket_helpers.h"
#include "net/http/socket_reader_writer.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr SocketUnified::SocketCloseBehavior kAbort = SocketUnified::kCloseAbort;
constexpr std::size_t kReceiveBufferBytes = 64 * 1024;

std::atomic<int> watchdogGraceMilliseconds{30000};
std::atomic<int> watchdogClosedGraceMilliseconds{600000};

std::string Narrow(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

// The current target of one call.
struct Target {
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  bool useTls = false;
};

bool IsLocal(const std::string& host) {
  return SocketHelpers::IsLocalAddress(View(host));
}

bool ViaProxy(const AuthenticationHandler& authentication, const std::string& host) {
  return authentication.proxyHost.SizeInUnits() != 0 && !IsLocal(host);
}

// The scheme of a URL: 1 https, 0 http, -1 another or none.
int SchemeOf(const URLInfo& info) {
  if (!info.HasScheme())
    return -1;
  if (EqualIgnoringCase(info.Scheme(), U8("https")))
    return 1;
  if (EqualIgnoringCase(info.Scheme(), U8("http")))
    return 0;
  return -1;
}

std::string HostOf(const URLInfo& info) {
  if (!info.HasAuthority())
    return std::string();
  return Narrow(info.UnbracketedHost());
}

// The exchange's state shared by Get and Get2.
struct Exchange {
  Target& target;
  HttpHandlerBase& handler;
  AuthenticationHandler& authentication;
  SocketUnified& socket;
  bool strictTls;
  bool connectTunnel;
  bool directDownload;
  const ClientDownloadHttpsConf& download;
  const std::string& authorization;
  const std::string& proxyAuthorization;
  // Out.
  unsigned status = 0;
  bool proxyKeepAlive = false;
  std::string wwwAuthenticate;
  std::string proxyAuthenticate;
  std::string location;
};

// Connects the socket to the target's first address that answers.
void ConnectSocket(Exchange& x, const std::string& host, std::uint16_t port) {
  const bool combined = SocketHelpers::IsCombinedIPV6AndIPV4Stack();
  // A link-local peer is reached only through the zone its URL names.
  const std::string resolvable = ResolvableUrlHost(host);
  HostAddressResolver resolver(View(resolvable), port, x.authentication.addressOrdering, combined,
                               0, IPPROTO_TCP, SOCK_STREAM);
  bool any = false;
  SocketIPAddressList* list = nullptr;
  while (resolver.GetAddressesForIPAddressFamily(list, true) != 0) {
    for (const SocketIPAddressNode* node = list->First(); node; node = node->NextAddress()) {
      any = true;
      x.handler.ProgressSetMessage(U8("Connecting to server"));
      x.handler.GetStop();
      if (x.socket.ReopenSocketWithNewFamily(node->family) && x.socket.ConnectSocket(*node))
        return;
    }
  }
  x.handler.GetStop();
  if (any)
    throw Http_err_SOCKET_CONNECT();
  throw Http_err_BAD_SERVERNAME();
}

void Get2(Exchange& x, WatchdogThread& watchdog) {
  Target& t = x.target;
  std::unique_ptr<DirectTlsSession> tls;
  if (t.useTls) {
    DirectTlsFlags flags;
    flags.strictTls = x.strictTls;
    flags.requireTls12 = x.authentication.requireTls12;
    flags.connectTunnel = x.connectTunnel;
    flags.directDownload = x.directDownload;
    tls = std::make_unique<DirectTlsSession>(flags);
  }
  const bool viaProxy = ViaProxy(x.authentication, t.host);
  const std::string connectHost = viaProxy ? Narrow(x.authentication.proxyHost.Ref()) : t.host;
  const std::uint16_t connectPort = viaProxy ? x.authentication.proxyPort : t.port;
  if (connectHost.empty()) {
    x.handler.GetStop();
    throw Http_err_BAD_SERVERNAME();
  }
  if (x.socket.Descriptor() < 0)
    ConnectSocket(x, connectHost, connectPort);
  ++watchdog.progress;

  SocketReaderWriter io;
  if (tls) {
    tls->Handshake(x.socket.Descriptor(), View(t.host), x.authentication.credentials, x.download);
    io.tlsConnection = tls->Connection();
  }

  // Inside a tunnel the request goes to the origin alone: its own form of the request line,
  // and nothing of the proxy's credentials.
  const bool inTunnel = viaProxy && t.useTls && !x.connectTunnel;
  const std::string noProxyAuthorization;
  DirectHeaderLines fields;
  RequestHeadOptions head;
  head.host = View(t.host);
  head.port = t.port;
  head.path = URLPath(View(t.path));
  head.useTls = t.useTls;
  head.viaProxy = viaProxy && !inTunnel;
  head.connectTunnel = x.connectTunnel;
  head.authorization = View(x.authorization);
  head.proxyAuthorization = View(inTunnel ? noProxyAuthorization : x.proxyAuthorization);
  AutoUString<UTF8> line = prepareRequestCommandWithReceiver(head, fields);
  x.handler.ProcessRequestHeader(fields);
  std::string request = Narrow(line.Ref()) + fields.Text() + "\r\n";

  x.handler.ProgressSetMessage(U8("Sending request"));
  x.handler.GetStop();
  const long sent =
      io.Write(tls != nullptr, x.socket.Descriptor(),
               reinterpret_cast<const unsigned char*>(request.data()), request.size());
  if (sent < 0 || static_cast<std::size_t>(sent) != request.size()) {
    x.handler.GetStop();
    throw Http_err_SOCKET_SEND();
  }
  ++watchdog.progress;
  x.proxyKeepAlive = false;
  x.wwwAuthenticate.clear();
  x.proxyAuthenticate.clear();

  DirectResponseReader reader(x.handler, x.connectTunnel);
  // One fixed receive buffer, handed on block by block; nothing of the body is kept. Its
  // size sets the number of system calls per byte, which bounds the transfer rate.
  std::vector<unsigned char> buffer(kReceiveBufferBytes);
  while (!reader.Complete()) {
    const long n = io.Read(tls != nullptr, x.socket.Descriptor(), buffer.data(), buffer.size(),
                           reader.BackChannel());
    if (n < 0) {
      x.handler.GetStop();
      throw Http_err_SOCKET_RECEIVE();
    }
    ++watchdog.progress;
    if (n == 0) {
      // A cut for a stop is no end of a body read to the close.
      if (watchdog.stopped)
        x.handler.GetStop();
      reader.PeerClosed(watchdog.fired || watchdog.stopped);
      break;
    }
    reader.Block(buffer.data(), static_cast<std::size_t>(n));
  }
  const DirectHeadResults& r = reader.Results();
  x.status = r.status;
  x.proxyKeepAlive = r.proxyKeepAlive;
  x.wwwAuthenticate = Narrow(r.wwwAuthenticate.Ref());
  x.proxyAuthenticate = Narrow(r.proxyAuthenticate.Ref());
  x.location = Narrow(r.location.Ref());
  reader.Finish();
}

// One request under its watchdog.
void Get(Exchange& x) {
  x.handler.ProgressSetMessage(U8("Looking up server"));
  auto* watchdog = new WatchdogThread(x.socket, &x.handler);
  ThreadableRef running(watchdog);
  running.Run();
  x.proxyKeepAlive = false;
  try {
    Get2(x, *watchdog);
  } catch (...) {
    watchdog->StopThread();
    x.socket.ShutdownSocket(kAbort, false);
    // Whatever the cut broke (a handshake, a send), the stop is what ended the exchange.
    if (watchdog->stopped)
      x.handler.GetStop();
    throw;
  }
  watchdog->StopThread();
  if (x.status != 200 && !x.proxyKeepAlive)
    x.socket.ShutdownSocket(kAbort, false);
}

// The authentication and redirect loop over one socket. Returns true when the caller must
// start over on a new socket (a redirect to https through a proxy).
bool GetHttpInternal(Target& t, AuthenticationHandler& authentication, HttpHandlerBase& handler,
                     unsigned& status, bool strictTls, bool connectTunnel, SocketUnified& socket,
                     bool directDownload, const ClientDownloadHttpsConf& download,
                     int& redirectsLeft) {
  std::string authorization;
  std::string proxyAuthorization;
  if (authentication.basicChallengeSeen)
    proxyAuthorization = Narrow(authentication.cachedProxyAuthorization.Ref());
  bool first401 = true, first407 = true;
  for (;;) {
    Exchange x{t,
               handler,
               authentication,
               socket,
               strictTls,
               connectTunnel,
               directDownload,
               download,
               authorization,
               proxyAuthorization,
               0,
               false,
               {},
               {},
               {}};
    Get(x);
    status = x.status;
    const UStringRef<UTF8> method = getHttpMethod(connectTunnel, enumHttpMethod::GET);
    if (status == 401 || status == 407) {
      const bool proxy = status == 407;
      CopiedUString<UTF8> answer, realm;
      const std::string& challenge = proxy ? x.proxyAuthenticate : x.wwwAuthenticate;
      bool& first = proxy ? first407 : first401;
      if (!authentication.GetAuthorization(method, View(challenge), View(t.path), answer, realm,
                                           first, static_cast<int>(status)))
        throw Http_err_AuthenticationFailed();
      first = false;
      (proxy ? proxyAuthorization : authorization) = Narrow(answer.Ref());
      continue;
    }
    if (isRedirect(static_cast<int>(status))) {
      if (x.location.empty())
        throw Http_err_URL_REDIRECTION();
      if (redirectsLeft == 0)
        throw Http_err_TOO_MANY_REDIRECTS();
      --redirectsLeft;
      const Target from = t;
      // A relative Location is taken against the URL it answered.
      const std::string here =
          std::string(t.useTls ? "https://" : "http://") +
          (t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host) + ":" +
          std::to_string(t.port) + t.path;
      const URL target = URL(View(x.location)) + URL(View(here));
      URLInfo info(target);
      switch (SchemeOf(info)) {
        case 0:
          t.useTls = false;
          t.port = 80;
          break;
        case 1:
          t.useTls = true;
          t.port = 443;
          break;
        default:
          break;
      }
      t.host = HostOf(info);
      if (info.HasAuthority() && info.HasPort())
        t.port = static_cast<std::uint16_t>(info.Port());
      t.path = info.HasPath() ? Narrow(info.Path().Text()) : std::string(1, '/');
      if (t.path.empty())
        t.path.assign(1, '/');
      const RequestOrigin before{from.useTls, View(from.host), from.port};
      const RequestOrigin after{t.useTls, View(t.host), t.port};
      if (!ServerAuthorizationFollowsRedirect(before, after))
        authorization.clear();
      if (t.useTls && authentication.proxyHost.SizeInUnits() != 0)
        return true;
      continue;
    }
    break;
  }
  if (status >= 200 && status <= 299) {
    if (authentication.basicChallengeSeen && !proxyAuthorization.empty())
      authentication.cachedProxyAuthorization = View(proxyAuthorization);
  } else {
    authentication.cachedProxyAuthorization = CopiedUString<UTF8>();
  }
  return false;
}

}  // namespace

std::uint32_t WatchdogThread::IdleTicks(const TimeInterval& timeout) {
  const std::int64_t seconds = timeout.Microseconds() / 1000000;
  const std::int64_t ticks =
      (seconds * 1000 + watchdogGraceMilliseconds.load()) / kPeriodMilliseconds;
  return static_cast<std::uint32_t>(ticks > 0 ? ticks : 1);
}

std::uint32_t WatchdogThread::ClosedTicks(const TimeInterval& timeout) {
  return IdleTicks(timeout) +
         static_cast<std::uint32_t>(watchdogClosedGraceMilliseconds.load() / kPeriodMilliseconds);
}

void WatchdogThread::SetGraceMilliseconds(int grace, int closedGrace) {
  watchdogGraceMilliseconds = grace;
  watchdogClosedGraceMilliseconds = closedGrace;
}

WatchdogThread::WatchdogThread(SocketUnified& socket, const HttpHandlerBase* handler)
    : socket_(socket), handler_(handler) {}

void WatchdogThread::Main() {
  const TimeInterval timeout = socket_.Timeout();
  const std::uint32_t ticks = IdleTicks(timeout);
  const std::uint32_t limit = ClosedTicks(timeout);
  std::uint32_t idle = 0;
  std::uint32_t seen = progress.load();
  while (!stopRequested_.load()) {
    {
      std::unique_lock<std::mutex> hold(wakeLock_);
      wake_.wait_for(hold, std::chrono::milliseconds(kPeriodMilliseconds),
                     [this] { return stopRequested_.load(); });
    }
    if (stopRequested_.load())
      break;
    if (stopped.load())
      continue;  // the socket was cut for a stop: the exchange is ending
    if (handler_ != nullptr && handler_->StopRequested()) {
      stopped = true;
      socket_.ShutdownSocket(kAbort, true);
      continue;
    }
    if (socket_.Descriptor() >= 0 && timeout.Microseconds() > 0) {
      const std::uint32_t now = progress.load();
      if (now != seen) {
        seen = now;
        idle = 0;
      } else if (++idle >= ticks) {
        fired = true;
        socket_.ShutdownSocket(kAbort, true);
      }
    } else if (socket_.Descriptor() < 0) {
      if (++idle >= limit) {
        HttpHandlerBase::fatalCommunicationsError = true;
        marked_ = true;
        break;
      }
    }
  }
  ThreadFinished();
}

void WatchdogThread::StopThread() {
  {
    std::lock_guard<std::mutex> hold(wakeLock_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  // The watchdog looks at its flag at least once a period.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!GetFinished() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The exchange it watched has ended after all: the mark was for this exchange only, and
  // left set it would stop the agent over one slow transfer long gone.
  if (marked_.exchange(false))
    HttpHandlerBase::fatalCommunicationsError = false;
}

void HttpGet(HttpHandlerBase& handler, AuthenticationHandler& authentication,
             const TimeInterval& timeout, bool directDownload,
             const ClientDownloadHttpsConf& download) {
  const URL url = handler.GetURL();
  Target t;
  {
    URLInfo info(url);
    switch (SchemeOf(info)) {
      case 0:
        t.port = 80;
        break;
      case 1:
        t.useTls = true;
        t.port = 443;
        break;
      default:
        throw Http_err_PROTOCOL();
    }
    t.host = HostOf(info);
    if (info.HasAuthority() && info.HasPort())
      t.port = static_cast<std::uint16_t>(info.Port());
  }
  bool strictTls = false;
  if (!directDownload && authentication.credentials.useTls) {
    t.useTls = true;
    strictTls = true;
  }
  {
    URLInfo info(url);
    if (info.HasPath() && info.Path().Text().SizeInUnits() != 0) {
      const URL encoded = PercentEncodeURL(url);
      URLInfo again(encoded);
      const UStringRef<UTF8> text = encoded.Text();
      const unsigned char* from = again.Path().begin();
      t.path.assign(reinterpret_cast<const char*>(from),
                    static_cast<std::size_t>(text.end() - from));
      for (unsigned char c : t.path)
        if (c > 127)
          throw URLPathNonAscii();
    } else {
      t.path.assign(1, '/');
    }
  }
  int redirectsLeft = 5;
  for (bool redo = true; redo;) {
    std::unique_ptr<SocketUnified> socket =
        SocketBuilder().IPv4().Timeout(timeout).Stream().UseCombinedStack(true).Finish();
    redo = false;
    unsigned status = 0;
    try {
      if (t.useTls && ViaProxy(authentication, t.host)) {
        Target tunnel = t;
        tunnel.useTls = false;  // the CONNECT itself is clear text
        try {
          int noRedirects = 0;
          GetHttpInternal(tunnel, authentication, handler, status, false, true, *socket,
                          directDownload, download, noRedirects);
        } catch (const Http_err_AuthenticationFailed&) {
          throw;
        } catch (const HttpHandlerKilled&) {
          throw;
        } catch (const HttpHandlerCANCEL&) {
          throw;
        } catch (const HttpHandlerPAUSE&) {
          throw;
        } catch (...) {
          throw Http_err_PROXY_CONNECT();
        }
        if (status != 200)
          throw Http_err_PROXY_CONNECT();
      }
      status = 0;
      redo = GetHttpInternal(t, authentication, handler, status, strictTls, false, *socket,
                             directDownload, download, redirectsLeft);
    } catch (...) {
      socket->ShutdownSocket(kAbort, false);
      throw;
    }
    socket->ShutdownSocket(kAbort, false);
  }
}

}  // namespace orv::http
