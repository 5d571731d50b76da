// The server on loopback against real peers: curl (ranges, keep-alive, a client that cuts),
// raw sockets (pipelined requests with bodies, a slow client, oversized and idle heads) and
// `openssl s_client` (TLS 1.2 and 1.3, pipelined requests inside one TLS record).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "trust/crypto/startup.h"
#include "net/http/socket_capabilities.h"
#include "net/server/http_server.h"
#include "testing/foundation/test_support.h"
#include "testing/net/loopback_peers.h"
#include "testing/net/peer_certificates.h"

using namespace orv::http;

namespace orv::server {

using namespace orv::crypto;
using namespace orv::base;

namespace {

const std::string& Fixtures() {
  // Made once, kept for the whole run and removed at its end.
  static TempFolder folder;
  static std::string path;
  if (path.empty()) {
    path = folder.File("tls");
    MakeTlsFixtures(path);
  }
  return path;
}

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SocketHelpers::InitializeSocketSupport();
    previous_ = HTTPServerLogger::s_logger;
    HTTPServerLogger::s_logger = &log_;
    config_.SetDefaults();
    config_.BindAddressList = "127.0.0.1";
    config_.Port = 0;
    config_.HostName = "peer.test";
    config_.HttpServerRootPath = root_.Path();
    content_ = Pattern(1000);
    WriteFile(root_.File("f"), content_);
    WriteFile(root_.File("g"), "the file g");
  }
  void TearDown() override {
    Stop();
    HTTPServerLogger::s_logger = previous_;
  }

  template <class Server = HTTPServer>
  void Start(bool tls) {
    server_ = std::make_unique<Server>(config_, registry_, stop_);
    if (tls) {
      InitializeOpenSSL(false);
      server_->SetSSLContext(MakeSharedSslContext(Fixtures() + "/server.pem",
                                                  Fixtures() + "/server.key", config_.CipherList,
                                                  config_.RequireTLS12, true));
    }
    port_ = server_->ListeningPort();
    ran_ = false;
    thread_ = std::thread([this] {
      server_->Run();
      ran_ = true;
    });
  }
  void Stop() {
    if (!server_)
      return;
    base::UnixPlatform::SetEvent(stop_);
    thread_.join();
    server_.reset();
  }
  std::string Url(const std::string& path, bool tls = false) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  RecordingLogger log_;
  HTTPServerLogger* previous_ = nullptr;
  HTTPServerConfiguration config_;
  HTTPPlugInRegistry registry_;
  EventMaster stop_;
  TempFolder root_;
  std::string content_;
  std::unique_ptr<HTTPServer> server_;
  std::thread thread_;
  std::atomic<bool> ran_{false};  // Run has returned
  std::uint16_t port_ = 0;
};

// --- a raw client --------------------------------------------------------------------------
int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("connect");
  return fd;
}

void SendAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      throw std::runtime_error("send");
    done += static_cast<std::size_t>(n);
  }
}

// Reads until the peer closes or `seconds` pass; returns what came.
std::string ReadUntilClosed(int fd, double seconds) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0)
      continue;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
  throw std::runtime_error("the server did not close the connection; got: " + got.substr(0, 300));
}

// Reads what comes into got until done(got) holds; false when it does not within 30 s.
template <class Done>
bool ReadUntil(int fd, std::string& got, Done done) {
  return PollUntil(
      [&] {
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
        }
        return done(got);
      },
      30);
}

struct Parsed {
  std::string status;  // the status line
  std::string head, body;
};

// Splits a stream of responses by their Content-Length.
std::vector<Parsed> Split(const std::string& stream) {
  std::vector<Parsed> out;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t end = stream.find("\r\n\r\n", at);
    if (end == std::string::npos)
      break;
    Parsed p;
    p.head = stream.substr(at, end + 4 - at);
    p.status = p.head.substr(0, p.head.find("\r\n"));
    const std::size_t cl = p.head.find("Content-Length: ");
    const std::size_t length = cl == std::string::npos ? 0 : std::stoul(p.head.substr(cl + 16));
    p.body = stream.substr(end + 4, length);
    at = end + 4 + length;
    out.push_back(p);
  }
  return out;
}

