#include "exchange/notify/persistent_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/base/bytes/encoders.h"
#include "net/http/direct_tls.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::notify {

namespace {

constexpr char kHeartbeatHeader[] = "x-velkor-persistent-hb-frequency:";
// Bounds of one open: the relay must accept and answer within them.
constexpr int kOpenTimeoutMs = 10000;
constexpr std::size_t kHeadLimit = 8192;

int ConnectTo(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd == -1; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd == -1)
      continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
      break;
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t n = sizeof error;
    if (errno != EINPROGRESS || ::poll(&p, 1, kOpenTimeoutMs) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) != 0 || error != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// One read or write of the plain socket or of its TLS session: the count, or -1 with errno
// (EAGAIN when the session must wait, EIO when it failed); 0 at the end of the stream.
long Io(int fd, SSL* ssl, bool write, void* bytes, std::size_t n) {
  if (ssl == nullptr)
    return write ? static_cast<long>(::send(fd, bytes, n, MSG_NOSIGNAL))
                 : static_cast<long>(::recv(fd, bytes, n, MSG_DONTWAIT));
  const int size = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
  const int r = write ? SSL_write(ssl, bytes, size) : SSL_read(ssl, bytes, size);
  if (r > 0)
    return r;
  switch (SSL_get_error(ssl, r)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    default:
      errno = EIO;
      return -1;
  }
}

bool SendAll(int fd, SSL* ssl, std::string text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const long n = Io(fd, ssl, true, text.data() + sent, text.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    pollfd p{fd, static_cast<short>(ssl ? POLLIN | POLLOUT : POLLOUT), 0};
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && ::poll(&p, 1, kOpenTimeoutMs) >= 0)
      continue;
    return false;
  }
  return true;
}

// Reads the answer head; what follows it stays in rest.
bool ReadHead(int fd, SSL* ssl, std::string& head, std::string& rest) {
  std::string data;
  char buffer[1024];
  for (;;) {
    if (auto end = data.find("\r\n\r\n"); end != std::string::npos) {
      head = data.substr(0, end + 4);
      rest = data.substr(end + 4);
      return true;
    }
    if (data.size() > kHeadLimit)
      return false;
    // A TLS session may hold decrypted bytes that the socket no longer signals.
    if (ssl == nullptr || SSL_pending(ssl) == 0) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kOpenTimeoutMs);
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready != 1)
        return false;
    }
    const long n = Io(fd, ssl, false, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (n <= 0)
      return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

void SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1)
    ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// The handshake blocks, bounded by the socket's time-outs.
void SetTimeouts(int fd, int ms) {
  timeval t{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

bool ProxyStatusIs200(const std::string& head) {
  return head.compare(0, 12, "HTTP/1.1 200") == 0 || head.compare(0, 12, "HTTP/1.0 200") == 0;
}

// The status of an answer head ("HTTP/1.1 200 ..."), 0 when it has none.
int StatusOf(const std::string& head) {
  if (head.compare(0, 5, "HTTP/") != 0)
    return 0;
  const std::size_t space = head.find(' ');
  if (space == std::string::npos || space + 4 > head.size())
    return 0;
  int status = 0;
  for (std::size_t p = space + 1; p < space + 4; ++p) {
    if (head[p] < '0' || head[p] > '9')
      return 0;
    status = status * 10 + (head[p] - '0');
  }
  return status;
}

// Result codes of an open, logged with the relay's HTTP status.
constexpr int kConnectFailed = 1;
constexpr int kProxyRefused = 2;
constexpr int kTlsFailed = 3;
constexpr int kNoAnswer = 4;
constexpr int kRefused = 5;

}  // namespace

std::uint32_t HeartbeatOf(const std::string& head, std::uint32_t previous) {
  std::size_t at = 0;
  for (;;) {
    at = head.find(kHeartbeatHeader, at);
    if (at == std::string::npos)
      return 0;
    if (at == 0 || head[at - 1] == '\r' || head[at - 1] == '\n')
      break;
    ++at;
  }
  std::size_t p = at + sizeof kHeartbeatHeader - 1;
  while (p < head.size() && (head[p] == ' ' || head[p] == '\t'))
    ++p;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; p < head.size() && head[p] >= '0' && head[p] <= '9'; ++p, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(head[p] - '0');
    if (value > 0xFFFFFFFFu)
      return previous;
  }
  const bool ends =
      p == head.size() || head[p] == '\r' || head[p] == '\n' || head[p] == ' ' || head[p] == '\t';
  return digits != 0 && ends ? static_cast<std::uint32_t>(value) : previous;
}

