#include "net/http/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/encoding_cast.h"
#include "net/http/header_handler.h"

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

struct HeadCase {
  const char* id;
  enumHttpMethod method;
  const char* host;
  uint16_t port;
  const char* path;
  bool useTls, viaProxy, connectTunnel;
  const char* authorization;
  const char* proxyAuthorization;
  uint64_t contentLength;
  const char* expected;
};

const HeadCase kHeadCases[] = {
    {"direct-get-relay-port", enumHttpMethod::GET, "relay.test", 52311,
     "/cgi-bin/vkenterprise/clientregister.exe?RequestType=RegisterMe60", false, false, false, "",
     "", 0,
     "GET /cgi-bin/vkenterprise/clientregister.exe?RequestType=RegisterMe60 HTTP/1.0\r\n"
     "Connection: Keep-Alive\r\nHost: relay.test:52311\r\nAccept: */*\r\n"},
    {"direct-get-80-plain", enumHttpMethod::GET, "relay.test", 80, "/a", false, false, false, "",
     "", 5, "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay.test\r\nAccept: */*\r\n"},
    {"direct-get-443-tls", enumHttpMethod::GET, "relay.test", 443, "/a", true, false, false, "", "",
     0, "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay.test\r\nAccept: */*\r\n"},
    {"direct-get-443-plain", enumHttpMethod::GET, "relay.test", 443, "/a", false, false, false, "",
     "", 0, "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay.test:443\r\nAccept: */*\r\n"},
    {"direct-get-80-tls", enumHttpMethod::GET, "relay.test", 80, "/a", true, false, false, "", "",
     0, "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay.test:80\r\nAccept: */*\r\n"},
    {"direct-post", enumHttpMethod::POST, "10.1.2.3", 52311, "/up", false, false, false, "", "",
     1234,
     "POST /up HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 1234\r\n"
     "Host: 10.1.2.3:52311\r\nAccept: */*\r\n"},
    {"direct-put-empty", enumHttpMethod::PUT, "relay.test", 52311, "/p", false, false, false, "",
     "", 0,
     "PUT /p HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n"
     "Host: relay.test:52311\r\nAccept: */*\r\n"},
    {"direct-ipv6-unbracketed", enumHttpMethod::GET, "::1", 52311, "/", false, false, false, "", "",
     0, "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: [::1]:52311\r\nAccept: */*\r\n"},
    {"proxied-get", enumHttpMethod::GET, "relay.test", 52311, "/x?y=1", false, true, false, "", "",
     0,
     "GET http://relay.test:52311/x?y=1 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
     "Host: relay.test:52311\r\nAccept: */*\r\n"},
    {"proxied-get-tls-default", enumHttpMethod::GET, "relay.test", 443, "/x", true, true, false, "",
     "", 0,
     "GET https://relay.test/x HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
     "Host: relay.test\r\nAccept: */*\r\n"},
    {"connect-443", enumHttpMethod::GET, "relay.test", 443, "/x", true, true, true, "", "", 0,
     "CONNECT relay.test:443 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
     "Host: relay.test\r\nAccept: */*\r\n"},
    {"connect-relay-port-proxy-auth", enumHttpMethod::GET, "relay.test", 52311, "/x", true, true,
     true, "", "Basic cDpx", 0,
     "CONNECT relay.test:52311 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
     "Host: relay.test:52311\r\nAccept: */*\r\nProxy-Authorization: Basic cDpx\r\n"},
    {"proxied-post-with-tunnel-flag", enumHttpMethod::POST, "relay.test", 52311, "/up", true, true,
     true, "", "", 7,
     "POST https://relay.test:52311/up HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
     "Content-Length: 7\r\nHost: relay.test:52311\r\nAccept: */*\r\n"},
    {"proxied-put-with-tunnel-flag", enumHttpMethod::PUT, "relay.test", 80, "/p", false, true, true,
     "", "", 0,
     "PUT http://relay.test/p HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
     "Content-Length: 0\r\nHost: relay.test\r\nAccept: */*\r\n"},
    {"both-authorizations-after-accept", enumHttpMethod::GET, "relay.test", 52311, "/a", false,
     true, false, "Basic c2VydmVyOnB3", "Basic cHJveHk6cHc=", 0,
     "GET http://relay.test:52311/a HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
     "Host: relay.test:52311\r\nAccept: */*\r\nAuthorization: Basic c2VydmVyOnB3\r\n"
     "Proxy-Authorization: Basic cHJveHk6cHc=\r\n"},
    {"method-out-of-range", static_cast<enumHttpMethod>(7), "relay.test", 80, "/a", false, false,
     false, "", "", 3,
     "/a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay.test\r\nAccept: */*\r\n"},
};

