// The entry points around single exchanges: Basic answers to 401 (new connection) and 407
// (same connection), the CONNECT tunnel through a proxy to a TLS server, redirections and
// their limit, the upgrade to TLS on a relay's 301, the reuse of a proxy authorization, and
// the header forms.
#include "net/http/request_entry_points.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "trust/crypto/certificate_files.h"
#include "trust/crypto/x509_store.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/socket_unified.h"
#include "net/http/stop_test.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"

namespace orv::http {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

const std::string kAgent = "User-Agent: Velkor GetPostHTTP\r\n";
// RFC 7617's example.
const std::string kAladdin = "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==";

URL Url(const std::string& text) {
  return URL(TextRef(text));
}

class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    StartCryptoForTests();
  }
  HttpResult Get(const std::string& url) {
    return GetHttpWithProgress(Url(url), auth_, Out(), handler_, &status_,
                               TimeInterval::Second() * 60, nullptr, stop_);
  }
  FileLocation Out() const { return LocationAt(dir_.File("out")); }
  std::string OutText() const { return ReadFile(dir_.File("out")); }
  bool OutExists() const { return ::access(dir_.File("out").c_str(), F_OK) == 0; }
  void ServerCredentials(const char* user, const char* password) {
    auth_.serverUser = CopiedUString<UTF8>(TextRef(std::string(user)));
    auth_.serverPassword = CopiedUString<UTF8>(TextRef(std::string(password)));
  }
  void Proxy(std::uint16_t port, const char* user, const char* password) {
    auth_.proxyHost = CopiedUString<UTF8>(U8("127.0.0.1"));
    auth_.proxyPort = port;
    auth_.proxyUser = CopiedUString<UTF8>(TextRef(std::string(user)));
    auth_.proxyPassword = CopiedUString<UTF8>(TextRef(std::string(password)));
  }

  TempFolder dir_;
  AuthenticationHandler auth_;
  ReplaceRequestHeaderHandler handler_;
  GetStopFunctor stop_;
  int status_ = -1;
};

TEST_F(EntryPoints, IsRedirect) {
  for (int s : {300, 301, 302, 303, 307})
    EXPECT_TRUE(isRedirect(s)) << s;
  for (int s : {200, 304, 305, 306, 308, 401, 407})
    EXPECT_FALSE(isRedirect(s)) << s;
}

TEST_F(EntryPoints, AServerChallengeIsAnsweredOnANewConnection) {
  ScriptedHttpPeer server(R"({"connections": [
      {"exchanges": [{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"r\""],
                                                  ["Content-Length", "0"]]}]},
      {"exchanges": [{"headers": [["Content-Length", "2"]], "body": "in"}]}]})");
  ServerCredentials("Aladdin", "open sesame");
  ASSERT_EQ(Get(server.Url("/s")), HttpResult::Completed);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(OutText(), "in");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  EXPECT_EQ(server.Head(1, 0), "GET /s HTTP/1.0\r\nConnection: Keep-Alive\r\n" + host +
                                   "Accept: */*\r\nAuthorization: " + kAladdin + "\r\n" + kAgent +
                                   "\r\n");
}

TEST_F(EntryPoints, AServerChallengeWithoutCredentialsOrRepeatedEnds) {
  {
    ScriptedHttpPeer server(R"({"connections": [
        {"exchanges": [{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"r\""]]}]}]})");
    EXPECT_EQ(Get(server.Url("/")), HttpResult::Stopped);
  }
  {
    // Four attempts in all, every one refused: the answer's retries run out.
    const std::string refuse =
        R"({"exchanges": [{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"r\""]]}]})";
    ScriptedHttpPeer server(R"({"connections": [)" + refuse + "," + refuse + "," + refuse + "," +
                            refuse + "]}");
    ServerCredentials("u", "p");
    EXPECT_EQ(Get(server.Url("/")), HttpResult::AuthorizationRetry);
    EXPECT_EQ(server.Accepted(), 4);
  }
}

