#include "net/http/response_head_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "net/http/header_handler.h"

namespace orv::http {

using namespace orv::base;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

ConstData D(const std::string& s) {
  return ConstData(s.data(), s.data() + s.size());
}

struct Result {
  size_t consumed = 0;
  bool done = false;
  uint32_t status = 0;
  bool lengthKnown = false;
  uint64_t length = 0;
  bool chunked = false;
  bool keepAlive = false;
  size_t lines = 0;
  std::string server, proxy, location, head;

  bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Result& r) {
  return o << "consumed=" << r.consumed << " done=" << r.done << " status=" << r.status
           << " length=" << r.lengthKnown << "/" << r.length << " chunked=" << r.chunked
           << " keepAlive=" << r.keepAlive << " lines=" << r.lines << " server=[" << r.server
           << "] proxy=[" << r.proxy << "] location=[" << r.location << "]";
}

Result Capture(const ResponseHeadReader& reader, size_t consumed) {
  return Result{consumed,
                reader.Done(),
                reader.Status(),
                reader.ContentLengthKnown(),
                reader.ContentLength(),
                reader.Chunked(),
                reader.ProxyKeepAlive(),
                reader.LineCount(),
                S(reader.ServerChallenge()),
                S(reader.ProxyChallenge()),
                S(reader.Location()),
                S(reader.Head())};
}

// Feeds the bytes in pieces of at most `piece` bytes, as the socket may deliver them.
Result Read(const std::string& bytes, size_t piece) {
  ResponseHeadReader reader;
  size_t at = 0;
  while (at < bytes.size() && reader.WantsMore()) {
    const size_t n = std::min(piece, bytes.size() - at);
    const size_t used = reader.Feed(D(bytes.substr(at, n)));
    at += used;
    if (used < n)
      break;
  }
  return Capture(reader, at);
}

struct Case {
  const char* id;
  std::string bytes;  // head and a body "BODY"
  Result expected;
};

Result Expect(size_t consumed, uint32_t status, bool lengthKnown, uint64_t length, bool chunked,
              bool keepAlive, size_t lines, std::string server, std::string proxy,
              std::string location, std::string head) {
  return Result{consumed,  true,  status, lengthKnown, length,   chunked,
                keepAlive, lines, server, proxy,       location, head};
}

const std::string kOk = "HTTP/1.0 200 OK\r\n";

// The head as the reader keeps it: the LF of a closing CR LF is consumed, not kept.
std::string Kept(const std::string& bytes) {
  const size_t n = bytes.size();
  if (n >= 3 && bytes.compare(n - 2, 2, "\r\n") == 0 &&
      (bytes[n - 3] == '\r' || bytes[n - 3] == '\n'))
    return bytes.substr(0, n - 1);
  return bytes;
}

TEST(ResponseHeadReader, HeadsInEveryChunkingGiveTheSameResult) {
  const std::string nl2 = "HTTP/1.1 200 OK\ncontent-length: 4\n\n";
  const std::string crlf = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
  const std::string challenge =
      "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nwww-authenticate:  Basic realm=\"R\" "
      " \r\n\r\n";
  const std::string proxy =
      "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"P\"\r\n"
      "Proxy-Connection: keep-alive\r\n\r\n";
  const std::string moved =
      "HTTP/1.0 302 Found\r\nLocation: https://Relay.Test:52311/Path/A?Q=B\r\nLOCATION: "
      "/second\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n";
  const std::string touching =
      "HTTP/1.0 200 OK\r\ncontent-length:12\r\ntransfer-encoding:chunked\r\n\r\n";
  const std::string notChunked =
      "HTTP/1.0 200 OK\r\nTransfer-Encoding: gzip\r\nProxy-Connection: close\r\n\r\n";
  const std::string crOnly = "HTTP/1.0 200 OK\rContent-Length: 4\r\r";
  const std::string badNumbers = "HTTP/1.0 abc\r\nContent-Length: x\r\n\r\n";
  const std::string notStatus = "Content-Length: 4\r\nHTTP/1.0 200 OK\r\n\r\n";
  const std::string partlyText = "HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n";
  const std::string trailingBlanks = "HTTP/1.0 200 OK\r\nContent-Length: 12 \t\r\n\r\n";
  const std::string bareNames = "HTTP/1.0 200 OK\r\ncontent-length:\r\nlocation:\r\n\r\n";
  const Case cases[] = {
      {"lf-lf", nl2 + "BODY",
       Expect(nl2.size(), 200, true, 4, false, false, 2, "", "", "", Kept(nl2))},
      {"crlf-crlf", crlf + "BODY",
       Expect(crlf.size(), 200, true, 4, false, false, 2, "", "", "", Kept(crlf))},
      {"two-challenges-one-per-line", challenge + "BODY",
       Expect(challenge.size(), 401, false, 0, false, false, 3, "NTLM\nBasic realm=\"R\"  ", "", "",
              Kept(challenge))},
      {"proxy-challenge-keep-alive", proxy,
       Expect(proxy.size(), 407, false, 0, false, true, 3, "", "Basic realm=\"P\"", "",
              Kept(proxy))},
      {"location-keeps-case-first-wins", moved,
       Expect(moved.size(), 302, false, 0, false, false, 3, "", "",
              "https://Relay.Test:52311/Path/A?Q=B", Kept(moved))},
      {"chunked-any-case", chunked + "4\r\nBODY",
       Expect(chunked.size(), 200, false, 0, true, false, 2, "", "", "", Kept(chunked))},
      {"values-touching-colon", touching,
       Expect(touching.size(), 200, true, 12, true, false, 3, "", "", "", Kept(touching))},
      {"other-coding-and-close", notChunked,
       Expect(notChunked.size(), 200, false, 0, false, false, 3, "", "", "", Kept(notChunked))},
      {"cr-only", crOnly + "BODY",
       Expect(crOnly.size(), 200, true, 4, false, false, 2, "", "", "", Kept(crOnly))},
      {"unreadable-numbers", badNumbers,
       Expect(badNumbers.size(), 0, false, 0, false, false, 2, "", "", "", Kept(badNumbers))},
      {"status-only-on-first-line", notStatus,
       Expect(notStatus.size(), 0, true, 4, false, false, 2, "", "", "", Kept(notStatus))},
      {"length-partly-text", partlyText,
       Expect(partlyText.size(), 200, false, 0, false, false, 2, "", "", "", Kept(partlyText))},
      {"length-trailing-blanks", trailingBlanks,
       Expect(trailingBlanks.size(), 200, true, 12, false, false, 2, "", "", "",
              Kept(trailingBlanks))},
      {"bare-names", bareNames,
       Expect(bareNames.size(), 200, false, 0, false, false, 3, "", "", "", Kept(bareNames))},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), c.bytes.size()}) {
      EXPECT_EQ(Read(c.bytes, piece), c.expected) << c.id << " in pieces of " << piece;
    }
  }
}