TEST(RequestHead, ExactBytesOfDirectProxiedAndConnectHeads) {
  for (const HeadCase& c : kHeadCases) {
    AutoUString<UTF8> head = prepareRequestCommand({.method = c.method,
                                                    .host = T(c.host),
                                                    .port = c.port,
                                                    .path = URLPath(T(c.path)),
                                                    .useTls = c.useTls,
                                                    .viaProxy = c.viaProxy,
                                                    .connectTunnel = c.connectTunnel,
                                                    .authorization = T(c.authorization),
                                                    .proxyAuthorization = T(c.proxyAuthorization),
                                                    .contentLength = c.contentLength});
    EXPECT_EQ(S(head.Ref()), c.expected) << c.id;
  }
}

TEST(RequestHead, MethodNames) {
  EXPECT_EQ(S(getHttpMethod(false, enumHttpMethod::GET)), "GET");
  EXPECT_EQ(S(getHttpMethod(false, enumHttpMethod::POST)), "POST");
  EXPECT_EQ(S(getHttpMethod(false, enumHttpMethod::PUT)), "PUT");
  EXPECT_EQ(S(getHttpMethod(true, enumHttpMethod::POST)), "CONNECT");
  EXPECT_EQ(S(getHttpMethod(false, static_cast<enumHttpMethod>(3))), "");
}

// Records each whole field as name and value.
class FieldRecorder : public MessageReceiver {
 public:
  std::vector<std::pair<std::string, std::string>> fields;

  void Start(std::uint64_t) override {}
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    fields.emplace_back(std::string(name.begin(), name.end()), std::string());
    return value_;
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override { return LineReceiver::Ignore(); }
  void ReceiveEnd(std::uint64_t) override {}

 private:
  class Value : public DataReceiver {
   public:
    explicit Value(FieldRecorder& owner) : owner_(owner) {}
    void Start() override {}
    void Receive(ConstData d) override { owner_.fields.back().second.append(d.begin(), d.end()); }
    void ReceiveEnd() override {}

   private:
    FieldRecorder& owner_;
  };
  Value value_{*this};
};

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(RequestHead, ReceiverVariantGivesTheLineAndHandsFieldsOver) {
  struct Case {
    const char* id;
    bool isPost;
    uint16_t port;
    bool useTls, viaProxy, connectTunnel;
    const char* authorization;
    const char* proxyAuthorization;
    const char* line;
    Fields fields;
  };
  const Case cases[] = {
      {"direct-get",
       false,
       52311,
       false,
       false,
       false,
       "",
       "",
       "GET /f HTTP/1.0\r\n",
       {{"Connection", "Keep-Alive"}, {"Host", "relay.test"}, {"Accept", "*/*"}}},
      {"direct-post",
       true,
       80,
       false,
       false,
       false,
       "Basic YTpi",
       "",
       "POST /f HTTP/1.0\r\n",
       {{"Connection", "Keep-Alive"},
        {"Content-Length", "9"},
        {"Host", "relay.test"},
        {"Accept", "*/*"},
        {"Authorization", "Basic YTpi"}}},
      {"proxied-get",
       false,
       8080,
       false,
       true,
       false,
       "",
       "Basic cDpx",
       "GET http://relay.test:8080/f HTTP/1.0\r\n",
       {{"Proxy-Connection", "Keep-Alive"},
        {"Host", "relay.test"},
        {"Accept", "*/*"},
        {"Proxy-Authorization", "Basic cDpx"}}},
      {"proxied-tls-default-port",
       false,
       443,
       true,
       true,
       false,
       "",
       "",
       "GET https://relay.test/f HTTP/1.0\r\n",
       {{"Proxy-Connection", "Keep-Alive"}, {"Host", "relay.test"}, {"Accept", "*/*"}}},
      {"connect",
       false,
       443,
       true,
       true,
       true,
       "",
       "",
       "CONNECT relay.test:443 HTTP/1.0\r\n",
       {{"Proxy-Connection", "Keep-Alive"}, {"Host", "relay.test"}, {"Accept", "*/*"}}},
      {"post-never-connects",
       true,
       443,
       true,
       true,
       true,
       "",
       "",
       "POST https://relay.test/f HTTP/1.0\r\n",
       {{"Proxy-Connection", "Keep-Alive"},
        {"Content-Length", "9"},
        {"Host", "relay.test"},
        {"Accept", "*/*"}}},
  };
  for (const Case& c : cases) {
    FieldRecorder recorder;
    AutoUString<UTF8> line = prepareRequestCommandWithReceiver(
        {.method = c.isPost ? enumHttpMethod::POST : enumHttpMethod::GET,
         .host = U8("relay.test"),
         .port = c.port,
         .path = URLPath(U8("/f")),
         .useTls = c.useTls,
         .viaProxy = c.viaProxy,
         .connectTunnel = c.connectTunnel,
         .authorization = T(c.authorization),
         .proxyAuthorization = T(c.proxyAuthorization),
         .contentLength = 9},
        recorder);
    EXPECT_EQ(S(line.Ref()), c.line) << c.id;
    EXPECT_EQ(recorder.fields, c.fields) << c.id;
  }
}

