#include "net/http/direct_response_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::http {

namespace {

struct Scan {
  DirectHeadResults results;
  std::string head;
  bool complete = false;
  std::size_t bodyOffset = 0;  // offset in the whole input where the body starts
};

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Feeds input in blocks cut at the given offsets (ascending), calling once more after a
// completed head as the exchange does, and records where the body starts.
Scan ScanInBlocks(const std::string& input, const std::vector<std::size_t>& cuts) {
  Scan scan;
  DirectResponseHeadScanner scanner;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(input.size());
  for (std::size_t to : ends) {
    if (to == from && to < input.size())
      continue;  // a read gives at least one byte
    const unsigned char* position = nullptr;
    std::size_t rest = 99;
    const bool wasComplete = scanner.Complete();
    int r = scanner.CheckHeaders(scan.results, Bytes(input) + from, to - from, position, rest);
    EXPECT_EQ(position + rest, Bytes(input) + to);
    if (r == 1) {
      scan.complete = true;
      scan.bodyOffset = static_cast<std::size_t>(position - Bytes(input));
      if (wasComplete || position < Bytes(input) + to)
        break;  // the body has begun
    } else {
      EXPECT_EQ(rest, 0u);
    }
    from = to;
  }
  scan.head = StringOf(scanner.Head());
  return scan;
}

Scan ScanWhole(const std::string& input) {
  return ScanInBlocks(input, {});
}

TEST(DirectResponseHead, ReadsTheFieldsTheExchangeActsOn) {
  const std::string input =
      "HTTP/1.1 407 Proxy Authentication Required\r\n"
      "Content-Length: 12\r\n"
      "Transfer-Encoding: Chunked\r\n"
      "Proxy-Connection: Keep-Alive\r\n"
      "WWW-Authenticate: Basic realm=\"A\"\r\n"
      "Proxy-Authenticate: Basic realm=\"P\"\r\n"
      "Proxy-Authenticate: \t Negotiate\r\n"
      "Location: http://Relay.Example.test/Path?Q=1 \r\n"
      "\r\nbody";
  Scan s = ScanWhole(input);
  ASSERT_TRUE(s.complete);
  EXPECT_EQ(s.results.status, 407u);
  EXPECT_TRUE(s.results.hasContentLength);
  EXPECT_EQ(s.results.contentLength, 12u);
  EXPECT_TRUE(s.results.chunked);
  EXPECT_TRUE(s.results.proxyKeepAlive);
  EXPECT_EQ(StringOf(s.results.wwwAuthenticate), "Basic realm=\"A\"\r");
  EXPECT_EQ(StringOf(s.results.proxyAuthenticate), "Basic realm=\"P\"\rNegotiate\r");
  EXPECT_EQ(StringOf(s.results.location), "http://Relay.Example.test/Path?Q=1 ");
  EXPECT_EQ(input.substr(s.bodyOffset), "body");
  // Names lower-cased, status line and values as sent, one break byte per line.
  EXPECT_EQ(s.head,
            "HTTP/1.1 407 Proxy Authentication Required\r"
            "content-length: 12\r"
            "transfer-encoding: Chunked\r"
            "proxy-connection: Keep-Alive\r"
            "www-authenticate: Basic realm=\"A\"\r"
            "proxy-authenticate: Basic realm=\"P\"\r"
            "proxy-authenticate: \t Negotiate\r"
            "location: http://Relay.Example.test/Path?Q=1 \r");
}

struct FieldCase {
  const char* id;
  std::string fields;  // header lines after "HTTP/1.0 200 OK\r\n", before the empty line
  unsigned long long contentLength;
  bool hasContentLength;
  bool chunked;
  bool proxyKeepAlive;
};

TEST(DirectResponseHead, FieldValueTable) {
  const FieldCase cases[] = {
      {"upper-name", "CONTENT-LENGTH: 7\r\n", 7, true, false, false},
      {"touches-colon", "content-length:12\r\n", 12, true, false, false},
      {"tab-after-colon", "Content-Length:\t 3 \r\n", 3, true, false, false},
      {"max-64-bit", "Content-Length: 18446744073709551615\r\n", 18446744073709551615ULL, true,
       false, false},
      {"repeated-equal", "Content-Length: 4\r\nContent-Length: 4\r\n", 4, true, false, false},
      {"none", "X-Other: 1\r\n", 0, false, false, false},
      {"chunked-lower", "Transfer-Encoding: chunked\r\n", 0, false, true, false},
      {"chunked-last-coding", "Transfer-Encoding: gzip, chunked\r\n", 0, false, true, false},
      {"chunked-not-last", "Transfer-Encoding: chunked, gzip\r\n", 0, false, false, false},
      {"chunked-prefix-only", "Transfer-Encoding: chunkedx\r\n", 0, false, false, false},
      {"chunked-then-cleared", "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", 0,
       false, false, false},
      {"keep-alive-any-case", "proxy-connection: keep-alive\r\n", 0, false, false, true},
      {"proxy-close", "Proxy-Connection: close\r\n", 0, false, false, false},
      {"name-inside-value", "X-Note: Content-Length: 9\r\n", 0, false, false, false},
      {"folded-line-not-a-field", "X-Note: a\r\n Content-Length: 9\r\n", 0, false, false, false},
  };
  for (const FieldCase& c : cases) {
    Scan s = ScanWhole("HTTP/1.0 200 OK\r\n" + c.fields + "\r\n");
    ASSERT_TRUE(s.complete) << c.id;
    EXPECT_EQ(s.results.status, 200u) << c.id;
    EXPECT_EQ(s.results.contentLength, c.contentLength) << c.id;
    EXPECT_EQ(s.results.hasContentLength, c.hasContentLength) << c.id;
    EXPECT_EQ(s.results.chunked, c.chunked) << c.id;
    EXPECT_EQ(s.results.proxyKeepAlive, c.proxyKeepAlive) << c.id;
  }
}

TEST(DirectResponseHead, RefusesContentLengthsItCannotTrust) {
  const char* const fields[] = {
      "Content-Length: abc\r\n",
      "Content-Length: 12abc\r\n",
      "Content-Length: -1\r\n",
      "Content-Length:\r\n",
      "Content-Length: 1 2\r\n",
      "Content-Length: 18446744073709551616\r\n",
      "Content-Length: 4\r\nContent-Length: 5\r\n",
  };
  for (const char* f : fields) {
    EXPECT_THROW(ScanWhole(std::string("HTTP/1.0 200 OK\r\n") + f + "\r\n"), ResponseHeadInvalid)
        << f;
  }
}

TEST(DirectResponseHead, StatusLineTable) {
  struct Case {
    const char* line;
    unsigned status;
  } const cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"http/1.0 404 Not Found", 404},
      {"HTTP/1.0\t \t301 Moved", 301},
      {"HTTP/1.0 200", 200},
      {"HTTP/1.0 2x0 OK", 2},
      {"HTTP/1.0", 0},
      {"ICY 200 OK", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    Scan s = ScanWhole(std::string(c.line) + "\r\nX: y\r\n\r\n");
    EXPECT_EQ(s.results.status, c.status) << c.line;
  }
  // Only line 0 is the status line.
  Scan later = ScanWhole("X: y\r\nHTTP/1.1 200 OK\r\n\r\n");
  EXPECT_EQ(later.results.status, 0u);
}

