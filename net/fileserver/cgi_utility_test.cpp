/*
 * Checks the query, masking, date and response functions against tables of inputs and exact
 * expected outputs. No network is involved: Recorder stands in for the connection, keeps each
 * write and outcome, and can fail a chosen write. The response table compares the whole head byte
 * for byte, so a change to any header line or to their order must be matched in kTail, kText,
 * kHtml or the cases. Only the generated Date line varies, and it is bracketed by two clock
 * readings.
 */
#include "net/fileserver/cgi_utility.h"

#include <gtest/gtest.h>

namespace orv::fileserver {

namespace {

using namespace CGIUtility;

TEST(CGIUtility, URLDecodeReplacesPlusFirstAndKeepsMalformedEscapes) {
  // In "%%41" the first "%" starts no valid escape and stays, and decoding resumes at the next
  // character, giving "%A". "%FF" shows that a byte which is not valid UTF-8 is passed on. The
  // "%00x" result needs its length of 2, as a plain literal would end at the zero byte.
  const std::pair<std::string, std::string> cases[] = {
      {"a+b%2Bc", "a b+c"},
      {"%41%62%7e", "Ab~"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%%41", "%A"},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"%FF", "\xFF"},
      {"", ""},
      {"%00x", std::string("\0x", 2)},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(URLDecode(in), want) << in;
}

TEST(CGIUtility, QueriesSplitIntoDecodedPairs) {
  using P = std::vector<NameValue>;
  // The position of a bare name matters: "a&b=2" drops a, "b=2&a" keeps it. Likewise "=" alone
  // gives nothing, while "=&x=1" gives an empty pair first, because the separator adds a pair once
  // an "=" was seen.
  const std::pair<std::string, P> cases[] = {
      {"a=1&b=2;c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"a&b=2", {{"b", "2"}}},
      {"b=2&a", {{"b", "2"}, {"a", ""}}},
      {"=1", {{"", "1"}}},
      {"=&x=1", {{"", ""}, {"x", "1"}}},
      {"=", {}},
      {"a=1=2", {{"a", "1=2"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"a=1&", {{"a", "1"}}},
      {"&&;;", {}},
      {"na+me=v%26w", {{"na me", "v&w"}}},
      {"", {}},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(GetNameValuePairs(in), want) << in;
}

TEST(CGIUtility, SensitiveValuesAreMaskedBeforeLogging) {
  // The output is a rebuilt query, not an edited one, so unmasked parts may change spelling:
  // "flag" at the end gains "=", "%20" becomes "+", and hex digits come out in lower case.
  // "password" and "DomainPass" stay readable because names are compared with their case.
  const std::pair<std::string, std::string> cases[] = {
      {"/p", "/p"},
      {"/p?user=bob&Password=x#top", "/p?user=bob&Password=XXXXX#top"},
      {"/p?NewPassword=1&password=2", "/p?NewPassword=XXXXX&password=2"},
      {"/p?Pass%77ord=x", "/p?Password=XXXXX"},
      {"/p?Password=", "/p?Password=XXXXX"},
      {"/p?domainpass=x&DomainPass=y", "/p?domainpass=XXXXX&DomainPass=y"},
      {"/p?flag&x=1", "/p?x=1"},
      {"/p?x=1&flag", "/p?x=1&flag="},
      {"/p?a+b=c%20d", "/p?a+b=c+d"},
      {"/p?", "/p"},
      // A decoded value that would split the pair again is escaped.
      {"/p?a=%26b%3Dc%2B", "/p?a=%26b%3dc%2b"},
      {"/p?SavedReportCode=1&emailServerClientSecret=2",
       "/p?SavedReportCode=XXXXX&emailServerClientSecret=XXXXX"},
      {"/p?x=1#f?Password=y", "/p?x=1#f?Password=y"},
      // A "?" inside the fragment starts no query.
      {"/p#f?Password=y&a", "/p#f?Password=y&a"},
      {"/p?#f?Password=y", "/p#f?Password=y"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(SanitizeURL(in), want) << in;
}

TEST(CGIUtility, StatusTextsAndDates) {
  // 404 and 302 have texts of their own, while 500 and 418 both reach the default text but keep
  // their number.
  EXPECT_EQ(StatusText(404), "404 Not Found");
  EXPECT_EQ(StatusText(500), "500 Internal Error");
  EXPECT_EQ(StatusText(418), "418 Internal Error");
  EXPECT_EQ(StatusText(302), "302 Object Moved");
  // A fixed instant keeps the result independent of the clock, and both forms are in UTC, so the
  // machine's time zone does not matter.
  EXPECT_EQ(MIMEServerDate(784111777, true), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(MIMEServerDate(784111777, false), "06 Nov 1994 08:49:37 +0000");
}

// A connection that records every write and outcome, and can fail its n-th write.
class Recorder : public CGIUtility::ClientWriter {
 public:
  // Writes are counted from 1, so the default 0 matches none and every write succeeds.
  explicit Recorder(int failWrite = 0) : failWrite_(failWrite) {}
  bool WriteClient(std::string_view bytes) override {
    // Recorded before the result is decided, so a write that fails is counted as well.
    writes.emplace_back(bytes);
    return static_cast<int>(writes.size()) != failWrite_;
  }
  void ReportOutcome(int status, std::string_view text) override {
    // Status and text are joined by a space, which is why an empty body shows up as "503 " with a
    // trailing blank.
    outcomes.push_back(std::to_string(status) + " " + std::string(text));
  }
  std::vector<std::string> writes, outcomes;

 private:
  int failWrite_;
};

// The fixed lines that follow the caller's headers and come before Content-Length.
const std::string kTail =
    "Cache-Control: no-cache\r\nCache-Control: private\r\nExpires: 0\r\nPragma: no-cache\r\n"
    "Strict-Transport-Security: max-age=31536000; includeSubDomains\r\n";
const std::string kText = "Content-Type: text/plain; charset=utf-8\r\n";
const std::string kHtml = "Content-Type: text/html; charset=utf-8\r\n";

TEST(CGIUtility, ResponseWritersTable) {
  using Call = bool (*)(CGIUtility::ClientWriter&);
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each one fixes its
    // own arguments, so one table can cover several writers.
    Call call;
    std::string head;  // "{date}" stands for the generated Date line
    std::vector<std::string> outcomes;
    // Two writes for a response with a body, one when the body is empty.
    std::size_t writes;
  } cases[] = {
      {"text 200",
       [](CGIUtility::ClientWriter& w) {
         return CGIUtility::TextResponse(w, "hello", 200, false, false);
       },
       "HTTP/1.1 200 OK\r\n{date}MIME-Version: 1.0\r\n" + kText + kTail +
           "Content-Length: 5\r\nx-velkor-devuvazi-status: 1\r\n\r\n",
       {"200 hello"},
       2},
      {"text 404",
       [](CGIUtility::ClientWriter& w) {
         return CGIUtility::TextResponse(w, "gone", 404, false, false);
       },
       "HTTP/1.1 404 Not Found\r\n{date}MIME-Version: 1.0\r\n" + kText + kTail +
           "Content-Length: 4\r\n\r\n",
       {"404 gone"},
       2},
      {"failure status",
       [](CGIUtility::ClientWriter& w) {
         // Code 200 together with the failure flag: the status header must be 0, not 1. The
         // omitted status line takes the Date line with it.
         return CGIUtility::TextResponse(w, "x", 200, true, true);
       },
       "MIME-Version: 1.0\r\n" + kText + kTail +
           "Content-Length: 1\r\nx-velkor-devuvazi-status: 0\r\n\r\n",
       {"200 x"},
       2},
      {"html no status line",
       [](CGIUtility::ClientWriter& w) { return CGIUtility::HTMLResponse(w, "<p>", 200, true); },
       "MIME-Version: 1.0\r\n" + kHtml + kTail +
           "Content-Length: 3\r\nx-velkor-devuvazi-status: 1\r\n\r\n",
       {"200 <p>"},
       2},
      {"caller's Date",
       [](CGIUtility::ClientWriter& w) {
         // The Date header is on the second line, so the search has to go past the first. The head
         // must then hold the caller's line and no generated one.
         return CGIUtility::HTMLResponseWithHeaders(w, "", "X-A: 1\r\nDate: then\r\n", 503, false);
       },
       "HTTP/1.1 503 Service Unavailable\r\nMIME-Version: 1.0\r\n" + kHtml +
           "X-A: 1\r\nDate: then\r\n" + kTail + "Content-Length: 0\r\n\r\n",
       {"503 "},
       1},
      {"lower-case date",
       [](CGIUtility::ClientWriter& w) {
         // A lower-case "date:" is not recognised, so the generated line appears as well as the
         // caller's.
         return CGIUtility::TextResponseWithHeaders(w, "", "date: then\r\n", 418, false, false);
       },
       "HTTP/1.1 418 Internal Error\r\n{date}MIME-Version: 1.0\r\n" + kText + "date: then\r\n" +
           kTail + "Content-Length: 0\r\n\r\n",
       {"418 "},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder w;
    // The response reads the clock itself. Taking the date before and after the call gives two
    // candidates in case the second changes in between.
    const std::string before = CGIUtility::MIMEServerDate(std::time(nullptr), true);
    EXPECT_TRUE(c.call(w));
    const std::string after = CGIUtility::MIMEServerDate(std::time(nullptr), true);
    // An assertion that ends the test, since writes[0] is read below.
    ASSERT_EQ(w.writes.size(), c.writes);
    std::string expected = c.head;
    const std::size_t at = expected.find("{date}");
    if (at == std::string::npos) {
      EXPECT_EQ(w.writes[0], expected);
    } else {
      auto with = [&](const std::string& d) {
        std::string e = expected;
        // Replaces the six characters of "{date}" with a full header line; each call works on its
        // own copy, so both candidates can be tried.
        return e.replace(at, 6, "Date: " + d + "\r\n");
      };
      // Either candidate will do; on a mismatch the actual head is printed.
      EXPECT_TRUE(w.writes[0] == with(before) || w.writes[0] == with(after)) << w.writes[0];
    }
    EXPECT_EQ(w.outcomes, c.outcomes);
  }
}

TEST(CGIUtility, FailedWritesAreReportedAndStop) {
  struct Case {
    int failWrite;
    std::size_t writes;
    // A failed first write must stop the response before the body is tried, hence one write;
    // failing the second leaves both recorded.
    const char* outcome;
  } cases[] = {{1, 1, "0 Unable to WriteClient header"}, {2, 2, "0 Unable to WriteClient body"}};
  for (const Case& c : cases) {
    Recorder w(c.failWrite);
    EXPECT_FALSE(CGIUtility::TextResponse(w, "hello", 200, false, false));
    EXPECT_EQ(w.writes.size(), c.writes);
    // Exactly one outcome is expected: the failure message with status 0, and no later report of
    // code 200.
    EXPECT_EQ(w.outcomes, std::vector<std::string>{c.outcome});
  }
}

}  // namespace

}  // namespace orv::fileserver
