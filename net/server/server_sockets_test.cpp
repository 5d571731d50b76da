#include "net/server/server_sockets.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "net/http/socket_capabilities.h"
#include "testing/trust/crypto_fixtures.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::server {

namespace {

class Lines : public HTTPServerLogger {
 public:
  void Critical(const std::string& t) override { lines.push_back("C " + t); }
  void Debug(const std::string& t) override { lines.push_back("D " + t); }
  void AuditSSL(const std::string& t) override { lines.push_back("A " + t); }
  std::vector<std::string> lines;
};

std::vector<std::string> Texts(const std::vector<IPAddressUnified>& list) {
  std::vector<std::string> out;
  for (const auto& a : list)
    out.push_back(AddressText(a));
  return out;
}

TEST(GetIPAddressListForBind, TableOfBindLists) {
  SocketHelpers::InitializeSocketSupport();
  struct Case {
    const char* text;
    std::vector<std::string> addresses;
    std::vector<std::string> logged;
  } cases[] = {
      {"10.0.0.1; ;10.0.0.1",
       {"10.0.0.1"},
       {"C Illegal binding-address specification: ", "C Ignoring duplicate address: 10.0.0.1"}},
      {"  ", {}, {"C Illegal binding-address specification: "}},
      {"fe80::1",
       {},
       {"C Illegal binding-address specification: fe80::1 is a link-local IPV6 address and thus "
        "requires a zone index."}},
      {"::1;127.0.0.1", {"::1", "127.0.0.1"}, {}},
      {"not-an-address", {}, {"C Illegal binding-address specification: not-an-address"}},
  };
  for (const auto& c : cases) {
    Lines log;
    EXPECT_EQ(Texts(GetIPAddressListForBind(log, c.text)), c.addresses) << c.text;
    EXPECT_EQ(log.lines, c.logged) << c.text;
  }
  Lines log;
  const auto any = GetIPAddressListForBind(log, "");
  ASSERT_EQ(any.size(), 1u);
  EXPECT_TRUE(any[0].isAnyAddress());
}

TEST(SocketSet, ReadinessOfOneEntryPerDescriptor) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  SocketSet set;
  EXPECT_TRUE(set.IsEmpty());
  set.Select(TimeInterval::Zero());  // an empty set with no time-out returns at once
  set.AddReadSocket(-1);
  EXPECT_TRUE(set.IsEmpty());
  set.AddReadSocket(pair[0]);
  set.AddWriteSocket(pair[0]);
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  set.Select(TimeInterval::Second() * 10);
  EXPECT_TRUE(set.ReadyForRead(pair[0]));
  EXPECT_TRUE(set.ReadyForWrite(pair[0]));
  EXPECT_FALSE(set.ReadyForRead(pair[1]));  // not in the set
  EXPECT_FALSE(set.ReadyForRead(-1));
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(ConnectedSocket, ReadsPlainBytesAndReportsTheClose) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  HTTPServerConfiguration config;
  ConnectedSocket s(pair[0], nullptr, IPAddressUnified(127, 0, 0, 1), config);
  unsigned char buf[16];
  EXPECT_EQ(s.Read(buf, 0), 0u);
  EXPECT_EQ(s.Read(buf, sizeof buf), 0u);  // nothing yet: 0 bytes, no failure
  ASSERT_EQ(::write(pair[1], "abc", 3), 3);
  EXPECT_EQ(s.Read(buf, sizeof buf), 3u);
  EXPECT_EQ(s.Write(reinterpret_cast<const unsigned char*>("hi"), 2), 2u);
  char two[2];
  ASSERT_EQ(::read(pair[1], two, 2), 2);
  ::close(pair[1]);  // an orderly close: the next read reports it
  EXPECT_THROW(s.Read(buf, sizeof buf), SocketClosedError);
  s.Reset();
  s.Reset();
  EXPECT_FALSE(s.IsOpen());
}

