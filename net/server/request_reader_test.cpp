// The request reader against a table of heads: where each completes, what it refuses and
// with which status, and what is left over for the next request.
#include "net/server/request_reader.h"

#include <gtest/gtest.h>

#include <string>

using namespace orv::http;
using namespace orv::base;

namespace orv::server {

namespace {

struct Outcome {
  bool complete = false;
  std::uint32_t status = 0;  // of the HTTPRequestError, 0 for none
  std::string method, target, headers, unread;
  std::uint64_t body = 0;
  bool closeAfter = false;
};

std::string Pairs(const HTTPHeaders& h) {
  std::string out;
  h.ForEach([&](const std::string& n, const std::string& v) { out += "[" + n + "=" + v + "]"; });
  return out;
}

HTTPServerConfiguration Config() {
  HTTPServerConfiguration c;
  c.SetDefaults();
  c.MaxRequestLineLength = 2000;
  return c;
}

// The head fed whole, then byte by byte: the cut must not matter.
Outcome Feed(const std::string& bytes, bool byteByByte) {
  static HTTPServerConfiguration config = Config();
  ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), TimeMark::Now());
  Outcome o;
  try {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (byteByByte)
      for (std::size_t i = 0; i < bytes.size() && !r.Finished(); ++i)
        r.Process(p + i, 1);
    else
      r.Process(p, bytes.size());
  } catch (const HTTPRequestError& e) {
    o.status = e.statusCode;
  }
  const auto& q = *r.Parameters();
  o.complete = r.Complete();
  o.method = q.method;
  o.target = q.target;
  o.headers = Pairs(q.headers);
  o.unread.assign(reinterpret_cast<const char*>(q.buffer.data()) + q.unreadBegin,
                  q.unreadEnd - q.unreadBegin);
  o.body = q.bodyLength;
  o.closeAfter = q.closeAfterResponse;
  return o;
}

struct Case {
  const char* id;
  std::string head;
  bool complete;
  std::uint32_t status;
  std::string headers;
  std::string unread;  // whole feed only (byte by byte nothing follows the head)
};

TEST(ReadingHTTPConnection, TableOfHeads) {
  const std::string longTarget(2000 - 14, 'a');  // "GET /" + t + " HTTP/1.1" is 2000 bytes
  const Case cases[] = {
      {"crlf", "GET /a HTTP/1.1\r\nHost: h\r\n\r\n", true, 0, "[Host=h]", ""},
      {"lf", "GET /a HTTP/1.1\nHost: h\n\n", true, 0, "[Host=h]", ""},
      {"lone-cr-waits", "GET /a HTTP/1.1\rHost: h\r\r", false, 0, "", ""},
      {"lone-cr-then-byte", "GET /a HTTP/1.1\rHost: h\r\rX", true, 0, "[Host=h]", "X"},
      {"rest-is-unread", "GET /a HTTP/1.1\r\nA: 1\r\n\r\nGET /b HTTP/1.1\r\n", true, 0, "[A=1]",
       "GET /b HTTP/1.1\r\n"},
      {"no-version", "GET /a\r\nHost: h\r\n\r\n", false, 400, "", ""},
      {"no-space", "GET\r\n\r\n", false, 400, "", ""},
      {"head-method", "HEAD /a HTTP/1.1\r\nHost: h\r\n\r\n", false, 501, "", ""},
      {"lower-get", "get /a HTTP/1.1\r\nHost: h\r\n\r\n", false, 501, "", ""},
      {"no-headers", "GET /a HTTP/1.1\r\n\r\n", false, 400, "", ""},
      {"empty-first", "\r\nGET /a HTTP/1.1\r\n", false, 400, "", ""},
      {"colon-first", "GET /a HTTP/1.1\r\n: v\r\n\r\n", false, 400, "", ""},
      {"no-colon", "GET /a HTTP/1.1\r\nJunk\r\n\r\n", false, 400, "", ""},
      {"space-before-colon", "GET /a HTTP/1.1\r\nName : \t v \t\r\n\r\n", true, 0, "[Name =v]", ""},
      {"folded-tab", "GET /a HTTP/1.1\r\nA: x\r\n\ty \r\n\r\n", true, 0, "[A=x\ty]", ""},
      {"line-at-limit", "GET /" + longTarget + " HTTP/1.1\r\nH: 1\r\n\r\n", true, 0, "[H=1]", ""},
      {"line-over-limit", "GET /" + longTarget + "a HTTP/1.1\r\nH: 1\r\n\r\n", false, 414, "", ""},
      {"header-over-limit", "GET / HTTP/1.1\r\nH: " + std::string(1998, 'v') + "\r\n\r\n", false,
       414, "", ""},
      {"folding-over-limit",
       "GET / HTTP/1.1\r\nH: " + std::string(1500, 'v') + "\r\n " + std::string(600, 'w') +
           "\r\n\r\n",
       false, 414, "", ""},
      {"bad-length", "GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", false, 400,
       "[Content-Length=1x]", ""},
      {"disagreeing-lengths", "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       false, 400, "[Content-Length=1][Content-Length=2]", ""},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(c.id) + (bytewise ? " byte by byte" : " whole"));
      const Outcome o = Feed(c.head, bytewise);
      EXPECT_EQ(o.status, c.status);
      EXPECT_EQ(o.complete, c.complete);
      if (c.complete || c.status == 0) {
        EXPECT_EQ(o.headers, c.headers);
      }
      if (c.complete && !bytewise) {
        EXPECT_EQ(o.unread, c.unread);
      }
    }
  }
}