TEST_F(EntryPoints, AProxyChallengeIsAnsweredOnTheSameConnectionAndRemembered) {
  const std::string challenge =
      R"({"status": 407, "headers": [["Proxy-Authenticate", "Basic realm=\"proxy\""],
                                     ["Proxy-Connection", "Keep-Alive"],
                                     ["Content-Length", "4"]], "body": "deny"})";
  ScriptedHttpPeer proxy(R"({"connections": [
      {"exchanges": [)" + challenge +
                         R"(, {"headers": [["Content-Length", "2"]], "body": "ok"}]},
      {"exchanges": [{"headers": [["Content-Length", "3"]], "body": "two"}]}]})");
  Proxy(proxy.Port(), "Aladdin", "open sesame");
  ASSERT_EQ(Get("http://127.0.0.2/first"), HttpResult::Completed);
  EXPECT_EQ(OutText(), "ok");
  const std::string plain =
      "GET http://127.0.0.2/first HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
      "Host: 127.0.0.2\r\nAccept: */*\r\n";
  EXPECT_EQ(proxy.Head(0, 0), plain + kAgent + "\r\n");
  EXPECT_EQ(proxy.Head(0, 1),
            plain + "Proxy-Authorization: " + kAladdin + "\r\n" + kAgent + "\r\n");
  EXPECT_EQ(StringOf(auth_.cachedProxyAuthorization), kAladdin);
  // The next request sends the answer that worked at once.
  ASSERT_EQ(Get("http://127.0.0.2/second"), HttpResult::Completed);
  EXPECT_EQ(OutText(), "two");
  EXPECT_NE(proxy.Head(1, 0).find("Proxy-Authorization: " + kAladdin + "\r\n"), std::string::npos);
}

TEST_F(EntryPoints, ASecondProxyChallengeEndsTheCall) {
  const std::string challenge =
      R"({"status": 407, "headers": [["Proxy-Authenticate", "Basic realm=\"proxy\""],
                                     ["Proxy-Connection", "Keep-Alive"],
                                     ["Content-Length", "0"]]})";
  ScriptedHttpPeer proxy(R"({"connections": [{"exchanges": [)" + challenge + "," + challenge +
                         "]}]}");
  Proxy(proxy.Port(), "Aladdin", "open sesame");
  EXPECT_EQ(Get("http://127.0.0.2/"), HttpResult::Stopped);
  EXPECT_EQ(auth_.cachedProxyAuthorization.SizeInUnits(), 0u);
}

TEST_F(EntryPoints, AChunkedProxyChallengeIsDrainedAndTheConnectionKept) {
  ScriptedHttpPeer proxy(R"({"connections": [{"exchanges": [
      {"status": 407, "headers": [["Proxy-Authenticate", "Basic realm=\"proxy\""],
                                  ["Proxy-Connection", "Keep-Alive"],
                                  ["Transfer-Encoding", "chunked"]],
       "chunked": ["not ", "for you"]},
      {"headers": [["Content-Length", "2"]], "body": "ok"}]}]})");
  Proxy(proxy.Port(), "u", "p");
  ASSERT_EQ(Get("http://127.0.0.2/"), HttpResult::Completed);
  EXPECT_EQ(OutText(), "ok");
  EXPECT_EQ(proxy.Accepted(), 1);
}

TEST_F(EntryPoints, TunnelsTlsThroughAProxyThatAsksForCredentialsFirst) {
  ORV_REQUIRE_TOOL("openssl");
  TempFolder fixtures;
  MakeTlsFixtures(fixtures.File("tls"));
  // The server behind the tunnel speaks TLS and records what came through it.
  ScriptedHttpPeer server(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "19"]], "body": "through the tunnel\n"}]}]})",
                          "127.0.0.1", fixtures.File("tls/server.pem"),
                          fixtures.File("tls/server.key"));
  ScriptedHttpPeer proxy(R"({"connections": [{"exchanges": [
      {"status": 407, "headers": [["Proxy-Authenticate", "Basic realm=\"proxy\""],
                                  ["Proxy-Connection", "Keep-Alive"],
                                  ["Content-Length", "0"]]},
      {"status": 200, "tunnel": "127.0.0.1:)" +
                         std::to_string(server.Port()) + R"("}]}]})");
  Proxy(proxy.Port(), "Aladdin", "open sesame");
  // The relay's name is not a local one, so the proxy is used.
  ASSERT_EQ(Get("https://relay.test:52311/hello.txt"), HttpResult::Completed);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(OutText(), "through the tunnel\n");
  const std::string connect =
      "CONNECT relay.test:52311 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
      "Host: relay.test:52311\r\nAccept: */*\r\n";
  EXPECT_EQ(proxy.Head(0, 0), connect + kAgent + "\r\n");
  EXPECT_EQ(proxy.Head(0, 1),
            connect + "Proxy-Authorization: " + kAladdin + "\r\n" + kAgent + "\r\n");
  // Inside the tunnel the server gets an origin-form request, and never the proxy's
  // credentials.
  EXPECT_EQ(server.Head(0, 0),
            "GET /hello.txt HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay.test:52311\r\n"
            "Accept: */*\r\n" +
                kAgent + "\r\n");
}

