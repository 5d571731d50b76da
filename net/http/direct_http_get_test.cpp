#include "net/http/direct_http_get.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "foundation/base/bytes/message_receiver.h"
#include "foundation/files/url_builder.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

namespace {

const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The handler of a download job, as far as the exchange sees it: it records what it is told.
class JobHandler : public HttpHandlerBase {
 public:
  explicit JobHandler(const std::string& url) : url_(url) {}
  URL GetURL() const override { return URL(TextRef(url_)); }
  void ProcessRequestHeader(MessageReceiver& fields) override {
    PutEntireField(fields, "X-Job", ConstData("7"));
  }
  void ProcessResponseHeader(const UStringRef<UTF8>& h) override { head = StringOf(h); }
  void SetHttpStatus(unsigned s) override {
    status = s;
    events += "status ";
  }
  void SetContentLength(unsigned long long) override { events += "length "; }
  void SetHeadersProcessed() override { events += "processed "; }
  void ReceiveStart() override { events += "start "; }
  void Receive(ConstData bytes) override {
    body.append(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
  }
  void ReceiveEnd() override { events += "end"; }
  void ProgressSetMessage(const UStringRef<UTF8>& text) override {
    progress.push_back(StringOf(text));
  }
  void GetStop() override {}

  unsigned status = 0;
  std::string events, head, body;
  std::vector<std::string> progress;

 private:
  std::string url_;
};

// The class name of what HttpGet threw, or "" when it returned.
std::string Fetch(JobHandler& handler, AuthenticationHandler& authentication,
                  int timeoutSeconds = 20, bool direct = false,
                  const ClientDownloadHttpsConf& download = {}) {
  try {
    HttpGet(handler, authentication, TimeInterval(timeoutSeconds * 1000000LL), direct, download);
    return "";
  } catch (const DebuggableException& e) {
    return e.what();
  }
}

class DirectHttpGet : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    StartCryptoForTests();
  }
  AuthenticationHandler none_;
};

TEST_F(DirectHttpGet, SendsTheRequestAndHandsTheAnswerToTheHandler) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "5"], ["Server", "Relay One"]],
       "body": "hello"}]}]})");
  JobHandler handler(peer.Url("/files/a b.bin?x=1"));
  EXPECT_EQ(Fetch(handler, none_), "");
  EXPECT_EQ(handler.status, 200u);
  EXPECT_EQ(handler.body, "hello");
  EXPECT_EQ(handler.events, "status length processed start end");
  EXPECT_NE(handler.head.find("server: Relay One"), std::string::npos) << handler.head;
  EXPECT_EQ(peer.Head(0, 0),
            "GET /files/a%20b.bin?x=1 HTTP/1.0\r\nConnection: Keep-Alive\r\n"
            "Host: 127.0.0.1\r\nAccept: */*\r\nX-Job: 7\r\n\r\n");
  const std::vector<std::string> progress = {"Looking up server", "Connecting to server",
                                             "Sending request"};
  EXPECT_EQ(handler.progress, progress);
}

TEST_F(DirectHttpGet, AnIPv6OriginIsReachedByItsAddress) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "2"]], "body": "v6"}]}]})",
                        "::1");
  JobHandler handler(peer.Url("/six"));
  ASSERT_NE(peer.Url("/six").find("[::1]"), std::string::npos);
  EXPECT_EQ(Fetch(handler, none_), "");
  EXPECT_EQ(handler.body, "v6");
  EXPECT_EQ(peer.Head(0, 0).rfind("GET /six HTTP/1.0\r\n", 0), 0u);
  EXPECT_NE(peer.Head(0, 0).find("\r\nHost: [::1]\r\n"), std::string::npos) << peer.Head(0, 0);
}