TEST(ReadingHTTPConnection, HeadCapsRefuseEndlessHeaders) {
  std::string many = "GET / HTTP/1.1\r\n";
  for (std::uint32_t i = 0; i <= HTTPServerConfiguration::kMaxHeaderLines; ++i)
    many += "H" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(Feed(many + "\r\n", false).status, 400u);
  // Short lines, each under the line limit, but a head beyond the byte cap.
  std::string big = "GET / HTTP/1.1\r\n";
  for (int i = 0; big.size() <= HTTPServerConfiguration::kMaxHeadBytes; ++i)
    big += "H" + std::to_string(i) + ": " + std::string(1000, 'x') + "\r\n";
  EXPECT_EQ(Feed(big, false).status, 400u);
}

TEST(ReadingHTTPConnection, BodyLengthAndUndelimitedBodiesAreNoted) {
  Outcome o = Feed("POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET", false);
  EXPECT_TRUE(o.complete);
  EXPECT_EQ(o.method, "POST");
  EXPECT_EQ(o.target, "/p");
  EXPECT_EQ(o.body, 5u);
  EXPECT_EQ(o.unread, "helloGET");
  o = Feed("POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false);
  EXPECT_TRUE(o.complete);
  EXPECT_TRUE(o.closeAfter);
}

TEST(ReadingHTTPConnection, NextReaderSkipsThePreviousBody) {
  HTTPServerConfiguration config = Config();
  const std::string rest = "helloGET /b HTTP/1.1\r\nH: 2\r\n\r\n";
  ReadingHTTPConnection next(ConnectedSocket(), config, SilentHTTPServerLogger(), TimeMark::Now(),
                             reinterpret_cast<const unsigned char*>(rest.data()), rest.size(), 5);
  ASSERT_TRUE(next.HasStartingData());
  next.ProcessStartingData();
  EXPECT_TRUE(next.Complete());
  EXPECT_EQ(next.Parameters()->target, "/b");
}

TEST(ReadingHTTPConnection, IdleConnectionClosesAfterTheReadTimeOut) {
  HTTPServerConfiguration config = Config();
  config.ReadTimeOut = TimeInterval::Zero();  // raised to the minimum
  const TimeMark start(1000000);
  ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), start);
  r.CheckIdle(
      TimeMark(start.Microseconds() + HTTPServerConfiguration::kMinimumReadTimeOut.Microseconds()));
  EXPECT_FALSE(r.Finished());
  r.CheckIdle(TimeMark(start.Microseconds() +
                       HTTPServerConfiguration::kMinimumReadTimeOut.Microseconds() + 1));
  EXPECT_TRUE(r.Finished());
  EXPECT_FALSE(r.Complete());
}