// The server moves a connection from its reader to its worker and back: what the owner
// decided about it travels along, the accept time included, against which a refused
// connection's every later head is timed.
TEST(ConnectedSocket, AMoveKeepsTheDescriptorTheVerdictAndTheAcceptTime) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  HTTPServerConfiguration config;
  ConnectedSocket first(pair[0], nullptr, IPAddressUnified(127, 0, 0, 1), config);
  first.certificateVerdict = 2;
  first.acceptedAt = TimeMark(123456789);
  first.proven = true;
  first.peerJudged = true;
  ConnectedSocket constructed(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(constructed.Descriptor(), pair[0]);
  EXPECT_EQ(constructed.certificateVerdict, 2u);
  EXPECT_EQ(constructed.acceptedAt, TimeMark(123456789));
  EXPECT_TRUE(constructed.proven);
  EXPECT_TRUE(constructed.peerJudged);
  ConnectedSocket assigned;
  assigned = std::move(constructed);
  EXPECT_FALSE(constructed.IsOpen());
  EXPECT_EQ(assigned.Descriptor(), pair[0]);
  EXPECT_EQ(assigned.certificateVerdict, 2u);
  EXPECT_EQ(assigned.acceptedAt, TimeMark(123456789));
  EXPECT_TRUE(assigned.proven);
  EXPECT_TRUE(assigned.peerJudged);
  ::close(pair[1]);
}

// A parked connection is tried once what waits unread lets its first read go as far as a
// client's first flight takes it: over TLS, its whole first record.
TEST(ConnectedSocket, ItsFirstFlightHasComeOnceItsWholeFirstRecordWaits) {
  StartCryptoForTests();
  const std::string hello = TLSClientHello();
  ASSERT_GT(hello.size(), 5u);
  ASSERT_EQ(hello[0], '\x16');
  const SharedSslContext tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  struct Case {
    const char* name;
    bool overTLS;
    std::string sent;
    bool come;
  } cases[] = {
      {"nothing yet", true, "", false},
      {"three bytes of the record's head", true, hello.substr(0, 3), false},
      {"the record's head alone", true, hello.substr(0, 5), false},
      {"all of the hello but its last byte", true, hello.substr(0, hello.size() - 1), false},
      {"the whole hello", true, hello, true},
      {"the whole hello and more", true, hello + "\x16\x03", true},
      {"a plain request, which fails the handshake at once", true, "G", true},
      {"a byte, on a server without TLS", false, "G", true},
  };
  HTTPServerConfiguration config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    ConnectedSocket s(pair[0], c.overTLS ? tls : nullptr, IPAddressUnified(127, 0, 0, 1), config);
    ASSERT_EQ(::write(pair[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    EXPECT_EQ(s.FirstFlightCome(), c.come);
    // Peeked, never taken: the handshake still reads it all.
    std::string waiting(c.sent.size() + 16, '\0');
    EXPECT_EQ(std::max<ssize_t>(
                  0, ::recv(pair[0], waiting.data(), waiting.size(), MSG_PEEK | MSG_DONTWAIT)),
              static_cast<ssize_t>(c.sent.size()));
    ::close(pair[1]);
  }
}

// A flood's holders reconnect at once, hundreds from one host: the listening queue holds
// such a burst until the server takes it, so that no client (a peer among them) is dropped
// to try again only a second later.
TEST(ServerSocket, ItsListeningQueueHoldsABurstOfHundredsOfConnections) {
  constexpr int kBurst = 300;
  int cap = 0;
  if (std::FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
    if (std::fscanf(f, "%d", &cap) != 1)
      cap = 0;
    std::fclose(f);
  }
  if (cap < kBurst)
    GTEST_SKIP() << "the system holds at most " << cap << " connections for a listener";
  SocketHelpers::InitializeSocketSupport();
  HTTPServerConfiguration config;
  const ServerSocket listening(IPAddressUnified(127, 0, 0, 1), config);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(listening.LocalPort());
  std::vector<int> clients;
  for (int i = 0; i < kBurst; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
  }
  // Nobody accepts: each is connected once the system holds it for the listener. One
  // dropped would stay unconnected (its retries dropped too); a bounded poll.
  const auto connected = [&] {
    int n = 0;
    for (int fd : clients) {
      tcp_info info{};
      socklen_t size = sizeof info;
      n += ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_state == TCP_ESTABLISHED;
    }
    return n;
  };
  const TimeMark start = TimeMark::Now();
  while (connected() < kBurst && TimeMark::Now() - start < TimeInterval::Second() * 10)
    ::usleep(10000);
  EXPECT_EQ(connected(), kBurst);
  for (int fd : clients)
    ::close(fd);
}

}  // namespace

}  // namespace orv::server
