/*
 * Turns a bind list into listening sockets, accepts connections from them and moves bytes over
 * each one, plain or TLS. TryBindWithRetry repeats TryBind, which parses the list and constructs
 * one ServerSocket per address; Accept then hands out a ConnectedSocket that has done no I/O yet.
 * The first Read with a non-zero capacity settles whether the connection is TLS, and the later
 * calls go by whether ssl_ is set. A SocketSet is filled, selected on and queried by descriptor,
 * then cleared for the next pass. Each socket object owns its descriptor, with -1 meaning that it
 * holds none.
 */
#include "net/server/server_sockets.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/threads/sigpipe_block.h"  // the TLS library writes with write()
#include "net/http/socket_address.h"
#include "net/http/socket_capabilities.h"
#include "net/http/socket_error.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::server {

std::string AddressText(const IPAddressUnified& address) {
  const auto text = IPAddressToText(address, false, enumIPAddressToTextFormat::Compressed);
  const ConstData d = text;
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

namespace {

// A probe that throws counts as no combined stack: an empty bind list then yields the
// default-constructed address, and ServerSocket leaves IPV6_V6ONLY untouched.
bool IsCombined() {
  try {
    return SocketHelpers::IsCombinedIPV6AndIPV4Stack();
  } catch (...) {
    return false;
  }
}

void CloseDescriptor(int fd) {
  if (fd != -1)
    ::close(fd);
}

}  // namespace

// ---------------------------------------------------------------------------------------
void SocketSet::Set(int descriptor, short events) {
  if (descriptor < 0)
    return;
  const auto at = static_cast<std::size_t>(descriptor);
  // Growth at least doubles, so rising descriptors do not resize each time: descriptor 9 in a new
  // set makes 10 slots, and descriptor 10 then makes max(11, 20) = 20.
  if (at >= index_.size())
    index_.resize(std::max(at + 1, index_.size() * 2), 0);
  // A descriptor asked for twice keeps one entry with both events merged, so Returned finds the
  // whole answer in one place.
  if (index_[at] != 0) {
    entries_[index_[at] - 1].events |= events;
    return;
  }
  entries_.push_back(pollfd{descriptor, events, 0});
  // Taken after the push, the size is the new entry's index plus one: the first entry stores 1,
  // which leaves 0 free to mean absent.
  index_[at] = static_cast<std::uint32_t>(entries_.size());
}

// Only the slots in use are zeroed, so the cost follows the number of entries and not the highest
// descriptor. The loop needs the entries, so it must come before they are cleared.
void SocketSet::Clear() {
  for (const pollfd& e : entries_)
    index_[static_cast<std::size_t>(e.fd)] = 0;
  entries_.clear();
}

void SocketSet::Select(TimeInterval timeout) {
  // Microseconds are cut to milliseconds: 1500 gives 1, and 999 gives 0, which makes poll return
  // at once.
  const std::int64_t wanted = std::max<std::int64_t>(0, timeout.Microseconds() / 1000);
  // A wait too long for poll's int becomes -1, which poll takes as no deadline.
  const int ms = wanted > std::numeric_limits<int>::max() - 1 ? -1 : static_cast<int>(wanted);
  if (entries_.empty()) {
    if (ms > 0)
      MilliSecondSleep(static_cast<unsigned>(ms));
    return;
  }
  ThrowLastSocketError(::poll(entries_.data(), entries_.size(), ms));
}

// The result is 0 for a descriptor that is not in the set, and also before a Select, because Set
// stores new entries with revents 0.
short SocketSet::Returned(int descriptor) const {
  const auto at = static_cast<std::size_t>(descriptor);
  if (descriptor < 0 || at >= index_.size() || index_[at] == 0)
    return 0;
  return entries_[index_[at] - 1].revents;
}

// ---------------------------------------------------------------------------------------
ConnectedSocket::ConnectedSocket(int descriptor, SharedSslContext context,
                                 const IPAddressUnified& client,
                                 const HTTPServerConfiguration& configuration)
    : descriptor_(descriptor),
      context_(std::move(context)),
      client_(client),
      recognisePlain_(configuration.OpportunisticTLS) {}

// The default member values make this an empty connection first, so the Reset inside the
// assignment finds nothing to close.
ConnectedSocket::ConnectedSocket(ConnectedSocket&& other) noexcept {
  *this = std::move(other);
}

ConnectedSocket& ConnectedSocket::operator=(ConnectedSocket&& other) noexcept {
  // Without this test a self-move would reach Reset and close the very connection it should keep.
  if (this == &other)
    return *this;
  Reset();
  descriptor_ = other.descriptor_;
  // The source gives up the descriptor here; otherwise its destructor would close the one now
  // owned by this object. A field added to the class must be carried over in this list too, or it
  // is lost when a connection moves.
  other.descriptor_ = -1;
  ssl_ = std::move(other.ssl_);
  context_ = other.context_;
  client_ = other.client_;
  initialised_ = other.initialised_;
  recognisePlain_ = other.recognisePlain_;
  certificateVerdict = other.certificateVerdict;
  proven = other.proven;
  peerJudged = other.peerJudged;
  peerCertificate = std::move(other.peerCertificate);
  unparked = other.unparked;
  sentWhileParked = other.sentWhileParked;
  parkedAt = other.parkedAt;
  acceptedAt = other.acceptedAt;
  arrival = other.arrival;
  return *this;
}

ConnectedSocket::~ConnectedSocket() {
  Reset();
}

void ConnectedSocket::Initialize() {
  bool tls = context_ != nullptr;
  if (tls && recognisePlain_) {
    unsigned char first = 0;
    // Peeking leaves the byte in the socket, so the handshake or the plain read still sees the
    // stream from its start.
    const ssize_t n = ::recv(descriptor_, &first, 1, MSG_PEEK);
    ThrowLastSocketError(static_cast<int>(n));
    if (n == 0)
      throw SocketClosedError();
    // The letters are the first ones of HTTP methods: 'G' means a plain request, while 22, the
    // first byte of a TLS handshake record, means TLS. The test for 0 is needed because strchr
    // also finds the string's terminating null.
    tls = std::strchr("CDGHOPT", first) == nullptr || first == 0;
  }
  if (tls) {
    AutoSSL ssl = CreateSSL(context_.get());
    SSLSetFD(ssl.get(), descriptor_);
    ssl_ = std::move(ssl);
    DirectSigpipeBlock guard;
    SSLAccept(ssl_.get());
  }
  // Reached only when nothing above threw. It says that the kind of connection is settled; whether
  // the handshake has finished is for HandshakeDone to tell.
  initialised_ = true;
}

bool ConnectedSocket::FirstFlightCome() const {
  if (initialised_ || descriptor_ == -1)
    return false;
  // A TLS record: its type, two bytes of version, two of length, then the record.
  unsigned char head[5] = {};
  // A closed peer (0) and an error or empty socket (-1) both answer false here; the peek consumes
  // nothing.
  const ssize_t n = ::recv(descriptor_, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  if (n <= 0)
    return false;
  if (!HandshakeAhead())
    return true;
  constexpr unsigned char kHandshakeRecord = 22;
  if (head[0] != kHandshakeRecord)
    return true;
  // With fewer than five bytes the record's length is not yet known.
  if (n < static_cast<ssize_t>(sizeof head))
    return false;
  // FIONREAD gives the count of all waiting bytes, so the record need not be copied out to be
  // measured.
  int waiting = 0;
  if (::ioctl(descriptor_, FIONREAD, &waiting) != 0)
    return false;
  // The length is big-endian: bytes 2 and 0 give 2 << 8 | 0 = 512, so 517 bytes must be waiting,
  // head included.
  return waiting >= static_cast<int>(sizeof head) + (head[3] << 8 | head[4]);
}

std::size_t ConnectedSocket::Read(unsigned char* data, std::size_t capacity) {
  if (capacity == 0 || descriptor_ == -1)
    return 0;
  if (!initialised_)
    Initialize();
  if (ssl_) {
    // A TLS read may also write, for instance handshake messages or alerts, so it needs the guard
    // as much as a write does.
    DirectSigpipeBlock guard;
    return SSLRead(ssl_.get(), data, capacity);
  }
  const ssize_t n = ::recv(descriptor_, data, capacity, 0);
  if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK))
    return 0;
  ThrowLastSocketError(static_cast<int>(n));
  // For recv, 0 means the peer has closed. Raising it as an exception keeps a returned 0 free to
  // mean nothing to read now; the capacity test at the top rules out a 0 caused by an empty
  // buffer.
  if (n == 0)
    throw SocketClosedError();
  return static_cast<std::size_t>(n);
}