TEST_F(DirectHttpGet, TypedFailures) {
  struct Case {
    const char* id;
    const char* script;
    const char* failure;
  };
  const Case cases[] = {
      {"short-body",
       R"({"connections": [{"exchanges": [{"status": 200, "headers": [["Content-Length", "10"]],
           "body": "half!"}]}]})",
       "Http_err_SHORT_RESPONSE"},
      {"one-byte-short",
       R"({"connections": [{"exchanges": [{"status": 200, "headers": [["Content-Length", "10"]],
           "body": "nine byte"}]}]})",
       "Http_err_SHORT_RESPONSE"},
      {"cut-in-head",
       R"({"connections": [{"exchanges": [{"raw": "HTTP/1.0 200 OK\r\nContent-"}]}]})",
       "Http_err_SHORT_RESPONSE"},
      {"chunked-cut",
       R"({"connections": [{"exchanges": [{"status": 200,
           "raw_headers": "Transfer-Encoding: chunked\r\n\r\n8\r\nabc", "close": true}]}]})",
       "Http_err_SHORT_RESPONSE"},
      {"redirect-without-location",
       R"({"connections": [{"exchanges": [{"status": 302, "headers": [["Content-Length", "0"]]}]}]})",
       "Http_err_URL_REDIRECTION"},
      {"unanswerable-challenge",
       R"({"connections": [{"exchanges": [{"status": 401,
           "headers": [["WWW-Authenticate", "Negotiate"], ["Content-Length", "0"]]}]}]})",
       "Http_err_AuthenticationFailed"},
      {"over-long-head",
       R"({"connections": [{"exchanges": [{"status": 200, "long_header": 1100000}]}]})",
       "ResponseHeadTooLong"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ScriptedHttpPeer peer(k.script);
    JobHandler handler(peer.Url("/f"));
    EXPECT_EQ(Fetch(handler, none_), k.failure);
    EXPECT_EQ(handler.events.find("end"), std::string::npos) << handler.events;
  }
}

TEST_F(DirectHttpGet, FailuresBeforeAnyExchange) {
  struct Case {
    const char* url;
    const char* failure;
  };
  // A port nobody listens on: bound, then closed.
  std::string refused;
  {
    ScriptedHttpPeer gone(R"({"connections": []})");
    refused = gone.Url("/x");
    gone.Stop();
  }
  const Case cases[] = {
      {"ftp://127.0.0.1/x", "Http_err_PROTOCOL"},
      {"relay/x", "Http_err_PROTOCOL"},
      {"http:///x", "Http_err_BAD_SERVERNAME"},
      {"http://name.invalid/x", "Http_err_BAD_SERVERNAME"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    JobHandler handler(k.url);
    EXPECT_EQ(Fetch(handler, none_), k.failure);
  }
  JobHandler handler(refused);
  EXPECT_EQ(Fetch(handler, none_), "Http_err_SOCKET_CONNECT");
}

TEST_F(DirectHttpGet, AChunkedBodyIsRead) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"status": 200,
      "headers": [["Transfer-Encoding", "chunked"]], "chunked": ["abc", "d", "efgh"]}]}]})");
  JobHandler handler(peer.Url("/c"));
  EXPECT_EQ(Fetch(handler, none_), "");
  EXPECT_EQ(handler.body, "abcdefgh");
}

TEST_F(DirectHttpGet, FiveRedirectsAreFollowedAndTheSixthFails) {
  // Each connection redirects to the next path; the peer serves them in order.
  std::string connections;
  for (int i = 0; i < 6; ++i) {
    connections += std::string(i ? "," : "") +
                   R"({"exchanges": [{"status": 302, "headers": [["Location", "/r)" +
                   std::to_string(i + 1) + R"("], ["Content-Length", "0"]]}]})";
  }
  {
    ScriptedHttpPeer peer(R"({"connections": [)" + connections + "]}");
    JobHandler handler(peer.Url("/r0"));
    EXPECT_EQ(Fetch(handler, none_), "Http_err_TOO_MANY_REDIRECTS");
    EXPECT_EQ(handler.events, "");
    EXPECT_EQ(peer.Head(5, 0).rfind("GET /r5 HTTP/1.0\r\n", 0), 0u);
  }
  // Five, then the answer.
  std::string five;
  for (int i = 0; i < 5; ++i) {
    five += R"({"exchanges": [{"status": 301, "headers": [["Location", "/r)" +
            std::to_string(i + 1) + R"("], ["Content-Length", "0"]]}]},)";
  }
  ScriptedHttpPeer peer(R"({"connections": [)" + five +
                        R"({"exchanges": [{"status": 200, "headers": [["Content-Length", "2"]],
                            "body": "ok"}]}]})");
  JobHandler handler(peer.Url("/r0"));
  EXPECT_EQ(Fetch(handler, none_), "");
  EXPECT_EQ(handler.body, "ok");
  EXPECT_EQ(handler.events, "status length processed start end");
}