// --- curl ---------------------------------------------------------------------------------
TEST_F(ServerTest, CurlRangesAndStatuses) {
  ORV_REQUIRE_TOOL("curl");
  Start(false);
  struct Case {
    const char* id;
    std::string options;
    std::string want;  // "code size"
    std::string body;  // expected bytes when not empty
  } cases[] = {
      {"whole", "", "200 1000", content_},
      {"range", "-r 100-199", "206 100", content_.substr(100, 100)},
      {"one-byte", "-r 5-5", "206 1", content_.substr(5, 1)},
      {"suffix", "-r -500", "206 500", content_.substr(500)},
      {"past-the-end", "-r 5000-6000", "416", ""},
      {"clamped-end", "-r 990-6000", "206 10", content_.substr(990)},
      {"multi-range", "-r 0-5,10-15", "200 1000", content_},
      {"missing", "", "404", ""},
      {"dot-dot", "--path-as-is", "400", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string path = std::string(c.id) == "missing"   ? "/nothing"
                             : std::string(c.id) == "dot-dot" ? "/%2e%2e/f"
                                                              : "/f";
    const std::string out = root_.File(std::string("out-") + c.id);
    const std::string got =
        CheckedOutput("curl -s " + c.options + " -o " + ShellQuote(out) +
                      " -w '%{http_code} %{size_download}' " + ShellQuote(Url(path)));
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << got;
    if (!c.body.empty()) {
      EXPECT_EQ(ReadFile(out), c.body);
    }
  }
  const std::string head =
      CheckedOutput("curl -s -D - -o /dev/null -r 5000-6000 " + ShellQuote(Url("/f")));
  EXPECT_NE(head.find("Content-Range: bytes */1000"), std::string::npos) << head;
}

TEST_F(ServerTest, RangesBeyondFourGigabytesOfASparseFile) {
  ORV_REQUIRE_TOOL("curl", "python3");
  const std::string path = root_.File("sparse");
  // 5 GiB, all holes but ten bytes past the 32-bit mark: little disk, 64-bit positions.
  ASSERT_EQ(RunCommand("python3 -c \"import sys; f=open(sys.argv[1],'wb'); f.seek(5000000000); "
                       "f.write(b'0123456789'); f.truncate(5368709120)\" " +
                       ShellQuote(path)),
            0);
  Start(false);
  const std::string out = root_.File("sparse-out");
  EXPECT_EQ(CheckedOutput("curl -s -r 5000000000-5000000009 -o " + ShellQuote(out) +
                          " -w '%{http_code}' " + ShellQuote(Url("/sparse"))),
            "206");
  EXPECT_EQ(ReadFile(out), "0123456789");
  const std::string head =
      CheckedOutput("curl -s -D - -o /dev/null -r -3 " + ShellQuote(Url("/sparse")));
  EXPECT_NE(head.find("Content-Range: bytes 5368709117-5368709119/5368709120"), std::string::npos)
      << head;
}

TEST_F(ServerTest, CurlKeepsTheConnectionForTheNextRequest) {
  ORV_REQUIRE_TOOL("curl");
  Start(false);
  const std::string got = CheckedOutput("curl -s -o /dev/null -o /dev/null -w '%{num_connects};' " +
                                        ShellQuote(Url("/f")) + " " + ShellQuote(Url("/g")));
  EXPECT_EQ(got, "1;0;");
  // Asked to close, the server does not keep it.
  const std::string closed = CheckedOutput(
      "curl -s -H 'Connection: close' -o /dev/null -o /dev/null -w '%{num_connects};' " +
      ShellQuote(Url("/f")) + " " + ShellQuote(Url("/g")));
  EXPECT_EQ(closed, "1;1;");
}

TEST_F(ServerTest, ClientThatCutsDoesNotHarmTheServer) {
  ORV_REQUIRE_TOOL("curl");
  const std::string big = Pattern(8 << 20);
  WriteFile(root_.File("big"), big);
  Start(true);
  for (int i = 0; i < 3; ++i)
    RunCommand("curl -s -k " + ShellQuote(Url("/big", true)) + " | head -c 1000 > /dev/null");
  // A plain client that resets the connection in the middle of the transfer.
  const int fd = Connect(port_);
  ::close(fd);
  const std::string got = CheckedOutput("curl -s -k -o " + ShellQuote(root_.File("whole")) +
                                        " -w '%{http_code}' " + ShellQuote(Url("/big", true)));
  EXPECT_EQ(got, "200");
  EXPECT_EQ(ReadFile(root_.File("whole")) == big, true);
}

// --- raw sockets --------------------------------------------------------------------------
TEST_F(ServerTest, PipelinedRequestsWithBodiesAreAnsweredInOrder) {
  Start(false);
  const int fd = Connect(port_);
  // The first body looks like a request of its own: it must be skipped, never answered.
  const std::string hidden = "GET /g HTTP/1.1\r\nA: b\r\n\r\n";
  SendAll(fd, "GET /f HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(hidden.size()) +
                  "\r\n\r\n" + hidden +
                  "GET /g HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc" +
                  "GET /f HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: bytes=0-1\r\n\r\n");
  const auto responses = Split(ReadUntilClosed(fd, 30));
  ::close(fd);
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[0].status, "HTTP/1.1 200 OK");
  EXPECT_EQ(responses[0].body, content_);
  EXPECT_EQ(responses[1].body, "the file g");
  EXPECT_EQ(responses[2].status, "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(responses[2].body, content_.substr(0, 2));
}

TEST_F(ServerTest, Http10ClientsAreKeptOnlyWhenTheyAsk) {
  Start(false);
  int fd = Connect(port_);
  SendAll(fd, "GET /g HTTP/1.0\r\nUser-Agent: old\r\n\r\n");
  auto responses = Split(ReadUntilClosed(fd, 30));
  ::close(fd);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].body, "the file g");
  EXPECT_NE(
      responses[0].head.find("Strict-Transport-Security: max-age=31536000; includeSubDomains\r\n"),
      std::string::npos);
  fd = Connect(port_);
  SendAll(fd,
          "GET /g HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /f HTTP/1.1\r\nConnection: "
          "close\r\n\r\n");
  responses = Split(ReadUntilClosed(fd, 30));
  ::close(fd);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[1].body, content_);
}

