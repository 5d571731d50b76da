#include "exchange/notify/notification_listener.h"

#include "exchange/notify/persistent_connection.h"
#include "foundation/base/seams/seams.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::notify {

namespace {

int OpenBound(int family, std::uint16_t port) {
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd == -1)
    return -1;
  int rc = -1;
  if (family == AF_INET6) {
    const int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(port);
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t PortOf(int fd) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return 0;
  if (a.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// IPv4 senders on the dual-stack socket arrive as mapped addresses: given in IPv4 form.
std::string AddressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN + 16] = {};
  if (a.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    return text;
  }
  if (a.ss_family != AF_INET6)
    return {};
  const auto& six = reinterpret_cast<const sockaddr_in6&>(a);
  if (IN6_IS_ADDR_V4MAPPED(&six.sin6_addr)) {
    ::inet_ntop(AF_INET, six.sin6_addr.s6_addr + 12, text, sizeof text);
    return text;
  }
  ::inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
  std::string s(text);
  if (IN6_IS_ADDR_LINKLOCAL(&six.sin6_addr) && six.sin6_scope_id != 0)
    s += "%" + std::to_string(six.sin6_scope_id);
  return s;
}

// Peer-cache messages are the one kind that does not come from the relay.
bool IsPeerMessage(ConstData m) {
  return m.Length() >= 5 && std::equal(m.Start(), m.Start() + 5, "ORVXK");
}

constexpr std::uint32_t kForwardMessage = 26;
constexpr std::uint32_t kReachable = 25;
constexpr std::uint32_t kOpenPersistent = 28;
constexpr std::uint32_t kPeerCache = 29;

std::string TextOf(const CopiedUString<UTF8>& s) {
  const UStringRef<UTF8> r = s.Ref();
  return std::string(reinterpret_cast<const char*>(r.begin()), r.SizeInUnits());
}

}  // namespace

NotificationListener::NotificationListener(Sink sink, SenderCheck fromRelay, Log log)
    : sink_(std::move(sink)), fromRelay_(std::move(fromRelay)), log_(std::move(log)) {}

NotificationListener::~NotificationListener() {
  Shutdown();
}

bool NotificationListener::ListenTo(std::uint16_t port, const WOLForwardingParameters& wol,
                                    Clock::time_point now) {
  retryPort_.reset();
  // Closing and binding the same port again would lose what arrives between the two (a
  // relay's notification just after registration): the socket of that port stays open.
  bool kept = false;
  if (persistent_ && persistent_->ResetPersistentConnection(udp_, socketHook_))
    boundPort_ = 0;
  else
    kept = udp_ != -1 && (port == 0 || PortOf(udp_) == port);
  if (kept) {
    if (socketHook_)
      socketHook_(udp_, false);
    if (log_)
      log_("Setup Listener success: reusing existing socket.");
  } else {
    Shutdown();
  }
  auto debug = [this](const std::string& line) {
    if (debugLog_)
      debugLog_(line);
    else if (log_)
      log_(line);
  };
  if (wol.enabled) {
    wol_.Initialize(wol, wolLog_.Enabled(), now);
    wolLog_.Set(wol.debugLogging, debug);
  } else {
    wol_.Off();
    wolLog_.Set(false, debug);
  }
  if (kept && persistent_ && persistent_->IsUDPListening()) {
    persistent_->StopUDPListener();
  } else if (persistent_ && persistent_->IsUDPListening()) {
    persistent_->CopyPersistentUDPListener(udp_);
    // The socket of an earlier port would leave the agent deaf on the one asked for.
    if (udp_ != -1 && port != 0 && PortOf(udp_) != port) {
      ::close(udp_);
      udp_ = -1;
    }
    if (udp_ != -1 && log_)
      log_("Setup Listener success: reusing existing socket.");
  }
  if (udp_ == -1) {
    udp_ = OpenListeningSocket(port);
    if (udp_ == -1) {
      if (log_)
        log_("ListenerState: BindFailed");
      // Another process may hold the port for a moment only: the passes try it again.
      retryPort_ = port;
      retryWait_ = kFirstBindRetry;
      retryAt_ = now + retryWait_;
      return false;
    }
    if (log_)
      log_("SetupListener success: port " + std::to_string(PortOf(udp_)));
  }
  Opened();
  return true;
}

