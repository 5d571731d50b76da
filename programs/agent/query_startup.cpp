#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/options_manager.h"
#include "programs/agent/engine_startup.h"
#include "actions/engine/client_evaluation_context.h"
#include "actions/queries/agent_to_agent.h"
#include "actions/queries/query_manager.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/worker_configuration.h"
#include "foundation/files/storage_path.h"
#include "exchange/relay/registration_manager.h"
#include "foundation/base/time/clock.h"
#include "foundation/settings/platform_defaults.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/credentials/client_authentication.h"
#include "trust/credentials/encryption_certificate.h"
#include "ui/agent/io_man.h"
#include "ui/agent/ui_interface.h"

using namespace orv::queries;
using namespace orv::action_engine;
using namespace orv::agent_ui;
using namespace orv::service;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::system;

namespace orv::orvclient {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string StringOf(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

// The verified signers of the action-site masthead: the keys queries must lead to.
std::shared_ptr<const SignatureSet> MastheadSignatures() {
  auto keys = std::make_shared<SignatureSet>();
  MastheadHeaderSet headers;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadSignaturePolicy policy;
  ReadMasthead(settings::UnixPlatform::ActionMasthead(), maker(headers, 2),
               MessageReceiver::Ignore(), *keys, policy(headers, MastheadTypeSet(7)));
  return keys;
}

std::shared_ptr<X509> EncryptionCertificate() {
  try {
    AutoX509 certificate = LoadEncryptionCertificate(settings::UnixPlatform::ActionMasthead());
    return std::shared_ptr<X509>(certificate.Release(), X509_free);
  } catch (...) {
    return nullptr;
  }
}

// Each query report carries the apparent server date of its making, read on the query thread.
// The registration state belongs to the main thread, so that thread leaves here the date at
// each configuration and the monotonic time it was taken at; the report adds the time since.
std::atomic<std::int64_t> configuredServerDate{0};
std::atomic<std::int64_t> configuredMark{0};

void TakeServerDate() {
  configuredServerDate.store(RegistrationManager::GetApparentServerDate().Microseconds());
  configuredMark.store(TimeMark::Now().Microseconds());
}

Instant QueryReportServerDate() {
  const Instant date(configuredServerDate.load());
  return date + (TimeMark::Now() - TimeMark(configuredMark.load()));
}

void Configure(UStringRef<UTF8> reportUrl, UStringRef<UTF8> relayUrl) {
  OptionsManager& options = OptionsManager::The();
  QueryManagerConfiguration c;
  c.report.computerId = options.ComputerId();
  c.report.reportUrl = StringOf(reportUrl);
  if (ClientAuthentication::HaveAuthenticationCertificate())
    c.report.credentials = ClientAuthentication::GetClientAuthenticationCredentials();
  c.report.encryptionMode = static_cast<int>(options.GetReportEncryption());
  c.report.encryptionCertificate = EncryptionCertificate();
  TakeServerDate();
  c.report.serverDate = &QueryReportServerDate;
  c.report.carbonCopyFolder = options.GetRemoteQueryCarbonCopyLocation();
  c.relayUrl = StringOf(relayUrl);
  c.storageFolder = StoragePath::GetDataLocation();
  for (const CopiedUString<UTF8>& name : LocalQueryOperators())
    c.administrators.push_back(StringOf(name.Ref()));
  try {
    c.mastheadSignatures = MastheadSignatures();
  } catch (...) {
    // Without the masthead's keys no query verifies; each is refused when fetched.
  }
  c.coprocessProgram =
      StringOf(StoragePath::GetExecutableLocation().Parent().Child(U8("vantel")).PathRef().Ref());
  c.idleTimeoutMs = std::uint64_t(options.GetQCIdleTimeout()) * 1000;
  c.sleepTimeMs = options.GetQCSleepTime();
  c.workTimeMs = options.GetQCWorkTime();
  c.interruptSeconds = options.GetQCInterruptSeconds();
  c.masterMaxQuerySeconds = options.GetQCMoMaxQueryTime();
  c.otherMaxQuerySeconds = options.GetQCNmoMaxQueryTime();
  FastEvaluationManager::The().Configure(c);
}

}  // namespace

void InstallRealtimeQueries() {
  FastEvaluationManager::Init(StringOf(OptionsManager::The().GetInspectorBlacklist()), true);
  RealtimeQueryServices& r = NeighbourServices::The().realtime;
  r.worker = [] {
    return FastEvaluationManager::IsInitialized()
               ? static_cast<BackgroundWorker*>(&FastEvaluationManager::The())
               : nullptr;
  };
  r.queriesWaiting = [] {
    return FastEvaluationManager::IsInitialized() && FastEvaluationManager::The().QueriesWaiting();
  };
  r.configure = &Configure;
  r.queryAnnounced = [](std::uint32_t queryId, std::uint32_t operatorId) {
    if (FastEvaluationManager::IsInitialized())
      FastEvaluationManager::The().Notify(queryId, operatorId);
  };
  r.destroy = [] { FastEvaluationManager::Destroy(); };
  FastEvaluationManager::The().SetPowerStateSource([]() -> std::uint32_t {
    const std::shared_ptr<IOMan> io = GetIOManPtr();
    return io ? io->GetPowerState() : 0;
  });
  r.doClientQueryWork = [](std::uint32_t sliceMs) {
    if (FastEvaluationManager::IsInitialized())
      FastEvaluationManager::The().DoClientQueryWork(sliceMs);
  };
}

void InstallAgentToAgentServer() {
  PeerServices& p = NeighbourServices::The().peer;
  p.start = [] {
    A2AServer::The().Start([](const UStringRef<UTF8>& line) { Log::MakeEntry(line); });
  };
  // The stop event of a thread that does not exist here.
  p.signalStop = [] { A2AServer::The().Stop(); };
  p.isNewPipeOpenFailed = [] { return A2AServer::The().IsNewPipeOpenFailed(); };
  p.isNewSession = [] { return A2AServer::The().IsNewSession(); };
  p.sendComputerNameChangeNotice = [](bool seed, UStringRef<UTF8> name) {
    A2AServer::The().SendComputerNameChangeNotice(seed, name);
  };
  p.sendComputerIdChangeNotice = [](bool seed, UStringRef<UTF8> id) {
    A2AServer::The().SendComputerIdChangeNotice(seed, id);
  };
  p.sendRelaySelectNotice = [](bool seed, UStringRef<UTF8> relay) {
    A2AServer::The().SendRelaySelectNotice(seed, relay);
  };
  p.getQuarantineState = [](bool& quarantined) {
    std::uint32_t mode = 0;
    const int status = A2AServer::The().GetQuarantineState(nullptr, &mode);
    quarantined = status == A2AServer::kSuccess && (mode & 1) != 0;
    return status;
  };
  p.isQuarantineEnabled = [] { return A2AServer::The().IsQuarantineEnabled(); };
  p.isSyncRemediationEnabled = [] { return A2AServer::The().IsSyncRemediationEnabled(); };

  // The script commands' side of the server ("quarantine", "agent interface", "reset a2a
  // agent"): while no peer holds a session the server answers for it (no session, nothing
  // enabled, no product known, versions 0).
  ClientContextHooks& c = ClientEvaluationContext::Hooks();
  c.quarantineEnabled = [] { return A2AServer::The().IsQuarantineEnabled(); };
  c.quarantineMode = [](void* record) -> unsigned { return A2AServer::GetQuarantineMode(record); };
  c.sendPassthroughNotice = [](UStringRef<UTF8> notice, bool noAnswer) {
    return A2AServer::The().SendPassthroughNotice(notice, noAnswer);
  };
  c.getPassthroughResponse = [](unsigned* status, CopiedUString<UTF8>& answer) {
    int peerResult = 0;
    std::string text;
    const std::int32_t result = A2AServer::The().GetPassthroughResponse(&peerResult, &text);
    if (result == A2AServer::kSuccess) {
      if (status != nullptr)
        *status = static_cast<unsigned>(peerResult);
      const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
      answer = CopiedUString<UTF8>(UStringRef<UTF8>(begin, begin + text.size()));
    }
    return result;
  };
  c.sendAgentReset = [] { return A2AServer::The().SendEdrAgentReset(); };
  c.foundMatchedSession = [](UStringRef<UTF8> product) {
    return A2AServer::The().FoundMatchedSession(product);
  };
  c.sendSyncRemediationNotice = [](void* data) {
    return A2AServer::The().SendSyncRemediationNotice(data);
  };
  c.getSyncRemediationResponse = [](unsigned* status) {
    int peerResult = 0;
    const std::int32_t result = A2AServer::The().GetSyncRemediationResponse(&peerResult);
    if (result == A2AServer::kSuccess && status != nullptr)
      *status = static_cast<unsigned>(peerResult);
    return result;
  };
  c.interfaceVersionMin = [] { return A2AServer::The().GetEffectiveInterfaceVersionMin(); };
  c.interfaceVersionMax = [] { return A2AServer::The().GetEffectiveInterfaceVersionMax(); };
}

}  // namespace orv::orvclient
