#include "net/http/socket_reader_writer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/startup.h"
#include "net/http/chunked_body.h"
#include "net/http/direct_response_head.h"
#include "net/http/socket_unified.h"
#include "testing/foundation/test_support.h"
#include "testing/net/loopback_peers.h"

namespace orv::http {

using namespace orv::crypto;
using namespace orv::base;

namespace {

// A connected pair over loopback TCP: the client end a SocketUnified, the server end a
// bare descriptor.
struct LoopbackPair {
  LoopbackPair() {
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(listenFd, 1) != 0)
      throw std::runtime_error("listen");
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &size);
    client = SocketBuilder().UseCombinedStack(false).Finish();
    if (!client->ConnectSocket(
            SocketIPAddressNode(IPAddressUnified(127, 0, 0, 1), ntohs(a.sin_port), false)))
      throw std::runtime_error("connect");
    server = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~LoopbackPair() {
    ::close(server);
    ::close(listenFd);
  }
  // Exactly n bytes from the server end, waiting at most 30 seconds for them.
  std::string ServerReceives(std::size_t n) const {
    std::string got;
    while (got.size() < n) {
      struct pollfd p {
        server, POLLIN, 0
      };
      if (::poll(&p, 1, 30000) != 1)
        throw std::runtime_error("nothing came");
      char b[256];
      const ssize_t r = ::recv(server, b, std::min(sizeof b, n - got.size()), 0);
      if (r <= 0)
        throw std::runtime_error("closed");
      got.append(b, static_cast<std::size_t>(r));
    }
    return got;
  }
  bool ServerHasNothing() const {
    char b;
    return ::recv(server, &b, 1, MSG_DONTWAIT) == -1 && errno == EAGAIN;
  }

  int listenFd = -1;
  int server = -1;
  std::unique_ptr<SocketUnified> client;
};

std::uint32_t Be32(const std::string& s, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

TEST(SocketReaderWriter, BackChannelReportsEveryReadToThePeer) {
  LoopbackPair pair;
  ASSERT_EQ(::send(pair.server, "hello", 5, 0), 5);
  ::shutdown(pair.server, SHUT_WR);  // the server still listens to the back channel
  SocketReaderWriter io;
  unsigned char block[64];
  const int fd = pair.client->Descriptor();
  ASSERT_TRUE(PollUntil([&] {
    struct pollfd p {
      fd, POLLIN, 0
    };
    return ::poll(&p, 1, 0) == 1;
  }));
  ASSERT_EQ(io.Read(false, fd, block, sizeof block, true), 5);
  const std::string first = pair.ServerReceives(9);
  EXPECT_EQ(first[0], '\0');  // the stream's opening byte
  EXPECT_EQ(Be32(first, 1), 5u);
  const std::uint32_t t1 = Be32(first, 5);

  // The peer's end of data is reported as well, with a count of 0.
  ASSERT_EQ(io.Read(false, fd, block, sizeof block, true), 0);
  const std::string second = pair.ServerReceives(8);
  EXPECT_EQ(Be32(second, 0), 0u);
  EXPECT_GE(Be32(second, 4), t1);
  EXPECT_EQ(io.TotalReceived(), 5u);
  EXPECT_TRUE(io.PendingBackChannel().IsEmpty());
}

// While the back channel cannot be sent, its reports wait whole: the buffer never holds a
// record cut short, which would garble every later one at the server.
TEST(SocketReaderWriter, BackChannelThatCannotBeSentKeepsWholeRecords) {
  LoopbackPair pair;
  const int fd = pair.client->Descriptor();
  ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);  // every back-channel send now fails
  SocketReaderWriter io;
  unsigned char block[64];
  for (int i = 0; i < 150; ++i) {
    ASSERT_EQ(::send(pair.server, "z", 1, 0), 1);
    ASSERT_TRUE(PollUntil([&] {
      struct pollfd p {
        fd, POLLIN, 0
      };
      return ::poll(&p, 1, 0) == 1;
    }));
    ASSERT_EQ(io.Read(false, fd, block, sizeof block, true), 1);
  }
  const std::string pending = MakeString(io.PendingBackChannel());
  EXPECT_EQ(pending.size(), 1u + 127u * 8u);  // as many whole records as fit
  for (std::size_t at = 1; at + 8 <= pending.size(); at += 8)
    ASSERT_EQ(Be32(pending, at), 1u) << at;
  EXPECT_EQ(io.TotalReceived(), 150u);
}

TEST(SocketReaderWriter, NoBackChannelSendsNothing) {
  LoopbackPair pair;
  ASSERT_EQ(::send(pair.server, "abc", 3, 0), 3);
  SocketReaderWriter io;
  unsigned char block[64];
  const int fd = pair.client->Descriptor();
  ASSERT_TRUE(PollUntil([&] {
    struct pollfd p {
      fd, POLLIN, 0
    };
    return ::poll(&p, 1, 0) == 1;
  }));
  EXPECT_EQ(io.Read(false, fd, block, sizeof block, false), 3);
  EXPECT_TRUE(pair.ServerHasNothing());
  // The opening byte waits for the first report.
  EXPECT_EQ(MakeString(io.PendingBackChannel()), std::string(1, '\0'));
}

TEST(SocketReaderWriter, WritingToAPeerThatHasGoneFailsWithoutASignal) {
  LoopbackPair pair;
  ::close(pair.server);
  pair.server = -1;
  SocketReaderWriter io;
  const std::string data(65536, 'x');
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // The first send may still be taken; once the peer's reset is back, sends fail.
  EXPECT_TRUE(PollUntil(
      [&] { return io.Write(false, pair.client->Descriptor(), bytes, data.size()) == -1; }, 30));
}

// A read step over the socket, as the direct exchange reads.
class SocketBlocks : public BlockReader {
 public:
  SocketBlocks(SocketReaderWriter& io, int fd) : io_(io), fd_(fd) {}
  std::size_t ReadBlock(unsigned char* buffer, std::size_t size) override {
    const long n = io_.Read(false, fd_, buffer, size, false);
    if (n < 0)
      throw std::runtime_error("read failed");
    return static_cast<std::size_t>(n);
  }

