#include "net/http/direct_response_reader.h"

#include <random>
#include <string>
#include <vector>

#include "foundation/base/errors/neighbour_exceptions.h"
#include "testing/foundation/test_support.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

namespace {

// Writes down what the reader tells it, in order (GetStop only counted).
class RecordingHandler : public HttpHandlerBase {
 public:
  URL GetURL() const override { return URL(); }
  void ProcessRequestHeader(MessageReceiver&) override {}
  void ProcessResponseHeader(const UStringRef<UTF8>& head) override {
    events += "head[" + StringOf(head) + "] ";
  }
  void SetHttpStatus(unsigned status) override {
    events += "status " + std::to_string(status) + " ";
  }
  void SetContentLength(unsigned long long length) override {
    events += "length " + std::to_string(length) + " ";
  }
  void SetHeadersProcessed() override { events += "processed "; }
  void ReceiveStart() override { events += "start "; }
  void Receive(ConstData bytes) override {
    body.append(reinterpret_cast<const char*>(bytes.begin()), bytes.Length());
    if (!receiving_)
      events += "receive ";
    receiving_ = true;
  }
  void ReceiveEnd() override { events += "end"; }
  void ProgressSetMessage(const UStringRef<UTF8>&) override {}
  void GetStop() override { ++stops; }

  std::string events;
  std::string body;
  int stops = 0;