TEST_F(EntryPoints, ATunnelRefusedGivesTheProxysStatus) {
  ScriptedHttpPeer proxy(R"({"connections": [{"exchanges": [
      {"status": 403, "headers": [["Content-Length", "0"]]}]}]})");
  Proxy(proxy.Port(), "", "");
  EXPECT_EQ(Get("https://relay.test/"), HttpResult::TunnelRefused);
  EXPECT_EQ(status_, 403);
}

// A peer that redirects n times to itself, then answers 200 "end".
std::string RedirectingPeer(int redirections, int status = 302) {
  std::string script = R"({"connections": [)";
  for (int i = 0; i < redirections; ++i)
    script += R"({"exchanges": [{"status": )" + std::to_string(status) +
              R"(, "headers": [["Location", "http://127.0.0.1:{port}/r)" + std::to_string(i + 1) +
              R"("], ["Content-Length", "0"]]}]},)";
  return script + R"({"exchanges": [{"headers": [["Content-Length", "3"]], "body": "end"}]}]})";
}

TEST_F(EntryPoints, FiveRedirectionsAreFollowedASixthFails) {
  {
    ScriptedHttpPeer peer(RedirectingPeer(5));
    ASSERT_EQ(Get(peer.Url("/r0")), HttpResult::Completed);
    EXPECT_EQ(status_, 200);
    EXPECT_EQ(OutText(), "end");
    EXPECT_EQ(peer.Head(5, 0).substr(0, 20), "GET /r5 HTTP/1.0\r\nCo");
  }
  {
    ScriptedHttpPeer peer(RedirectingPeer(6));
    EXPECT_EQ(Get(peer.Url("/r0")), HttpResult::TooManyRedirects);
    EXPECT_EQ(status_, 0);
    EXPECT_FALSE(OutExists());
    EXPECT_EQ(peer.Accepted(), 6);
  }
}

TEST_F(EntryPoints, TheServersAuthorizationStaysWithItsHost) {
  ScriptedHttpPeer elsewhere(R"({"connections": [
      {"exchanges": [{"headers": [["Content-Length", "5"]], "body": "there"}]}]})");
  ScriptedHttpPeer server(R"({"connections": [
      {"exchanges": [{"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"r\""],
                                                  ["Content-Length", "0"]]}]},
      {"exchanges": [{"status": 302, "headers": [["Location", "http://127.0.0.1:{port}/same"],
                                                  ["Content-Length", "0"]]}]},
      {"exchanges": [{"status": 302, "headers": [["Location", ")" +
                          elsewhere.Url("/other") + R"("],
                                                  ["Content-Length", "0"]]}]}]})");
  ServerCredentials("Aladdin", "open sesame");
  ASSERT_EQ(Get(server.Url("/")), HttpResult::Completed);
  EXPECT_EQ(OutText(), "there");
  const std::string answer = "Authorization: " + kAladdin + "\r\n";
  EXPECT_NE(server.Head(1, 0).find(answer), std::string::npos);
  EXPECT_NE(server.Head(2, 0).find(answer), std::string::npos);  // the same host and port
  EXPECT_EQ(elsewhere.Head(0, 0).find("Authorization"), std::string::npos);
}

TEST_F(EntryPoints, RedirectionsWithoutAHost) {
  {
    ScriptedHttpPeer peer(R"({"connections": [
        {"exchanges": [{"status": 301, "headers": [["Location", "/moved?x=1"],
                                                    ["Content-Length", "0"]]}]},
        {"exchanges": [{"headers": [["Content-Length", "4"]], "body": "here"}]}]})");
    ASSERT_EQ(Get(peer.Url("/")), HttpResult::Completed);
    EXPECT_EQ(OutText(), "here");
    EXPECT_EQ(peer.Head(1, 0).substr(0, 27), "GET /moved?x=1 HTTP/1.0\r\nCo");
  }
  {
    ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
        {"status": 302, "headers": [["Location", "nowhere"], ["Content-Length", "0"]]}]}]})");
    EXPECT_EQ(Get(peer.Url("/")), HttpResult::WorkerEndedEarly);
  }
}

