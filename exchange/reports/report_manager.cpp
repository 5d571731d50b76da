#include "exchange/reports/report_manager.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/seams/report_pending.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "content/evaluation/analysis_property_list.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/url.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_header_handler.h"
#include "exchange/reports/report_measure_log.h"
#include "foundation/settings/platform_defaults.h"
#include "trust/registry/site.h"
#include "trust/credentials/encryption_certificate.h"
#include "trust/signatures/allowable_hash_algorithms.h"
#include "trust/signatures/eval_fips_context.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::reports {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

constexpr char cUnsubscribeExtension[] = ".usd";
constexpr char cAnalysisExtension[] = ".qid";
constexpr char cAnalysisTempExtension[] = ".qtp";
constexpr char cEpochFilename[] = "ActionSiteEpoch.txt";
constexpr char cReportContentType[] = "application/x-velkor-devuvazi-report";
constexpr char cReportStatusHeader[] = "x-velkor-devuvazi-status:";
constexpr char cReportAnswerFile[] = "__report_answer";
// The plain text of the test build's check report, in the global folder.
[[maybe_unused]] constexpr char cPendingCheckCopy[] = "__pending_check.txt";

UStringRef<UTF8> Text(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string StringOf(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

// "0000002a" and the extension: at least 8 lower-case hexadecimal digits.
std::string SequenceFileName(uint32_t sequence, const char* extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08x", sequence);
  return std::string(digits) + extension;
}

// The files of the folder named "__" ... extension, in name order, without the extension.
// The base names ("__" first, the extension cut off) of the regular files of a folder, one
// sorted list for each extension, from one reading of the folder.
template <std::size_t N>
std::array<std::vector<std::string>, N> BaseNamesOf(const FileLocation& folder,
                                                    const std::array<const char*, N>& extensions) {
  std::array<std::vector<std::string>, N> names;
  std::error_code error;
  std::filesystem::directory_iterator it(StringOf(folder.PathRef().Ref()), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error))
      continue;
    const std::string name = it->path().filename().string();
    if (name.compare(0, 2, "__") != 0)
      continue;
    for (std::size_t i = 0; i < N; ++i) {
      const std::size_t length = std::strlen(extensions[i]);
      if (name.size() > 2 + length &&
          name.compare(name.size() - length, length, extensions[i]) == 0) {
        names[i].push_back(name.substr(0, name.size() - length));
        break;
      }
    }
  }
  for (std::vector<std::string>& list : names)
    std::sort(list.begin(), list.end());
  return names;
}

std::vector<std::string> BaseNames(const FileLocation& folder, const char* extension) {
  return std::move(BaseNamesOf<1>(folder, {extension})[0]);
}

FileLocation Child(const FileLocation& folder, const std::string& name) {
  return folder.Child(Text(name));
}

ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

bool StopRequestedNow() {
  return ControlManager::The().GetStopRequest();
}

// The report post's request and answer headers.
class PostHeaderHandler : public DEVuvaziHeaderHandler {
 public:
  PostHeaderHandler() { watched[0] = CopiedUString<UTF8>(U8(cReportStatusHeader)); }
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override {
    HeaderHandler::ProcessRequestHeader(request);
    request += U8("x-velkor-devuvazi: 1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n");
    request += U8("content-type:");
    request += U8(cReportContentType);
    request += U8("\r\n");
  }
};

// The authentication handler's credentials for one exchange, put back on every path.
class CredentialsForPost {
 public:
  CredentialsForPost(AuthenticationHandler& handler, const ClientAuthenticationCredentials& use)
      : handler_(handler), saved_(handler.credentials) {
    handler_.credentials = use;
  }
  ~CredentialsForPost() { handler_.credentials = saved_; }

 private:
  AuthenticationHandler& handler_;
  ClientAuthenticationCredentials saved_;
};

}  // namespace

ReportContent::~ReportContent() = default;

// ---- the environment of the parts below the report manager

ReportEnvironment::~ReportEnvironment() = default;

