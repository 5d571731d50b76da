// The threaded client against loopback peers: the scripted HTTP peer (exact request bytes,
// scripted answers: cut, slow, chunked, over-long), openssl s_server for TLS, and a CONNECT
// proxy that asks for Basic credentials first.
#include "net/http/threaded_request.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/host_address_resolver.h"
#include "net/http/internal/request_workers.h"
#include "net/http/request_entry_points.h"
#include "net/http/socket_unified.h"
#include "net/http/stop_test.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "trust/credentials/client_authentication.h"
#include "trust/crypto/certificate_files.h"
#include "trust/crypto/x509_store.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

namespace {

const std::string kAgent = "User-Agent: Velkor GetPostHTTP\r\n";

std::string Port(std::uint16_t port) {
  return std::to_string(port);
}

URL Url(const std::string& text) {
  return URL(TextRef(text));
}

// A stop test the test can throw at any moment, from any thread.
class SwitchStop : public GetStopFunctor {
 public:
  bool GetStop() override { return stop.load(); }
  bool operator()() override { return stop.load(); }
  std::atomic<bool> stop{false};
};

// A thread that sets the stop once more than 60,000 bytes of the answer wait in the pipe.
std::thread StopOnceThePipeFills(int pipe, SwitchStop& stop) {
  return std::thread([pipe, &stop] {
    PollUntil([pipe] {
      int queued = 0;
      return ::ioctl(pipe, FIONREAD, &queued) == 0 && queued > 60000;
    });
    stop.stop = true;
  });
}

class ThreadedHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    StartCryptoForTests();
  }
  void TearDown() override { SetThreadedPollMilliseconds(c_loopSleepMilliseconds); }

  // GET of url into the file "out"; the result, with the status in status_.
  HttpResult Get(const std::string& url, TimeInterval timeout = TimeInterval::Second() * 60) {
    return GetHttpWithProgress(Url(url), auth_, Out(), handler_, &status_, timeout, nullptr, stop_);
  }
  FileLocation Out() const { return LocationAt(dir_.File("out")); }
  std::string OutText() const { return ReadFile(dir_.File("out")); }
  bool OutExists() const { return ::access(dir_.File("out").c_str(), F_OK) == 0; }

  TempFolder dir_;
  AuthenticationHandler auth_;
  ReplaceRequestHeaderHandler handler_;
  SwitchStop stop_;
  int status_ = -1;
};

// ---------------------------------------------------------------------------------------
// Exact request bytes.

TEST_F(ThreadedHttp, SendsTheExactRequestHeadsAndBodies) {
  WriteFile(dir_.File("up"), "0123456789");
  WriteFile(dir_.File("empty"), "");
  struct Case {
    const char* name;
    enumHttpMethod method;
    const char* path;
    const char* upload;  // "" none
    std::string head;    // with PORT for the peer's port
    std::string body;
  } cases[] = {
      {"get", enumHttpMethod::GET, "/a/b?c=d&e", "",
       "GET /a/b?c=d&e HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1:PORT\r\n"
       "Accept: */*\r\n" +
           kAgent + "\r\n",
       ""},
      {"post", enumHttpMethod::POST, "/up", "up",
       "POST /up HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 10\r\n"
       "Host: 127.0.0.1:PORT\r\nAccept: */*\r\n" +
           kAgent + "\r\n",
       "0123456789"},
      {"put-empty", enumHttpMethod::PUT, "/p", "empty",
       "PUT /p HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n"
       "Host: 127.0.0.1:PORT\r\nAccept: */*\r\n" +
           kAgent + "\r\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
        {"headers": [["Content-Length", "2"]], "body": "ok"}]}]})");
    const URL url = Url(peer.Url(c.path));
    const FileLocation upload = *c.upload ? LocationAt(dir_.File(c.upload)) : FileLocation();
    const HttpResult result =
        commonHttpRequestWithProgress(c.method, url, auth_, upload, Out(), handler_, &status_,
                                      TimeInterval::Second() * 60, nullptr, stop_);
    EXPECT_EQ(result, HttpResult::Completed);
    EXPECT_EQ(status_, 200);
    std::string head = c.head;
    head.replace(head.find("PORT"), 4, Port(peer.Port()));
    EXPECT_EQ(peer.Head(0, 0), head);
    EXPECT_EQ(peer.Body(0, 0), c.body);
    EXPECT_EQ(OutText(), "ok");
  }
}

