#pragma once
// Test support of the report tests (test code only): the agent around the report manager,
// with a clock the test moves and every answer a field the test sets.
//
//   FakeReportEnvironment env;
//   ReportManager::The().SetEnvironment(&env);
//   env.now = env.now + TimeInterval::Second() * 61;

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "runtime/control/options_manager.h"
#include "foundation/files/url_path.h"
#include "exchange/reports/report_manager.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_relay_peer.h"

inline constexpr char kTestReportPath[] = "/cgi-bin/vkenterprise/PostResults.exe";

inline const orv::base::Instant kFakeServerDate =
    orv::base::Instant(orv::base::TimeObject(orv::base::DateRecord{28, orv::base::December, 2026},
                                             orv::base::TimeOfDay{2, 0, 0}, orv::base::TimeZone()));

// The agent around the report manager, with a clock the test moves.
class FakeReportEnvironment : public orv::reports::ReportEnvironment {
 public:
  orv::base::Instant Now() override { return now; }
  bool ClientResetPending() override { return resetPending; }
  bool AccelerateForUI() override { return accelerate; }
  bool SetBusy(bool on) override {
    bool was = busy;
    busy = on;
    return was;
  }
  bool ActionRunning() override { return actionRunning; }
  bool Unregistered() override { return unregistered; }
  bool QuarantinePending() override { return false; }
  bool StopRequested() override { return false; }
  bool RestartCommandPending() override { return false; }
  bool EncryptionCompatible() override { return encryptionCompatible; }
  bool SignedReportCompatible() override { return signedCompatible; }
  bool ShaNextCompatible() override { return true; }
  bool ActivationsCompatible() override { return true; }
  orv::base::Instant ApparentServerDate() override { return kFakeServerDate; }
  bool HaveClientCertificate() override { return credentials.certificate.Get() != nullptr; }
  orv::credentials::ClientAuthenticationCredentials ClientCredentials() override {
    return credentials;
  }
  orv::crypto::AutoX509 EncryptionCertificate() override {
    return encryptionCertificate.empty() ? orv::crypto::AutoX509()
                                         : ReadCertificateFile(encryptionCertificate);
  }
  orv::crypto::HashAlgorithms SignatureAlgorithms() override {
    orv::crypto::HashAlgorithms list;
    list.push_back(orv::base::U8("sha256"));  // strongest first
    list.push_back(orv::base::U8("sha1"));
    return list;
  }
  std::optional<orv::files::FileLocation> ActionSiteDataFolder() override { return dataFolder; }
  orv::files::FileLocation EpochFile() override { return orv::files::FileLocation(); }
  orv::reports::ReportSiteHeading ActionSiteHeading() override {
    orv::reports::ReportSiteHeading h;
    h.name = orv::base::CopiedUString<orv::base::UTF8>(orv::base::U8("actionsite"));
    h.version = 4;
    h.url = orv::base::CopiedUString<orv::base::UTF8>(orv::base::U8("http://r/actionsite"));
    return h;
  }
  void Balance() override {}
  void ReportPostedAt(orv::base::Instant) override {}
  void StageTime(const char* stage, int64_t) override { stages.push_back(stage); }
  void ForceRegister(orv::control::RegisterOrRelaySelectReason reason) override {
    registrations.push_back(reason);
  }
  void ClientLog(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    clientLog.push_back(StringOf(text));
  }
  void Verbose(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    verbose.push_back(StringOf(text));
  }
  void Debug(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    debug.push_back(StringOf(text));
  }

  orv::base::Instant now = orv::base::Instant(
      orv::base::TimeObject(orv::base::DateRecord{1, orv::base::June, 2026},
                            orv::base::TimeOfDay{0, 0, 0}, orv::base::TimeZone()));
  bool resetPending = false;
  bool accelerate = false;
  bool busy = false;
  bool actionRunning = false;
  bool unregistered = false;
  bool encryptionCompatible = false;
  bool signedCompatible = false;
  std::string encryptionCertificate;
  orv::credentials::ClientAuthenticationCredentials credentials;
  std::optional<orv::files::FileLocation> dataFolder;
  std::vector<orv::control::RegisterOrRelaySelectReason> registrations;
  std::vector<std::string> stages;
  std::vector<std::string> clientLog, verbose, debug;
};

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