// An IPv6 address literal is bracketed wherever the head names the host, and its zone (local
// to this computer) is never sent; names and IPv4 addresses are written as given.
TEST(RequestHead, IPv6HostsAreBracketedWithoutTheirZone) {
  struct Case {
    const char* host;
    const char* written;  // the host as both heads write it
  };
  const Case cases[] = {
      {"::1", "[::1]"},
      {"[::1]", "[::1]"},
      {"2001:db8::17", "[2001:db8::17]"},
      {"fe80::1%eth0", "[fe80::1]"},
      {"[fe80::1%eth0]", "[fe80::1]"},
      {"[fe80::1%25eth0]", "[fe80::1]"},
      {"fe80::1%3", "[fe80::1]"},
      {"::ffff:10.1.2.3", "[::ffff:10.1.2.3]"},
      {"10.1.2.3", "10.1.2.3"},
      {"relay.test", "relay.test"},
  };
  for (const Case& c : cases) {
    const std::string h = c.written;
    const auto head = [&](enumHttpMethod method, uint16_t port, bool tls, bool proxy, bool tunnel) {
      return S(prepareRequestCommand({.method = method,
                                      .host = T(c.host),
                                      .port = port,
                                      .path = URLPath(U8("/f")),
                                      .useTls = tls,
                                      .viaProxy = proxy,
                                      .connectTunnel = tunnel})
                   .Ref());
    };
    EXPECT_EQ(
        head(enumHttpMethod::GET, 52311, false, false, false),
        "GET /f HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: " + h + ":52311\r\nAccept: */*\r\n")
        << c.host;
    EXPECT_EQ(head(enumHttpMethod::GET, 443, true, false, false),
              "GET /f HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: " + h + "\r\nAccept: */*\r\n")
        << c.host;
    EXPECT_EQ(head(enumHttpMethod::POST, 8080, false, true, false),
              "POST http://" + h +
                  ":8080/f HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
                  "Content-Length: 0\r\nHost: " +
                  h + ":8080\r\nAccept: */*\r\n")
        << c.host;
    EXPECT_EQ(head(enumHttpMethod::GET, 443, true, true, true),
              "CONNECT " + h + ":443 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nHost: " + h +
                  "\r\nAccept: */*\r\n")
        << c.host;

    FieldRecorder direct;
    EXPECT_EQ(S(prepareRequestCommandWithReceiver(
                    {.host = T(c.host), .port = 52311, .path = URLPath(U8("/f"))}, direct)
                    .Ref()),
              "GET /f HTTP/1.0\r\n")
        << c.host;
    EXPECT_EQ(direct.fields, (Fields{{"Connection", "Keep-Alive"}, {"Host", h}, {"Accept", "*/*"}}))
        << c.host;
    FieldRecorder proxied;
    EXPECT_EQ(S(prepareRequestCommandWithReceiver({.host = T(c.host),
                                                   .port = 8080,
                                                   .path = URLPath(U8("/f")),
                                                   .useTls = true,
                                                   .viaProxy = true,
                                                   .connectTunnel = true},
                                                  proxied)
                    .Ref()),
              "CONNECT " + h + ":8080 HTTP/1.0\r\n")
        << c.host;
    FieldRecorder absolute;
    EXPECT_EQ(S(prepareRequestCommandWithReceiver({.method = enumHttpMethod::POST,
                                                   .host = T(c.host),
                                                   .port = 8080,
                                                   .path = URLPath(U8("/f")),
                                                   .viaProxy = true},
                                                  absolute)
                    .Ref()),
              "POST http://" + h + ":8080/f HTTP/1.0\r\n")
        << c.host;
  }
}

TEST(RequestHead, ReceiverVariantCutsAnOverlongLine) {
  const std::string path = "/" + std::string(10000, 'p');
  FieldRecorder recorder;
  AutoUString<UTF8> line = prepareRequestCommandWithReceiver(
      {.host = U8("relay.test"), .port = 80, .path = URLPath(T(path))}, recorder);
  const std::string full = "GET " + path + " HTTP/1.0\r\n";
  EXPECT_EQ(S(line.Ref()), full.substr(0, kMaxReceiverRequestLine));
}

}  // namespace

namespace {

// A whole registration head as the client sends it: the request head, the handler's lines,
// then the empty line.
TEST(RequestHead, Examples) {
  const char* path = "/cgi-bin/vkenterprise/clientregister.exe?RequestType=RegisterMe60";
  CopiedUString<UTF8> head(
      prepareRequestCommand({.host = U8("relay.test"), .port = 52311, .path = URLPath(T(path))}));
  HeaderHandler handler(U8("Velkor Relay Client"));
  handler.ProcessRequestHeader(head);
  handler.AddSocketAddress(head, -1);
  head += U8("\r\n");
  EXPECT_EQ(S(head.Ref()),
            "GET /cgi-bin/vkenterprise/clientregister.exe?RequestType=RegisterMe60 HTTP/1.0\r\n"
            "Connection: Keep-Alive\r\n"
            "Host: relay.test:52311\r\n"
            "Accept: */*\r\n"
            "User-Agent: (Velkor Relay Client 10.0.14.63)\r\n"
            "\r\n");
}

}  // namespace

}  // namespace orv::http