TEST_F(DirectHttpGet, ABasicChallengeIsAnsweredOnceAndTheAnswerStaysOnItsHost) {
  AuthenticationHandler authentication(
      {.serverUser = U8("Aladdin"), .serverPassword = U8("open sesame")});
  ScriptedHttpPeer other(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "4"]], "body": "done"}]}]})");
  // The second host, named differently: 127.0.0.1 and localhost are two hosts.
  std::string elsewhere = other.Url("/there");
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
  ScriptedHttpPeer peer(R"({"connections": [
      {"exchanges": [{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"files\""],
                                                ["Content-Length", "0"]]}]},
      {"exchanges": [{"status": 302, "headers": [["Location", ")" +
                        elsewhere + R"("],
                                                ["Content-Length", "0"]]}]}]})");
  JobHandler handler(peer.Url("/here"));
  EXPECT_EQ(Fetch(handler, authentication), "");
  EXPECT_EQ(handler.body, "done");
  EXPECT_EQ(peer.Head(0, 0).find("Authorization"), std::string::npos);
  EXPECT_NE(peer.Head(1, 0).find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"),
            std::string::npos)
      << peer.Head(1, 0);
  EXPECT_EQ(other.Head(0, 0).find("Authorization"), std::string::npos) << other.Head(0, 0);

  // A second challenge after the answer: no further answer.
  ScriptedHttpPeer twice(R"({"connections": [
      {"exchanges": [{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=r"],
                                                ["Content-Length", "0"]]}]},
      {"exchanges": [{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=r"],
                                                ["Content-Length", "0"]]}]}]})");
  JobHandler again(twice.Url("/here"));
  EXPECT_EQ(Fetch(again, authentication), "Http_err_AuthenticationFailed");
}

TEST_F(DirectHttpGet, AStalledPeerIsCutByTheWatchdog) {
  // The socket's own time-out (20 s) is far beyond the watchdog's patience (1 s here).
  WatchdogThread::SetGraceMilliseconds(-19000);
  struct Case {
    const char* id;
    const char* script;
    const char* failure;
  };
  const Case cases[] = {
      {"stall-before-answer",
       R"({"connections": [{"exchanges": [{"stall": 100, "status": 200}]}]})",
       "Http_err_SOCKET_TIMEOUT"},
      {"stall-in-body",
       R"({"connections": [{"exchanges": [{"status": 200, "headers": [["Content-Length", "100"]],
           "body_size": 100, "cut_after": 60, "stall_after": 100}]}]})",
       "Http_err_SHORT_RESPONSE"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ScriptedHttpPeer peer(k.script);
    JobHandler handler(peer.Url("/slow"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(handler, none_, 20), k.failure);
    // Well before the socket's own time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
  WatchdogThread::SetGraceMilliseconds(30000);
  EXPECT_FALSE(HttpHandlerBase::fatalCommunicationsError);
}

// A job's handler that is told to stop from another thread, as a cancel is: it asks the
// watchdog to stop and raises the cancel at its next stop check.
class StoppableHandler : public JobHandler {
 public:
  using JobHandler::JobHandler;
  void Receive(ConstData bytes) override {
    JobHandler::Receive(bytes);
    received += bytes.Length();
  }
  void GetStop() override {
    if (stop.load())
      throw HttpHandlerCANCEL();
  }
  bool StopRequested() const override { return stop.load(); }

  std::atomic<bool> stop{false};
  std::atomic<std::size_t> received{0};
};