 private:
  SocketReaderWriter& io_;
  int fd_;
};

struct Fetched {
  DirectHeadResults results;
  std::string head;
  std::string body;
  bool chunkedComplete = false;
};

// One GET to the scripted peer: the head through the scanner in 4096-byte blocks, then a
// chunked body through ReadChunkedData, or the rest of the stream.
Fetched Fetch(ScriptedHttpPeer& peer) {
  auto s = SocketBuilder().UseCombinedStack(false).Timeout(TimeInterval::Second() * 30).Finish();
  if (!s->ConnectSocket(SocketIPAddressNode(IPAddressUnified(127, 0, 0, 1), peer.Port(), false)))
    throw std::runtime_error("connect");
  SocketReaderWriter io;
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  io.Write(false, s->Descriptor(), reinterpret_cast<const unsigned char*>(request.data()),
           request.size());
  Fetched f;
  DirectResponseHeadScanner scanner;
  unsigned char block[4096];
  const unsigned char* position = block;
  std::size_t rest = 0;
  for (;;) {
    const long n = io.Read(false, s->Descriptor(), block, sizeof block, false);
    if (n <= 0)
      throw std::runtime_error("the head did not end");
    if (scanner.CheckHeaders(f.results, block, static_cast<std::size_t>(n), position, rest) == 1)
      break;
  }
  f.head = StringOf(scanner.Head());
  SocketBlocks reader(io, s->Descriptor());
  StringReceiver sink(f.body);
  if (f.results.chunked) {
    f.chunkedComplete = ReadChunkedData(reader, sink, block, sizeof block, position, rest);
  } else {
    f.body.assign(reinterpret_cast<const char*>(position), rest);
    while (std::size_t n = reader.ReadBlock(block, sizeof block))
      f.body.append(reinterpret_cast<const char*>(block), n);
  }
  return f;
}

class ScriptedPeerReading : public ::testing::Test {
 protected:
  void SetUp() override { ORV_REQUIRE_TOOL("python3"); }
};

TEST_F(ScriptedPeerReading, ChunkedBodyIsReadWhole) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"status": 200,
      "headers": [["Transfer-Encoding", "chunked"], ["Server", "Relay-7 MixedCase"]],
      "chunked": ["Wiki", "pedia", "", "x"]}]}]})");
  Fetched f = Fetch(peer);
  EXPECT_EQ(f.results.status, 200u);
  EXPECT_TRUE(f.results.chunked);
  EXPECT_TRUE(f.chunkedComplete);
  EXPECT_EQ(f.body, "Wikipedia");
  EXPECT_NE(f.head.find("server: Relay-7 MixedCase\r"), std::string::npos) << f.head;
}

TEST_F(ScriptedPeerReading, ChunkedBodyCutByThePeerIsIncomplete) {
  const std::string head = "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t into : {3u, 9u, 14u, 18u}) {  // inside a size line, data, the final chunk
    ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"status": 200,
        "headers": [["Transfer-Encoding", "chunked"]], "chunked": ["Wiki", "pedia"],
        "cut_after": )" + std::to_string(head.size() + into) +
                          "}]}]}");
    Fetched f = Fetch(peer);
    EXPECT_FALSE(f.chunkedComplete) << into;
  }
}

TEST_F(ScriptedPeerReading, SlowAnswerIsReadWhole) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"status": 200,
      "raw_headers": "content-length:10\r\n", "body": "0123456789",
      "cut_after": 20, "stall_after": 0.3}]}]})");
  Fetched f = Fetch(peer);
  EXPECT_TRUE(f.results.hasContentLength);
  EXPECT_EQ(f.results.contentLength, 10u);
  EXPECT_EQ(f.body, "0123456789");
}

TEST_F(ScriptedPeerReading, OverLongHeadIsRefused) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"status": 200,
      "long_header": 1100000, "body": "x"}]}]})");
  EXPECT_THROW(Fetch(peer), ResponseHeadTooLong);
}