bool HaveIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return bound;
}

TEST_F(ThreadedHttp, ReachesAnIpv6Peer) {
  ORV_REQUIRE_PEER(HaveIpv6Loopback(), "the IPv6 loopback address");
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "2"]], "body": "v6"}]}]})",
                        "::1");
  ASSERT_EQ(Get(peer.Url("/six")), HttpResult::Completed);
  EXPECT_EQ(OutText(), "v6");
  EXPECT_EQ(peer.Head(0, 0), "GET /six HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: [::1]:" +
                                 Port(peer.Port()) + "\r\nAccept: */*\r\n" + kAgent + "\r\n");
}

TEST_F(ThreadedHttp, ProxiedRequestsCarryTheAbsoluteUriAndLocalHostsBypassTheProxy) {
  ScriptedHttpPeer proxy(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "5"]], "body": "proxy"}]}]})");
  ScriptedHttpPeer direct(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "6"]], "body": "direct"}]}]})");
  auth_.proxyHost = CopiedUString<UTF8>(U8("127.0.0.1"));
  auth_.proxyPort = proxy.Port();
  // 127.0.0.2 is loopback but not one of the local names: it goes through the proxy.
  ASSERT_EQ(Get("http://127.0.0.2:8080/x?y=1"), HttpResult::Completed);
  EXPECT_EQ(OutText(), "proxy");
  EXPECT_EQ(proxy.Head(0, 0),
            "GET http://127.0.0.2:8080/x?y=1 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
            "Host: 127.0.0.2:8080\r\nAccept: */*\r\n" +
                kAgent + "\r\n");
  ASSERT_EQ(Get(direct.Url("/d")), HttpResult::Completed);
  EXPECT_EQ(OutText(), "direct");
  EXPECT_EQ(direct.Head(0, 0).substr(0, 23), "GET /d HTTP/1.0\r\nConnec");
  EXPECT_EQ(proxy.Accepted(), 1);
}

// ---------------------------------------------------------------------------------------
// Answers: lengths, cuts, chunks, slowness, over-long heads.

TEST_F(ThreadedHttp, AnswerForms) {
  constexpr int kAnyStatus = -1000;
  struct Case {
    const char* name;
    const char* exchange;
    HttpResult result;
    int status;
    const char* body;  // nullptr: not checked
  } cases[] = {
      {"length", R"({"headers": [["Content-Length", "10"]], "body": "0123456789"})",
       HttpResult::Completed, 200, "0123456789"},
      {"length-without-blank", R"({"raw_headers": "content-length:4\r\n", "body": "abcd"})",
       HttpResult::Completed, 200, "abcd"},
      {"until-close", R"({"status": 404, "body": "no such thing"})", HttpResult::Completed, 404,
       "no such thing"},
      {"chunked", R"({"headers": [["Transfer-Encoding", "chunked"]],
                      "chunked": ["abc", "d", "efghijklmnopqrstuvwxyz"]})",
       HttpResult::Completed, 200, "abcdefghijklmnopqrstuvwxyz"},
      {"chunked-cut", R"({"headers": [["Transfer-Encoding", "chunked"]], "chunked": ["abcdef"],
                          "cut_after": 60})",
       HttpResult::ReceiveFailed, kAnyStatus, nullptr},
      {"chunked-broken",
       R"({"raw": "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"})",
       HttpResult::ReceiveFailed, kAnyStatus, nullptr},
      {"short-body", R"({"headers": [["Content-Length", "10"]], "body": "0123456789",
                         "cut_after": 44})",
       HttpResult::ReceiveFailed, kAnyStatus, nullptr},
      {"cut-in-head", R"({"headers": [["Content-Length", "10"]], "cut_after": 20})",
       HttpResult::ReceiveFailed, kAnyStatus, nullptr},
      {"over-long-head", R"({"long_header": 300000, "body": "x"})", HttpResult::ReceiveFailed,
       kAnyStatus, nullptr},
      {"slow", R"({"headers": [["Content-Length", "10"]], "body": "0123456789", "cut_after": 30,
                   "stall_after": 1})",
       HttpResult::Completed, 200, "0123456789"},
      {"bare-lf-head", R"({"raw": "HTTP/1.1 201 Made\nContent-Length: 2\n\nhi"})",
       HttpResult::Completed, 201, "hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    status_ = -1;
    ScriptedHttpPeer peer(std::string(R"({"connections": [{"exchanges": [)") + c.exchange + "]}]}");
    EXPECT_EQ(Get(peer.Url("/")), c.result);
    if (c.status != kAnyStatus) {
      EXPECT_EQ(status_, c.status);
    }
    if (c.body) {
      EXPECT_EQ(OutText(), c.body);
    }
  }
}