// Does not start TLS itself, so on a TLS connection Read must have come first: until then ssl_ is
// null and the bytes would go out unencrypted. The count may be less than size, and the caller
// keeps the rest.
std::size_t ConnectedSocket::Write(const unsigned char* data, std::size_t size) {
  if (size == 0 || descriptor_ == -1)
    return 0;
  if (ssl_) {
    DirectSigpipeBlock guard;
    return SSLWrite(ssl_.get(), data, size);
  }
  const ssize_t n = ::send(descriptor_, data, size, MSG_NOSIGNAL);
  if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK))
    return 0;
  ThrowLastSocketError(static_cast<int>(n));
  return static_cast<std::size_t>(n);
}

bool ConnectedSocket::HandshakeDone() const {
  return ssl_ && SSL_is_init_finished(ssl_.get());
}

// Bytes that the TLS library has already decrypted are invisible to poll, so a descriptor can look
// idle while a Read would return data at once.
bool ConnectedSocket::IsSSLPending() const {
  return ssl_ && SSL_pending(ssl_.get()) > 0;
}

void ConnectedSocket::Reset() {
  // Both handles move to locals first, so a second call finds -1 and null and does nothing.
  const int fd = descriptor_;
  AutoSSL ssl = std::move(ssl_);
  descriptor_ = -1;
  try {
    // The close notification is sent only after a finished handshake; OpenSSL treats SSL_shutdown
    // during one as an error.
    if (ssl && SSL_is_init_finished(ssl.get())) {
      DirectSigpipeBlock guard;
      SSL_shutdown(ssl.get());
    }
    if (fd != -1)
      ::shutdown(fd, SHUT_WR);
  } catch (const std::exception& e) {
    // The destructor calls this method, so an exception must end here and not leave it.
    HTTPServerLogger::s_logger->Debug(std::string("Socket shutdown error: ") + e.what());
  }
  // The TLS object refers to the descriptor by number, so it goes before the number is released
  // for reuse.
  ssl.reset();
  CloseDescriptor(fd);
}

