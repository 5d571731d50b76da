// A site made through TestSite and served by the test relay, fetched with the agent's own
// HTTP client (Transport::GetURL): the directory with the request lines of the directory
// request, the empty answer for an unchanged list, files by URL, the archives, a change
// between two fetches and a fault on one path.

#include <string>

#include "net/http/header_handler.h"
#include "testing/relay/relay_fetch_test.h"
#include "testing/relay/test_site.h"

using namespace orv::http;
using namespace orv::base;

namespace {

// Sends the given request lines and keeps the response head.
class LinesHandler : public HeaderHandler {
 public:
  LinesHandler() : HeaderHandler(U8("Velkor ORVClient")) {}
  void ProcessResponseHeader(const UStringRef<UTF8>& head) override {
    HeaderHandler::ProcessResponseHeader(head);
    responseHead = StringOf(head);
  }
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override {
    HeaderHandler::ProcessRequestHeader(request);
    request.append(TextRef(lines));
  }
  std::string responseHead;
  std::string lines;
};

// The value of the first "name: " line of a text, up to its line end.
std::string LineValue(const std::string& text, const std::string& name) {
  const std::size_t at = text.find("\n" + name + ": ");
  if (at == std::string::npos)
    return "";
  const std::size_t begin = at + name.size() + 3;
  return text.substr(begin, text.find_first_of("\r\n", begin) - begin);
}

class TestSiteFetch : public RelayFetchTest {
 protected:
  // The body of a successful fetch; the response head is kept in head_.
  std::string Fetch(const std::string& url, const std::string& lines = "") {
    LinesHandler handler;
    handler.lines = lines;
    const TransportStatus s = Get(url, handler);
    EXPECT_EQ(s.Code(), TransportStatusCode::Success) << StringOf(s.GetText());
    head_ = handler.responseHead;
    return Body();
  }

  std::string head_;
};

constexpr char kDirectoryLines[] =
    "x_velkor_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";

TEST_F(TestSiteFetch, TheClientReadsEveryPathOfASiteAsTheMakerWroteIt) {
  TestRelay relay;
  TestSite site(relay, "example", {{"a.txt", "alpha\n"}, {"b.txt", std::string(3000, 'b')}},
                {"--compress", "b.txt"});
  relay.SetPlan(SitesPlan({site.PlanEntry(R"("archive_headers": true)")}));

  const std::string first =
      Fetch(site.GatherUrl() + "&Time=x&rand=0&ManyVersionSha1=0", kDirectoryLines);
  EXPECT_EQ(first, site.Directory());
  EXPECT_NE(head_.find("\r\nx-velkor-directory-server-site-version: 1\r\n"), std::string::npos);
  const std::string fullPath = LineValue(head_, "x-orvgather-fullsite-url");
  EXPECT_EQ(fullPath, "/sites/example/archives/v1/full");
  EXPECT_EQ(relay.Head(0).substr(0, 4), "GET ");
  EXPECT_NE(relay.Head(0).find("\r\nx_velkor_directory: signed\r\n"), std::string::npos);

  // The agent says it holds version 1 and a valid list of it: the relay answers no body.
  EXPECT_EQ(
      Fetch(site.GatherUrl(), std::string(kDirectoryLines) + "x_velkor_client_site_version: 1\r\n"
                                                             "x_velkor_client_valid: true\r\n"),
      "");

  // The first entry is a.txt (names sorted ignoring case), stored as it is.
  const std::string fileUrl = LineValue(first, "url");
  EXPECT_EQ(Fetch(fileUrl), "alpha\n");
  EXPECT_EQ(Fetch(relay.Url("http", fullPath)), ReadFile(site.Folder() + "/v1/full.archive"));

  EXPECT_EQ(site.Change({{"c.txt", "new"}}, {"a.txt"}), 2);
  const std::string second = Fetch(site.GatherUrl(), std::string(kDirectoryLines) +
                                                         "x_velkor_client_site_version: 1\r\n"
                                                         "x_velkor_client_valid: true\r\n");
  EXPECT_EQ(second, site.Directory(2));
  EXPECT_EQ(LineValue(head_, "x-orvgather-diffsite-url"), "/sites/example/archives/v2/diff-from-1");
  EXPECT_EQ(site.PlainFile("c.txt"), "new");
  // The older list's file stays where that list says.
  EXPECT_EQ(Fetch(fileUrl), "alpha\n");
}

TEST_F(TestSiteFetch, AShortenedFileReachesTheClientAsACompleteAnswerOnce) {
  TestRelay relay;
  TestSite site(relay, "cut", {{"a.txt", "0123456789"}});
  relay.SetPlan(
      SitesPlan({site.PlanEntry()},
                R"("faults": [{"match": "site-file", "kind": "body_truncate", "keep": 4}])"));
  const std::string fileUrl = LineValue(site.Directory(), "url");
  // A complete answer of the wrong size: the client reads it as it is, the size check is
  // the gatherer's.
  EXPECT_EQ(Fetch(fileUrl), "0123");
  EXPECT_EQ(Fetch(fileUrl), "0123456789");
}

}  // namespace