// An answer the caller reads and drops is bounded: a body past the bound, or a length that
// announces one, ends the exchange with no more than the bound in the file.
TEST_F(ThreadedHttp, ABodyBoundEndsAnAnswerThatPassesIt) {
  struct Case {
    const char* name;
    std::uint64_t bound;
    std::string exchange;
    HttpResult result;
  };
  const std::string chunk(600, 'c');
  const Case cases[] = {
      {"length-at-bound", 1000, R"({"headers": [["Content-Length", "1000"]], "body_size": 1000})",
       HttpResult::Completed},
      {"length-beyond", 1000,
       R"({"headers": [["Content-Length", "1000000000000"]], "body_size": 300000})",
       HttpResult::AnswerTooLong},
      {"until-close-beyond", 1000, R"({"body_size": 300000})", HttpResult::AnswerTooLong},
      {"until-close-at-bound", 1000, R"({"body_size": 1000})", HttpResult::Completed},
      {"chunked-beyond", 1000,
       R"({"headers": [["Transfer-Encoding", "chunked"]], "chunked": [")" + chunk + R"(", ")" +
           chunk + R"("]})",
       HttpResult::AnswerTooLong},
      {"no-bound", 0, R"({"body_size": 300000})", HttpResult::Completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler_.maxBodyBytes = c.bound;
    ScriptedHttpPeer peer(std::string(R"({"connections": [{"exchanges": [)") + c.exchange + "]}]}");
    EXPECT_EQ(Get(peer.Url("/")), c.result);
    const std::size_t size = OutExists() ? OutText().size() : 0;
    if (c.bound != 0) {
      EXPECT_LE(size, c.bound);
    } else {
      EXPECT_EQ(size, 300000u);
    }
  }
}

// A length announced beyond the bound ends the exchange as soon as the head is read: the
// peer sends the head alone and then stalls, so a client that waited for the body would
// end with the socket's time-out (ReceiveFailed) or cut the quiet peer off (NoProgress).
TEST_F(ThreadedHttp, ALengthAnnouncedBeyondTheBoundEndsAtOnceThoughThePeerStalls) {
  handler_.maxBodyBytes = 1000;
  const std::size_t headBytes =
      std::string("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n").size();
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"raw": ")" +
                        std::string("HTTP/1.0 200 OK\\r\\nContent-Length: 1000000\\r\\n\\r\\n") +
                        std::string(100, 'b') + R"(", "cut_after": )" + std::to_string(headBytes) +
                        R"(, "stall_after": 100}]}]})");
  EXPECT_EQ(Get(peer.Url("/"), TimeInterval::Second() * 10), HttpResult::AnswerTooLong);
  EXPECT_EQ(OutExists() ? OutText() : std::string(), "");
  EXPECT_TRUE(peer.WaitForEvent(0, "closed", 30));  // the client closed while the peer stalled
}