TEST(DirectResponseHead, EndsAtTheFirstEmptyLineOfAnyBreak) {
  struct Case {
    const char* id;
    std::string input;
    std::string body;
  } const cases[] = {
      {"crlf", "HTTP/1.0 200 OK\r\nA: b\r\n\r\nBODY", "BODY"},
      {"lf", "HTTP/1.0 200 OK\nA: b\n\nBODY", "BODY"},
      {"cr", "HTTP/1.0 200 OK\rA: b\r\rBODY", "BODY"},
      {"crlf-then-lf", "HTTP/1.0 200 OK\r\nA: b\r\n\nBODY", "BODY"},
      // A body that itself begins with a line feed keeps it.
      {"lf-body", "HTTP/1.0 200 OK\nA: b\n\n\nBODY", "\nBODY"},
      {"crlf-lf-body", "HTTP/1.0 200 OK\r\n\r\n\nBODY", "\nBODY"},
  };
  for (const Case& c : cases) {
    Scan s = ScanWhole(c.input);
    ASSERT_TRUE(s.complete) << c.id;
    EXPECT_EQ(c.input.substr(s.bodyOffset), c.body) << c.id;
  }
  Scan open = ScanWhole("HTTP/1.0 200 OK\r\nA: b\r\n");
  EXPECT_FALSE(open.complete);
}