PersistentConnection::PersistentConnection(NotificationListener& listener,
                                           NotificationListener::Log log)
    : listener_(listener), log_(std::move(log)) {
  listener_.SetPersistentConnection(this);
  listener_.SetConnectionHandler([this](std::uint32_t id, std::uint32_t, bool byDatagram) {
    if (id == 28) {
      if (log_)
        log_("Open Persistent Connection command received.");
      Prepare(lastPass_);
    } else if (id == 25) {
      if (log_)
        log_("IsReachable ping received.");
      if (byDatagram)
        UdpReaches();
    }
  });
}

PersistentConnection::~PersistentConnection() {
  Close();
  StopUDPListener();
  listener_.SetConnectionHandler(nullptr);
  listener_.SetPersistentConnection(nullptr);
}

bool PersistentConnection::StartPersistentUDPListener(std::uint16_t port) {
  StopUDPListener();
  int fd = OpenListeningSocket(port);
  const bool opened = fd != -1;
  CopyListenerToPersistentUDP(fd);
  return opened;
}

void PersistentConnection::CopyListenerToPersistentUDP(int& fd) {
  const int before = parked_.exchange(fd);
  fd = -1;
  if (before != -1)
    ::close(before);
}

void PersistentConnection::CopyPersistentUDPListener(int& fd) {
  fd = parked_.exchange(-1);
}

void PersistentConnection::StopUDPListener() {
  const int fd = parked_.exchange(-1);
  if (fd != -1)
    ::close(fd);
}

bool PersistentConnection::ResetPersistentConnection(int& udp,
                                                     const NotificationListener::SocketHook& hook) {
  // An open connection is reopened later, one being opened goes on opening; any other
  // ends until the next Prepare.
  if (enabled_ && status_ == PersistentConnectionStatus::Open)
    CloseWith(PersistentConnectionStatus::Broken);
  else if (enabled_ && status_ == PersistentConnectionStatus::Opening)
    CloseWith(PersistentConnectionStatus::Opening);
  else
    CloseWith(PersistentConnectionStatus::Closed);
  if (!enabled_ || udp == -1)
    return false;
  // The peer cache leaves its groups as at any close; it joins again at the takeover.
  if (hook)
    hook(udp, false);
  CopyListenerToPersistentUDP(udp);
  return true;
}

void PersistentConnection::ReceivedHeartbeat(std::uint32_t interval, Clock::time_point now) {
  if (log_)
    log_("Persistent heartbeat received.");
  lastHeartbeat_ = now;
  missed_ = 0;
  heartbeat_ = interval;
}

void PersistentConnection::UdpReaches() {
  udpReceived_ = true;
}

void PersistentConnection::Prepare(Clock::time_point now) {
  if (settings_.host.empty())
    return;
  status_ = PersistentConnectionStatus::Opening;
  lastOpenAttempt_ = now;
  udpReceived_ = false;
  reopens_ = 0;
  windowStart_ = now;
}

void PersistentConnection::CheckHeartbeat(Clock::time_point now) {
  if (heartbeat_ == 0)
    return;
  if (now - lastHeartbeat_ < std::chrono::seconds(std::uint64_t{heartbeat_} + 5))
    return;
  if (missed_ >= 3) {
    if (log_)
      log_(
          "PersistentConnection Heartbeat is not received three times in a row, recycling "
          "the Persistent Connection.");
    CloseWith(PersistentConnectionStatus::Broken);
    return;
  }
  lastHeartbeat_ = now;
  ++missed_;
}