Instant ProcessReportEnvironment::Now() {
  return Instant::Now();
}
bool ProcessReportEnvironment::AccelerateForUI() {
  return ControlManager::The().GetAccelerateForUI();
}
bool ProcessReportEnvironment::ClientResetPending() {
  return ControlManager::The().GetClientResetPending();
}
bool ProcessReportEnvironment::Unregistered() {
  return ControlManager::The().IsUnregistered();
}
bool ProcessReportEnvironment::QuarantinePending() {
  return ControlManager::The().a2aQuarantinePending;
}
bool ProcessReportEnvironment::StopRequested() {
  return ControlManager::The().GetStopRequest();
}
bool ProcessReportEnvironment::EncryptionCompatible() {
  return RegistrationManager::The().IsEncryptionCompatible();
}
bool ProcessReportEnvironment::SignedReportCompatible() {
  return RegistrationManager::The().IsSignedReportCompatible();
}
bool ProcessReportEnvironment::ShaNextCompatible() {
  return RegistrationManager::The().IsShaNextCompatible();
}
bool ProcessReportEnvironment::ActivationsCompatible() {
  return RegistrationManager::The().IsActivationsCompatible();
}
Instant ProcessReportEnvironment::ApparentServerDate() {
  return RegistrationManager::GetApparentServerDate();
}
bool ProcessReportEnvironment::HaveClientCertificate() {
  return ClientAuthentication::HaveAuthenticationCertificate();
}
ClientAuthenticationCredentials ProcessReportEnvironment::ClientCredentials() {
  return ClientAuthentication::GetClientAuthenticationCredentials();
}
AutoX509 ProcessReportEnvironment::EncryptionCertificate() {
  try {
    return LoadEncryptionCertificate(settings::UnixPlatform::ActionMasthead());
  } catch (...) {
    return AutoX509();
  }
}
HashAlgorithms ProcessReportEnvironment::SignatureAlgorithms() {
  return AllowableHashAlgorithms::The().GetSignatureAlgorithms();
}
// The action site comes from the action engine, which installs it with the analysis
// property services; without one there is no action site.
std::optional<FileLocation> ProcessReportEnvironment::ActionSiteDataFolder() {
  const Site* site = GetAnalysisPropertyServices().ActionSite();
  if (site == nullptr)
    return std::nullopt;
  return StoragePath::SiteDataLocation(StoragePath::SiteAdviceLocation(site->Name()));
}
FileLocation ProcessReportEnvironment::EpochFile() {
  const Site* site = GetAnalysisPropertyServices().ActionSite();
  if (site == nullptr)
    return FileLocation();
  return StoragePath::SiteAdviceLocation(site->Name()).Child(U8(cEpochFilename));
}
ReportSiteHeading ProcessReportEnvironment::ActionSiteHeading() {
  const Site* site = GetAnalysisPropertyServices().ActionSite();
  return site != nullptr ? HeadingOf(*site) : ReportSiteHeading();
}
void ProcessReportEnvironment::ForceRegister(RegisterOrRelaySelectReason reason) {
  ControlManager::The().ForceRegister(reason);
}
void ProcessReportEnvironment::Balance() {
  ClientCpuBudget::The().Balance();
}
void ProcessReportEnvironment::ReportPostedAt(Instant when) {
  EvaluationManager::The().SetLastReportTime(when);
}
void ProcessReportEnvironment::StageTime(const char* stage, int64_t microseconds) {
  if (EMsg::GetLogDetail() < 2000)
    return;
  EMsg::EvaluationFileTime(
      U8("ReportTimer: "),
      Text(std::string(stage) + " " + std::to_string(microseconds) + " microseconds elapsed"));
}
void ProcessReportEnvironment::ClientLog(const UStringRef<UTF8>& text) {
  Log::MakeEntry(text);
}
void ProcessReportEnvironment::Verbose(const UStringRef<UTF8>& text) {
  EMsg::VerboseMessage(text);
}
void ProcessReportEnvironment::Debug(const UStringRef<UTF8>& text) {
  EMsg::DebugMessage(text);
}

// ---- the post

bool PostReportFile(const URL& url, const FileLocation& file,
                    const ClientAuthenticationCredentials& credentials, bool (*stop)(),
                    TransportStatus& status, CopiedUString<UTF8>& relayStatus) {
  relayStatus = CopiedUString<UTF8>();
  if (url.Text().SizeInUnits() == 0)
    return false;
  PostHeaderHandler handler;
  handler.maxBodyBytes = kUnkeptAnswerLimit;
  AuthenticationHandler authentication;
  CredentialsForPost scoped(authentication, credentials);
  Download transfer(URLPath(url.Text()), file);
  const FileLocation answer = StoragePath::GetDataLocation().Child(U8(cReportAnswerFile));
  std::uint64_t bytes = 0;
  status = transfer.DoDownload(answer, bytes, false, handler, authentication,
                               HttpProgressCallback(), stop);
  try {
    ForceNonexistence(answer);
  } catch (...) {
    // Best-effort removal of the answer file; the next post replaces it.
  }
  relayStatus = handler.values[0];
  const std::string value = StringOf(relayStatus.Ref());
  return status.GetSuccess() && value == "1";
}