// TLS over the socket against openssl s_server.
class TlsReading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTool("openssl"))
      return;
    fixtures_ = new TempFolder;
    MakeTlsFixtures(fixtures_->File("tls"));
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    InitializeOpenSSL(false);
    WriteFile(served_.File("page.txt"), std::string(10000, 'p') + "END");
  }
  void TearDown() override {
    if (ssl_ != nullptr)
      SSL_free(ssl_);
    if (ctx_ != nullptr)
      SSL_CTX_free(ctx_);
  }
  std::string Fixture(const std::string& name) { return fixtures_->File("tls/" + name); }

  // Connects and completes the handshake (no verification: that is the direct path's).
  void Connect(std::uint16_t port) {
    socket_ = SocketBuilder().UseCombinedStack(false).Finish();
    ASSERT_TRUE(
        socket_->ConnectSocket(SocketIPAddressNode(IPAddressUnified(127, 0, 0, 1), port, false)));
    ctx_ = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx_, nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    ssl_ = SSL_new(ctx_);
    ASSERT_NE(ssl_, nullptr);
    SSL_set_fd(ssl_, socket_->Descriptor());
    ASSERT_EQ(SSL_connect(ssl_), 1);
  }

  static TempFolder* fixtures_;
  TempFolder served_;
  std::unique_ptr<SocketUnified> socket_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};
TempFolder* TlsReading::fixtures_ = nullptr;

TEST_F(TlsReading, ReadsToTheAnnouncedCloseAndLeavesRoomInTheBuffer) {
  TlsServerPeer server(served_.Path(), Fixture("server.pem"), Fixture("server.key"));
  ASSERT_NO_FATAL_FAILURE(Connect(server.Port()));
  SocketReaderWriter io;
  io.tlsConnection = ssl_;
  const std::string request = "GET /page.txt HTTP/1.0\r\n\r\n";
  ASSERT_EQ(io.Write(true, socket_->Descriptor(),
                     reinterpret_cast<const unsigned char*>(request.data()), request.size()),
            static_cast<long>(request.size()));
  std::string answer;
  unsigned char block[8];
  long n;
  while ((n = io.Read(true, socket_->Descriptor(), block, sizeof block, false)) > 0) {
    EXPECT_LE(n, 7);  // one byte of the buffer is never filled
    answer.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(n, 0);  // close_notify: the end of the answer
  EXPECT_EQ(answer.substr(answer.size() - 13), std::string(10, 'p') + "END");
  EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u);
  EXPECT_EQ(io.TotalReceived(), answer.size());
}

// A TLS connection cut without close_notify is a failure, never the end of a body.
TEST_F(TlsReading, ACutWithoutCloseNotifyIsAFailure) {
  auto server =
      std::make_unique<TlsServerPeer>(served_.Path(), Fixture("server.pem"), Fixture("server.key"));
  ASSERT_NO_FATAL_FAILURE(Connect(server->Port()));
  SocketReaderWriter io;
  io.tlsConnection = ssl_;
  server.reset();  // the server process ends; its kernel closes the connection
  unsigned char block[64];
  EXPECT_EQ(io.Read(true, socket_->Descriptor(), block, sizeof block, false), -1);
}

// The TLS library writes to the socket without MSG_NOSIGNAL; a write to a peer that has
// gone must still fail as a result, not end the process with SIGPIPE.
TEST_F(TlsReading, WritingToAPeerThatHasGoneFailsWithoutASignal) {
  auto server =
      std::make_unique<TlsServerPeer>(served_.Path(), Fixture("server.pem"), Fixture("server.key"));
  ASSERT_NO_FATAL_FAILURE(Connect(server->Port()));
  SocketReaderWriter io;
  io.tlsConnection = ssl_;
  server.reset();
  const std::string data(16384, 'x');
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  EXPECT_TRUE(PollUntil(
      [&] { return io.Write(true, socket_->Descriptor(), bytes, data.size()) == -1; }, 30));
  // The signal was not left pending for this thread either.
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(TlsReading, BackChannelTravelsInsideTls) {
  TlsServerPeer server(served_.Path(), Fixture("server.pem"), Fixture("server.key"));
  ASSERT_NO_FATAL_FAILURE(Connect(server.Port()));
  SocketReaderWriter io;
  io.tlsConnection = ssl_;
  // s_server -WWW reads the request line first; the back-channel bytes of the first read
  // follow it without harm, and the answer must still come whole.
  const std::string request = "GET /page.txt HTTP/1.0\r\n\r\n";
  io.Write(true, socket_->Descriptor(), reinterpret_cast<const unsigned char*>(request.data()),
           request.size());
  std::string answer;
  unsigned char block[4096];
  long n;
  while ((n = io.Read(true, socket_->Descriptor(), block, sizeof block, true)) > 0)
    answer.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(n));
  EXPECT_NE(answer.find(std::string(10, 'p') + "END"), std::string::npos);
}

}  // namespace

}  // namespace orv::http