TEST(ResponseHeadReader, LfAfterAFinalCrInTheNextChunkBelongsToTheHead) {
  ResponseHeadReader reader;
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r";
  EXPECT_EQ(reader.Feed(D(head)), head.size());
  EXPECT_TRUE(reader.Done());
  EXPECT_TRUE(reader.WantsMore());
  EXPECT_EQ(reader.Feed(D("")), 0u);  // an empty read decides nothing
  EXPECT_TRUE(reader.WantsMore());
  EXPECT_EQ(reader.Feed(D("\nBODY")), 1u);
  EXPECT_FALSE(reader.WantsMore());
  EXPECT_EQ(reader.Feed(D("BODY")), 0u);

  // No LF follows: the next chunk is body from its first byte.
  ResponseHeadReader other;
  other.Feed(D(head));
  EXPECT_EQ(other.Feed(D("BODY")), 0u);
  EXPECT_TRUE(other.Done());
}

TEST(ResponseHeadReader, RefusesAnEndlessHead) {
  ResponseHeadReader reader;
  const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  reader.Feed(D(kOk));
  size_t fed = kOk.size();
  while (reader.WantsMore() && fed < 4 * ResponseHeadReader::kMaxHeadBytes) {
    reader.Feed(D(line));
    fed += line.size();
  }
  EXPECT_TRUE(reader.TooLong());
  EXPECT_FALSE(reader.Done());
  EXPECT_LE(reader.Head().SizeInUnits(), ResponseHeadReader::kMaxHeadBytes);
  // One line without end is refused as well.
  ResponseHeadReader endless;
  const std::string run(ResponseHeadReader::kMaxHeadBytes + 10, 'a');
  EXPECT_EQ(endless.Feed(D(run)), ResponseHeadReader::kMaxHeadBytes);
  EXPECT_TRUE(endless.TooLong());
}