void NotificationListener::Opened() {
  boundPort_ = PortOf(udp_);
  if (socketHook_)
    socketHook_(udp_, true);
}

void NotificationListener::RetryBind(Clock::time_point now) {
  if (!retryPort_ || now < retryAt_)
    return;
  udp_ = OpenListeningSocket(*retryPort_);
  if (udp_ == -1) {
    retryWait_ = std::min<Clock::duration>(retryWait_ * 2, kLongestBindRetry);
    retryAt_ = now + retryWait_;
    return;
  }
  retryPort_.reset();
  if (log_)
    log_("SetupListener success: port " + std::to_string(PortOf(udp_)));
  Opened();
}

void NotificationListener::SetSocketHook(SocketHook hook) {
  socketHook_ = std::move(hook);
  if (socketHook_ && udp_ != -1)
    socketHook_(udp_, true);
}

void NotificationListener::RenewSocketHook() {
  if (!socketHook_ || udp_ == -1)
    return;
  socketHook_(udp_, false);
  socketHook_(udp_, true);
}

void NotificationListener::Shutdown() {
  retryPort_.reset();
  if (udp_ != -1) {
    if (socketHook_)
      socketHook_(udp_, false);
    ::close(udp_);
    udp_ = -1;
    boundPort_ = 0;
    if (log_)
      log_("ShutdownListener");
  }
}

void NotificationListener::AttachStream(int fd, std::function<void()> closed, ConstData already,
                                        StreamRead read) {
  stream_ = fd;
  streamClosed_ = std::move(closed);
  streamRead_ = std::move(read);
  framer_ = StreamFramer();
  for (const auto& m : framer_.Feed(already))
    Deliver(ConstData(m.data(), m.size()), std::string(), true);
}

void NotificationListener::DetachStream() {
  stream_ = -1;
  streamClosed_ = nullptr;
  streamRead_ = nullptr;
}

void NotificationListener::Deliver(ConstData message, const std::string& sender, bool trusted) {
  if (WakeOnLanDatagram(message, sender, trusted))
    return;
  if (!trusted && !IsPeerMessage(message)) {
    if (log_)
      log_("Notification from " + sender + " ignored: not the relay.");
    return;
  }
  auto c = DecodeNotification(message, sender, seen_);
  if (!c)
    return;
  const auto id = static_cast<std::uint32_t>(c->command);
  // A peer may speak to the peer cache only: any other command in a peer's message would
  // let another agent wake this one.
  if (!trusted && id != kPeerCache) {
    if (log_)
      log_("Notification from " + sender + " ignored: not the relay.");
    return;
  }
  // A ping over the persistent connection proves nothing about datagrams: the connection
  // only logs it.
  if (id == kOpenPersistent || (id == kReachable && sender.empty())) {
    if (connection_)
      connection_(id, c->argument1, !sender.empty());
    return;
  }
  if (id == kForwardMessage) {
    Forward(*c);
    return;
  }
  if (sink_)
    sink_(*c);
}

bool NotificationListener::WakeOnLanDatagram(ConstData message, const std::string& sender,
                                             bool trusted) {
  if (!wol_.On())
    return false;
  const auto d = DecodeWakeOnLan(message);
  if (!d)
    return false;
  if (d->kind == WakeOnLanDatagram::kList) {
    if (!trusted) {
      if (log_)
        log_("Notification from " + sender + " ignored: not the relay.");
      return true;
    }
    if (lastListId_ && *lastListId_ == d->listId)
      return true;
    lastListId_ = d->listId;
    wol_.ProcessWolfPacket(now_, d->commandId, d->subnetAddress, d->prefixLength, d->count,
                           d->macs.data(), wolLog_);
    return true;
  }
  // Heard from another forwarder (or this one): the activity checks the sender's subnet.
  const IPAddressUnified from = TryTextToIPAddress(
      ConstData(reinterpret_cast<const std::uint8_t*>(sender.data()), sender.size()));
  if (from.valid && !sender.empty())
    wol_.ProcessMagicPacket(now_, from, d->mac.data(), wolLog_);
  return true;
}