TEST_F(ServerTest, BodyArrivingLaterIsSkippedToo) {
  Start(false);
  const int fd = Connect(port_);
  const std::string body(5000, 'B');
  SendAll(fd, "GET /g HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // The answer comes before the body has been sent.
  std::string first;
  ASSERT_TRUE(ReadUntil(
      fd, first, [](const std::string& g) { return g.find("the file g") != std::string::npos; }));
  SendAll(fd, body + "GET /f HTTP/1.1\r\nConnection: close\r\n\r\n");
  const auto responses = Split(ReadUntilClosed(fd, 30));
  ::close(fd);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].body, content_);
}

TEST_F(ServerTest, SlowClientIsServedWhileOthersAreToo) {
  Start(false);
  const int slow = Connect(port_);
  const std::string request = "GET /g HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  for (std::size_t i = 0; i < request.size() / 2; ++i)
    SendAll(slow, request.substr(i, 1));
  // Half a head on one connection holds nobody else up.
  const int other = Connect(port_);
  SendAll(other, request);
  EXPECT_EQ(Split(ReadUntilClosed(other, 30)).at(0).body, "the file g");
  ::close(other);
  for (std::size_t i = request.size() / 2; i < request.size(); ++i) {
    SendAll(slow, request.substr(i, 1));
    std::this_thread::yield();
  }
  EXPECT_EQ(Split(ReadUntilClosed(slow, 30)).at(0).body, "the file g");
  ::close(slow);
}