// A peer that stalls holds the receive until the socket's time-out (five minutes here, and
// the watchdog's patience beyond it); a stop must end the exchange at once instead, with
// the handler's own exception, also where a cut would pass for the end of a body read to
// the close. bodyBefore: the body bytes that come before the stall.
void ExpectAStopToEndTheStall(ScriptedHttpPeer& peer, AuthenticationHandler& authentication,
                              std::size_t bodyBefore) {
  StoppableHandler handler(peer.Url("/stalled"));
  std::string failure = "not ended";
  std::atomic<bool> ended{false};
  std::thread exchange([&] {
    failure = Fetch(handler, authentication, 300);
    ended = true;
  });
  // The peer holds the exchange: the request read and, where the body began, its bytes.
  const bool stalled =
      PollUntil([&] { return peer.HasRequest(0, 0) && handler.received.load() >= bodyBefore; });
  const auto stoppedAt = std::chrono::steady_clock::now();
  handler.stop = true;
  const bool endedInTime = PollUntil([&] { return ended.load(); }, 60);
  const auto took = std::chrono::steady_clock::now() - stoppedAt;
  if (!endedInTime)
    peer.Stop();  // lets the exchange end, so that the thread can be joined
  exchange.join();
  EXPECT_TRUE(stalled);
  EXPECT_TRUE(endedInTime);
  EXPECT_EQ(failure, "HttpHandlerCANCEL");
  // The cut body never reached its end.
  EXPECT_EQ(handler.events.find("end"), std::string::npos) << handler.events;
  // Far within the peer's stall and the time-out; the watchdog looks ten times a second.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(peer.WaitForEvent(0, "closed"));
  EXPECT_FALSE(HttpHandlerBase::fatalCommunicationsError);
}

TEST_F(DirectHttpGet, AStopEndsAStalledExchangeAtOnce) {
  struct Case {
    const char* id;
    const char* script;
    std::size_t bodyBefore;
  };
  const Case cases[] = {
      {"stall-before-answer",
       R"({"connections": [{"exchanges": [{"stall": 120, "status": 200}]}]})", 0},
      {"stall-in-body-read-to-close",
       R"({"connections": [{"exchanges": [{"status": 200, "body_size": 100,
           "cut_after": 60, "stall_after": 120}]}]})",
       1},
      {"stall-in-body-with-length",
       R"({"connections": [{"exchanges": [{"status": 200, "headers": [["Content-Length", "100"]],
           "body_size": 100, "cut_after": 80, "stall_after": 120}]}]})",
       1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ScriptedHttpPeer peer(k.script);
    ExpectAStopToEndTheStall(peer, none_, k.bodyBefore);
  }
}

TEST(Watchdog, ASocketThatStaysClosedMarksTheProcess) {
  // Closed from the start, as during a name resolution that never ends: the idle count runs
  // up to the closed limit (1 s + 0.5 s here) and the process is marked until the exchange
  // ends.
  WatchdogThread::SetGraceMilliseconds(-19000, 500);
  HttpHandlerBase::fatalCommunicationsError = false;
  std::unique_ptr<SocketUnified> socket =
      SocketBuilder().IPv4().Timeout(TimeInterval(20 * 1000000LL)).Stream().Finish();
  auto* watchdog = new WatchdogThread(*socket);
  ThreadableRef running(watchdog);
  running.Run();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!watchdog->GetFinished() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(watchdog->GetFinished());
  EXPECT_TRUE(HttpHandlerBase::fatalCommunicationsError);
  EXPECT_FALSE(watchdog->fired);
  // The exchange ends after all (StopThread is its end): the mark it caused goes with it,
  // so the download manager does not stop the agent for a transfer that is over.
  watchdog->StopThread();
  EXPECT_FALSE(HttpHandlerBase::fatalCommunicationsError);
  HttpHandlerBase::fatalCommunicationsError = false;
  WatchdogThread::SetGraceMilliseconds(30000);
}

