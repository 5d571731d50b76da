#pragma once
// Test support of the report tests (test code only): the report manager at a test relay and
// the opening of sealed report posts; the agent around the report manager is
// FakeReportEnvironment (testing/exchange/fake_report_environment.h).
//
//   FakeReportEnvironment env;
//   ReportManagerAtRelay at(env, content, plan);
//   OpenSealedReport(dir, body, certificate, key);

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "runtime/control/options_manager.h"
#include "foundation/files/url_path.h"
#include "exchange/reports/report_manager.h"
#include "testing/exchange/fake_report_environment.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_relay_peer.h"

inline constexpr char kTestReportPath[] = "/cgi-bin/vkenterprise/PostResults.exe";

// The plain text of a signed, compressed and encrypted report post, opened by the tools: the
// envelope decrypted by "openssl cms", inflated by Python's zlib and the signature verified
// by "openssl smime"; the signed message goes to smime when asked for. Files go to dir.
inline std::string OpenSealedReport(OpensslFolder& dir, const std::string& body,
                                    const std::string& cert, const std::string& key,
                                    std::string* smime = nullptr) {
  static int n = 0;
  const std::string tag = std::to_string(n++);
  EXPECT_EQ(body.substr(0, 8), std::string("##SE001\0", 8));
  const std::string der = dir.Write("report" + tag + ".der", body.substr(8));
  const std::string compressed =
      CheckedOutput("openssl cms -decrypt -inform DER -binary -in " + ShellQuote(der) + " -recip " +
                    ShellQuote(cert) + " -inkey " + ShellQuote(key));
  const std::string z = dir.Write("compressed" + tag, compressed);
  const std::string message = CheckedOutput(
      "python3 -c 'import sys,zlib; d=open(sys.argv[1],\"rb\").read(); "
      "sys.stdout.buffer.write(zlib.decompress(d[12:]))' " +
      ShellQuote(z));
  if (smime != nullptr)
    *smime = message;
  const std::string signedFile = dir.Write("signed" + tag + ".txt", message);
  return CheckedOutput("openssl smime -verify -noverify -in " + ShellQuote(signedFile) +
                       " 2>/dev/null");
}

// The report manager wired to the environment and the content, posting to a test relay
// started with the plan; everything put back when it goes.
class ReportManagerAtRelay {
 public:
  ReportManagerAtRelay(orv::reports::ReportEnvironment& env, orv::reports::ReportContent& content,
                       const std::string& plan)
      : relay(plan) {
    orv::control::OptionsManager::The().SetReportUrl(
        orv::files::URLPath(TextRef(relay.Url("http", kTestReportPath))));
    orv::reports::ReportManager::The().Reset();
    orv::reports::ReportManager::The().SetEnvironment(&env);
    orv::reports::ReportManager::The().SetContent(&content);
  }
  ~ReportManagerAtRelay() {
    orv::reports::ReportManager::The().SetEnvironment(nullptr);
    orv::reports::ReportManager::The().SetContent(nullptr);
    orv::reports::ReportManager::The().Reset();
  }
  ReportManagerAtRelay(const ReportManagerAtRelay&) = delete;
  ReportManagerAtRelay& operator=(const ReportManagerAtRelay&) = delete;

  TestRelay relay;
};
