#include "net/server/http_headers.h"

#include <gtest/gtest.h>

#include "net/server/http_response.h"
#include "net/server/plugin_registry.h"
#include "net/server/thread_group.h"

namespace orv::server {

namespace {

std::vector<std::string> Pairs(const HTTPHeaders& h) {
  std::vector<std::string> out;
  h.ForEach([&](const std::string& n, const std::string& v) { out.push_back(n + "=" + v); });
  return out;
}

TEST(HTTPHeaders, NamesMatchWithoutCaseAndKeepTheirFirstWriting) {
  HTTPHeaders h;
  h.Add("Content-Type", "a").Add("content-type", "b");
  EXPECT_EQ(Pairs(h), (std::vector<std::string>{"Content-Type=a", "Content-Type=b"}));
  EXPECT_EQ(h.ValueOrEmpty("CONTENT-TYPE"), "a");
  EXPECT_EQ(h.ValueOrEmpty("absent"), "");
  EXPECT_FALSE(h.Has("absent"));
}

TEST(HTTPHeaders, IteratesNamesInCaseInsensitiveOrderValuesInInsertionOrder) {
  HTTPHeaders h;
  h.Add("b", "1").Add("A", "2").Add("c", "3").Add("a", "4");
  EXPECT_EQ(Pairs(h), (std::vector<std::string>{"A=2", "A=4", "b=1", "c=3"}));
}

TEST(HTTPHeaders, OverrideReplacesWholeListsAndKeepsTheRest) {
  HTTPHeaders h, other;
  h.Add("X-A", "0").Add("X-A", "9").Add("Keep", "k");
  other.Add("x-a", "1").Add("New", "n");
  h.OverrideWith(other);
  EXPECT_EQ(Pairs(h), (std::vector<std::string>{"Keep=k", "New=n", "X-A=1"}));
}

TEST(HTTPHeaders, EmptyNameIsSmallest) {
  EXPECT_TRUE(CaseInsensitiveString("") < CaseInsensitiveString("a"));
  EXPECT_FALSE(CaseInsensitiveString("a") < CaseInsensitiveString(""));
  EXPECT_TRUE(CaseInsensitiveString("ab") < CaseInsensitiveString("AbC"));
}

TEST(HTTPHeaders, SizeGuardRefusesAPairBeyondTheLimit) {
  const auto saved = HTTPHeaders::m_headersTotalSizeLimit;
  HTTPHeaders::m_headersTotalSizeLimit = 10;
  HTTPHeaders h;
  EXPECT_THROW(h.Add("123456", "abcdef"), HTTPHeadersTooLarge);
  EXPECT_FALSE(h.Has("123456"));
  HTTPHeaders::m_headersTotalSizeLimit = saved;
  EXPECT_NO_THROW(h.Add("123456", "abcdef"));
}

TEST(HTTPResponse, ErrorPageHasTypeAndLength) {
  const HTTPResponse r = ErrorHTTPResponse(404);
  EXPECT_EQ(r.headers.ValueOrEmpty("content-type"), "text/html; charset=UTF-8");
  AsyncHTTPResponseReader reader(r, "Date: x\r\n");
  const std::string& t = reader.Text();
  EXPECT_EQ(t.rfind("HTTP/1.1 404 Not Found\r\nDate: x\r\n", 0), 0u) << t;
  EXPECT_NE(t.find("Content-Length: " + std::to_string(r.body.size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - r.body.size()), r.body);
  EXPECT_NE(r.body.find("404 -- Not Found"), std::string::npos);
}

TEST(HTTPResponse, GivenLengthIsNotRepeatedAndUnknownStatusHasEmptyPhrase) {
  HTTPResponse r(299, "abc");
  r.Header("content-length", "3");
  AsyncHTTPResponseReader reader(r, "");
  EXPECT_EQ(reader.Text(), "HTTP/1.1 299 \r\ncontent-length: 3\r\n\r\nabc");
}

struct Taker : AsyncDataWriter {
  std::size_t limit;
  std::string got;
  explicit Taker(std::size_t l) : limit(l) {}
  std::size_t Write(const unsigned char* d, std::size_t n) override {
    const std::size_t k = std::min(limit, n);
    got.append(reinterpret_cast<const char*>(d), k);
    return k;
  }
};

TEST(HTTPResponse, ReaderHandsOutWhatTheWriterTakes) {
  AsyncHTTPResponseReader reader(HTTPResponse(200, "hello"), "");
  Taker none(0);
  EXPECT_EQ(reader.Write(none, 100), 0u);
  EXPECT_FALSE(reader.Finished());
  Taker three(3);
  std::string all;
  while (!reader.Finished()) {
    ASSERT_EQ(reader.Write(three, 2), std::min<std::size_t>(2, reader.Text().size() - all.size()));
    all = three.got;
  }
  EXPECT_EQ(all, reader.Text());
}

TEST(HTTPResponse, RedirectNamesTheServersAuthorityNeverTheClientsHost) {
  const HTTPResponse r = RedirectToHttpsResponse("/a/b?c=1", "peer.test:52311");
  EXPECT_EQ(r.status, 301u);
  EXPECT_EQ(r.headers.ValueOrEmpty("Location"), "https://peer.test:52311/a/b?c=1");
  // A target cannot carry a line break into the header.
  EXPECT_EQ(RedirectToHttpsResponse("/x\r\nSet-Cookie: a", "h").headers.ValueOrEmpty("Location"),
            "https://h/xSet-Cookie:a");
}

struct Fixed : HTTPPlugIn {
  std::vector<std::string> p;
  explicit Fixed(std::vector<std::string> x) : p(std::move(x)) {}
  std::vector<std::string> Paths() const override { return p; }
  void HandleRequest(const std::shared_ptr<HTTPRequestParameters>&, WritingHTTPConnectionPool&,
                     const std::atomic<bool>&, const HTTPServerConfiguration&,
                     ThreadGroup&) override {}
};

TEST(HTTPPlugInRegistry, FindsTheLongestWholeSegmentPrefixWithoutCase) {
  HTTPPlugInRegistry registry;
  EXPECT_EQ(registry.Lookup("/docs"), nullptr);
  auto docs = std::make_unique<Fixed>(std::vector<std::string>{"Docs"});
  auto deep = std::make_unique<Fixed>(std::vector<std::string>{"docs/deep"});
  HTTPPlugIn* d = docs.get();
  HTTPPlugIn* e = deep.get();
  registry.Register(std::move(docs));
  registry.Register(std::move(deep));
  struct Case {
    const char* path;
    HTTPPlugIn* want;
  } cases[] = {{"/docs", d},        {"/docs/", d},       {"/DOCS/x/y", d},   {"/docsx", nullptr},
               {"/docs/deep/z", e}, {"/docs%2Fdeep", e}, {"/other", nullptr}};
  for (const auto& c : cases)
    EXPECT_EQ(registry.Lookup(c.path), c.want) << c.path;
  auto again = std::make_unique<Fixed>(std::vector<std::string>{"DOCS"});
  HTTPPlugIn* a = again.get();
  registry.RegisterDefault(std::move(again));
  EXPECT_EQ(registry.Lookup("/docs"), a);
  EXPECT_EQ(registry.Lookup("/elsewhere"), a);
  EXPECT_EQ(registry.GetPaths(), (std::vector<std::string>{"docs", "docs/deep"}));
}

TEST(ThreadGroup, ReapsOnlyFinishedThreadsAndJoinsTheRest) {
  std::atomic<bool> release{false};
  ThreadGroup group;
  group.CreateThread([&] {
    while (!release)
      std::this_thread::yield();
  });
  std::atomic<bool> quickDone{false};
  group.CreateThread([&] { quickDone = true; });
  group.CreateThread([&] {
    while (!release)
      std::this_thread::yield();
  });
  // Bounded poll: the quick worker ends on its own.
  for (int i = 0; i < 5000 && group.NumberOfActiveThreads() != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(quickDone);
  EXPECT_EQ(group.NumberOfThreads(), 2u);
  release = true;
  group.JoinAll();
  EXPECT_EQ(group.NumberOfThreads(), 0u);
  group.JoinAll();
}

TEST(AutoThread, AssignmentJoinsTheThreadHeldBefore) {
  std::atomic<int> ran{0};
  AutoThread a = AutoThread::CreateThread([&] { ++ran; });
  AutoThread b = AutoThread::CreateThread([&] { ++ran; });
  a = std::move(b);  // joins a's first thread
  EXPECT_TRUE(b.Empty());
  a.Join();
  EXPECT_EQ(ran.load(), 2);
}

TEST(StatusLine, Table) {
  struct Case {
    const char* text;
    const char* status;
    const char* rest;
    std::uint32_t code;  // 0 with `raises`
    bool raises;
    const char* reason;
  } cases[] = {
      {"HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found", "", 404, false, "Not Found"},
      {"http/1.0 200 OK\r\nA: b\r\n", "http/1.0 200 OK", "A: b\r\n", 200, false, "OK"},
      {"HTTP/1.1\t301  Moved\nA: b", "HTTP/1.1\t301  Moved", "A: b", 301, false, "Moved"},
      {"HTTP/1.1 200 OK\n\rA: b", "HTTP/1.1 200 OK", "A: b", 200, false, "OK"},
      {"HTTP/1.1 200 OK\n\nA: b", "HTTP/1.1 200 OK", "\nA: b", 200, false, "OK"},
      {"HTTP/1.1 OK", "HTTP/1.1 OK", "", 0, false, "OK"},
      {"HTTP", "HTTP", "", 0, true, ""},
      {"HTTPS/1.1 200 OK", "HTTPS/1.1 200 OK", "", 0, true, ""},
      {"HTTP/1.1 99999999999 Big", "HTTP/1.1 99999999999 Big", "", 0, true, "Big"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusHeader(c.text), c.status) << c.text;
    EXPECT_EQ(NonStatusHeaders(c.text), c.rest) << c.text;
    EXPECT_EQ(ParseReasonPhrase(c.text), c.reason) << c.text;
    if (c.raises) {
      EXPECT_THROW(ParseStatusCode(c.text), NoHTTPStatusCode) << c.text;
    } else {
      EXPECT_EQ(ParseStatusCode(c.text), c.code) << c.text;
    }
  }
}

}  // namespace

}  // namespace orv::server