TEST(ReadingHTTPConnection, HeadDeadlineCountsFromTheHeadsBeginning) {
  HTTPServerConfiguration config = Config();  // ReadTimeOut 60 s
  const TimeInterval deadline = TimeInterval::Second() * 2;
  const TimeMark start(1000000);
  const auto at = [&](TimeInterval t) { return TimeMark(start.Microseconds() + t.Microseconds()); };
  // A new connection owes its head from the start: cut just past the deadline, however
  // little it sent.
  {
    ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), start);
    r.StartHeadAt(start);
    r.CheckIdle(at(deadline), deadline);
    EXPECT_FALSE(r.Finished());
    r.CheckIdle(at(deadline + TimeInterval(1)), deadline);
    EXPECT_TRUE(r.Finished());
    EXPECT_FALSE(r.Complete());
  }
  // A kept-alive connection may wait idle for its next request as ReadTimeOut lets it: no
  // head has begun, no deadline runs.
  {
    ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), start);
    r.CheckIdle(at(TimeInterval::Second() * 30), deadline);
    EXPECT_FALSE(r.Finished());
    r.CheckIdle(at(TimeInterval::Second() * 61), deadline);
    EXPECT_TRUE(r.Finished());
  }
  // Bytes of its next head that came with the hand-back begin the head there.
  {
    const unsigned char part[] = "GET /a HT";
    ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), start, part,
                            sizeof part - 1);
    r.ProcessStartingData();
    r.CheckIdle(at(deadline), deadline);
    EXPECT_FALSE(r.Finished());
    r.CheckIdle(at(deadline + TimeInterval(1)), deadline);
    EXPECT_TRUE(r.Finished());
  }
  // A connection that waited for a place has the whole deadline from the moment it got one.
  {
    ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), start);
    r.StartHeadAt(start);
    r.RestartTimeOut(at(TimeInterval::Second() * 5));
    r.CheckIdle(at(TimeInterval::Second() * 7), deadline);
    EXPECT_FALSE(r.Finished());
    r.CheckIdle(at(TimeInterval::Second() * 7 + TimeInterval(1)), deadline);
    EXPECT_TRUE(r.Finished());
  }
  // Without a deadline only ReadTimeOut counts.
  {
    ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), start);
    r.StartHeadAt(start);
    r.CheckIdle(at(TimeInterval::Second() * 30));
    EXPECT_FALSE(r.Finished());
  }
}

TEST(ReadingHTTPConnection, APlacedHeadMustKeepUpWithTheMinimumRate) {
  HTTPServerConfiguration config = Config();  // ReadTimeOut 60 s
  const TimeInterval deadline = TimeInterval::Second() * 10;
  const std::uint32_t rate = 128;
  const TimeMark start(1000000);
  const auto at = [&](double s) {
    return TimeMark(start.Microseconds() + static_cast<std::int64_t>(s * 1e6));
  };
  const auto feed = [](ReadingHTTPConnection& r, std::size_t n) {
    const std::string bytes = "GET /" + std::string(n - 5, 'a');
    r.Process(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  // Placed at 2 s: half a second's grace, then the head's bytes must keep up: 300 bytes by
  // 3.5 s do, 20 do not, nor do none at all.
  struct Case {
    const char* id;
    std::size_t bytes;
    bool cutAt3_5;
  } cases[] = {{"keeps up", 300, false}, {"trickles", 20, true}, {"silent", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), start);
    r.StartHeadAt(start);
    r.StartRateAt(at(2));
    if (c.bytes)
      feed(r, c.bytes);
    r.CheckIdle(at(2.5), deadline, rate);
    EXPECT_FALSE(r.Finished());
    r.CheckIdle(at(3.5), deadline, rate);
    EXPECT_EQ(r.Finished(), c.cutAt3_5);
    EXPECT_FALSE(r.Complete());
  }
  // A kept-alive connection waits idle for its next head as ReadTimeOut lets it: the rate
  // counts from the head's first byte.
  {
    const unsigned char part[] = "GET /a HT";
    ReadingHTTPConnection idle(ConnectedSocket(), config, SilentHTTPServerLogger(), start);
    idle.StartRateAt(start);
    idle.CheckIdle(at(30), deadline, rate);
    EXPECT_FALSE(idle.Finished());
    ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), at(30), part,
                            sizeof part - 1);
    r.StartRateAt(at(30));
    r.ProcessStartingData();
    r.CheckIdle(at(30.5), deadline, rate);
    EXPECT_FALSE(r.Finished());
    r.CheckIdle(at(31.5), deadline, rate);
    EXPECT_TRUE(r.Finished());
  }
  // Without a rate only the deadline counts.
  {
    ReadingHTTPConnection r(ConnectedSocket(), config, SilentHTTPServerLogger(), start);
    r.StartHeadAt(start);
    r.StartRateAt(start);
    r.CheckIdle(at(9), deadline);
    EXPECT_FALSE(r.Finished());
  }
}

TEST(HTTPRequestParameters, RequesterVersionFromUserAgent) {
  struct V {
    const char* agent;
    std::array<std::uint32_t, 4> want;
  } cases[] = {
      {"", {}},
      {"curl/8.0", {}},
      {"Velkor Client 10.0.6.1", {10, 0, 6, 1}},
      {"(ORVRelay 10.0.7.0)", {10, 0, 7, 0}},
      {"Velkor 10.0.x.1", {}},
      {"velkor 10.0.7.0", {}},
  };
  for (const auto& c : cases) {
    HTTPRequestParameters p{ConnectedSocket()};
    if (*c.agent)
      p.headers.Add("User-Agent", c.agent);
    EXPECT_EQ(p.RequestVelkorVersion(), c.want) << c.agent;
  }
}

}  // namespace

}  // namespace orv::server