// ---- the manager

ReportManager& ReportManager::The() {
  static ReportManager manager;
  return manager;
}

void ReportManager::SetEnvironment(ReportEnvironment* environment) {
  environment_ = environment;
  seams::MarkInstalled(seams::Seam::ReportEnvironment, environment != nullptr);
}
void ReportManager::SetContent(ReportContent* content) {
  content_ = content;
}

void ReportManager::Reset() {
  ReportEnvironment* environment = environment_;
  ReportContent* content = content_;
  *this = ReportManager();
  environment_ = environment;
  content_ = content;
  ClearReportPending(ReportPendingSerial());
}

ReportEnvironment& ReportManager::Env() {
  if (environment_ == nullptr) {
    seams::UninstalledCall(seams::Seam::ReportEnvironment);
    throw std::logic_error("no report environment installed");
  }
  return *environment_;
}

void ReportManager::Stage(const char* name) {
  const auto now = std::chrono::steady_clock::now();
  Env().StageTime(name,
                  std::chrono::duration_cast<std::chrono::microseconds>(now - stageStart_).count());
  Env().Balance();
  stageStart_ = std::chrono::steady_clock::now();
}

bool ReportManager::AbortReport() {
  return Env().StopRequested() || Env().RestartCommandPending();
}

ReportSequenceData& ReportManager::SequenceData() {
  if (!sequenceData_)
    sequenceData_ = std::make_unique<ReportSequenceData>(
        StoragePath::GetGlobalLocation().Child(U8(cRESERVED_FILENAME_REPORT_SEQUENCE_DATA)));
  return *sequenceData_;
}

RetryTimer& ReportManager::GetRetryTimer() {
  const Instant now = Env().Now();
  OptionsManager& options = OptionsManager::The();
  if (!retryTimer_) {
    minRetrySeconds_ = options.MinimumReportInterval();
    maxRetrySeconds_ = options.GetResistFailureIntervalSeconds();
    intervalSeconds_ = options.MinimumReportInterval();
    retryTimer_ = std::make_unique<RetryTimer>(
        TimeInterval::Second() * minRetrySeconds_, TimeInterval::Second() * maxRetrySeconds_,
        TimeInterval::Second() * intervalSeconds_, Instant::First(), Instant::First());
    lastCheckedSettings_ = now;
  } else if (now < lastCheckedSettings_ || now - lastCheckedSettings_ > TimeInterval::Hour()) {
    const uint32_t minimum = options.MinimumReportInterval();
    const uint32_t maximum = options.GetResistFailureIntervalSeconds();
    if (minimum != minRetrySeconds_ || maximum != maxRetrySeconds_ || minimum != intervalSeconds_) {
      minRetrySeconds_ = minimum;
      maxRetrySeconds_ = maximum;
      intervalSeconds_ = minimum;
      retryTimer_->SetRetryTimes(TimeInterval::Second() * minimum, TimeInterval::Second() * maximum,
                                 TimeInterval::Second() * minimum);
    }
    lastCheckedSettings_ = now;
  }
  return *retryTimer_;
}

void ReportManager::SetRefreshPending() {
  MarkReportPending();
  if (content_ != nullptr)
    content_->MarkAllForAbsoluteReport();
  forceColumnUpdate_ = true;
  fullReport_ = true;
  partialReport_ = false;
  OptionsManager::The().SetFullReportNeeded(true);
}

void ReportManager::SetPartialRefresh(uint32_t sequence) {
  if (fullReport_)
    return;
  MarkReportPending();
  if (content_ != nullptr)
    content_->MarkAllForAbsoluteReport();
  partialReport_ = true;
  resendSequence_ = sequence;
}

bool ReportManager::HeldForRestart(Instant now) {
  if (!heldForRestart_ || !Env().RestartCommandPending())
    return false;
  const TimeInterval interval =
      TimeInterval::Second() * OptionsManager::The().MinimumReportInterval();
  // A clock set back past the aborted attempt lets the next one through.
  return now >= restartHoldFrom_ && now <= restartHoldFrom_ + interval;
}