TEST_F(ServerTest, OversizedHeadsAreRefusedAndIdleOnesClosed) {
  config_.MaxRequestLineLength = 2000;
  config_.ReadTimeOut = TimeInterval::Zero();  // raised to the minimum
  Start(false);
  struct Case {
    const char* id;
    std::string head;
    const char* status;
  } cases[] = {
      {"long-line", "GET /" + std::string(3000, 'a') + " HTTP/1.1\r\n", "HTTP/1.1 414"},
      {"many-lines",
       "GET / HTTP/1.1\r\n" +
           [] {
             std::string s;
             for (int i = 0; i < 500; ++i)
               s += "H" + std::to_string(i) + ": v\r\n";
             return s;
           }(),
       "HTTP/1.1 400"},
      {"head-method", "HEAD /f HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 501"},
      {"post", "POST /f HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405"},
      {"no-path", "GET * HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const int fd = Connect(port_);
    SendAll(fd, c.head);
    const std::string got = ReadUntilClosed(fd, 30);
    ::close(fd);
    EXPECT_EQ(got.rfind(c.status, 0), 0u) << got.substr(0, 100);
  }
  const int idle = Connect(port_);
  EXPECT_EQ(ReadUntilClosed(idle, 30), "");
  ::close(idle);
  EXPECT_TRUE(log_.Has("Closing HTTP connection on 127.0.0.1"));
}

TEST_F(ServerTest, ServedFilesCarryTheTypeOfTheirExtension) {
  ORV_REQUIRE_TOOL("curl");
  config_.ContentTypeFile = root_.File("types.txt");
  WriteFile(root_.File("types.txt"), ".foo , application/x-foo\n.html , text/plain\n");
  WriteFile(root_.File("page.html"), "<p>");
  WriteFile(root_.File("a.foo"), "foo");
  Start(false);
  struct Case {
    const char* path;
    const char* type;  // nullptr: no Content-Type line
  } cases[] = {{"/page.html", "text/html"}, {"/a.foo", "application/x-foo"}, {"/g", nullptr}};
  for (const Case& c : cases) {
    const std::string head = CheckedOutput("curl -s -D - -o /dev/null " + ShellQuote(Url(c.path)));
    EXPECT_NE(head.find("HTTP/1.1 200"), std::string::npos) << head;
    if (c.type)
      EXPECT_NE(head.find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos)
          << head;
    else
      EXPECT_EQ(head.find("Content-Type:"), std::string::npos) << head;
  }
}

TEST_F(ServerTest, PlainRequestOnTheTlsPortIsRedirectedToTheServersOwnName) {
  ORV_REQUIRE_TOOL("curl");
  config_.OpportunisticTLS = true;
  Start(true);
  const std::string head =
      CheckedOutput("curl -s -D - -o /dev/null -H 'Host: evil.test' " + ShellQuote(Url("/f?x=1")));
  EXPECT_NE(head.find("HTTP/1.1 301"), std::string::npos) << head;
  EXPECT_NE(head.find("Location: https://peer.test:" + std::to_string(port_) + "/f?x=1\r\n"),
            std::string::npos)
      << head;
  EXPECT_EQ(head.find("evil"), std::string::npos) << head;
  const std::string old = CheckedOutput(
      "curl -s -o /dev/null -w '%{http_code}' -A 'Velkor 10.0.6.1' " + ShellQuote(Url("/f")));
  EXPECT_EQ(old, "403");
  // The same port speaks TLS to a TLS client.
  EXPECT_EQ(CheckedOutput("curl -s -k " + ShellQuote(Url("/g", true))), "the file g");
}

// --- openssl s_client ---------------------------------------------------------------------
TEST_F(ServerTest, OpensslClientUnderTls12AndTls13) {
  ORV_REQUIRE_TOOL("openssl", "timeout");
  config_.RequireTLS12 = true;
  Start(true);
  for (const std::string version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    const std::string request = root_.File("request");
    WriteFile(request, "GET /g HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string got = CommandOutput("timeout 30 openssl s_client -brief -ign_eof " + version +
                                          " -connect 127.0.0.1:" + std::to_string(port_) + " < " +
                                          ShellQuote(request) + " 2>&1");
    EXPECT_NE(
        got.find(version == "-tls1_2" ? "Protocol version: TLSv1.2" : "Protocol version: TLSv1.3"),
        std::string::npos)
        << got;
    EXPECT_NE(got.find("HTTP/1.1 200 OK"), std::string::npos) << got;
    EXPECT_NE(got.find("the file g"), std::string::npos) << got;
  }
  // Nothing older than TLS 1.2 is accepted.
  const std::string old = CommandOutput(
      "timeout 30 openssl s_client -brief -tls1_1 -connect 127.0.0.1:" + std::to_string(port_) +
      " < /dev/null 2>&1");
  EXPECT_EQ(old.find("Protocol version: TLSv1.1"), std::string::npos) << old;
}

TEST_F(ServerTest, PipelinedRequestsInsideOneTlsRecord) {
  ORV_REQUIRE_TOOL("openssl", "timeout");
  Start(true);
  // Both heads in one record larger than one read: the second one's end stays inside the
  // TLS layer after the first head has been read.
  const std::string first = "GET /g HTTP/1.1\r\nX-Pad: " + std::string(1100, 'p') + "\r\n\r\n";
  const std::string second =
      "GET /f HTTP/1.1\r\nX-Pad: " + std::string(1500, 'q') + "\r\nConnection: close\r\n\r\n";
  const std::string request = root_.File("request");
  WriteFile(request, first + second);
  const std::string got = CommandOutput(
      "timeout 30 openssl s_client -quiet -ign_eof -connect 127.0.0.1:" + std::to_string(port_) +
      " < " + ShellQuote(request) + " 2>/dev/null");
  const auto responses = Split(got.substr(std::min(got.find("HTTP/1.1"), got.size())));
  ASSERT_EQ(responses.size(), 2u) << got.substr(0, 400);
  EXPECT_EQ(responses[0].body, "the file g");
  EXPECT_EQ(responses[1].body, content_);
}

// --- pacing, limits, the document root -----------------------------------------------
TEST_F(ServerTest, RequestedRateSlowsTheTransfer) {
  WriteFile(root_.File("h"), Pattern(100000));
  Start(false);
  const int fd = Connect(port_);
  const auto begin = std::chrono::steady_clock::now();
  SendAll(fd,
          "GET /h HTTP/1.1\r\nx-orv-download-bytespersecond: 50000\r\nConnection: close\r\n\r\n");
  const auto responses = Split(ReadUntilClosed(fd, 60));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  ::close(fd);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].body, Pattern(100000));
  // 100000 bytes at 50000 bytes per second: the first burst goes at once, the rest is paced.
  EXPECT_GE(seconds, 1.5);
}

