// The loopback peers the HTTP clients' tests stand on, driven over plain sockets and by
// curl: a peer that records other bytes than it read, or answers other bytes than
// scripted, would make every test built on it pass or fail for the wrong reason.
#include "testing/net/loopback_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// A blocking client socket connected to 127.0.0.1:port.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("connect failed");
    // A receive that gets nothing for 30 seconds fails, which ends the read loops below, so a
    // silent peer gives a failed comparison rather than a hung test.
    timeval limit{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawClient() { ::close(fd_); }
  // ASSERT_EQ needs a function returning void, and a failure returns from Send only: the test body
  // goes on. MSG_NOSIGNAL makes a write to a closed peer an error instead of a SIGPIPE that would
  // end the process.
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything until the peer closes.
  std::string ReadAll() {
    std::string all;
    char buffer[4096];
    // Zero is the peer's close and a negative value an error or the timeout; both end the loop and
    // keep what has arrived.
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;)
      all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }
  // Exactly n bytes (fewer when the peer closes first).
  std::string Read(std::size_t n) {
    std::string all;
    char buffer[4096];
    while (all.size() < n) {
      // Asks for no more than is still missing, so bytes of a following answer stay in the socket
      // for the next read: with n 40 and 17 bytes received, the next call asks for at most 23.
      const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - all.size()), 0);
      if (got <= 0)
        break;
      all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
  }
  // Shuts both directions so that the peer sees the end of the stream, but keeps the descriptor,
  // which the destructor then closes once.
  void Close() { ::shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
};

class LoopbackPeers : public ::testing::Test {
 protected:
  void SetUp() override { ORV_REQUIRE_TOOL("python3"); }
};

TEST_F(LoopbackPeers, RecordsExactRequestsAndAnswersAsScriptedOnOneConnection) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "2"]], "body": "ok"},
      {"status": 404, "reason": "Nope", "raw_headers": "content-length:0\r\n"}]}]})");
  RawClient client(peer.Port());
  const std::string first = "POST /a?b=c HTTP/1.0\r\nContent-Length: 3\r\n\r\nxyz";
  client.Send(first);
  // 40 is the whole first answer: 17 bytes of status line, 19 of header, 2 of blank line, 2 of
  // body. ReadAll would wait here for a close while the peer waits for the second request.
  EXPECT_EQ(client.Read(40), "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
  // Bare line feeds end this head, and the recorded head below must still show them unconverted.
  client.Send("GET / HTTP/1.0\n\n");
  EXPECT_EQ(client.ReadAll(), "HTTP/1.0 404 Nope\r\ncontent-length:0\r\n\r\n");
  EXPECT_EQ(peer.Head(0, 0), "POST /a?b=c HTTP/1.0\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(peer.Body(0, 0), "xyz");
  EXPECT_EQ(peer.Head(0, 1), "GET / HTTP/1.0\n\n");
  EXPECT_TRUE(peer.WaitForEvent(0, "done"));
}

TEST_F(LoopbackPeers, ScriptedAnswerForms) {
  struct Case {
    const char* exchange;
    const char* answer;
  } cases[] = {
      {R"({"headers": [["Transfer-Encoding", "chunked"]], "chunked": ["abc", "0123456789abcdefg"]})",
       "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n11\r\n0123456789abcdefg"
       "\r\n0\r\n\r\n"},
      {R"({"headers": [["Content-Length", "10"]], "body": "0123456789", "cut_after": 41})",
       "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n01"},
      {R"({"status": 302, "version": "HTTP/1.1", "long_header": 5, "body_size": 3})",
       "HTTP/1.1 302 Found\r\nX-Filler: fffff\r\n\r\n !\""},
      {R"({"raw": "junk", "no_request": true})", "junk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exchange);
    ScriptedHttpPeer peer(std::string(R"({"connections": [{"exchanges": [)") + c.exchange + "]}]}");
    RawClient client(peer.Port());
    // The no_request script has to answer on the bare connection, so nothing is sent for it.
    if (std::string(c.exchange).find("no_request") == std::string::npos)
      client.Send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.ReadAll(), c.answer);
  }
}

TEST_F(LoopbackPeers, StallEndsWhenTheClientCloses) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"stall": 100, "body": "late"}]}]})");
  RawClient client(peer.Port());
  client.Send("GET / HTTP/1.0\r\n\r\n");
  peer.Head(0, 0);
  client.Close();
  // An exchange that the client leaves during the stall ends in "closed", not in the "done" of a
  // script played to its end.
  EXPECT_TRUE(peer.WaitForEvent(0, "closed"));
}

TEST_F(LoopbackPeers, ConnectAnsweredThenTunnelledToAnotherPeer) {
  ScriptedHttpPeer target(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "6"]], "body": "inside"}]}]})");
  ScriptedHttpPeer proxy(R"({"connections": [{"exchanges": [
      {"status": 407, "headers": [["Proxy-Authenticate", "Basic realm=\"p\""],
                                  ["Proxy-Connection", "Keep-Alive"], ["Content-Length", "0"]]},
      {"status": 200, "tunnel": true}]}]})");
  RawClient client(proxy.Port());
  const std::string connect =
      "CONNECT 127.0.0.1:" + std::to_string(target.Port()) + " HTTP/1.0\r\n\r\n";
  client.Send(connect);
  const std::string challenge =
      "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
      "Proxy-Connection: Keep-Alive\r\nContent-Length: 0\r\n\r\n";
  // The connection stays open for the second CONNECT, so this reads by length and not until the
  // close.
  EXPECT_EQ(client.Read(challenge.size()), challenge);
  client.Send(connect);
  EXPECT_EQ(client.Read(19), "HTTP/1.0 200 OK\r\n\r\n");
  client.Send("GET /in HTTP/1.0\r\n\r\n");
  EXPECT_EQ(client.ReadAll(), "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\ninside");
  // The request sent through the tunnel reaches the target byte for byte, while the proxy has the
  // second CONNECT as its exchange 1.
  EXPECT_EQ(target.Head(0, 0), "GET /in HTTP/1.0\r\n\r\n");
  EXPECT_EQ(proxy.Head(0, 1), connect);
}

TEST_F(LoopbackPeers, TlsServerServesWithTheFixturesAuthority) {
  ORV_REQUIRE_TOOL("openssl", "curl");
  TempFolder dir;
  MakeTlsFixtures(dir.File("tls"));
  WriteFile(dir.File("hello.txt"), "hello over tls\n");
  TlsServerPeer server(dir.Path(), dir.File("tls/server.pem"), dir.File("tls/server.key"));
  // The URL names localhost because curl checks the host name against the server's certificate.
  const std::string url = "https://localhost:" + std::to_string(server.Port()) + "/hello.txt";
  EXPECT_EQ(CheckedOutput("curl -s --cacert " + ShellQuote(dir.File("tls/ca.pem")) + " " + url),
            "hello over tls\n");
  // The expired certificate is refused by an outside verifier too.
  EXPECT_NE(RunCommand("openssl verify -CAfile " + ShellQuote(dir.File("tls/ca.pem")) + " " +
                       ShellQuote(dir.File("tls/server-expired.pem")) + " >/dev/null 2>&1"),
            0);
}

}  // namespace