TEST(ResponseHeadReader, ResetReadsTheNextResponseFresh) {
  ResponseHeadReader reader;
  const std::string first =
      "HTTP/1.0 407 No\r\nProxy-Authenticate: Basic\r\nContent-Length: 0\r\n\r\n";
  reader.Feed(D(first));
  ASSERT_TRUE(reader.Done());
  reader.Reset();
  const std::string second = "HTTP/1.0 200 OK\r\n\r\n";
  EXPECT_EQ(reader.Feed(D(second)), second.size());
  EXPECT_EQ(Capture(reader, second.size()),
            Expect(second.size(), 200, false, 0, false, false, 1, "", "", "", Kept(second)));
}

}  // namespace

namespace {

// The examples of the header.
TEST(ResponseHeadReader, Examples) {
  ResponseHeadReader reader;
  size_t n = reader.Feed(ConstData("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi"));
  EXPECT_EQ(n, 38u);
  EXPECT_TRUE(reader.Done());
  EXPECT_EQ(reader.Status(), 200u);
  EXPECT_EQ(reader.ContentLength(), 2u);
}

}  // namespace

namespace {

// Counts the heads it is given and keeps the last one.
class RecordingHandler : public HeaderHandler {
 public:
  void ProcessResponseHeader(const UStringRef<UTF8>& head) override {
    HeaderHandler::ProcessResponseHeader(head);
    ++calls;
    last = S(head);
  }
  int calls = 0;
  std::string last;
};

TEST(ResponseHeadReader, HandsTheSameHeadToItsHandlerOnceHoweverItIsCut) {
  const std::string head = "HTTP/1.0 200 OK\r\nX-Relay: Relay1.Corp\r\nContent-Length: 4\r\n\r\n";
  const std::string bytes = head + "BODY";
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    RecordingHandler handler;
    ResponseHeadReader reader(&handler);
    size_t used = reader.Feed(D(bytes.substr(0, cut)));
    if (used == cut && reader.WantsMore())
      used += reader.Feed(D(bytes.substr(cut)));
    EXPECT_EQ(used, head.size()) << cut;
    EXPECT_EQ(handler.calls, 1) << cut;
    EXPECT_EQ(handler.last, head.substr(0, head.size() - 1)) << cut;
    EXPECT_EQ(handler.httpStatus, 200u) << cut;
    EXPECT_EQ(handler.contentLength, 4u) << cut;
  }
  // Reset keeps the handler for the next response.
  RecordingHandler handler;
  ResponseHeadReader reader(&handler);
  reader.Feed(D(head));
  reader.Reset();
  reader.Feed(D("HTTP/1.0 304 Not Modified\n\n"));
  EXPECT_EQ(handler.calls, 2);
  EXPECT_EQ(handler.httpStatus, 304u);
}

}  // namespace

}  // namespace orv::http