TEST_F(ServerTest, TransferLimitAnswers503UntilATransferEnds) {
  config_.MaxActiveFileDownloads = 1;
  WriteFile(root_.File("h"), Pattern(200000));
  Start(false);
  const int slow = Connect(port_);
  SendAll(slow, "GET /h HTTP/1.1\r\nx-orv-download-bytespersecond: 2000\r\n\r\n");
  // Wait until the first transfer has begun (its head has come).
  std::string first;
  ASSERT_TRUE(ReadUntil(
      slow, first, [](const std::string& g) { return g.find("\r\n\r\n") != std::string::npos; }));
  const auto Get = [&] {
    return CheckedOutput("curl -s -o /dev/null -w '%{http_code}' " + ShellQuote(Url("/g")));
  };
  ORV_REQUIRE_TOOL("curl");
  EXPECT_EQ(Get(), "503");
  // The client that goes away ends its transfer, and with it the count.
  linger cut{1, 0};
  ::setsockopt(slow, SOL_SOCKET, SO_LINGER, &cut, sizeof cut);
  ::close(slow);
  EXPECT_TRUE(PollUntil([&] { return Get() == "200"; }, 60));
}

TEST_F(ServerTest, NothingOutsideTheDocumentRootIsServed) {
  ORV_REQUIRE_TOOL("curl");
  TempFolder outside;
  WriteFile(outside.File("secret"), "secret");
  ASSERT_EQ(RunCommand("ln -s " + ShellQuote(outside.File("secret")) + " " +
                       ShellQuote(root_.File("link"))),
            0);
  ASSERT_EQ(RunCommand("ln -s " + ShellQuote(outside.Path()) + " " + ShellQuote(root_.File("dir"))),
            0);
  ASSERT_EQ(RunCommand("ln -s g " + ShellQuote(root_.File("inner"))), 0);
  Start(false);
  struct Case {
    const char* path;
    const char* code;
  } cases[] = {{"/link", "404"},     {"/dir/secret", "404"}, {"/inner", "200"},
               {"/%2e%2e/x", "400"}, {"/a%2Fb", "400"},      {"/a%5Cb", "400"},
               {"/%00", "400"},      {"/", "404"},           {"/./g", "200"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CheckedOutput("curl -s --path-as-is -o /dev/null -w '%{http_code}' " +
                            ShellQuote(Url(c.path))),
              c.code)
        << c.path;
  }
}

TEST_F(ServerTest, BackChannelKeepsTheConnectionUntilEveryByteIsReported) {
  config_.SendBackChannel = true;
  Start(false);
  const int fd = Connect(port_);
  SendAll(fd, "GET /f HTTP/1.1\r\nx-orv-dynamic-enabled: 1\r\nConnection: close\r\n\r\n");
  std::string got;
  ASSERT_TRUE(ReadUntil(fd, got, [&](const std::string& g) {
    const auto r = Split(g);
    return !r.empty() && r[0].body.size() == content_.size();
  }));
  EXPECT_NE(got.find("x-orv-sendbackchannel: 1\r\n"), std::string::npos) << got.substr(0, 300);
  // Format 0, then one record: every byte written arrived at client time 100 µs.
  const std::uint32_t total = static_cast<std::uint32_t>(got.size());
  std::string report(1, '\0');
  for (int s = 24; s >= 0; s -= 8)
    report.push_back(static_cast<char>((total >> s) & 0xff));
  report += std::string("\0\0\0\x64", 4);
  SendAll(fd, report);
  EXPECT_EQ(ReadUntilClosed(fd, 30), "");
  ::close(fd);
}

std::atomic<std::uint32_t> sMostAdmitted{0};
std::atomic<std::uint32_t> sTotal{0};
std::atomic<std::uint32_t> sUnproven{0};
std::atomic<std::uint32_t> sStale{0};

class CountingServer : public HTTPServer {
 public:
  using HTTPServer::HTTPServer;
  void OnPumpingSockets() override {
    sMostAdmitted = std::max(sMostAdmitted.load(), AdmittedConnectionCount());
    sTotal = TotalConnectionCount();
    sUnproven = UnprovenConnectionCount();
    sStale = StaleConnectionCount();
  }
};

