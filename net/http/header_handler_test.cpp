#include "net/http/header_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/text/encoding_cast.h"

namespace orv::http {

using namespace orv::base;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> T(const std::string& s) {
  return EncodingCast<UStringRef<UTF8>>(ConstData(s.data(), s.data() + s.size()));
}

std::string RequestLines(HeaderHandler& handler) {
  CopiedUString<UTF8> request(U8("GET / HTTP/1.0\r\n"));
  handler.ProcessRequestHeader(request);
  return S(request.Ref()).substr(16);
}

TEST(HeaderHandler, RequestLinesForThrottlingAndUserAgent) {
  EXPECT_EQ(S(HttpClientVersionText()), "10.0.14.63");
  const std::string agent = "User-Agent: (Velkor Relay Client 10.0.14.63)\r\n";
  struct Case {
    const char* id;
    uint32_t bytesPerSecond;
    const char* group;
    bool dynamic;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"plain", 0, "", false, ""},
      {"group-without-rate-is-not-sent", 0, "g1", false, ""},
      {"rate", 5000, "", false, "x-orv-download-bytespersecond:5000\r\n"},
      {"rate-and-group", 5000, "g1", false,
       "x-orv-download-bytespersecond:5000\r\nx-orv-download-throttlegroup:g1\r\n"},
      {"dynamic", 0, "", true,
       "x-orv-dynamic-enabled: 1\r\nx-orv-dynamic-maxbytespersecond:900\r\n"
       "x-orv-dynamic-minbytespersecond:100\r\nx-orv-dynamic-percentage:40\r\n"},
      {"both", 7, "", true,
       "x-orv-download-bytespersecond:7\r\nx-orv-dynamic-enabled: 1\r\n"
       "x-orv-dynamic-maxbytespersecond:900\r\nx-orv-dynamic-minbytespersecond:100\r\n"
       "x-orv-dynamic-percentage:40\r\n"},
  };
  for (const Case& c : cases) {
    HeaderHandler handler(U8("Velkor Relay Client"));
    handler.downloadBytesPerSecond = c.bytesPerSecond;
    handler.throttleGroup = T(c.group);
    handler.dynamicBandwidthEnabled = c.dynamic;
    handler.dynamicMaxBytesPerSecond = 900;
    handler.dynamicMinBytesPerSecond = 100;
    handler.dynamicPercentage = 40;
    EXPECT_EQ(RequestLines(handler), std::string(c.expected) + agent) << c.id;
  }
}

TEST(HeaderHandler, ReplaceHandlerSendsCallerLinesInsteadOfTheUserAgent) {
  ReplaceRequestHeaderHandler handler;
  handler.downloadBytesPerSecond = 100;  // not for this handler
  EXPECT_EQ(RequestLines(handler), "User-Agent: Velkor GetPostHTTP\r\n");
  handler.requestHeaders = U8("X-One: 1\r\nX-Two: 2\r\n");
  EXPECT_EQ(RequestLines(handler), "X-One: 1\r\nX-Two: 2\r\n");
}

