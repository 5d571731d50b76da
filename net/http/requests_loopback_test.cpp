// Request heads, the response-head reader and Basic answers over real loopback connections
// to the scripted HTTP peer: the peer checks the exact request bytes, and answers in
// pieces, slowly, cut short, over-long, and with a proxy's 407 on a kept-alive connection.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/request_head.h"
#include "net/http/response_head_reader.h"
#include "testing/net/loopback_peers.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> T(const std::string& s) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(s.data(), s.data() + s.size()));
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\', out += c;
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

// A blocking client connection to 127.0.0.1 whose reads give up after 30 seconds.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("connect failed");
    timeval limit{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Connection() { ::close(fd_); }
  void Send(const std::string& bytes) {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("send failed");
  }

  // Reads in small pieces until the reader has the head (or the peer closes, or the reader
  // refuses), then the body up to bodyLength bytes or the peer's close. Returns the body
  // bytes read; closed tells whether the peer closed.
  std::string ReadResponse(ResponseHeadReader& reader, size_t bodyLength, bool& closed) {
    std::string body;
    closed = false;
    char buffer[64];
    while (true) {
      if (reader.Done() && !reader.WantsMore() && body.size() >= bodyLength)
        return body;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0)
        throw std::runtime_error("recv failed or timed out");
      if (n == 0) {
        closed = true;
        return body;
      }
      size_t used = 0;
      if (reader.WantsMore())
        used = reader.Feed(ConstData(buffer, buffer + n));
      if (reader.TooLong())
        return body;
      body.append(buffer + used, static_cast<size_t>(n) - used);
    }
  }

 private:
  int fd_;
};

std::string GetHead(const std::string& path, uint16_t port, ReplaceRequestHeaderHandler& handler) {
  CopiedUString<UTF8> head(
      prepareRequestCommand({.host = U8("127.0.0.1"), .port = port, .path = URLPath(T(path))}));
  handler.ProcessRequestHeader(head);
  head += U8("\r\n");
  return S(head.Ref());
}

TEST(RequestsLoopback, DirectGetSlowAnswerInPieces) {
  ORV_REQUIRE_TOOL("python3");
  // The head is only known once the peer's port is: the peer checks it against our own
  // record afterwards instead of by "expect".
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "version": "HTTP/1.1",
       "headers": [["X-ORV-RelayChain", "Relay1.Corp/Root"], ["content-length", "4"]],
       "body": "BODY", "cut_after": 30, "stall_after": 0.2}]}]})");
  ReplaceRequestHeaderHandler handler;
  handler.capturedHeaderName = U8("x-orv-relaychain:");
  const std::string request =
      GetHead("/cgi-bin/vkenterprise/clientregister.exe?RequestType=Version", peer.Port(), handler);
  Connection connection(peer.Port());
  connection.Send(request);
  ResponseHeadReader reader(&handler);
  bool closed = false;
  const std::string body = connection.ReadResponse(reader, 4, closed);
  EXPECT_EQ(peer.Head(0, 0), request);
  EXPECT_EQ(request,
            "GET /cgi-bin/vkenterprise/clientregister.exe?RequestType=Version HTTP/1.0\r\n"
            "Connection: Keep-Alive\r\nHost: 127.0.0.1:" +
                std::to_string(peer.Port()) +
                "\r\nAccept: */*\r\nUser-Agent: Velkor GetPostHTTP\r\n\r\n");
  ASSERT_TRUE(reader.Done());
  EXPECT_EQ(reader.Status(), 200u);
  EXPECT_EQ(reader.ContentLength(), 4u);
  EXPECT_EQ(body, "BODY");
  EXPECT_EQ(handler.httpStatus, 200u);
  EXPECT_EQ(S(handler.capturedHeaderValue.Ref()), "Relay1.Corp/Root");
}