// Reads every client until each has closed; what each got.
std::vector<std::string> ReadAllUntilClosed(const std::vector<int>& fds, double seconds) {
  std::vector<std::string> got(fds.size());
  std::vector<bool> open(fds.size(), true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> p;
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (open[i])
        p.push_back(pollfd{fds[i], POLLIN, 0});
    if (p.empty())
      return got;
    if (::poll(p.data(), p.size(), 50) <= 0)
      continue;
    for (const pollfd& e : p) {
      if (!e.revents)
        continue;
      const std::size_t i = std::size_t(std::find(fds.begin(), fds.end(), e.fd) - fds.begin());
      char buf[65536];
      const ssize_t n = ::recv(e.fd, buf, sizeof buf, 0);
      if (n <= 0)
        open[i] = false;
      else
        got[i].append(buf, static_cast<std::size_t>(n));
    }
  }
  throw std::runtime_error("a client was never answered to its end");
}

TEST_F(ServerTest, ConnectionLimitCountsServedConnectionsAlone) {
  config_.MaxConnections = 2;
  sMostAdmitted = 0;
  // Larger than what loopback buffers hold: an answer lasts until its client reads.
  const std::string big = Pattern(24u << 20);
  WriteFile(root_.File("big"), big);
  Start<CountingServer>(false);
  std::vector<int> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(Connect(port_));
    SendAll(clients.back(), "GET /big HTTP/1.1\r\n");
  }
  // Unfinished heads prove nothing: all five are taken, none counts against the limit.
  ASSERT_TRUE(PollUntil([] { return sTotal.load() == 5 && sUnproven.load() == 5; }, 30));
  EXPECT_EQ(sMostAdmitted.load(), 0u);
  for (int fd : clients)
    SendAll(fd, "Connection: close\r\n\r\n");
  // Two are answered while nobody reads; the other three wait for a place.
  ASSERT_TRUE(PollUntil([] { return sMostAdmitted.load() == 2 && sUnproven.load() == 0; }, 30));
  const auto answers = ReadAllUntilClosed(clients, 120);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto responses = Split(answers[i]);
    ASSERT_EQ(responses.size(), 1u) << "client " << i;
    EXPECT_TRUE(responses[0].body == big) << "client " << i;
  }
  for (int fd : clients)
    ::close(fd);
  EXPECT_EQ(sMostAdmitted.load(), 2u);
}

TEST_F(ServerTest, AStaleUnprovenConnectionIsStillReadAndServed) {
  // A head begun and left past the grace: read at the slower pace, the rest of it still
  // proves the connection, and the answer comes.
  sStale = 0;
  Start<CountingServer>(false);
  const int fd = Connect(port_);
  SendAll(fd, "GET /f HTTP/1.1\r\n");
  ASSERT_TRUE(PollUntil([] { return sStale.load() == 1; }, 30));
  SendAll(fd, "Connection: close\r\n\r\n");
  const auto responses = Split(ReadUntilClosed(fd, 30));
  ::close(fd);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, "HTTP/1.1 200 OK");
  EXPECT_EQ(responses[0].body, content_);
}

TEST_F(ServerTest, AStopIsSeenWhileTheLoopSleepsInPoll) {
  // Holding nothing the loop sleeps without a deadline; holding unproven connections alone,
  // until their next pass. Either way the stop event wakes it: Run returns far sooner than
  // the bound below (without the wake it would never return when idle).
  struct Case {
    const char* id;
    std::uint32_t holders;
  } cases[] = {{"nothing held", 0}, {"200 unproven", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    sUnproven = 0;
    base::UnixPlatform::ResetEvent(stop_);
    Start<CountingServer>(false);
    std::vector<int> clients;
    for (std::uint32_t i = 0; i < c.holders; ++i)
      clients.push_back(Connect(port_));
    ASSERT_TRUE(PollUntil([&] { return sUnproven.load() == c.holders; }, 30));
    // A plain request is still answered while the others are held.
    const int fd = Connect(port_);
    SendAll(fd, "GET /g HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(ReadUntilClosed(fd, 30).find("the file g"), std::string::npos);
    ::close(fd);
    // The answer done, the loop goes back to sleep.
    base::UnixPlatform::SetEvent(stop_);
    EXPECT_TRUE(PollUntil([&] { return ran_.load(); }, 5));
    Stop();
    for (int h : clients)
      ::close(h);
  }
}

// Asks for /g on a connection it keeps; true once the answer has come.
bool AnsweredAndKept(int fd) {
  SendAll(fd, "GET /g HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string got;
  return ReadUntil(fd, got,
                   [](const std::string& g) { return g.find("the file g") != std::string::npos; });
}

// Begins the next head on a kept connection and drips it, a byte every 100 ms, until the
// server closes the connection or the limit passes: the seconds until the close, none when
// the connection is still open.
std::optional<double> DripUntilClosed(int fd, std::chrono::seconds limit) {
  const auto begun = std::chrono::steady_clock::now();
  SendAll(fd, "GET /g HTTP/1.1\r\nX-Slow: ");
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - begun < limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buffer[256];
      closed = ::recv(fd, buffer, sizeof buffer, 0) <= 0;
    } else {
      ::send(fd, "a", 1, MSG_NOSIGNAL);
    }
  }
  if (!closed)
    return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
}

// A server whose head deadline is shortened for the test.
class ShortHeadDeadlineServer : public HTTPServer {
 public:
  using HTTPServer::HTTPServer;
  base::TimeInterval HeadDeadline() const override { return base::TimeInterval::Second() * 2; }
  std::uint32_t HeadMinRate() const override { return 0; }
};

TEST_F(ServerTest, AKeptConnectionMayWaitIdleButItsNextHeadHasADeadline) {
  // The read time-out stays at its 60 s: an idle kept-alive connection waits past the head
  // deadline for its next request, but a head begun and dripped is cut that long after its
  // first byte.
  Start<ShortHeadDeadlineServer>(false);
  const int fd = Connect(port_);
  ASSERT_TRUE(AnsweredAndKept(fd));
  // Idle for twice the deadline: still open.
  const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < idleUntil) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 100), 0) << "the server ended an idle kept-alive connection";
  }
  const std::optional<double> seconds = DripUntilClosed(fd, std::chrono::seconds(20));
  ::close(fd);
  ASSERT_TRUE(seconds.has_value());
  EXPECT_GT(*seconds, 1.5);
  EXPECT_LT(*seconds, 5.0);
  EXPECT_TRUE(
      log_.Has("D Closing HTTP connection on 127.0.0.1: no complete request head within "
               "2000 ms"));
}

