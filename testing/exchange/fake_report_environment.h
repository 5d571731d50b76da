#pragma once
// The agent around the report manager (test code only): a clock the test moves and every
// answer a field the test sets; the messages are kept.
//
//   FakeReportEnvironment env;
//   ReportManager::The().SetEnvironment(&env);
//   env.now = env.now + TimeInterval::Second() * 61;

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "exchange/reports/report_manager.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"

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
    if (on && whenBusy)
      whenBusy();
    return was;
  }
  bool ActionRunning() override { return actionRunning; }
  bool Unregistered() override { return unregistered; }
  bool QuarantinePending() override { return false; }
  bool StopRequested() override { return false; }
  bool RestartCommandPending() override { return restartPending; }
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
  void PrepareForReport() override { ++prepared; }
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
  int prepared = 0;  // how often the action engine was asked to prepare
  bool resetPending = false;
  bool accelerate = false;
  bool busy = false;
  // Runs as the agent turns busy: a report's build begins (what happens on disk meanwhile).
  std::function<void()> whenBusy;
  bool actionRunning = false;
  bool unregistered = false;
  bool restartPending = false;  // a restart the user accepted waits
  bool encryptionCompatible = false;
  bool signedCompatible = false;
  std::string encryptionCertificate;
  orv::credentials::ClientAuthenticationCredentials credentials;
  std::optional<orv::files::FileLocation> dataFolder;
  std::vector<orv::control::RegisterOrRelaySelectReason> registrations;
  std::vector<std::string> stages;
  std::vector<std::string> clientLog, verbose, debug;
};