TEST(RequestsLoopback, RawAnswersAreReadOrRefused) {
  ORV_REQUIRE_TOOL("python3");
  struct Case {
    const char* id;
    std::string exchange;
    size_t bodyLength;
    bool done, tooLong, closed;
    uint32_t status;
    std::string body;
  };
  const Case cases[] = {
      {"lf-lines-value-touching-colon",
       R"({"raw": "HTTP/1.0 302 Found\nLocation: /Next/Path\ncontent-length:4\n\nBODY"})", 4, true,
       false, false, 302, "BODY"},
      {"cut-inside-the-head",
       R"({"status": 200, "headers": [["Content-Length", "4"]], "body": "BODY",
         "cut_after": 20})",
       4, false, false, true, 200, ""},
      {"cut-inside-the-body",
       R"({"status": 200, "headers": [["Content-Length", "10"]], "body": "0123456789",
         "cut_after": 43})",
       10, true, false, true, 200, "0123"},
      {"over-long-head", R"({"status": 200, "long_header": 300000})", 0, false, true, false, 200,
       ""},
  };
  for (const Case& c : cases) {
    ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [)" + c.exchange + "]}]}");
    ReplaceRequestHeaderHandler handler;
    const std::string request = GetHead("/f", peer.Port(), handler);
    Connection connection(peer.Port());
    connection.Send(request);
    ResponseHeadReader reader(&handler);
    bool closed = false;
    const std::string body = connection.ReadResponse(reader, c.bodyLength, closed);
    EXPECT_EQ(peer.Head(0, 0), request) << c.id;
    EXPECT_EQ(reader.Done(), c.done) << c.id;
    EXPECT_EQ(reader.TooLong(), c.tooLong) << c.id;
    EXPECT_EQ(closed, c.closed) << c.id;
    EXPECT_EQ(reader.Status(), c.status) << c.id;
    EXPECT_EQ(body, c.body) << c.id;
    if (std::string(c.id) == "lf-lines-value-touching-colon") {
      EXPECT_EQ(S(reader.Location()), "/Next/Path");
      EXPECT_EQ(reader.ContentLength(), 4u);
    }
  }
}

// A CONNECT through a proxy that asks for Basic credentials, answered on the same kept-alive
// connection with the RFC 7617 credentials, as the proxy expects byte for byte.
TEST(RequestsLoopback, ConnectAnsweredAfterA407OnTheSameConnection) {
  ORV_REQUIRE_TOOL("python3");
  const std::string first =
      "CONNECT relay.test:52311 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nHost: "
      "relay.test:52311\r\n"
      "Accept: */*\r\nUser-Agent: Velkor GetPostHTTP\r\n\r\n";
  const std::string second =
      "CONNECT relay.test:52311 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nHost: "
      "relay.test:52311\r\n"
      "Accept: */*\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
      "User-Agent: Velkor GetPostHTTP\r\n\r\n";
  ScriptedHttpPeer proxy(R"({"connections": [{"exchanges": [
      {"expect": )" + Json(first) +
                         R"(, "status": 407,
       "headers": [["Proxy-Authenticate", "Negotiate"],
                   ["Proxy-Authenticate", "Basic realm=\"Relays, north\", charset=\"UTF-8\""],
                   ["Proxy-Connection", "Keep-Alive"], ["Content-Length", "0"]], "close": false},
      {"expect": )" + Json(second) +
                         R"(, "status": 200, "reason": "Connection established"}]}]})");

  AuthenticationHandler authentication({.proxyUser = U8("Aladdin"),
                                        .proxyPassword = U8("open sesame"),
                                        .proxyHost = U8("127.0.0.1"),
                                        .proxyPort = proxy.Port()});
  ReplaceRequestHeaderHandler handler;
  auto head = [&](const UStringRef<UTF8>& proxyAuthorization) {
    CopiedUString<UTF8> h(prepareRequestCommand({.host = U8("relay.test"),
                                                 .port = 52311,
                                                 .path = URLPath(U8("/")),
                                                 .useTls = true,
                                                 .viaProxy = true,
                                                 .connectTunnel = true,
                                                 .proxyAuthorization = proxyAuthorization}));
    handler.ProcessRequestHeader(h);
    h += U8("\r\n");
    return S(h.Ref());
  };

  Connection connection(proxy.Port());
  connection.Send(head(U8("")));
  ResponseHeadReader reader(&handler);
  bool closed = false;
  connection.ReadResponse(reader, 0, closed);
  ASSERT_TRUE(reader.Done());
  EXPECT_EQ(reader.Status(), 407u);
  EXPECT_TRUE(reader.ProxyKeepAlive());

  CopiedUString<UTF8> proxyAuthorization, realm;
  ASSERT_TRUE(authentication.GetAuthorization(getHttpMethod(true, enumHttpMethod::GET),
                                              reader.ProxyChallenge(), U8("/"), proxyAuthorization,
                                              realm, true, 407));
  EXPECT_EQ(S(realm.Ref()), "\"Relays, north\"");

  reader.Reset();
  connection.Send(head(proxyAuthorization.Ref()));
  connection.ReadResponse(reader, 0, closed);
  EXPECT_EQ(proxy.Head(0, 0), first);
  EXPECT_EQ(proxy.Head(0, 1), second);
  ASSERT_TRUE(reader.Done());
  EXPECT_EQ(reader.Status(), 200u);
  for (const std::string& event : proxy.Events())
    EXPECT_EQ(event.find("mismatch"), std::string::npos) << event;
}

}  // namespace

}  // namespace orv::http