 private:
  bool receiving_ = false;
};

// Feeds the response in blocks of the cut; then, unless the reader completed, the peer
// closes. Returns the failure's class name, or "" for a complete response.
std::string Read(RecordingHandler& handler, const std::string& response, bool tunnel, Cut cut,
                 bool watchdogFired = false, unsigned seed = 1) {
  DirectResponseReader reader(handler, tunnel);
  std::mt19937 random(seed);
  std::size_t at = 0;
  try {
    while (at < response.size() && !reader.Complete()) {
      std::size_t n = response.size() - at;
      if (cut == Cut::byteByByte)
        n = 1;
      else if (cut == Cut::random)
        n = std::min<std::size_t>(n, 1 + random() % 7);
      reader.Block(reinterpret_cast<const unsigned char*>(response.data()) + at, n);
      at += n;
    }
    if (!reader.Complete())
      reader.PeerClosed(watchdogFired);
    reader.Finish();
    return "";
  } catch (const DebuggableException& e) {
    return e.what();
  }
}

struct Case {
  const char* id;
  std::string response;
  bool tunnel;
  bool watchdogFired;
  const char* failure;  // "" for a complete response
  const char* events;
  const char* body;
};

TEST(DirectResponseReader, HandsTheFinalResponseToTheHandlerAndEndsWhereTheBodyEnds) {
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  const Case cases[] = {
      {"empty-body", ok + "Content-Length: 0\r\n\r\n", false, false, "",
       "status 200 length 0 head[HTTP/1.0 200 OK\rcontent-length: 0\r] processed start end", ""},
      {"sized-body", ok + "Content-Length: 5\r\n\r\nhello", false, false, "",
       "status 200 length 5 head[HTTP/1.0 200 OK\rcontent-length: 5\r] processed start "
       "receive end",
       "hello"},
      {"bytes-beyond-the-length", ok + "Content-Length: 5\r\n\r\nhelloEXTRA", false, false, "",
       "status 200 length 5 head[HTTP/1.0 200 OK\rcontent-length: 5\r] processed start "
       "receive end",
       "hello"},
      {"value-touching-colon", ok + "content-length:3\n\nabc", false, false, "",
       "status 200 length 3 head[HTTP/1.0 200 OK\rcontent-length:3\n] processed start "
       "receive end",
       "abc"},
      {"until-close", ok + "Server: Relay One\r\n\r\nall of it", false, false, "",
       "status 200 head[HTTP/1.0 200 OK\rserver: Relay One\r] processed start receive end",
       "all of it"},
      {"head-only-until-close", ok + "\r\n", false, false, "",
       "status 200 head[HTTP/1.0 200 OK\r] processed start end", ""},
      {"short", ok + "Content-Length: 10\r\n\r\nhalf!", false, false, "Http_err_SHORT_RESPONSE",
       "status 200 length 10 head[HTTP/1.0 200 OK\rcontent-length: 10\r] processed start "
       "receive ",
       "half!"},
      // The boundary of a sized body: one byte short fails, exact and one beyond complete.
      {"one-byte-short", ok + "Content-Length: 5\r\n\r\nhell", false, false,
       "Http_err_SHORT_RESPONSE",
       "status 200 length 5 head[HTTP/1.0 200 OK\rcontent-length: 5\r] processed start "
       "receive ",
       "hell"},
      {"exact", ok + "Content-Length: 1\r\n\r\nz", false, false, "",
       "status 200 length 1 head[HTTP/1.0 200 OK\rcontent-length: 1\r] processed start "
       "receive end",
       "z"},
      {"one-byte-beyond", ok + "Content-Length: 5\r\n\r\nhello!", false, false, "",
       "status 200 length 5 head[HTTP/1.0 200 OK\rcontent-length: 5\r] processed start "
       "receive end",
       "hello"},
      {"one-byte-of-one-missing", ok + "Content-Length: 1\r\n\r\n", false, false,
       "Http_err_SHORT_RESPONSE",
       "status 200 length 1 head[HTTP/1.0 200 OK\rcontent-length: 1\r] processed ", ""},
      {"short-by-watchdog", ok + "Content-Length: 10\r\n\r\nhalf!", false, true,
       "Http_err_SHORT_RESPONSE",
       "status 200 length 10 head[HTTP/1.0 200 OK\rcontent-length: 10\r] processed start "
       "receive ",
       "half!"},
      {"length-unknown-by-watchdog", ok + "\r\nsome", false, true, "Http_err_SOCKET_TIMEOUT",
       "status 200 head[HTTP/1.0 200 OK\r] processed start receive ", "some"},
      {"nothing-came", "", false, false, "Http_err_SHORT_RESPONSE", "", ""},
      {"nothing-came-by-watchdog", "", false, true, "Http_err_SOCKET_TIMEOUT", "", ""},
      {"head-cut", ok + "Content-Le", false, false, "Http_err_SHORT_RESPONSE", "", ""},
      {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\nNEXT",
       false, false, "",
       "status 200 head[HTTP/1.0 200 OK\rtransfer-encoding: chunked\r] processed start receive "
       "end",
       "abcde"},
      {"chunked-over-length",
       ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
            "4\r\nabcd\r\n0\r\n\r\n",
       false, false, "",
       "status 200 length 2 head[HTTP/1.0 200 OK\rcontent-length: 2\rtransfer-encoding: "
       "chunked\r] processed start receive end",
       "abcd"},
      {"chunked-cut", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nab", false, false,
       "Http_err_SHORT_RESPONSE",
       "status 200 head[HTTP/1.0 200 OK\rtransfer-encoding: chunked\r] processed start "
       "receive ",
       "ab"},
      {"chunked-malformed", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, false,
       "NotANumeral", "status 200 head[HTTP/1.0 200 OK\rtransfer-encoding: chunked\r] processed ",
       ""},
      {"unauthorized",
       "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=r\r\n"
       "Content-Length: 4\r\n\r\ndeny",
       false, false, "", "", ""},
      {"proxy-chunked",
       "HTTP/1.0 407 No\r\nTransfer-Encoding: chunked\r\n\r\n4\r\ndeny\r\n0\r\n\r\n", false, false,
       "", "", ""},
      {"redirect", "HTTP/1.0 302 Found\r\nLocation: http://b/\r\nContent-Length: 3\r\n\r\nabc",
       false, false, "", "", ""},
      {"permanent-redirect-308", "HTTP/1.0 308 X\r\nContent-Length: 1\r\n\r\nz", false, false, "",
       "status 308 length 1 head[HTTP/1.0 308 X\rcontent-length: 1\r] processed start receive "
       "end",
       "z"},
      {"tunnel-open", "HTTP/1.0 200 Connection established\r\n\r\n", true, false, "", "", ""},
      {"tunnel-refused", "HTTP/1.0 403 Forbidden\r\nContent-Length: 2\r\n\r\nno", true, false, "",
       "", ""},
  };
  for (const Case& k : cases) {
    for (Cut cut : allCuts) {
      SCOPED_TRACE(std::string(k.id) + " cut " + std::to_string(static_cast<int>(cut)));
      RecordingHandler handler;
      EXPECT_EQ(Read(handler, k.response, k.tunnel, cut, k.watchdogFired), k.failure);
      EXPECT_EQ(handler.events, k.events);
      EXPECT_EQ(handler.body, k.body);
    }
  }
}

TEST(DirectResponseReader, AHeadEndingOnABlockEdgeKeepsItsLineFeedOutOfTheBody) {
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r";
  RecordingHandler handler;
  DirectResponseReader reader(handler, false);
  reader.Block(reinterpret_cast<const unsigned char*>(head.data()), head.size());
  EXPECT_EQ(reader.CurrentPhase(), DirectResponseReader::Phase::kHeadEnded);
  const std::string rest = "\nabc";
  reader.Block(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
  EXPECT_TRUE(reader.Complete());
  reader.Finish();
  EXPECT_EQ(handler.body, "abc");
}

TEST(DirectResponseReader, TheBackChannelFollowsTheHandlerOnceTheHeadIsRead) {
  RecordingHandler handler;
  handler.SetSendBackChannelFlag(true);
  DirectResponseReader reader(handler, false);
  const std::string part = "HTTP/1.0 200 OK\r\n";
  reader.Block(reinterpret_cast<const unsigned char*>(part.data()), part.size());
  EXPECT_FALSE(reader.BackChannel());
  const std::string end = "\r\nx";
  reader.Block(reinterpret_cast<const unsigned char*>(end.data()), end.size());
  EXPECT_TRUE(reader.BackChannel());
}

}  // namespace

}  // namespace orv::http
