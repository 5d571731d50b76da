#include "net/notify/persistent_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr char kHeartbeatHeader[] = "x-velkor-persistent-hb-frequency:";
// Bounds of one open: the relay must accept and answer within them.
constexpr int kOpenTimeoutMs = 10000;
constexpr std::size_t kHeadLimit = 8192;

int ConnectTo(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd == -1; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd == -1) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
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

bool SendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && ::poll(&p, 1, kOpenTimeoutMs) >= 0)
      continue;
    return false;
  }
  return true;
}

// Reads the answer head; what follows it stays in rest.
bool ReadHead(int fd, std::string& head, std::string& rest) {
  std::string data;
  char buffer[1024];
  for (;;) {
    if (auto end = data.find("\r\n\r\n"); end != std::string::npos) {
      head = data.substr(0, end + 4);
      rest = data.substr(end + 4);
      return true;
    }
    if (data.size() > kHeadLimit) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kOpenTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::uint32_t HeartbeatOf(const std::string& head, std::uint32_t previous) {
  std::size_t at = 0;
  for (;;) {
    at = head.find(kHeartbeatHeader, at);
    if (at == std::string::npos) return 0;
    if (at == 0 || head[at - 1] == '\r' || head[at - 1] == '\n') break;
    ++at;
  }
  std::size_t p = at + sizeof kHeartbeatHeader - 1;
  while (p < head.size() && (head[p] == ' ' || head[p] == '\t')) ++p;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; p < head.size() && head[p] >= '0' && head[p] <= '9'; ++p, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(head[p] - '0');
    if (value > 0xFFFFFFFFu) return previous;
  }
  const bool ends = p == head.size() || head[p] == '\r' || head[p] == '\n' || head[p] == ' ' ||
                    head[p] == '\t';
  return digits != 0 && ends ? static_cast<std::uint32_t>(value) : previous;
}

PersistentConnection::PersistentConnection(NotificationListener& listener,
                                           NotificationListener::Log log)
    : listener_(listener), log_(std::move(log)) {
  listener_.SetHeartbeatHandler([this](std::uint32_t interval) { ReceivedHeartbeat(interval); });
}

PersistentConnection::~PersistentConnection() {
  Close();
  listener_.SetHeartbeatHandler(nullptr);
}

void PersistentConnection::ReceivedHeartbeat(std::uint32_t interval) {
  if (log_) log_("Persistent heartbeat received.");
  lastHeartbeat_ = lastPass_;
  missed_ = 0;
  heartbeat_ = interval;
}

void PersistentConnection::CheckHeartbeat(Clock::time_point now) {
  if (heartbeat_ == 0) return;
  if (now - lastHeartbeat_ < std::chrono::seconds(std::uint64_t{heartbeat_} + 5)) return;
  if (missed_ >= 3) {
    if (log_)
      log_("PersistentConnection Heartbeat is not received three times in a row, recycling "
           "the Persistent Connection.");
    Lost(now);
    return;
  }
  lastHeartbeat_ = now;
  ++missed_;
}

void PersistentConnection::Configure(const PersistentSettings& settings) {
  Close();
  settings_ = settings;
  configured_ = !settings.host.empty();
  backoff_ = std::chrono::milliseconds(0);
  due_ = Clock::time_point{};
}

void PersistentConnection::Close() {
  if (fd_ != -1) {
    listener_.DetachStream();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }
  lost_ = false;
  missed_ = 0;
}

void PersistentConnection::Lost(Clock::time_point now) {
  Close();
  backoff_ = backoff_.count() == 0 ? settings_.firstRetry
                                   : std::min(backoff_ * 2, settings_.longestRetry);
  due_ = now + backoff_;
}

bool PersistentConnection::Open() {
  fd_ = ConnectTo(settings_.host, settings_.port);
  if (fd_ == -1) return false;
  const std::string id = std::to_string(settings_.computerId);
  const std::string request =
      "GET /cgi-bin/vkenterprise/clientregister.exe?RequestType=OpenPersistentConnection"
      "&ComputerID=" + id + " HTTP/1.1\r\nHost: " + settings_.host + ":" +
      std::to_string(settings_.port) +
      "\r\nUser-Agent: Velkor ORVClient\r\nx-orv-persistent-header: 1\r\n"
      "x-velkor-devuvazi-computerid: " + id + "\r\nConnection: Keep-Alive\r\n\r\n";
  std::string head;
  std::string rest;
  if (!SendAll(fd_, request) || !ReadHead(fd_, head, rest) ||
      (head.compare(0, 12, "HTTP/1.1 200") != 0 && head.compare(0, 12, "HTTP/1.0 200") != 0)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  heartbeat_ = HeartbeatOf(head, heartbeat_);
  listener_.AttachStream(fd_, [this] { lost_ = true; },
                         ConstData(rest.data(), rest.data() + rest.size()));
  return true;
}

void PersistentConnection::Pass(Clock::time_point now) {
  lastPass_ = now;
  if (!configured_) return;
  if (lost_) {
    if (log_) log_("PersistentConnection: the relay closed the connection.");
    // The listener already let go of the socket.
    ::close(fd_);
    fd_ = -1;
    lost_ = false;
    Lost(now);
    return;
  }
  if (fd_ != -1) {
    CheckHeartbeat(now);
    return;
  }
  if (now < due_) return;
  if (Open()) {
    ++opens_;
    lastHeartbeat_ = now;
    missed_ = 0;
    backoff_ = std::chrono::milliseconds(0);
    if (log_) log_("OpenPersistentConnection: socket opened successfully.");
    return;
  }
  if (log_) log_("OpenPersistentConnection: open socket failed.");
  Lost(now);
}