TEST_F(ThreadedHttp, KnownLengthEndsTheReadWithoutWaitingForTheClose) {
  // The peer keeps the connection open after the body; the client must close it.
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "10"]], "body": "0123456789"},
      {"no_request": true, "stall": 100}]}]})");
  ASSERT_EQ(Get(peer.Url("/")), HttpResult::Completed);
  EXPECT_EQ(OutText(), "0123456789");
  EXPECT_TRUE(peer.WaitForEvent(0, "closed", 30));
}

TEST_F(ThreadedHttp, TheCallerTakesAFinishedExchangeWithoutWaitingOutItsPoll) {
  // Polls of an hour: every step of the exchange must wake the caller, or the test's own
  // time-out ends it.
  SetThreadedPollMilliseconds(3600 * 1000);
  ScriptedHttpPeer peer(R"({"connections": [
      {"exchanges": [{"headers": [["Content-Length", "3"]], "body": "one"}]},
      {"exchanges": [{"headers": [["Content-Length", "3"]], "body": "two"}]}]})");
  ASSERT_EQ(Get(peer.Url("/a")), HttpResult::Completed);
  EXPECT_EQ(OutText(), "one");
  ASSERT_EQ(Get(peer.Url("/b")), HttpResult::Completed);
  EXPECT_EQ(OutText(), "two");
}

TEST_F(ThreadedHttp, EveryStepOfManyExchangesInARowWakesTheOtherSide) {
  // As above, over many exchanges, on workers taken again: each meets the start, the lookup
  // and the end at another moment of the other side's wait, and none may wait for a poll.
  SetThreadedPollMilliseconds(3600 * 1000);
  constexpr int kExchanges = 40;
  std::string script = R"({"connections": [)";
  for (int i = 0; i < kExchanges; ++i)
    script += std::string(i ? "," : "") + R"({"exchanges": [{"headers": [["Content-Length", ")" +
              std::to_string(std::to_string(i).size()) + R"("]], "body": ")" + std::to_string(i) +
              R"("}]})";
  script += "]}";
  ScriptedHttpPeer peer(script);
  for (int i = 0; i < kExchanges; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Get(peer.Url("/" + std::to_string(i))), HttpResult::Completed);
    EXPECT_EQ(OutText(), std::to_string(i));
  }
}

TEST_F(ThreadedHttp, ExchangesInARowReuseTheirWorkersAndAFailureSpoilsNoneAfterIt) {
  // A cut answer and a refused connection among whole ones: each exchange after them gets
  // its own body whole, and the row does not start a thread per exchange.
  std::uint16_t closedPort;
  {
    ScriptedHttpPeer gone(R"({"connections": []})");
    closedPort = gone.Port();
  }
  constexpr int kExchanges = 12;
  std::string script = R"({"connections": [)";
  for (int i = 0; i < kExchanges; ++i) {
    const std::string body = "body " + std::to_string(i) + std::string(100 + i, 'a' + i);
    script += std::string(i ? "," : "") + R"({"exchanges": [{"headers": [["Content-Length", ")" +
              std::to_string(body.size()) + R"("]], "body": ")" + body + "\"" +
              (i == 4 ? R"(, "cut_after": 60)" : "") + "}]}";
  }
  script += "]}";
  ScriptedHttpPeer peer(script);
  const std::size_t startedBefore = RequestWorkersStarted();
  for (int i = 0; i < kExchanges; ++i) {
    SCOPED_TRACE(i);
    const std::string body = "body " + std::to_string(i) + std::string(100 + i, 'a' + i);
    if (i == 4) {
      EXPECT_EQ(Get(peer.Url("/" + std::to_string(i))), HttpResult::ReceiveFailed);
      EXPECT_EQ(Get("http://127.0.0.1:" + Port(closedPort) + "/"), HttpResult::ConnectFailed);
      continue;
    }
    ASSERT_EQ(Get(peer.Url("/" + std::to_string(i))), HttpResult::Completed);
    EXPECT_EQ(status_, 200);
    EXPECT_EQ(OutText(), body);
  }
  EXPECT_LT(RequestWorkersStarted() - startedBefore, std::size_t(kExchanges) / 2);
}