TEST(HeaderHandler, ResponseHeadTable) {
  struct Case {
    const char* id;
    const char* head;
    uint32_t status;
    uint64_t contentLength;
    bool noContentLength;
    bool backChannel;
  };
  const Case cases[] = {
      {"http11-200", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", 200, 12, false, false},
      {"any-case-name", "http/1.0 404 Not Found\r\nCONTENT-LENGTH: 3\r\n\r\n", 404, 3, false,
       false},
      {"value-touches-colon", "HTTP/1.0 200 OK\r\ncontent-length:12\r\n\r\n", 200, 12, false,
       false},
      {"zero-length", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 200, 0, true, false},
      {"unreadable-length", "HTTP/1.0 200 OK\r\nContent-Length: many\r\n\r\n", 200, 0, true, false},
      {"overflowing-length", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 200,
       0, true, false},
      {"no-length", "HTTP/1.0 204 No Content\r\n\r\n", 204, 0, false, false},
      {"length-word-inside-a-value", "HTTP/1.0 200 OK\r\nX-Note: content-length: 5\r\n\r\n", 200, 0,
       false, false},
      {"back-channel", "HTTP/1.0 200 OK\r\nX-ORV-SendBackChannel: 1\r\n\r\n", 200, 0, false, true},
      {"lf-only-lines", "HTTP/1.0 301 Moved\ncontent-length: 4\n\n", 301, 4, false, false},
  };
  for (const Case& c : cases) {
    HeaderHandler handler;
    handler.ProcessResponseHeader(T(c.head));
    EXPECT_EQ(handler.httpStatus, c.status) << c.id;
    EXPECT_EQ(handler.contentLength, c.contentLength) << c.id;
    EXPECT_EQ(handler.noContentLength, c.noContentLength) << c.id;
    EXPECT_EQ(handler.sendBackChannel, c.backChannel) << c.id;
  }
}

TEST(HeaderHandler, LengthCallbackAndStateAcrossHeads) {
  HeaderHandler handler;
  std::vector<uint64_t> lengths;
  handler.onContentLength = [&](uint64_t n) { lengths.push_back(n); };
  handler.ProcessResponseHeader(
      U8("HTTP/1.0 200 OK\r\nContent-Length: 10\r\nx-orv-sendbackchannel: 1\r\n\r\n"));
  EXPECT_TRUE(handler.sendBackChannel);
  // A status line that does not read keeps the status; a later head without the back
  // channel clears it; a zero length sets noContentLength, which later heads never clear.
  handler.ProcessResponseHeader(U8("HTTP/1.0 abc\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_EQ(handler.httpStatus, 200u);
  EXPECT_FALSE(handler.sendBackChannel);
  EXPECT_TRUE(handler.noContentLength);
  handler.ProcessResponseHeader(U8("HTTP/1.0 200 OK\r\nContent-Length: 20\r\n\r\n"));
  EXPECT_TRUE(handler.noContentLength);
  EXPECT_EQ(handler.contentLength, 20u);
  EXPECT_EQ(lengths, (std::vector<uint64_t>{10, 20}));
}

TEST(HeaderHandler, CapturedHeaderKeepsItsValueCase) {
  struct Case {
    const char* id;
    const char* name;
    const char* head;
    const char* value;
  };
  const Case cases[] = {
      {"mixed-case-name", "x-orv-relaychain:",
       "HTTP/1.0 200 OK\r\nX-ORV-RelayChain: Relay1.Corp/Root\r\n\r\n", "Relay1.Corp/Root"},
      {"upper-case-wanted",
       "X-ORV-RELAYCHAIN:", "HTTP/1.0 200 OK\r\nx-orv-relaychain:\tA b\r\n\r\n", "A b"},
      {"not-inside-a-line", "x-orv-relaychain:",
       "HTTP/1.0 200 OK\r\nX-Other: x-orv-relaychain: wrong\r\nx-orv-relaychain: Right\r\n\r\n",
       "Right"},
      {"first-line-wins", "x-a:", "HTTP/1.0 200 OK\nx-a: One\nx-a: Two\n\n", "One"},
      {"absent-keeps-old", "x-missing:", "HTTP/1.0 200 OK\r\n\r\n", "old"},
      {"empty-name-captures-nothing", "", "HTTP/1.0 200 OK\r\n\r\n", "old"},
  };
  for (const Case& c : cases) {
    ReplaceRequestHeaderHandler handler;
    handler.capturedHeaderValue = U8("old");
    handler.capturedHeaderName = T(c.name);
    handler.ProcessResponseHeader(T(c.head));
    EXPECT_EQ(S(handler.capturedHeaderValue.Ref()), c.value) << c.id;
    EXPECT_EQ(handler.httpStatus, 200u) << c.id;
  }
}

}  // namespace

namespace {

// The examples of the header.
TEST(HeaderHandler, Examples) {
  ReplaceRequestHeaderHandler handler;
  handler.capturedHeaderName = U8("x-orv-relay:");
  handler.ProcessResponseHeader(U8("HTTP/1.0 200 OK\r\nX-ORV-Relay: Relay1\r\n\r\n"));
  EXPECT_EQ(handler.httpStatus, 200u);
  EXPECT_EQ(S(handler.capturedHeaderValue.Ref()), "Relay1");
}

}  // namespace

}  // namespace orv::http