void NotificationListener::Forward(const ControlCommand& c) {
  const std::string address = TextOf(c.source);
  const IPAddressUnified to = TryTextToIPAddress(
      ConstData(reinterpret_cast<const std::uint8_t*>(address.data()), address.size()));
  // Only this subnet's broadcast is served: a relayed payload never goes to an address that
  // the message itself names.
  if (!wol_.On() || address.empty() || !to.valid || to != wol_.BroadcastAddress() || udp_ == -1) {
    if (log_)
      log_("Forwarding to " + address + " refused: not this subnet's broadcast address.");
    return;
  }
  std::vector<std::uint8_t> datagram(
      c.payload.begin(), c.payload.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                 c.payloadSize, ControlCommand::kPayloadSize)));
  for (char ch : {'D', 'O', 'N', 'E'})
    datagram.push_back(static_cast<std::uint8_t>(ch));
  static const char* const kTexts[3] = {"ERROR: unable to send packet.",
                                        "ERROR: unable to send packet.",
                                        "ERROR: unable to send packet."};
  try {
    SendBroadcastDatagram(boundPort_, to, datagram, kTexts);
    if (debugLog_)
      debugLog_("Sent UDP message to " + address + ".");
  } catch (const BroadcastWOLError& e) {
    if (log_)
      log_("ERROR: unable to send packet (Error #" + std::to_string(e.Code()) + ").");
  } catch (...) {
    if (log_)
      log_("Failure sending UDP message to " + address + ".");
  }
}

void NotificationListener::Datagram(const unsigned char* bytes, std::size_t n,
                                    const std::string& sender) {
  Deliver(ConstData(bytes, n), sender, fromRelay_ && fromRelay_(sender));
}

bool NotificationListener::ReadStream() {
  unsigned char buffer[kNotificationMaxBytes];
  for (;;) {
    const long n = streamRead_
                       ? streamRead_(buffer, sizeof buffer)
                       : static_cast<long>(::recv(stream_, buffer, sizeof buffer, MSG_DONTWAIT));
    if (n > 0) {
      for (const auto& m : framer_.Feed(ConstData(buffer, static_cast<std::size_t>(n))))
        Deliver(ConstData(m.data(), m.size()), std::string(), true);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
      return true;
    // Closed by the relay, or broken: the owner reopens it.
    auto closed = std::move(streamClosed_);
    DetachStream();
    if (closed)
      closed();
    return true;
  }
}

bool NotificationListener::GetPendingMessage(Clock::time_point now) {
  now_ = now;
  if (stream_ != -1)
    ReadStream();
  if (udp_ == -1)
    RetryBind(now);
  if (udp_ == -1)
    return true;
  wol_.ClampLastActivity(now);
  if (!ReadDatagrams())
    return false;
  if (!wol_.On())
    return true;
  wol_.Step(
      now, wolLog_,
      [this](const BroadcastCommand& c) {
        if (broadcaster_)
          broadcaster_(boundPort_, c);
        else
          BroadcastWOLMessage(boundPort_, c);
      },
      [this] { return ReadDatagrams(); });
  return udp_ != -1;
}

bool NotificationListener::ReadDatagrams() {
  if (udp_ == -1)
    return false;
  unsigned char buffer[kNotificationMaxBytes];
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(udp_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == EMSGSIZE)
        return true;
      if (log_)
        log_("ListenerState: RecvFailed");
      Shutdown();
      return false;
    }
    // A datagram longer than the buffer is no message of this format.
    if (static_cast<std::size_t>(n) > sizeof buffer)
      continue;
    Datagram(buffer, static_cast<std::size_t>(n), AddressText(from));
  }
}

int OpenListeningSocket(std::uint16_t port) {
  const int fd = OpenBound(AF_INET6, port);
  return fd != -1 ? fd : OpenBound(AF_INET, port);
}

NotificationThread::NotificationThread(NotificationListener::Sink sink,
                                       NotificationListener::SenderCheck fromRelay,
                                       NotificationListener::Log log)
    : listener_(std::move(sink), std::move(fromRelay), log),
      persistent_(std::make_unique<PersistentConnection>(listener_, log)),
      thread_([this] { Run(); }) {}