bool ReportManager::ChangesWait(Instant now) {
  if (forceReport_ || awaitingPass_ || IsReportPending())
    return true;
  if (content_ == nullptr)
    return false;
  // The disk is asked about changed message files once a second, not at every pass.
  const auto steady = std::chrono::steady_clock::now();
  const bool look = steady - lastDiskLook_ >= std::chrono::seconds(1);
  if (look)
    lastDiskLook_ = steady;
  if (content_->ChangesWaiting(now, look)) {
    // What only the content tells of may stay after a report that found it unchanged (a
    // property due again at every look until a report is posted): one such report per
    // interval.
    if (!foundNothingAt_)
      return true;
    const TimeInterval interval =
        TimeInterval::Second() * OptionsManager::The().MinimumReportInterval();
    return now < *foundNothingAt_ || *foundNothingAt_ + interval < now;
  }
#ifdef ORV_REPORT_PENDING_CHECK
  if (look)
    CheckNothingWaits(now);
#endif
  return false;
}

void ReportManager::DoWork() {
  const Instant now = Env().Now();
  if (!IsReportPending() && !forceReport_)
    return;
  if (Env().QuarantinePending())
    return;
  // Forced or not, an attempt that a waiting restart ended holds the next for the interval.
  if (HeldForRestart(now))
    return;
  // SendChanges refuses every report while the retry timer runs: a forced one waits for it
  // here rather than being entered at every turn of the loop.
  if (forceReport_ && RetryWaits(now))
    return;
  if (!forceReport_) {
    const TimeInterval interval =
        TimeInterval::Second() * OptionsManager::The().MinimumReportInterval();
    // A clock set back past the last attempt lets the attempt through.
    if (now >= lastAttempt_ && lastAttempt_ + interval >= now)
      return;
  }
  SendChanges();
  lastAttempt_ = Env().Now();
}

bool ReportManager::SendChangesAfterPass() {
  // Passes end many times a second at idle: the step runs only while something waits for a
  // report, and then meets only the gates of SendChanges, so that a change goes in its pass
  // or when the interval since the last post ends. Until the gate of the last post or the
  // retry timer's opens, the step waits for it rather than being refused at every pass.
  const Instant now = Env().Now();
  if (HeldForRestart(now) || !ChangesWait(now))
    return false;
  // Forced, a report passes the gate of the post but still waits for the retry timer, which
  // SendChanges would refuse it at every pass.
  if ((!forceReport_ && WithinInterval(now)) || RetryWaits(now))
    return false;
  return SendChanges();
}

bool ReportManager::WithinInterval(Instant now) const {
  // An absolute difference: a clock set back lets the report through.
  const TimeInterval elapsed =
      now >= lastReportTime_ ? now - lastReportTime_ : lastReportTime_ - now;
  return elapsed <= TimeInterval::Second() * OptionsManager::The().MinimumReportInterval();
}

bool ReportManager::RetryWaits(Instant now) {
  if (!lastReportFailureTime_)
    return false;
  GetRetryTimer().FollowClock(now);
  return now < GetRetryTimer().NextTry();
}

bool ReportManager::SendAll() {
  SetRefreshPending();
  return SendChanges();
}

bool ReportManager::SendChanges() {
  ReportEnvironment& env = Env();
  const Instant now = env.Now();
  env.Verbose(U8("Entering Reporting Logic."));
  awaitingPass_ = false;
  const bool result = [&] {
    if (env.ClientResetPending()) {
      env.Verbose(U8("Not sending report because client reset is pending."));
      forceReport_ = false;
      return false;
    }
    if (env.Unregistered()) {
      env.Verbose(U8("Not sending report because client is not registered."));
      forceReport_ = false;
      return false;
    }
    if (!forceReport_ && WithinInterval(now)) {
      env.Verbose(
          U8("Not sending report because client minimum report interval has not yet "
             "been reached."));
      return false;
    }
    const bool full = OptionsManager::The().GetFullReportNeeded() || fullReport_;
    if (full)
      env.Verbose(U8("Full report!"));
    if (content_ != nullptr &&
        (content_->MergeInProgress() || (full && !content_->CompletedSitePass()))) {
      env.Verbose(
          U8("Not sending report because digest merge in progress or Full Report "
             "needed and evaluation is not completed."));
      awaitingPass_ = true;
      return false;
    }
    if (RetryWaits(now)) {
      env.Verbose(U8("Not sending report; waiting for retry interval to timeout."));
      return false;
    }
    return SendChangesOnce(now);
  }();
  heldForRestart_ = !result && env.RestartCommandPending();
  if (heldForRestart_) {
    env.ClientLog(U8("Report aborted with restart command pending"));
    restartHoldFrom_ = env.Now();
  }
  return result;
}