// A server of the default head rate whose head deadline is long enough not to cut what the
// rate lets live; it counts the connections waiting for a place.
std::atomic<std::uint32_t> sWaiting{0};

class LongHeadDeadlineServer : public HTTPServer {
 public:
  using HTTPServer::HTTPServer;
  base::TimeInterval HeadDeadline() const override { return base::TimeInterval::Second() * 30; }
  void OnPumpingSockets() override {
    sWaiting = TotalConnectionCount() - AdmittedConnectionCount() - UnprovenConnectionCount();
  }
};

TEST_F(ServerTest, AKeptConnectionsNextHeadKeepsUpWithTheRateOnlyWhileAnotherWaits) {
  // One place: a kept-alive connection holds it after its answer and drips its next head at
  // 10 bytes a second. While nobody waits for its place it may; once another waits, its head
  // must come at the minimum rate from its first byte on, and the waiting one is served.
  config_.MaxConnections = 1;
  struct Case {
    const char* id;
    bool anotherWaits;
  } cases[] = {{"nobody waits", false}, {"another waits", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    base::UnixPlatform::ResetEvent(stop_);
    sWaiting = 0;
    Start<LongHeadDeadlineServer>(false);
    const int fd = Connect(port_);
    ASSERT_TRUE(AnsweredAndKept(fd));
    int other = -1;
    if (c.anotherWaits) {
      other = Connect(port_);
      SendAll(other, "GET /g HTTP/1.1\r\nConnection: close\r\n\r\n");
      ASSERT_TRUE(PollUntil([] { return sWaiting.load() == 1; }, 30));
    }
    const bool closed =
        DripUntilClosed(fd, std::chrono::seconds(c.anotherWaits ? 12 : 3)).has_value();
    const std::string slow =
        "D Closing HTTP connection on 127.0.0.1: its request head came slower than 128 bytes a "
        "second";
    EXPECT_EQ(closed, c.anotherWaits);
    EXPECT_EQ(log_.Has(slow), c.anotherWaits);
    if (c.anotherWaits) {
      EXPECT_NE(ReadUntilClosed(other, 30).find("the file g"), std::string::npos);
      ::close(other);
    } else {
      SendAll(fd, "\r\nConnection: close\r\n\r\n");
      EXPECT_NE(ReadUntilClosed(fd, 30).find("the file g"), std::string::npos);
    }
    ::close(fd);
    Stop();
  }
}

// --- owner hooks ----------------------------------------------------------------------------
class FailingLogServer : public HTTPServer {
 public:
  using HTTPServer::HTTPServer;
  void LogRequest(const HTTPRequestParameters&) override { throw std::runtime_error("disk full"); }
};

TEST_F(ServerTest, FailedRequestLogIsLoggedNotADroppedConnection) {
  ORV_REQUIRE_TOOL("curl");
  Start<FailingLogServer>(false);
  EXPECT_EQ(CheckedOutput("curl -s " + ShellQuote(Url("/g"))), "the file g");
  EXPECT_TRUE(log_.Has("C Cannot write the request log: disk full"));
}

std::atomic<int> sWorkersRunning{0};
std::atomic<int> sWorkersSawStop{0};

class WorkerPlugIn : public HTTPPlugIn {
 public:
  std::vector<std::string> Paths() const override { return {"work"}; }
  void HandleRequest(const std::shared_ptr<HTTPRequestParameters>& request,
                     WritingHTTPConnectionPool&, const std::atomic<bool>& stopping,
                     const HTTPServerConfiguration&, ThreadGroup& threads) override {
    threads.CreateThread([request, &stopping] {
      ++sWorkersRunning;
      while (!stopping)
        std::this_thread::yield();
      // Still owned by the server here: it joins its workers before it frees anything.
      if (request->socket.IsOpen() && stopping)
        ++sWorkersSawStop;
    });
  }
};

TEST_F(ServerTest, PlugInWorkersAreJoinedBeforeTheServerIsFreed) {
  registry_.Register(std::make_unique<WorkerPlugIn>());
  Start(false);
  const int fd = Connect(port_);
  SendAll(fd, "GET /Work/item HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(PollUntil([] { return sWorkersRunning.load() == 1; }, 30));
  Stop();
  EXPECT_EQ(sWorkersSawStop.load(), 1);
  ::close(fd);
}

// --- TLS contexts -----------------------------------------------------------------------
TEST_F(ServerTest, TlsContextsFromFilesAndFromMemory) {
  ORV_REQUIRE_TOOL("openssl");
  InitializeOpenSSL(false);
  const std::string tls = Fixtures();
  const std::string der = root_.File("server.der");
  CheckedOutput("openssl x509 -in " + ShellQuote(tls + "/server.pem") + " -outform DER -out " +
                ShellQuote(der));
  const std::string combined = root_.File("combined.pem");
  WriteFile(combined, ReadFile(tls + "/server.pem") + ReadFile(tls + "/server.key"));
  const std::string cipherList = HTTPServerConfiguration::cDefaultCiphers;

  EXPECT_TRUE(
      MakeSharedSslContext(tls + "/server.pem", tls + "/server.key", cipherList, true, true));
  // The key read from the certificate file when the key file is missing.
  EXPECT_TRUE(MakeSharedSslContext(combined, root_.File("no-key"), cipherList, true, true));
  // A DER certificate with a PEM key, after the PEM attempt failed.
  EXPECT_TRUE(MakeSharedSslContext(der, tls + "/server.key", cipherList, true, true));
  EXPECT_TRUE(log_.Has("D Warning: Not using a certificate in PEM encoding"));
  EXPECT_THROW(
      MakeSharedSslContext(tls + "/server.pem", tls + "/client.key", cipherList, true, true),
      OpenSSLError);
  EXPECT_THROW(
      MakeSharedSslContext(tls + "/server.pem", tls + "/server.key", "NO-SUCH-CIPHER", true, true),
      SetSSLCipherListFailure);
  const SharedSslContext memory = MakeSharedSslContextFromPem(
      ReadFile(tls + "/server.pem"), ReadFile(tls + "/server.key"), cipherList, false, false);
  ASSERT_TRUE(memory);
  const auto ciphers = GetAllTLSCiphers(memory.get());
  ASSERT_FALSE(ciphers.empty());
  // The explicit TLS 1.3 suites come first, then the list's ECDHE suites; no SHA-1, no RSA
  // key exchange.
  EXPECT_EQ(ciphers.front(), "TLS_AES_256_GCM_SHA384");
  for (const auto& c : ciphers) {
    EXPECT_EQ(c.find("SHA1"), std::string::npos) << c;
    EXPECT_TRUE(c.rfind("TLS_", 0) == 0 || c.find("DHE") != std::string::npos) << c;
  }
}

// --- lifecycle ----------------------------------------------------------------------------
TEST_F(ServerTest, BusyPortIsRetriedAndAStopDuringTheBindIsOrderly) {
  Start(false);
  HTTPServerConfiguration second = config_;
  second.Port = port_;  // taken by the running server
  EventMaster stop2;
  std::vector<ServerSocket> sockets;
  std::thread stopper([&] {
    PollUntil([&] { return log_.Has("Unable to start http server"); }, 30);
    base::UnixPlatform::SetEvent(stop2);
  });
  EXPECT_FALSE(TryBindWithRetry(second, stop2, sockets, TimeInterval::Second() * 30));
  stopper.join();
  EXPECT_TRUE(sockets.empty());
  EXPECT_THROW(HTTPServer(second, registry_, stop2), HTTPServerInitalizationError);
}

}  // namespace

}  // namespace orv::server
