#include "actions/queries/query_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/storage_path.h"
#include "testing/exchange/report_test_fixture.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_relay_peer.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::reports;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::queries {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Text(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

// The server date the reports read, as each test sets it: noon UTC, so that the day stays
// the same in every local zone.
Instant serverDate(1699963200LL * 1000000);  // Tue, 14 Nov 2023 12:00:00 +0000
Instant ServerDate() {
  return serverDate;
}

// The "Date: " line of a posted report.
std::string DateLine(const std::string& body) {
  const std::size_t at = body.find("\r\nDate: ");
  return at == std::string::npos ? "" : body.substr(at + 2, body.find("\r\n", at + 2) - at - 2);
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
  ReportFile report(true, FileLocation(), Instant(1700000000000000LL), true,
                    {.digestName = U8("sha256")}, DataReceiver::Ignore());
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
    configuration.serverDate = &ServerDate;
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

// The date is read as each report is made, not once for all.
TEST_F(QueryReportTest, EachReportCarriesTheServerDateOfItsMaking) {
  ORV_REQUIRE_TOOL("python3");
  TestRelay relay;
  QueryReportConfiguration configuration;
  configuration.serverDate = &ServerDate;
  configuration.encryptionMode = 2;
  configuration.reportUrl = relay.Url("http", "/cgi-bin/vkenterprise/PostResults.exe");
  QueryReporter reporter = Reporter();
  const Instant first = serverDate;
  ASSERT_TRUE(reporter.Send(Query(), configuration));
  serverDate = first + TimeInterval::Second() * (24 * 3600 + 1);
  ASSERT_TRUE(reporter.Send(Query(), configuration));
  serverDate = first;
  const std::string one = DateLine(relay.Body(0));
  const std::string two = DateLine(relay.Body(1));
  EXPECT_NE(one.find(" 14 Nov 2023 "), std::string::npos) << one;
  EXPECT_NE(two.find(" 15 Nov 2023 "), std::string::npos) << two;

  // Without a source of the date nothing is made.
  configuration.serverDate = nullptr;
  EXPECT_FALSE(reporter.Send(Query(), configuration));
  EXPECT_EQ(lines.back(),
            "QueryReportManager: Not sending report; no source of the server date is configured.");
}

TEST_F(QueryReportTest, RequiredEncryptionWithoutACertificateSendsNothing) {
  QueryReportConfiguration configuration;
  configuration.serverDate = &ServerDate;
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

TEST_F(QueryReportTest, CarbonCopiesHoldTheTextInClearAndThePostedFile) {
  ORV_REQUIRE_TOOL("python3", "openssl");
  OpensslFolder keys;
  const std::string key = keys.MakeKey("recipient", 2048);
  const std::string certificate = keys.MakeCertificate("recipient", "/CN=Recipient", key);
  TempFolder copies;
  const std::string folder = copies.File("cc");
  struct Case {
    const char* name;
    bool encrypt;
  } cases[] = {{"in clear", false}, {"encrypted", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What is there before: the text copy is replaced, the posted copy kept.
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
    WriteFile(folder + "/000000ff_fe.txt", "old text");
    TestRelay relay;
    QueryReportConfiguration configuration;
    configuration.serverDate = &ServerDate;
    configuration.computerId = 4711;
    configuration.encryptionMode = c.encrypt ? 1 : 2;
    if (c.encrypt)
      configuration.encryptionCertificate =
          std::shared_ptr<X509>(ReadCertificateFile(certificate).Release(), X509_free);
    configuration.reportUrl = relay.Url("http", "/cgi-bin/vkenterprise/PostResults.exe");
    configuration.carbonCopyFolder = FileLocation(TextRef(folder));
    QueryReporter reporter = Reporter();
    ASSERT_TRUE(reporter.Send(Query(), configuration));
    const std::string text = ReadFile(folder + "/000000ff_fe.txt");
    EXPECT_EQ(text.rfind("ResultsMessageVersion: 1.4\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("3me: broke\r\n4i: string\r\n4: \r\n===\r\n"), std::string::npos);
    if (c.encrypt) {
      EXPECT_EQ(ReadFile(folder + "/000000ff_fe.enc"), relay.Body(0));
      EXPECT_EQ(relay.Body(0).substr(0, 8), std::string("##SE001\0", 8));
      // A second report of the same query leaves the first posted copy.
      TestRelay again;
      configuration.reportUrl = again.Url("http", "/cgi-bin/vkenterprise/PostResults.exe");
      ASSERT_TRUE(reporter.Send(Query(), configuration));
      EXPECT_EQ(ReadFile(folder + "/000000ff_fe.enc"), relay.Body(0));
      EXPECT_NE(again.Body(0), relay.Body(0));
    } else {
      EXPECT_EQ(text, relay.Body(0));
      EXPECT_NE(::access((folder + "/000000ff_fe.enc").c_str(), F_OK), 0);
    }
  }
}

// A certificate whose key cannot take the report's key (an EC key) fails in the crypto
// library. Under optional encryption the next report goes in clear, and once a report has
// run to its end such a failure is retried in clear at once; under required encryption
// nothing goes in clear.
TEST_F(QueryReportTest, ACryptoFailureUnderOptionalEncryptionFallsBackToClear) {
  ORV_REQUIRE_TOOL("python3", "openssl");
  OpensslFolder keys;
  const std::string key = keys.Write("ec.key", "");
  ASSERT_EQ(RunCommand("openssl ecparam -genkey -name prime256v1 -noout -out " + ShellQuote(key)),
            0);
  const std::string certificate = keys.MakeCertificate("ec", "/CN=Recipient", key);
  TestRelay relay;
  QueryReportConfiguration configuration;
  configuration.serverDate = &ServerDate;
  configuration.computerId = 4711;
  configuration.encryptionCertificate =
      std::shared_ptr<X509>(ReadCertificateFile(certificate).Release(), X509_free);
  configuration.reportUrl = relay.Url("http", "/cgi-bin/vkenterprise/PostResults.exe");
  auto cryptoFailures = [this] {
    int n = 0;
    for (const std::string& line : lines)
      n += line.rfind("QueryReportManager: Openssl error while building report: ", 0) == 0;
    return n;
  };

  QueryReporter reporter = Reporter();
  configuration.encryptionMode = 1;
  EXPECT_FALSE(reporter.Send(Query(), configuration));  // nothing ran to its end before
  EXPECT_EQ(cryptoFailures(), 1);
  ASSERT_TRUE(reporter.Send(Query(), configuration));  // in clear, once
  EXPECT_EQ(relay.Body(0).rfind("ResultsMessageVersion: 1.4\r\n", 0), 0u);
  EXPECT_TRUE(reporter.Send(Query(), configuration));  // fails, then at once in clear
  EXPECT_EQ(cryptoFailures(), 2);
  EXPECT_EQ(relay.Body(1).rfind("ResultsMessageVersion: 1.4\r\n", 0), 0u);

  QueryReporter required = Reporter();
  configuration.encryptionMode = 0;
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(required.Send(Query(), configuration)) << i;
  EXPECT_EQ(cryptoFailures(), 5);
}

// The report is signed with the strongest digest the deployment allows when the relay takes
// the newer digests (flag on), else with the weakest; the signature that `openssl smime`
// verifies names that digest.
TEST_F(QueryReportTest, TheSignatureDigestIsTheStrongestOrTheWeakestAllowed) {
  ORV_REQUIRE_TOOL("python3", "openssl");
  OpensslFolder keys;
  const std::string key = keys.MakeKey("client", 2048);
  const std::string certificate = keys.MakeCertificate("client", "/CN=Client 4711", key);
  const HashAlgorithms download = AllowableHashAlgorithms::The().GetDownloadAlgorithms();
  const HashAlgorithms signatures = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  HashAlgorithms allowed;
  for (const char* name : {"sha384", "sha256", "sha1"})
    allowed.push_back(TextRef(std::string(name)));
  AllowableHashAlgorithms::The().SetAlgorithms(download, allowed);
  struct Case {
    bool strongest;
    const char* micalg;
    const char* digestName;  // as `openssl asn1parse` names the signer's digest
  } cases[] = {{true, "micalg=sha384", ":sha384"}, {false, "micalg=sha1", ":sha1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.micalg);
    TestRelay relay;
    QueryReportConfiguration configuration;
    configuration.serverDate = &ServerDate;
    configuration.computerId = 4711;
    configuration.encryptionMode = 2;
    configuration.strongestDigest = c.strongest;
    configuration.credentials.certificate = ReadCertificateFile(certificate);
    configuration.credentials.privateKey = ReadKeyFile(key);
    configuration.reportUrl = relay.Url("http", "/cgi-bin/vkenterprise/PostResults.exe");
    QueryReporter reporter = Reporter();
    ASSERT_TRUE(reporter.Send(Query(), configuration));
    const std::string body = relay.Body(0);
    EXPECT_NE(body.find(c.micalg), std::string::npos) << body.substr(0, 400);
    const std::string posted = keys.Write("posted.smime", body);
    const std::string signature = keys.File("signature.p7");
    Openssl("smime -pk7out -in " + ShellQuote(posted) + " -out " + ShellQuote(signature));
    Openssl("smime -verify -noverify -in " + ShellQuote(posted) + " -out " +
            ShellQuote(keys.File("content.txt")));
    EXPECT_NE(ReadFile(keys.File("content.txt")).find("PragleContext: 255\r\n"), std::string::npos);
    const std::string parsed = Openssl("asn1parse -in " + ShellQuote(signature));
    EXPECT_NE(parsed.find(c.digestName), std::string::npos) << parsed;
  }
  AllowableHashAlgorithms::The().SetAlgorithms(download, signatures);
}

// The retries of the report's file operations reach the query log as debug lines, with the
// second location only when the operation has one.
TEST(QueryReportRetryLogTest, LinesNameTheAttemptTheOperationAndItsFiles) {
  std::vector<std::pair<std::string, bool>> got;
  const QueryReportRetryLog::LogLine log = [&](const std::string& t, bool debug) {
    got.emplace_back(t, debug);
  };
  const QueryReportRetryLog retries(log);
  const FileLocation a(TextRef("/var/x/a")), b(TextRef("/var/x/b"));
  retries.LogRetrySuccess(U8("ForceNonexistence"), &a, nullptr, 3);
  retries.LogRetryFailure(U8("ForceCopyFile"), &a, &b, 9);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"QueryReportManager: Retry warning, attempt 3 succeeded for ForceNonexistence (/var/x/a)",
       true},
      {"QueryReportManager: Retry error, attempt 9 failed for ForceCopyFile (/var/x/a ,/var/x/b)",
       true},
  };
  EXPECT_EQ(got, expected);
}

}  // namespace orv::queries