void PersistentConnection::Configure(const PersistentSettings& settings, Clock::time_point now) {
  settings_ = settings;
  if (settings_.host.empty()) {
    if (status_ != PersistentConnectionStatus::Closed)
      status_ = PersistentConnectionStatus::CloseRequested;
    return;
  }
  Prepare(now);
}

void PersistentConnection::Close() {
  CloseWith(PersistentConnectionStatus::Closed);
}

void PersistentConnection::CloseWith(PersistentConnectionStatus status) {
  if (fd_ != -1) {
    if (log_)
      log_("ClosePersistentConnection: close socket.");
    // After a zero-byte read the listener already let go of the socket.
    if (!lost_)
      listener_.DetachStream();
    tls_.reset();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }
  tls_.reset();
  lost_ = false;
  missed_ = 0;
  status_ = status;
}

void PersistentConnection::Reopen(Clock::time_point now) {
  if (windowStart_ == Clock::time_point{})
    windowStart_ = now;
  if (now - windowStart_ < std::chrono::seconds(settings_.retryInterval))
    return;
  if (reopens_ >= settings_.retryLimit) {
    if (log_)
      log_("PersistentConnection: given up after " + std::to_string(reopens_) +
           " reopen attempts.");
    CloseWith(PersistentConnectionStatus::Closed);
    return;
  }
  status_ = PersistentConnectionStatus::Opening;
  lastOpenAttempt_ = now;
  ++reopens_;
  windowStart_ = now;
}

int PersistentConnection::Open(int& httpStatus) {
  const bool viaProxy = !settings_.proxyHost.empty();
  fd_ = viaProxy ? ConnectTo(settings_.proxyHost, settings_.proxyPort)
                 : ConnectTo(settings_.host, settings_.port);
  if (fd_ == -1)
    return kConnectFailed;
  const int result = OpenOn(fd_, httpStatus);
  if (result == 0)
    return 0;
  tls_.reset();
  ::close(fd_);
  fd_ = -1;
  return result;
}

int PersistentConnection::OpenOn(int fd, int& httpStatus) {
  const std::string origin = settings_.host + ":" + std::to_string(settings_.port);
  std::string head;
  std::string rest;
  if (!settings_.proxyHost.empty()) {
    std::string connect = "CONNECT " + origin + " HTTP/1.1\r\nHost: " + origin + "\r\n";
    if (!settings_.proxyUser.empty()) {
      const std::string pair = settings_.proxyUser + ":" + settings_.proxyPassword;
      connect +=
          "Proxy-Authorization: Basic " +
          Base64Encode(ConstData(reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size())) +
          "\r\n";
    }
    connect += "\r\n";
    // The tunnel's answer ends its head; nothing of the relay's may follow it yet.
    if (!SendAll(fd, nullptr, connect) || !ReadHead(fd, nullptr, head, rest) ||
        !ProxyStatusIs200(head) || !rest.empty()) {
      httpStatus = StatusOf(head);
      if (log_)
        log_("PersistentConnection: the proxy refused the tunnel.");
      return kProxyRefused;
    }
  }
  SSL* ssl = nullptr;
  if (settings_.tls) {
    try {
      DirectTlsFlags flags;
      flags.strictTls = settings_.credentials.useTls;
      flags.requireTls12 = settings_.requireTls12;
      tls_ = std::make_unique<DirectTlsSession>(flags);
      SetBlocking(fd, true);
      SetTimeouts(fd, kOpenTimeoutMs);
      const std::string& h = settings_.host;
      tls_->Handshake(fd,
                      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(h.data()),
                                       reinterpret_cast<const std::uint8_t*>(h.data()) + h.size()),
                      settings_.credentials, ClientDownloadHttpsConf{});
      SetBlocking(fd, false);
      ssl = tls_->Connection();
    } catch (const std::exception& e) {
      if (log_)
        log_(std::string("PersistentConnection: TLS failed: ") + e.what());
      return kTlsFailed;
    }
  }
  const std::string id = std::to_string(settings_.computerId);
  const std::string request =
      "GET /cgi-bin/vkenterprise/clientregister.exe?RequestType=OpenPersistentConnection"
      "&ComputerID=" +
      id + " HTTP/1.1\r\nHost: " + origin +
      "\r\nUser-Agent: Velkor ORVClient\r\nx-orv-persistent-header: 1\r\n"
      "x-velkor-devuvazi-computerid: " +
      id + "\r\nConnection: Keep-Alive\r\n\r\n";
  head.clear();
  rest.clear();
  if (log_)
    log_("Establishing persistent connection");
  if (!SendAll(fd, ssl, request) || !ReadHead(fd, ssl, head, rest)) {
    if (log_)
      log_("EstablishPersistentConnection failed.");
    return kNoAnswer;
  }
  httpStatus = StatusOf(head);
  if (httpStatus != 200) {
    if (log_)
      log_("EstablishPersistentConnection failed.");
    return kRefused;
  }
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 && log_)
    log_("PersistentConnection failed to set SO_KEEPALIVE.");
  heartbeat_ = HeartbeatOf(head, heartbeat_);
  NotificationListener::StreamRead read;
  if (ssl != nullptr)
    read = [fd, ssl](unsigned char* into, std::size_t n) { return Io(fd, ssl, false, into, n); };
  listener_.AttachStream(
      fd, [this] { lost_ = true; }, ConstData(rest.data(), rest.data() + rest.size()),
      std::move(read));
  return 0;
}