NotificationThread::~NotificationThread() {
  Stop();
}

void NotificationThread::ConfigurePersistent(const PersistentSettings& settings) {
  {
    base::CheckedHold lock(mutex_);
    pendingPersistent_.push_back(
        [settings](PersistentConnection& c, std::chrono::steady_clock::time_point now) {
          c.Configure(settings, now);
        });
  }
  wake_.notify_all();
}

void NotificationThread::ReceivedHeartbeat(std::uint32_t interval) {
  {
    base::CheckedHold lock(mutex_);
    pendingPersistent_.push_back(
        [interval](PersistentConnection& c, std::chrono::steady_clock::time_point now) {
          c.ReceivedHeartbeat(interval, now);
        });
  }
  wake_.notify_all();
}

void NotificationThread::MarkReachabilityPing() {
  {
    base::CheckedHold lock(mutex_);
    pendingPersistent_.push_back(
        [](PersistentConnection& c, std::chrono::steady_clock::time_point) { c.UdpReaches(); });
  }
  wake_.notify_all();
}

void NotificationThread::SetPersistentEnabled(bool enabled) {
  persistent_->SetEnabled(enabled);
}

bool NotificationThread::StartPersistentUDPListener(std::uint16_t port) {
  return persistent_->StartPersistentUDPListener(port);
}

void NotificationThread::Configure(const ListenConfiguration& configuration) {
  {
    base::CheckedHold lock(mutex_);
    pending_ = configuration;
  }
  wake_.notify_all();
}

void NotificationThread::SetSocketHook(NotificationListener::SocketHook hook) {
  base::seams::MarkInstalled(base::seams::Seam::NotificationSocketHook, static_cast<bool>(hook));
  {
    base::CheckedHold lock(mutex_);
    pendingHook_ = std::move(hook);
  }
  wake_.notify_all();
}

void NotificationThread::RenewSocketHook() {
  {
    base::CheckedHold lock(mutex_);
    renewHook_ = true;
  }
  wake_.notify_all();
}

void NotificationThread::Stop() {
  {
    base::CheckedHold lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

std::uint16_t NotificationThread::BoundPort() const {
  base::CheckedHold lock(mutex_);
  return port_;
}

void NotificationThread::Run() {
  base::CheckedHold lock(mutex_);
  while (!stop_) {
    if (pendingHook_) {
      NotificationListener::SocketHook hook = std::move(*pendingHook_);
      pendingHook_.reset();
      lock.Unlock();
      listener_.SetSocketHook(std::move(hook));
      lock.Lock();
    }
    if (renewHook_) {
      renewHook_ = false;
      lock.Unlock();
      listener_.RenewSocketHook();
      lock.Lock();
    }
    if (pending_) {
      const ListenConfiguration c = *pending_;
      pending_.reset();
      lock.Unlock();
      if (c.listen)
        listener_.ListenTo(c.port, c.wol, std::chrono::steady_clock::now());
      else
        listener_.Shutdown();
      lock.Lock();
      port_ = listener_.BoundPort();
    }
    std::vector<std::function<void(PersistentConnection&, std::chrono::steady_clock::time_point)>>
        calls;
    calls.swap(pendingPersistent_);
    lock.Unlock();
    const auto now = std::chrono::steady_clock::now();
    for (const auto& call : calls)
      call(*persistent_, now);
    persistent_->Pass(now);
    listener_.GetPendingMessage(now);
    lock.Lock();
    port_ = listener_.BoundPort();
    // The pass rhythm: notifications are read about ten times a second; a configuration or
    // a stop is taken at once.
    wake_.wait_for(lock.ForWait(), std::chrono::milliseconds(100), [this]() ORV_REQUIRES(mutex_) {
      return stop_ || pending_ || !pendingPersistent_.empty() || pendingHook_ || renewHook_;
    });
  }
  lock.Unlock();
  persistent_->Close();
  listener_.Shutdown();
  persistent_->StopUDPListener();
}

}  // namespace orv::notify