TEST_F(ThreadedHttp, AWorkerLeftBehindIsGivenNoExchangeWhileItHangs) {
  // The first worker blocks writing into a named pipe nobody empties and is left behind;
  // the exchanges after it run on other workers meanwhile, whole.
  SetThreadedPollMilliseconds(1);
  const FileLocation pipeFile = LocationAt(dir_.File("pipe"));
  ASSERT_EQ(::mkfifo(dir_.File("pipe").c_str(), 0600), 0);
  const int pipe = ::open(dir_.File("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  ScriptedHttpPeer peer(R"({"connections": [
      {"exchanges": [{"headers": [["Content-Length", "1000000"]], "body_size": 1000000}]},
      {"exchanges": [{"headers": [["Content-Length", "3"]], "body": "one"}]},
      {"exchanges": [{"headers": [["Content-Length", "3"]], "body": "two"}]}]})");
  SwitchStop stop;
  DownloadTrust trust;
  trust.hold = std::make_shared<int>(0);
  const std::weak_ptr<const void> workerEnded = trust.hold;
  std::thread stopper = StopOnceThePipeFills(pipe, stop);
  ASSERT_EQ(GetHttpWithProgress(Url(peer.Url("/")), auth_, pipeFile, handler_, &status_,
                                TimeInterval(0), nullptr, stop, &trust),
            HttpResult::WorkerHung);
  stopper.join();
  trust.hold.reset();
  for (const char* body : {"one", "two"}) {
    ASSERT_EQ(Get(peer.Url("/")), HttpResult::Completed);
    EXPECT_EQ(OutText(), body);
  }
  EXPECT_FALSE(workerEnded.expired());  // still blocked in the pipe
  EXPECT_TRUE(PollUntil([&] {
    char sink[65536];
    while (::read(pipe, sink, sizeof sink) > 0) {
    }
    return workerEnded.expired();
  }));
  ::close(pipe);
}

TEST_F(ThreadedHttp, AChildOfForkRunsItsExchangesOnWorkersOfItsOwn) {
  // The parent's workers wait for its next exchange; none of them is in the child.
  ScriptedHttpPeer peer(R"({"connections": [
      {"exchanges": [{"headers": [["Content-Length", "6"]], "body": "parent"}]},
      {"exchanges": [{"headers": [["Content-Length", "5"]], "body": "child"}]}]})");
  ASSERT_EQ(Get(peer.Url("/")), HttpResult::Completed);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    ::_exit(Get(peer.Url("/")) == HttpResult::Completed && OutText() == "child" ? 0 : 1);
  int status = 0;
  ASSERT_TRUE(WaitForChild(child, status, 30));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Looks at the connected socket the request head is sent on.
class NagleProbe : public ReplaceRequestHeaderHandler {
 public:
  void AddSocketAddress(CopiedUString<UTF8>& request, int socket) override {
    ReplaceRequestHeaderHandler::AddSocketAddress(request, socket);
    int value = -1;
    socklen_t size = sizeof value;
    noDelay = ::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0 ? value : -1;
  }
  int noDelay = -1;
};

TEST_F(ThreadedHttp, ConnectionsSendEachWriteAtOnce) {
  // A body follows its head in writes of its own; with Nagle's delay on, a peer that
  // delays its acknowledgements (a kept connection, a tunnel) holds the body back for it.
  WriteFile(dir_.File("up"), "0123456789");
  for (const enumHttpMethod method : {enumHttpMethod::GET, enumHttpMethod::POST}) {
    SCOPED_TRACE(static_cast<int>(method));
    ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
        {"headers": [["Content-Length", "2"]], "body": "ok"}]}]})");
    NagleProbe probe;
    const FileLocation upload =
        method == enumHttpMethod::POST ? LocationAt(dir_.File("up")) : FileLocation();
    ASSERT_EQ(commonHttpRequestWithProgress(method, Url(peer.Url("/")), auth_, upload, Out(), probe,
                                            &status_, TimeInterval::Second() * 60, nullptr, stop_),
              HttpResult::Completed);
    EXPECT_EQ(probe.noDelay, 1);
  }
}

