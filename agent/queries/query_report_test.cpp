#include "agent/queries/query_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/storage_path.h"
#include "reports/testing/report_test_fixture.h"
#include "testing/base/test_support.h"
#include "testing/relay/test_relay_peer.h"

namespace {

std::string Text(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

class QueryReportTest : public ReportTestFixture {
 protected:
  FastQuery Query() {
    FastQuery q;
    q.id = 255;
    QuestionAnswer one, error, two;
    one.values = {{false, "42"}};
    error.values = {{true, "no such inspector"}};
    two.values = {{false, "a"}, {true, "broke"}};
    q.answers = {one, error, two, QuestionAnswer()};
    return q;
  }

  QueryReporter Reporter() {
    return QueryReporter([this](const std::string& t, bool) { lines.push_back(t); }, nullptr);
  }

  std::vector<std::string> lines;
};

}  // namespace

TEST_F(QueryReportTest, EachAnswerKindHasItsLines) {
  ReportFile report(true, FileLocation(), Instant(1700000000000000LL), true, nullptr, nullptr,
                    nullptr, DataReceiver::Ignore(), U8("sha256"));
  report.AddFastQuestionsHeader(255, 4711);
  WriteQueryAnswers(report, Query().answers);
  report.ReportEnd();
  const std::string text = ReadFile(Text(report.Location().PathRef().Ref()));
  const std::size_t at = text.find("PragleContext: 255\r\n\r\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at + 22),
            "1i: string\r\n1: 42\r\n"
            "2e: no such inspector\r\n"
            "3m: \r\n3i: string\r\n3m: a\r\n3me: broke\r\n"
            "4i: string\r\n4: \r\n"
            "===\r\n");
}

// The relay took the report only when it says so with status 1.
TEST_F(QueryReportTest, APostCountsOnlyWithTheRelaysStatusOne) {
  ORV_REQUIRE_TOOL("python3");
  struct Case {
    const char* plan;
    bool sent;
  } cases[] = {
      {R"({"query_report_status": "1"})", true},
      {R"({"query_report_status": "0"})", false},
      {R"({"query_report_status": null})", false},
  };
  for (const Case& c : cases) {
    TestRelay relay(c.plan);
    QueryReportConfiguration configuration;
    configuration.computerId = 4711;
    configuration.encryptionMode = 2;
    configuration.reportUrl = relay.Url("http", "/cgi-bin/vkenterprise/PostResults.exe");
    QueryReporter reporter = Reporter();
    EXPECT_EQ(reporter.Send(Query(), configuration), c.sent) << c.plan;
    EXPECT_NE(relay.Head(0).find("content-type:application/x-velkor-devuvazi-query"),
              std::string::npos);
    EXPECT_NE(relay.Body(0).find("PragleContext: 255\r\n"), std::string::npos);
  }
}

TEST_F(QueryReportTest, RequiredEncryptionWithoutACertificateSendsNothing) {
  QueryReportConfiguration configuration;
  configuration.encryptionMode = 0;
  configuration.reportUrl = "http://127.0.0.1:9/unused";
  QueryReporter reporter = Reporter();
  EXPECT_FALSE(reporter.Send(Query(), configuration));
  EXPECT_FALSE(reporter.Send(Query(), configuration));
  EXPECT_EQ(lines.back(),
            "QueryReportManager Encryption: encryption required and no certificate; report not "
            "sent");
  FastQuery empty;
  EXPECT_FALSE(reporter.Send(empty, configuration));
  EXPECT_EQ(lines.back(), "QueryReportManager: Not sending report because there is no answer.");
}