void ConnectedSocket::Abort() {
  if (descriptor_ != -1) {
    // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
    const linger cut{1, 0};
    ::setsockopt(descriptor_, SOL_SOCKET, SO_LINGER, &cut, sizeof cut);
  }
  ssl_.reset();
  CloseDescriptor(descriptor_);
  descriptor_ = -1;
}

X509* ConnectedSocket::GetClientCertificate() const {
  return ssl_ ? SSL_get1_peer_certificate(ssl_.get()) : nullptr;
}

// On the server side OpenSSL leaves the peer's own certificate out of this chain;
// GetClientCertificate supplies it.
STACK_OF(X509) * ConnectedSocket::GetClientCertificateChain() const {
  return ssl_ ? SSL_get_peer_cert_chain(ssl_.get()) : nullptr;
}

std::string ConnectedSocket::ClientCertificateDigest() const {
  X509* certificate = GetClientCertificate();
  if (!certificate)
    return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool made = X509_digest(certificate, EVP_sha256(), digest, &length) == 1;
  // Releases the reference taken above, whether or not the digest was made.
  X509_free(certificate);
  return made ? std::string(reinterpret_cast<const char*>(digest), length) : std::string();
}

// ---------------------------------------------------------------------------------------
ServerSocket::ServerSocket(const IPAddressUnified& address,
                           const HTTPServerConfiguration& configuration)
    : configuration_(&configuration) {
  const bool combined = IsCombined();
  // Only the low 16 bits of the port count: 65616 becomes 80.
  const SocketIPAddressNode node(address, static_cast<std::uint16_t>(configuration.Port & 0xffff),
                                 true);
  const int fd = ::socket(node.family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  ThrowLastSocketError(fd);
  descriptor_ = fd;
  try {
    if (node.family == AF_INET6 && combined) {
      // The wildcard :: gets 0 and takes IPv4 clients too; ::1 gets 1, so its socket is confined
      // to IPv6 and leaves the IPv4 side of the port alone.
      const int v6only =
          (address.isAnyAddress() || address.isIPv4Mapped() || !address.isIPv6) ? 0 : 1;
      ThrowLastSocketError(::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only));
    }
    const int one = 1;
    // Lets a restarted server bind while connections of its predecessor are still in TIME_WAIT.
    ThrowLastSocketError(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one));
    // A pending connection can vanish between poll and accept; a blocking accept would then stall
    // the serving thread.
    int nonBlocking = 1;
    ThrowLastSocketError(::ioctl(fd, FIONBIO, &nonBlocking));
    ThrowLastSocketError(::bind(fd, node.Address(), static_cast<socklen_t>(node.addressLength)));
    ThrowLastSocketError(::listen(fd, kListenQueue));
  } catch (...) {
    // A constructor that throws gets no destructor call, so the descriptor is closed here.
    CloseDescriptor(fd);
    descriptor_ = -1;
    throw;
  }
}