TEST(Watchdog, AStopEndsItAtOnceWithoutMarkingAnything) {
  WatchdogThread::SetGraceMilliseconds(-19000, 500);
  std::unique_ptr<SocketUnified> socket =
      SocketBuilder().IPv4().Timeout(TimeInterval(20 * 1000000LL)).Stream().Finish();
  auto* watchdog = new WatchdogThread(*socket);
  ThreadableRef running(watchdog);
  running.Run();
  watchdog->StopThread();
  EXPECT_TRUE(watchdog->GetFinished());
  EXPECT_FALSE(HttpHandlerBase::fatalCommunicationsError);
  WatchdogThread::SetGraceMilliseconds(30000);
}

TEST(Watchdog, PatienceIsTheTimeOutPlusThirtySecondsInTenthsOfASecond) {
  struct Case {
    std::int64_t microseconds;
    std::uint32_t ticks;
  };
  const Case cases[] = {{60000000, 900}, {60999999, 900}, {1000000, 310}, {0, 300}};
  for (const Case& k : cases) {
    EXPECT_EQ(WatchdogThread::IdleTicks(TimeInterval(k.microseconds)), k.ticks);
    EXPECT_EQ(WatchdogThread::ClosedTicks(TimeInterval(k.microseconds)), k.ticks + 6000);
  }
}

// The TLS fixtures of the loopback peers, made once per process.
const std::string& TlsFixtures() {
  static TempFolder folder;
  static const std::string path = [] {
    MakeTlsFixtures(folder.File("tls"));
    return folder.File("tls");
  }();
  return path;
}

class DirectHttpsGet : public DirectHttpGet {
 protected:
  void SetUp() override {
    DirectHttpGet::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ORV_REQUIRE_TOOL("openssl");
    fixtures_ = TlsFixtures();
    WriteFile(served_.File("file.txt"), "served over TLS\n");
  }
  std::string Fixture(const std::string& name) const { return fixtures_ + "/" + name; }
  std::string fixtures_;
  TempFolder served_;
};

// Over TLS the cut ends the library's read as well.
TEST_F(DirectHttpsGet, AStopEndsAStalledExchangeAtOnce) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"status": 200, "body_size": 100,
      "cut_after": 60, "stall_after": 120}]}]})",
                        "127.0.0.1", Fixture("server.pem"), Fixture("server.key"));
  AuthenticationHandler tls;
  tls.credentials.useTls = true;  // an http URL over TLS, as the relay's transfers go
  ExpectAStopToEndTheStall(peer, tls, 1);
}