// ---------------------------------------------------------------------------------------
// Stops and hang limits.

TEST_F(ThreadedHttp, HangLimits) {
  const ThreadedHangLimits sixty = HangLimitsFor(60 * 1000000LL);
  EXPECT_EQ(sixty.quiet, 900u);
  EXPECT_EQ(sixty.end, 3900u);
  EXPECT_TRUE(sixty.checkQuiet);
  EXPECT_FALSE(HangLimitsFor(0).checkQuiet);
  EXPECT_EQ(HangLimitsFor(1999999).quiet, 310u);  // whole seconds only
}

TEST_F(ThreadedHttp, APeerThatGoesQuietIsCutOff) {
  // Polls of 1 ms: a 5-second time-out gives 350 quiet polls, well before the socket's
  // own time-out would end the read.
  SetThreadedPollMilliseconds(1);
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"stall": 100}]}]})");
  EXPECT_EQ(Get(peer.Url("/"), TimeInterval::Second() * 5), HttpResult::NoProgress);
  EXPECT_EQ(status_, -1);
  EXPECT_TRUE(peer.WaitForEvent(0, "closed", 30));
}

TEST_F(ThreadedHttp, APeerThatAnswersTheTlsHelloWithNothingDoesNotSpeakTls) {
  // A clear-text peer reads the hello as the start of a request head and waits for the
  // rest. Polls of 1 ms: the handshake's 300 polls end well before the quiet limit of the
  // socket's time-out (350 and 900 polls), which would report a hung exchange instead.
  SetThreadedPollMilliseconds(1);
  for (const int seconds : {5, 60}) {
    SCOPED_TRACE(seconds);
    ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"stall": 100}]}]})");
    const std::string url = "https://127.0.0.1:" + Port(peer.Port()) + "/";
    EXPECT_EQ(Get(url, TimeInterval::Second() * seconds), HttpResult::TlsHandshakeProtocolError);
    EXPECT_TRUE(peer.WaitForEvent(0, "closed", 30));
  }
}

// Counts the worker's questions.
class CountingStop : public SwitchStop {
 public:
  bool GetStop() override {
    ++getStopCalls;
    return SwitchStop::GetStop();
  }
  std::atomic<int> getStopCalls{0};
};

TEST_F(ThreadedHttp, AWorkerLeftBehindNeverTouchesTheCallersObjectsAgain) {
  // The response file is a named pipe that nobody empties: once it is full the worker
  // blocks writing the body, where no socket shutdown reaches it, and the caller leaves it
  // behind at its end limit (a socket without time-out: 3300 polls of 1 ms).
  SetThreadedPollMilliseconds(1);
  ASSERT_EQ(::mkfifo(dir_.File("out").c_str(), 0600), 0);
  const int pipe = ::open(dir_.File("out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "1000000"]], "body_size": 1000000}]}]})");
  CountingStop stop;
  DownloadTrust trust;
  trust.hold = std::make_shared<int>(0);
  const std::weak_ptr<const void> workerEnded = trust.hold;
  std::thread stopper = StopOnceThePipeFills(pipe, stop);
  const HttpResult result = GetHttpWithProgress(Url(peer.Url("/")), auth_, Out(), handler_,
                                                &status_, TimeInterval(0), nullptr, stop, &trust);
  stopper.join();
  trust.hold.reset();
  EXPECT_EQ(result, HttpResult::WorkerHung);
  EXPECT_EQ(status_, -1);
  const int asked = stop.getStopCalls.load();
  // Emptying the pipe lets the worker go on; its socket is gone, so it fails and ends.
  EXPECT_TRUE(PollUntil([&] {
    char sink[65536];
    while (::read(pipe, sink, sizeof sink) > 0) {
    }
    return workerEnded.expired();
  }));
  ::close(pipe);
  EXPECT_EQ(stop.getStopCalls.load(), asked);
}

TEST_F(ThreadedHttp, AStopRequestEndsAStalledExchange) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [{"stall": 100}]}]})");
  std::thread stopper([&] {
    peer.Head(0, 0);  // the request is in: the exchange waits for its answer
    stop_.stop = true;
  });
  EXPECT_EQ(Get(peer.Url("/")), HttpResult::Stopped);
  stopper.join();
  EXPECT_TRUE(peer.WaitForEvent(0, "closed", 30));
}