TEST_F(EntryPoints, ARelaysMoveToHttpsUpgradesTheCredentials) {
  ORV_REQUIRE_TOOL("openssl");
  TempFolder fixtures;
  MakeTlsFixtures(fixtures.File("tls"));
  WriteFile(fixtures.File("hello.txt"), "secure now\n");
  // From then on the relay must prove itself: a relay's signing certificate under the
  // trusted root does.
  TlsServerPeer server(fixtures.Path(), fixtures.File("tls/server-signing.pem"),
                       fixtures.File("tls/server-signing.key"));
  AutoX509_STORE store = NewX509_STORE();
  AddToX509_STORE(store.Get(), ReadX509File(LocationAt(fixtures.File("tls/ca.pem"))).Get());
  auth_.credentials.trustedStore = std::move(store);
  ScriptedHttpPeer relay(R"({"connections": [{"exchanges": [
      {"status": 301, "headers": [["Location", "https://localhost:)" +
                         std::to_string(server.Port()) + R"(/hello.txt"],
                                  ["Content-Length", "0"]]}]}]})");
  ASSERT_EQ(Get(relay.Url("/")), HttpResult::Completed);
  EXPECT_EQ(OutText(), "secure now\n");
  EXPECT_TRUE(auth_.credentials.useTls);
  EXPECT_TRUE(auth_.credentials.requireVerifiedRelay);
  EXPECT_TRUE(auth_.credentials.verifyRelay);
}

TEST_F(EntryPoints, APersistentConnectionStaysOpenForTheCaller) {
  ORV_REQUIRE_TOOL("openssl");
  TempFolder fixtures;
  MakeTlsFixtures(fixtures.File("tls"));
  ScriptedHttpPeer relay(R"({"connections": [{"exchanges": [
      {"headers": [["Content-Length", "0"]]},
      {"no_request": true, "stall": 100}]}]})",
                         "127.0.0.1", fixtures.File("tls/server.pem"),
                         fixtures.File("tls/server.key"));
  SharingPtr<SocketUnified> socket(
      SocketBuilder().Timeout(TimeInterval::Second() * 60).Finish().release());
  ASSERT_EQ(EstablishPersistentConnection(U8("127.0.0.1"), relay.Port(), auth_, handler_, &status_,
                                          nullptr, stop_, socket),
            HttpResult::Completed);
  EXPECT_EQ(status_, 200);
  EXPECT_NE(socket->Descriptor(), -1);
  EXPECT_EQ(relay.Head(0, 0).substr(0, 16), "GET / HTTP/1.0\r\n");
  socket->ShutdownSocket(SocketUnified::kCloseDefault, false);
  EXPECT_TRUE(relay.WaitForEvent(0, "closed"));
}

TEST_F(EntryPoints, TheHeaderFormsSendTheirLinesAndCaptureOneHeader) {
  ScriptedHttpPeer peer(R"({"connections": [
      {"exchanges": [{"headers": [["X-ORV-Relay", "Relay1.Example"], ["Content-Length", "0"]]}]},
      {"exchanges": [{"headers": [["Content-Length", "0"]]}]}]})");
  CopiedUString<UTF8> value;
  ASSERT_EQ(GetHttpWithHeaders(Url(peer.Url("/h")), Out(), U8("x-orv-relay:"), value, &status_,
                               U8("X-Mine: 1\r\n"), TimeInterval::Second() * 60, stop_, auth_),
            HttpResult::Completed);
  EXPECT_EQ(StringOf(value), "Relay1.Example");
  EXPECT_EQ(peer.Head(0, 0), "GET /h HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1:" +
                                 std::to_string(peer.Port()) +
                                 "\r\nAccept: */*\r\nX-Mine: 1\r\n\r\n");
  ASSERT_EQ(GetHttp(Url(peer.Url("/h")), Out(), U8("x-orv-relay:"), value, &status_,
                    TimeInterval::Second() * 60, stop_, auth_),
            HttpResult::Completed);
  EXPECT_EQ(StringOf(value), "");
}

}  // namespace

}  // namespace orv::http