ServerSocket::ServerSocket(ServerSocket&& other) noexcept
    : descriptor_(other.descriptor_), configuration_(other.configuration_) {
  other.descriptor_ = -1;
}

ServerSocket::~ServerSocket() {
  CloseDescriptor(descriptor_);
}

std::uint16_t ServerSocket::LocalPort() const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  if (a.ss_family == AF_INET)
    return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

ConnectedSocket ServerSocket::Accept(const SharedSslContext& context) const {
  UnifiedSockAddr peer{};
  socklen_t len = sizeof peer;
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is asked
  // for here.
  const int fd = ::accept4(descriptor_, &peer.generic, &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  ThrowLastSocketError(fd);
  IPAddressUnified client(peer);
  client.unmapToIPV4();
  // Small responses and heads go out at once rather than waiting for more to send.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The configuration is held by pointer, so it must outlive the listening socket.
  return ConnectedSocket(fd, context, client, *configuration_);
}

// ---------------------------------------------------------------------------------------
namespace {
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos)
    return std::string();
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}
}  // namespace

std::vector<IPAddressUnified> GetIPAddressListForBind(HTTPServerLogger& logger,
                                                      const std::string& text) {
  std::vector<IPAddressUnified> list;
  if (text.empty()) {
    list.push_back(IsCombined() ? IPAddressUnified(0, 0, 0, 0, 0, 0, 0, 0) : IPAddressUnified());
    return list;
  }
  std::size_t start = 0;
  while (true) {
    // A trailing ";" yields one more, empty entry, which is logged as illegal: for "::1;" the
    // second start equals the length, where substr still gives an empty string.
    const std::size_t end = text.find(';', start);
    const std::string entry =
        Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    IPAddressUnified a;
    if (!entry.empty()) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(entry.data());
      a = TryUTextToIPAddress(UStringRef<UTF8>(p, p + entry.size()));
    }
    if (entry.empty() || !a.valid) {
      logger.Critical("Illegal binding-address specification: " + entry);
    } else if (a.isIPv6 && a.bytes[0] == 0xfe && (a.bytes[1] & 0xc0) == 0x80 && !a.HasZoneIndex()) {
      logger.Critical("Illegal binding-address specification: " + entry +
                      " is a link-local IPV6 address and thus requires a zone index.");
    } else {
      bool seen = false;
      // Compares parsed addresses and not their text.
      for (const auto& b : list)
        seen = seen || b == a;
      if (seen)
        logger.Critical("Ignoring duplicate address: " + entry);
      else
        list.push_back(a);
    }
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return list;
}

// An address that fails is logged and skipped, and one bound socket is enough for success. Sockets
// already in the vector count too, so it should be empty on entry.
bool TryBind(HTTPServerLogger& logger, const HTTPServerConfiguration& configuration,
             std::vector<ServerSocket>& sockets) {
  for (const auto& address : GetIPAddressListForBind(logger, configuration.BindAddressList)) {
    try {
      logger.Debug("Opening socket with IP address: " + AddressText(address));
      sockets.emplace_back(address, configuration);
    } catch (const std::exception& e) {
      logger.Critical("Can't listen on address [" + AddressText(address) + "]: " + e.what());
    }
  }
  return !sockets.empty();
}

bool TryBindWithRetry(const HTTPServerConfiguration& configuration, EventMaster& stop,
                      std::vector<ServerSocket>& sockets, TimeInterval pause) {
  HTTPServerLogger& logger = *HTTPServerLogger::s_logger;
  while (true) {
    // A stop asked for before or during the binding ends it in order, with nothing bound.
    if (base::UnixPlatform::WaitForSingleEvent(stop, TimeInterval::Zero()))
      return false;
    if (TryBind(logger, configuration, sockets))
      return true;
    logger.Critical("Unable to start http server: socket may already be in use on port " +
                    std::to_string(configuration.Port) + ",  next retry in " +
                    std::to_string(pause.Microseconds() / 1000000) + " seconds");
    // The pause waits on the stop event, so a stop ends it early. TryBind has just failed, which
    // means the vector is still empty for the next try.
    if (base::UnixPlatform::WaitForSingleEvent(stop, pause))
      return false;
  }
}

}  // namespace orv::server