// A name lookup that blocks until it is released, then finds nothing.
class HeldLookup : public NameLookup {
 public:
  int Lookup(const char*, const char*, const addrinfo*, addrinfo** result) override {
    entered = true;
    PollUntil([&] { return released.load(); }, 60);
    *result = nullptr;
    return EAI_NONAME;
  }
  void Free(addrinfo*) override {}
  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};
};

TEST_F(ThreadedHttp, AStopDuringTheNameLookupReturnsWhileTheLookupStillRuns) {
  // Never deleted: the worker left in it may still be there when the process ends.
  static HeldLookup* const lookup = new HeldLookup;
  SetThreadedNameLookup(lookup);
  std::thread stopper([&] {
    PollUntil([&] { return lookup->entered.load(); });
    stop_.stop = true;
  });
  EXPECT_EQ(Get("http://name.invalid/"), HttpResult::Stopped);
  stopper.join();
  EXPECT_FALSE(lookup->released.load());  // the caller did not wait for it
  SetThreadedNameLookup(nullptr);
  lookup->released = true;
}

// A name lookup that finds 127.0.0.1 for every name and sets the stop as it returns: the
// stop lands between the end of the lookup and the connection.
class StoppingLookup : public NameLookup {
 public:
  explicit StoppingLookup(SwitchStop& stop) : stop_(stop) {}
  int Lookup(const char*, const char* service, const addrinfo* hints, addrinfo** result) override {
    const int rc = ::getaddrinfo("127.0.0.1", service, hints, result);
    ++calls;
    stop_.stop = true;
    return rc;
  }
  void Free(addrinfo* result) override { ::freeaddrinfo(result); }
  std::atomic<int> calls{0};

 private:
  SwitchStop& stop_;
};

TEST_F(ThreadedHttp, AStopBetweenTheLookupAndTheConnectionOpensNoConnection) {
  // A listener of the test's own: a connection, had one been opened, waits in its queue.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  StoppingLookup lookup(stop_);
  SetThreadedNameLookup(&lookup);
  const HttpResult result = Get("http://stop.invalid:" + Port(ntohs(address.sin_port)) + "/");
  SetThreadedNameLookup(nullptr);
  EXPECT_EQ(result, HttpResult::Stopped);
  EXPECT_GE(lookup.calls.load(), 1);
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 200), 0) << "a connection was opened after the stop";
  ::close(listener);
}

// The worker lets go of the download trust it holds (the transfer's bundle file) before
// the caller hears that the exchange ended: once the call has returned, the holder the
// caller let go of during the call is gone. Its release takes a while, on the worker, so
// that a caller told first would return before it.
TEST_F(ThreadedHttp, TheWorkerReleasesTheDownloadTrustBeforeTheCallerIsTold) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "2"]], "body": "ok"}]}]})");
  std::atomic<bool> released{false};
  DownloadTrust trust;
  trust.hold = std::shared_ptr<const void>(new int(0), [&released](const void* p) {
    // Not a wait for a state: a slow release, which a caller told first would overtake.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    delete static_cast<const int*>(p);
    released = true;
  });
  // The worker's copy is made before the first progress report; the caller's goes then,
  // so that the worker's is the last.
  const HttpProgressCallback dropOurs = [&trust](const UStringRef<UTF8>&) {
    trust.hold.reset();
    return true;
  };
  ASSERT_EQ(GetHttpWithProgress(Url(peer.Url("/")), auth_, Out(), handler_, &status_,
                                TimeInterval::Second() * 60, dropOurs, stop_, &trust),
            HttpResult::Completed);
  EXPECT_TRUE(released.load()) << "the caller was told before the worker let go of the trust";
  EXPECT_EQ(OutText(), "ok");
  EXPECT_TRUE(PollUntil([&] { return released.load(); }));  // the worker is gone before the test
}