bool ReportManager::SendChangesOnce(Instant now) {
  ReportEnvironment& env = Env();
  // Busy for the whole attempt, put back on every way out.
  struct Busy {
    ReportEnvironment& env;
    bool previous = env.SetBusy(true);
    ~Busy() { env.SetBusy(previous); }
  } busy{env};
  const ReportEncryption mode = OptionsManager::The().GetReportEncryption();
  if (mode == ReportEncryption::kRequired && !env.EncryptionCompatible()) {
    env.Verbose(U8("Not sending report; encryption required and server is not compatible."));
    forceReport_ = false;
    return false;
  }
  if (env.AccelerateForUI()) {
    if (!env.ActionRunning() && skipForChildUI_.Skip(env.Now()))
      return false;
  } else {
    skipForChildUI_.Reset();
  }
  if (mode == ReportEncryption::kNone)
    sendInTheClearOneTime_ = false;
  env.PrepareForReport();
  try {
    return BuildAndPost(now, mode);
  } catch (const OpenSSLError& error) {
    std::string text = error.what();
    env.ClientLog(Text("Openssl error while building report: " + text));
    SetEncryptReportContext(false, true, text.c_str());
    if (mode == ReportEncryption::kOptional) {
      // The next report goes in the clear, and the client log says so each time.
      sendInTheClearOneTime_ = true;
      env.ClientLog(U8("Encryption: crypto error; the next report is sent in cleartext"));
    } else {
      forceReport_ = false;
      lastReportTime_ = now;
    }
  } catch (const std::exception& error) {
    forceReport_ = false;
    lastReportTime_ = now;
    env.ClientLog(Text(std::string("Error building or posting report: ") + error.what()));
  } catch (...) {
    forceReport_ = false;
    lastReportTime_ = now;
    env.ClientLog(U8("Error building or posting report."));
  }
  return false;
}