// The same results, head and body start whatever the cuts between the blocks: every cut
// in one place, and every pair of cuts near the end of the head.
TEST(DirectResponseHead, CutsAnywhereGiveTheSameResult) {
  const std::string input =
      "HTTP/1.1 302 Found\r\nLocation: /x\r\nWWW-Authenticate: Basic\r\n"
      "WWW-Authenticate: Digest\nContent-Length: 10\r\n\r\n0123456789";
  const Scan whole = ScanWhole(input);
  ASSERT_TRUE(whole.complete);
  auto same = [&](const Scan& s, const std::string& where) {
    EXPECT_TRUE(s.complete) << where;
    EXPECT_EQ(s.head, whole.head) << where;
    EXPECT_EQ(s.bodyOffset, whole.bodyOffset) << where;
    EXPECT_EQ(s.results.status, whole.results.status) << where;
    EXPECT_EQ(s.results.contentLength, whole.results.contentLength) << where;
    EXPECT_EQ(StringOf(s.results.location), StringOf(whole.results.location)) << where;
    EXPECT_EQ(StringOf(s.results.wwwAuthenticate), StringOf(whole.results.wwwAuthenticate))
        << where;
  };
  for (std::size_t i = 0; i <= input.size(); ++i)
    same(ScanInBlocks(input, {i}), "cut at " + std::to_string(i));
  for (std::size_t i = whole.bodyOffset - 8; i <= whole.bodyOffset + 1; ++i)
    for (std::size_t j = i; j <= whole.bodyOffset + 1; ++j)
      same(ScanInBlocks(input, {i, j}), "cuts at " + std::to_string(i) + "," + std::to_string(j));
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < input.size(); ++i)
    everyByte.push_back(i);
  same(ScanInBlocks(input, everyByte), "byte by byte");
  EXPECT_EQ(StringOf(whole.results.wwwAuthenticate), "Basic\rDigest\n");
}

// A peer that sends an endless head is stopped at the limit, not when memory runs out.
TEST(DirectResponseHead, OverLongHeadIsRefused) {
  for (const std::string& filler :
       {std::string("X-Filler: ") + std::string(1000, 'a') + "\r\n", std::string(4096, 'b')}) {
    DirectResponseHeadScanner scanner;
    DirectHeadResults results;
    std::string block = "HTTP/1.0 200 OK\r\n";
    const unsigned char* position;
    std::size_t rest;
    std::size_t fed = 0;
    bool refused = false;
    try {
      while (fed <= 2 * DirectResponseHeadScanner::maximumHeadBytes) {
        ASSERT_EQ(scanner.CheckHeaders(results, Bytes(block), block.size(), position, rest), 0);
        fed += block.size();
        block = filler;
      }
    } catch (const ResponseHeadTooLong&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(fed, DirectResponseHeadScanner::maximumHeadBytes + filler.size());
  }
  // A head just within the limit is read.
  std::string big = "HTTP/1.0 200 OK\r\nX: ";
  big += std::string(DirectResponseHeadScanner::maximumHeadBytes - big.size() - 2, 'c');
  big += "\r\n\r\n";
  EXPECT_TRUE(ScanWhole(big).complete);
}

TEST(DirectResponseHead, ResetReadsTheNextResponseAfresh) {
  DirectResponseHeadScanner scanner;
  DirectHeadResults results;
  const std::string first = "HTTP/1.0 401 No\r\nA: b\r\n\r\n";
  const std::string second = "HTTP/1.0 200 OK\r\n\r\n";
  const unsigned char* position;
  std::size_t rest;
  ASSERT_EQ(scanner.CheckHeaders(results, Bytes(first), first.size(), position, rest), 1);
  scanner.Reset();
  DirectHeadResults again;
  ASSERT_EQ(scanner.CheckHeaders(again, Bytes(second), second.size(), position, rest), 1);
  EXPECT_EQ(again.status, 200u);
  EXPECT_EQ(StringOf(scanner.Head()), "HTTP/1.0 200 OK\r");
  EXPECT_EQ(scanner.LineCount(), 1u);
}

}  // namespace

}  // namespace orv::http