TEST_F(DirectHttpsGet, ADirectDownloadTrustsOnlyItsBundle) {
  struct Case {
    const char* id;
    const char* server;
    const char* bundle;
    bool untrusted;
    const char* failure;
  };
  const Case cases[] = {
      {"trusted", "server", "ca-bundle.pem", false, ""},
      {"other-authority", "server", "other-ca.pem", false, "Http_err_SSL"},
      {"expired", "server-expired", "ca-bundle.pem", false, "Http_err_SSL"},
      {"not-yet-valid", "server-future", "ca-bundle.pem", false, "Http_err_SSL"},
      {"untrusted-allowed", "server-expired", "other-ca.pem", true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    TlsServerPeer peer(served_.Path(), Fixture(std::string(k.server) + ".pem"),
                       Fixture(std::string(k.server) + ".key"));
    JobHandler handler("https://localhost:" + std::to_string(peer.Port()) + "/file.txt");
    ClientDownloadHttpsConf download{LocationAt(Fixture(k.bundle)), k.untrusted};
    const std::string failure = Fetch(handler, none_, 20, true, download);
    EXPECT_EQ(failure.substr(0, std::string(k.failure).size() ? 36 : 0),
              std::string(k.failure).empty() ? "" : "SSL failed to complete the handshake")
        << failure;
    if (!*k.failure) {
      EXPECT_EQ(handler.status, 200u);
      EXPECT_EQ(handler.body, "served over TLS\n");
    }
  }
}

TEST_F(DirectHttpsGet, CredentialsThatForceTlsTakeAnHttpUrlOverTlsOnItsOwnPort) {
  struct Case {
    const char* id;
    bool direct;
    const char* failure;
  };
  // A direct download keeps to its URL's scheme: clear text to a TLS server gets no answer
  // it can read.
  const Case cases[] = {{"relay-transfer", false, ""}, {"direct-download", true, "!"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    TlsServerPeer peer(served_.Path(), Fixture("server.pem"), Fixture("server.key"));
    AuthenticationHandler authentication;
    authentication.credentials.useTls = true;
    JobHandler handler("http://localhost:" + std::to_string(peer.Port()) + "/file.txt");
    const std::string failure = Fetch(handler, authentication, 5, k.direct);
    if (*k.failure) {
      EXPECT_NE(failure, "");
    } else {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(handler.body, "served over TLS\n");
    }
  }
}

TEST_F(DirectHttpsGet, ThroughAProxyTheGetGoesInsideATunnelOpenedAfterA407) {
  TlsServerPeer origin(served_.Path(), Fixture("server.pem"), Fixture("server.key"));
  const std::string connect =
      "CONNECT files.example.test:" + std::to_string(origin.Port()) + " HTTP/1.0\r\n";
  ScriptedHttpPeer proxy(R"({"connections": [{"exchanges": [
      {"status": 407, "headers": [["Proxy-Authenticate", "Basic realm=\"proxy\""],
                                  ["Proxy-Connection", "Keep-Alive"], ["Content-Length", "0"]],
       "close": false},
      {"status": 200, "reason": "Connection established",
       "tunnel": "127.0.0.1:)" +
                         std::to_string(origin.Port()) + R"("}]}]})");
  AuthenticationHandler authentication({.proxyUser = U8("Aladdin"),
                                        .proxyPassword = U8("open sesame"),
                                        .proxyHost = U8("127.0.0.1"),
                                        .proxyPort = proxy.Port()});
  JobHandler handler("https://files.example.test:" + std::to_string(origin.Port()) + "/file.txt");
  ClientDownloadHttpsConf download{FileLocation(), true};
  EXPECT_EQ(Fetch(handler, authentication, 20, true, download), "");
  EXPECT_EQ(handler.body, "served over TLS\n");
  EXPECT_EQ(handler.events, "status processed start end");
  // The CONNECT twice on one connection, the second with the proxy's answer.
  EXPECT_EQ(proxy.Accepted(), 1);
  EXPECT_EQ(proxy.Head(0, 0).rfind(connect, 0), 0u) << proxy.Head(0, 0);
  EXPECT_EQ(proxy.Head(0, 0).find("Proxy-Authorization"), std::string::npos);
  EXPECT_NE(
      proxy.Head(0, 1).find("\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"),
      std::string::npos)
      << proxy.Head(0, 1);
}

TEST_F(DirectHttpsGet, AProxyThatRefusesTheTunnelEndsTheCall) {
  struct Case {
    const char* id;
    const char* exchanges;
    const char* failure;
  };
  const Case cases[] = {
      {"refused", R"([{"status": 403, "headers": [["Content-Length", "0"]]}])",
       "Http_err_PROXY_CONNECT"},
      {"challenge-twice",
       R"([{"status": 407, "headers": [["Proxy-Authenticate", "Basic realm=p"],
            ["Proxy-Connection", "Keep-Alive"], ["Content-Length", "0"]], "close": false},
           {"status": 407, "headers": [["Proxy-Authenticate", "Basic realm=p"],
            ["Proxy-Connection", "Keep-Alive"], ["Content-Length", "0"]]}])",
       "Http_err_AuthenticationFailed"},
      {"cut", R"([{"raw": "HTTP/1.0 200 Conn", "close": true}])", "Http_err_PROXY_CONNECT"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ScriptedHttpPeer proxy(std::string(R"({"connections": [{"exchanges": )") + k.exchanges + "}]}");
    AuthenticationHandler authentication({.proxyUser = U8("Aladdin"),
                                          .proxyPassword = U8("open sesame"),
                                          .proxyHost = U8("127.0.0.1"),
                                          .proxyPort = proxy.Port()});
    JobHandler handler("https://files.example.test/file.txt");
    EXPECT_EQ(Fetch(handler, authentication, 20, true, {FileLocation(), true}), k.failure);
    EXPECT_EQ(handler.events, "");
  }
}

}  // namespace

}  // namespace orv::http
