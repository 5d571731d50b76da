#include "net/http/http_handler_base.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/foundation/test_support.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

namespace {

class NullHandler : public HttpHandlerBase {
 public:
  URL GetURL() const override { return URL(); }
  void ProcessRequestHeader(MessageReceiver&) override {}
  void ProcessResponseHeader(const UStringRef<UTF8>&) override {}
  void SetHttpStatus(unsigned) override {}
  void SetContentLength(unsigned long long) override {}
  void SetHeadersProcessed() override {}
  void ReceiveStart() override {}
  void Receive(ConstData) override {}
  void ReceiveEnd() override {}
  void ProgressSetMessage(const UStringRef<UTF8>&) override {}
  void GetStop() override {}
};

TEST(HttpHandlerBase, BackChannelIsOffUntilSet) {
  NullHandler handler;
  EXPECT_FALSE(handler.GetSendBackChannelFlag());
  handler.SetSendBackChannelFlag(true);
  EXPECT_TRUE(handler.GetSendBackChannelFlag());
  EXPECT_FALSE(HttpHandlerBase::fatalCommunicationsError.load());
}

struct ExtractCase {
  const char* id;
  std::string block;
  std::string name;
  std::string line;   // expected ExtractHeaderLine
  std::string value;  // expected ExtractHeaderValue
};

TEST(HttpHandlerBase, ExtractsOneField) {
  const ExtractCase cases[] = {
      {"second-of-two", "Content-Length: 5\r\nHost: a\r\n", "Host", "Host: a", " a"},
      {"name-with-colon", "Content-Length: 5\r\nHost: a\r\n", "Host:", "Host: a", " a"},
      {"name-padded", "Content-Length: 5\r\nHost: a\r\n", "  Host \t", "Host: a", " a"},
      {"at-start", "Host: a\r\nX: y\r\n", "Host", "Host: a", " a"},
      {"after-bare-lf", "X: y\nHost: b\n", "Host", "Host: b", " b"},
      {"after-bare-cr", "X: y\rHost: c", "Host", "Host: c", " c"},
      {"no-final-break", "X: y\r\nHost: d", "Host", "Host: d", " d"},
      // Names are case-insensitive in HTTP: a client that writes "host:" is still heard.
      {"other-case", "host: e\r\n", "Host", "host: e", " e"},
      {"tail-of-longer-name", "X-Host: no\r\nHost: yes\r\n", "Host", "Host: yes", " yes"},
      {"inside-a-value", "X: Host: no\r\nHost: yes\r\n", "Host", "Host: yes", " yes"},
      {"prefix-of-longer-name", "Hostname: no\r\nHost: yes\r\n", "Host", "Host: yes", " yes"},
      {"folded", "Host: a\r\n b\r\nX: y\r\n", "Host", "Host: a\r\n b", " a\r\n b"},
      {"folded-tab-lf", "Host: a\n\tb\nX: y\n", "Host", "Host: a\n\tb", " a\n\tb"},
      {"empty-value", "Host:\r\nX: y\r\n", "Host", "Host:", ""},
      {"absent", "X: y\r\n", "Host", "", ""},
      {"empty-block", "", "Host", "", ""},
      {"value-touches-colon", "Content-Length:12\r\n", "content-length", "Content-Length:12", "12"},
  };
  for (const ExtractCase& c : cases) {
    UStringRef<UTF8> block = TextRef(c.block);
    UStringRef<UTF8> line = HttpHandlerBase::ExtractHeaderLine(block, TextRef(c.name));
    UStringRef<UTF8> value = HttpHandlerBase::ExtractHeaderValue(block, TextRef(c.name));
    EXPECT_EQ(StringOf(line), c.line) << c.id;
    EXPECT_EQ(StringOf(value), c.value) << c.id;
    // Both are views into the block.
    EXPECT_GE(line.begin(), block.begin()) << c.id;
    EXPECT_LE(line.end(), block.begin() + block.SizeInUnits()) << c.id;
    if (c.line.empty()) {
      EXPECT_EQ(line.begin(), block.begin() + block.SizeInUnits()) << c.id;
    }
  }
}

}  // namespace

}  // namespace orv::http