TEST_F(ThreadedHttp, AStopBeforeTheLookUpEndsAtOnce) {
  stop_.stop = true;
  EXPECT_EQ(Get("http://127.0.0.1:9/"), HttpResult::Stopped);
  EXPECT_EQ(status_, -1);
}

TEST_F(ThreadedHttp, ProgressAnswersAndFalseStops) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "3"]], "body": "abc"}]}]})");
  std::string seen;
  const HttpProgressCallback record = [&](const UStringRef<UTF8>& text) {
    seen += StringOf(text) + ";";
    return true;
  };
  ASSERT_EQ(GetHttpWithProgress(Url(peer.Url("/")), auth_, Out(), handler_, &status_,
                                TimeInterval::Second() * 60, record, stop_),
            HttpResult::Completed);
  // One "Receiving data" per read of the body.
  const std::string first = "Looking up server;Connecting to server;Sending request;";
  ASSERT_EQ(seen.substr(0, first.size()), first);
  std::string rest = seen.substr(first.size());
  ASSERT_FALSE(rest.empty());
  for (std::size_t at = 0; at < rest.size(); at += 15)
    EXPECT_EQ(rest.substr(at, 15), "Receiving data;");
  const HttpProgressCallback refuse = [](const UStringRef<UTF8>&) { return false; };
  EXPECT_EQ(GetHttpWithProgress(Url(peer.Url("/")), auth_, Out(), handler_, &status_,
                                TimeInterval::Second() * 60, refuse, stop_),
            HttpResult::Stopped);
  EXPECT_EQ(peer.Accepted(), 1);
}

TEST_F(ThreadedHttp, AnUploadReportsItsBlocksAndWaitsForTheAnswer) {
  std::string data(10000, 'u');
  WriteFile(dir_.File("up"), data);
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "0"]]}]}]})");
  std::string seen;
  const HttpProgressCallback record = [&](const UStringRef<UTF8>& text) {
    seen += StringOf(text) + ";";
    return true;
  };
  ASSERT_EQ(PutHttpWithProgress(Url(peer.Url("/p")), auth_, LocationAt(dir_.File("up")), Out(),
                                handler_, &status_, TimeInterval::Second() * 60, record, stop_),
            HttpResult::Completed);
  EXPECT_EQ(peer.Body(0, 0), data);
  // Three blocks of at most 4096 bytes; no "Receiving data" for an upload's answer.
  EXPECT_EQ(seen,
            "Looking up server;Connecting to server;Sending request;Sending data;"
            "Sending data;Sending data;Waiting for response;");
}

TEST_F(ThreadedHttp, MissingUploadFileEndsBeforeAnyConnection) {
  EXPECT_EQ(
      PostHttpWithProgress(Url("http://127.0.0.1:9/"), auth_, LocationAt(dir_.File("gone")), Out(),
                           handler_, &status_, TimeInterval::Second() * 60, nullptr, stop_),
      HttpResult::WorkerEndedEarly);
}

TEST_F(ThreadedHttp, RefusedConnectionAndUnknownScheme) {
  // A port nobody listens on: bind one and close it again.
  std::uint16_t closedPort;
  {
    ScriptedHttpPeer peer(R"({"connections": []})");
    closedPort = peer.Port();
  }
  EXPECT_EQ(Get("http://127.0.0.1:" + Port(closedPort) + "/"), HttpResult::ConnectFailed);
  EXPECT_EQ(Get("ftp://127.0.0.1/"), HttpResult::BadScheme);
  EXPECT_EQ(Get("http:///nohost"), HttpResult::BadScheme);
  EXPECT_EQ(Get(""), HttpResult::EmptyUrl);
}

}  // namespace

}  // namespace orv::http