void PersistentConnection::OpenWhenDue(Clock::time_point now) {
  if (udpReceived_) {
    // The relay's datagrams reach this agent: no connection until the next Prepare.
    if (log_)
      log_("OpenPersistentConnection: UDP received.");
    CloseWith(PersistentConnectionStatus::Closed);
    return;
  }
  if (now - lastOpenAttempt_ < kOpenDelay)
    return;
  // A connection kept from before the Prepare is replaced, not left behind.
  if (fd_ != -1) {
    if (log_)
      log_("OpenPersistentConnection: socket is open, close it.");
    CloseWith(PersistentConnectionStatus::Opening);
  }
  int httpStatus = 0;
  const int result = Open(httpStatus);
  if (result != 0) {
    if (log_)
      log_("OpenPersistentConnection: open socket failed with error code " +
           std::to_string(result) + ". Http status code is " + std::to_string(httpStatus));
    CloseWith(PersistentConnectionStatus::Broken);
    return;
  }
  status_ = PersistentConnectionStatus::Open;
  ++opens_;
  lastHeartbeat_ = now;
  missed_ = 0;
  if (log_)
    log_("OpenPersistentConnection: socket opened successfully.");
}

void PersistentConnection::Pass(Clock::time_point now) {
  lastPass_ = now;
  if (lost_) {
    // A zero-byte read: the relay closed the connection (or the network broke).
    if (log_)
      log_("PersistentConnection: the relay closed the connection.");
    CloseWith(status_ == PersistentConnectionStatus::Open ? PersistentConnectionStatus::Broken
                                                          : status_);
  }
  if (status_ == PersistentConnectionStatus::CloseRequested) {
    CloseWith(PersistentConnectionStatus::Closed);
    return;
  }
  if (settings_.host.empty())
    return;
  switch (status_) {
    case PersistentConnectionStatus::Opening:
      OpenWhenDue(now);
      break;
    case PersistentConnectionStatus::Open:
      CheckHeartbeat(now);
      break;
    case PersistentConnectionStatus::Broken:
      Reopen(now);
      break;
    case PersistentConnectionStatus::CloseRequested:
    case PersistentConnectionStatus::Closed:
      break;
  }
}

}  // namespace orv::notify