#ifdef ORV_REPORT_PENDING_CHECK
void ReportManager::CheckNothingWaits(Instant now) {
  ReportEnvironment& env = Env();
  OptionsManager& options = OptionsManager::The();
  // Only where SendChanges could build: past its gates but the interval's and the retry's.
  if (env.ClientResetPending() || env.Unregistered() || AbortReport() || env.AccelerateForUI())
    return;
  const ReportEncryption mode = options.GetReportEncryption();
  if (mode == ReportEncryption::kRequired && !env.EncryptionCompatible())
    return;
  const bool full = options.GetFullReportNeeded() || fullReport_;
  if (content_->MergeInProgress() || (full && !content_->CompletedSitePass()))
    return;
  struct Busy {
    ReportEnvironment& env;
    bool previous = env.SetBusy(true);
    ~Busy() { env.SetBusy(previous); }
  } busy{env};
  // The action engine's preparation is left out: it runs the engine's step, whose changes
  // mark the report themselves.
  bool found = false;
  checkMadeTheChange_ = false;
  try {
    found = BuildAndPost(now, mode, true);
  } catch (...) {
    // A report that cannot be built here is the real attempt's failure to report.
    return;
  }
  if (checkMadeTheChange_)
    return;
  if (!found) {
    // As an attempt that found nothing: the marks its own build made are done.
    ClearReportPending(builtSerial_);
    return;
  }
  const auto path = StoragePath::GetGlobalLocation().Child(U8(cPendingCheckCopy)).LibPath();
  const std::string copy(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
  env.ClientLog(U8("Report step skipped while a report had changes to send"));
  std::fprintf(stderr, "report step skipped while a report had changes to send (%s):\n",
               copy.c_str());
  if (std::FILE* f = std::fopen(copy.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      std::fwrite(buffer, 1, n, stderr);
    std::fclose(f);
  }
  std::abort();
}
#endif

bool ReportManager::BuildAndPost(Instant now, ReportEncryption mode, bool check) {
  ReportEnvironment& env = Env();
  OptionsManager& options = OptionsManager::The();
  // What was marked before the build is in this report, and so is what the build and the
  // post change themselves; a mark another thread makes meanwhile waits for the next one.
  const std::uint64_t markedBefore = ReportPendingSerial();
  ReportOwnChanges own;
  ownChanges_ = &own;
  struct Leave {
    ReportOwnChanges*& own;
    ~Leave() { own = nullptr; }
  } leave{ownChanges_};

  // Encryption (a check builds in the clear and leaves the encryption state alone).
  bool encrypt = !check && (mode == ReportEncryption::kRequired ||
                            (mode == ReportEncryption::kOptional && !sendInTheClearOneTime_ &&
                             env.EncryptionCompatible()));
  AutoX509 encryptionCertificate;
  if (encrypt) {
    encryptionCertificate = env.EncryptionCertificate();
    ERR_clear_error();
    if (encryptionCertificate.Get() != nullptr) {
      SetEncryptReportContext(true, true, "");
      if (!loggedEncrypted_) {
        env.ClientLog(U8("Encryption: reports encrypted"));
        loggedEncrypted_ = true;
      }
    } else {
      lastReportTime_ = now;
      SetEncryptReportContext(false, true, "Failing to load encryption certificate from masthead.");
      if (mode == ReportEncryption::kRequired) {
        env.ClientLog(U8("Encryption: encryption required and no certificate; report not sent"));
        forceReport_ = false;
        return false;
      }
      if (!loggedClearText_) {
        env.ClientLog(
            U8("Encryption: optional encryption with no certificate; reports in "
               "cleartext"));
        loggedClearText_ = true;
      }
      encrypt = false;
    }
  } else if (!sendInTheClearOneTime_ && !check) {
    SetEncryptReportContext(false, false, "");
  }
  if (!check)
    sendInTheClearOneTime_ = false;
  if (options.GetFullReportNeeded())
    SetRefreshPending();
  stageStart_ = std::chrono::steady_clock::now();
  Stage("EncryptionSetup");

  ReportScope scope;
  scope.now = now;
  scope.newerFormat = env.ActivationsCompatible();
  const std::optional<FileLocation> dataFolder = env.ActionSiteDataFolder();
  const FileLocation epoch = env.EpochFile();
  scope.sequence = options.GetReportSequenceNumber();
  if (scope.sequence == 1)
    SetRefreshPending();
  scope.full = fullReport_;
  scope.partial = partialReport_;
  // The check compares with what the step's look saw (ChangesWait), not with a later look.
  scope.asLastLook = check;
  scope.rangeStart = fullReport_ ? 0 : partialReport_ ? resendSequence_ : scope.sequence;

  // Carbon copy of the plain text.
  FileDataSink copySink(FileDataSink::LeaveUnflushed);
  FileWritingPath copyFile;
  DataReceiver* copy = &DataReceiver::Ignore();
  try {
    const FileLocation folder =
        check ? StoragePath::GetGlobalLocation() : options.GetCarbonCopyLocation();
    if (!folder.IsEmpty()) {
      ForceDirectoryExistenceWithRetry(folder);
      FileLocation target = check ? Child(folder, cPendingCheckCopy)
                                  : Child(folder, SequenceFileName(scope.sequence, ".txt"));
      copyFile.OpenNewOrAsNew(target);
      copy = &copySink(copyFile, 0);
    }
  } catch (...) {
    Env().Debug(MakeUString(U8("Could not keep a copy of the report: ")) + CurrentExceptionText());
    copy = &DataReceiver::Ignore();
  }
  Stage("CarbonCopySetup");

  // Signing.
  ClientAuthenticationCredentials signing;
  const bool sign = !check && env.SignedReportCompatible() && env.HaveClientCertificate();
  if (sign)
    signing = env.ClientCredentials();
  const HashAlgorithms algorithms = env.SignatureAlgorithms();
  if (algorithms.empty()) {
    env.Verbose(U8("Not sending report; No valid signing algorithm."));
    forceReport_ = false;
    return false;
  }
  const AutoUString<UTF8> digest =
      env.ShaNextCompatible() ? AllowableHashAlgorithms::StrongestHashAlgorithmFromList(algorithms)
                              : AllowableHashAlgorithms::WeakestHashAlgorithmFromList(algorithms);

  ReportFile report(epoch, scope.rangeStart, scope.sequence, env.ApparentServerDate(),
                    scope.newerFormat,
                    {.encryptionCertificate = encrypt ? encryptionCertificate.Get() : nullptr,
                     .signingCertificate = sign ? signing.certificate.Get() : nullptr,
                     .signingKey = sign ? signing.privateKey.Get() : nullptr,
                     .digestName = digest.Ref()},
                    *copy);
  if (AbortReport())
    return false;
  if (content_ != nullptr) {
    if (!content_->AddDeletionRecords(report, scope) || AbortReport())
      return false;
    Stage("DeletedPragles");
    if (!content_->RunActionAnalyses(scope) || AbortReport())
      return false;
    Stage("ResampleActionAnalysis");
    if (!content_->AddItemStates(report, scope) || AbortReport())
      return false;
    Stage("PragleStateChanges");
  }
  if (dataFolder && !AddAnalysisFiles(report, scope))
    return false;
  Stage("AddAllAnalysis");
  if (content_ != nullptr) {
    const bool forced = forceReport_ || partialReport_ || forceColumnUpdate_ || report.Created();
    if (forced)
      forceReport_ = false;
    if (!content_->AddProperties(report, scope, forced, ignorePropertySchedules_))
      return false;
    ignorePropertySchedules_ = false;
    Stage("EvaluateProperties");
  }
  report.ReportEnd();
  builtSerial_ = markedBefore;
  Stage("ReportEnd");
  if (copyFile.IsOpen())
    copyFile.Close();
  if (AbortReport())
    return false;
  if (check) {
    // A change the check's own build made (an action's analysis evaluating its relevance
    // anew) waited for no one: the real report the mark it leaves brings carries it.
    if (report.Created() && own.Marked()) {
      checkMadeTheChange_ = true;
      return false;
    }
    own.Done();
    return report.Created();
  }
  return PostReport(report, scope);
}

bool ReportManager::AddAnalysisFiles(ReportFile& report, const ReportScope& scope) {
  const FileLocation folder = *Env().ActionSiteDataFolder();
  ReportSequenceData& data = SequenceData();
  auto add = [&](const std::string& name) {
    FileLocation file = Child(folder, name);
    try {
      report.AddFile(file);
      return true;
    } catch (const BadReportComponent&) {
      // A zero-filled record can never be sent; it is dropped, and the client log says so.
      Env().ClientLog(Text("Report component dropped: " + name));
      try {
        ForceNonexistence(file);
      } catch (...) {
        // Best-effort removal; the dropped record is logged above.
      }
      return false;
    }
  };
  // One reading of the folder for the three kinds: nothing below adds a file to it.
  const auto [unsubscribed, changed, all] =
      BaseNamesOf<3>(folder, {cUnsubscribeExtension, cAnalysisTempExtension, cAnalysisExtension});
  for (const std::string& base : unsubscribed)
    add(base + cUnsubscribeExtension);
  data.MarkAsUnused();
  bool header = false;
  auto withHeader = [&](const std::string& name) {
    if (!header) {
      report.AddQuestionResultsHeader(Env().ActionSiteHeading(), true);
      header = true;
    }
    return add(name);
  };
  for (const std::string& base : changed)
    if (withHeader(base + cAnalysisTempExtension))
      data.UpdateLastReportNumber(Bytes(base), scope.sequence);
  if (scope.rangeStart != scope.sequence) {
    for (const std::string& base : all) {
      if (std::binary_search(changed.begin(), changed.end(), base))
        continue;
      if (data.SequenceShouldBeReported(Bytes(base), scope.rangeStart))
        withHeader(base + cAnalysisExtension);
    }
    data.PurgeUnusedEntries();
  }
  return !AbortReport();
}

bool ReportManager::PostReport(ReportFile& report, const ReportScope& scope) {
  ReportEnvironment& env = Env();
  OptionsManager& options = OptionsManager::The();
  if (!report.Created()) {
    env.Verbose(U8("Not sending report because nothing changed on client."));
    ClearReportPending(builtSerial_);
    if (ownChanges_ != nullptr)
      ownChanges_->Done();
    foundNothingAt_ = scope.now;
    Stage("NothingChanged");
    return false;
  }
  env.Debug(U8("ReportManager - Attempting to post report"));
  const bool previousFullFlag = options.GetFullReportNeeded();
  // An interruption from here on makes the next report a full one.
  options.SetFullReportNeeded(true);
  lastReportTime_ = scope.now;
  URL url;
  options.BuildReportUrl(url);
  if (!DoUploadFile(url, report.Location())) {
    PostFailed(env.Now(), previousFullFlag);
    return false;
  }
  PostSucceeded(report, scope);
  return true;
}

bool ReportManager::DoUploadFile(const URL& url, const FileLocation& file) {
  ReportEnvironment& env = Env();
  if (url.Text().SizeInUnits() == 0)
    return false;
  if (env.RestartCommandPending())
    return false;
  if (env.StopRequested()) {
    env.ClientLog(U8("Aborting report prior to post (shutdown in progress)."));
    return false;
  }
  ClientAuthenticationCredentials credentials;
  if (env.HaveClientCertificate())
    credentials = env.ClientCredentials();
  TransportStatus status;
  CopiedUString<UTF8> relayStatus;
  // A hung socket fails this post alone: the retry timer takes it from here.
  if (PostReportFile(url, file, credentials, &StopRequestedNow, status, relayStatus))
    return true;
  if (env.StopRequested())
    env.ClientLog(U8("Report failure after post (shutdown in progress)."));
  AutoUString<UTF8> line = MakeUString(U8("Error posting report to: '"));
  line += url.Text();
  line += U8("' (");
  line += status.GetText().Ref();
  line += U8(")");
  env.ClientLog(line.Ref());
  if (relayStatus.SizeInUnits() != 0)
    EMsg::PostReportError(relayStatus.Ref());
  return false;
}

void ReportManager::PostSucceeded(ReportFile& report, const ReportScope& scope) {
  ReportEnvironment& env = Env();
  OptionsManager& options = OptionsManager::The();
  std::string line = "Report posted successfully";
  if (fullReport_)
    line = "Full " + line;
  if (report.Encrypted())
    line = "Encrypted " + line;
  env.ClientLog(Text(line));
  Stage("UploadReport");
  const Instant now = env.Now();
  lastReportTime_ = now;
  env.ReportPostedAt(now);
  lastReportFailureTime_.reset();
  GetRetryTimer().MarkSuccess(now);

  if (report.Encrypted()) {
    try {
      const FileLocation& folder = options.GetEncryptedCarbonCopyPath();
      if (!folder.IsEmpty()) {
        ForceDirectoryExistenceWithRetry(folder);
        FileLocation target = Child(folder, SequenceFileName(scope.sequence, ".enc"));
        if (!Exists(target))
          CopyFile(report.Location(), target);
      }
    } catch (...) {
      Env().Debug(MakeUString(U8("Could not keep a copy of the encrypted report: ")) +
                  CurrentExceptionText());
    }
  }

  const uint32_t n = options.GetReportSequenceNumber();
  if (fullReport_)
    options.SetLastFullReportSequenceNumber(n);
  forceColumnUpdate_ = false;
  fullReport_ = false;
  partialReport_ = false;
  // The new number is stored before the marks go: a crash in between sends the same items
  // again under a newer number, never an older number.
  options.SetReportSequenceNumber(n + 1);
  // Records from here on belong to the next report.
  ReportMeasureLog::The().ReportPosted(n + 1);
  env.Debug(U8("ReportManager - report sent successfully."));
  if (content_ != nullptr)
    content_->ReportPosted(scope);

  if (std::optional<FileLocation> folder = env.ActionSiteDataFolder()) {
    for (const std::string& base : BaseNames(*folder, cUnsubscribeExtension))
      ForceNonexistenceWithRetry(Child(*folder, base + cUnsubscribeExtension),
                                 ClientFileRetryLog::The());
    for (const std::string& base : BaseNames(*folder, cAnalysisTempExtension))
      ForceMoveFileWithRetry(Child(*folder, base + cAnalysisTempExtension),
                             Child(*folder, base + cAnalysisExtension), ClientFileRetryLog::The());
    SequenceData().Save();
  }
  options.SetFullReportNeeded(false);
  // The marks this report saw are done; its own bookkeeping made none.
  ClearReportPending(builtSerial_);
  if (ownChanges_ != nullptr)
    ownChanges_->Done();
  foundNothingAt_.reset();
  Stage("AdvanceState");
}

void ReportManager::PostFailed(Instant now, bool previousFullFlag) {
  ReportEnvironment& env = Env();
  lastReportTime_ = now;
  GetRetryTimer().MarkFailure(now);
  OptionsManager::The().SetFullReportNeeded(previousFullFlag);
  if (!lastReportFailureTime_) {
    env.Debug(U8("ReportManager - Post Report First Failure."));
    lastReportFailureTime_ = now;
    Stage("SetupRetry");
    return;
  }
  const TimeInterval limit =
      TimeInterval::Second() * OptionsManager::The().GetResistFailureIntervalSeconds();
  if (now < *lastReportFailureTime_ || now - *lastReportFailureTime_ > limit) {
    env.Debug(U8("ReportManager - Post Report Failure limit exceeded. Triggering registration."));
    lastReportFailureTime_.reset();
    env.ForceRegister(RegisterOrRelaySelectReason::ReportFailureLimitReached);
  } else {
    env.Debug(U8("ReportManager - Post Report Failure.  Waiting for limit to be exceeded."));
  }
  Stage("SetupRetry");
}

}  // namespace orv::reports
