#include "foundation/base/seams/seams.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/threads/checked_locks.h"

namespace orv::base {

namespace seams {
namespace {

constexpr std::uint32_t kQueryTools = kQueryTool | kQueryCoprocess | kWindowTool;

// ORDER SEAMS: one line per Seam, in its order.
constexpr std::array<SeamInfo, kSeamCount> kSeams = {{
    {"RegistrationExchangeServices", kAgent},
    {"RegistrationAuthenticationServices", kAgent},
    {"ClientLogActionServices", kAgent},
    {"PercentRunDecoder", kAgent | kQueryTools},
    {"ThreadedHttpLog", kAgent},
    {"UnixRunAs::XSessionSource", kAgent},
    {"ContentKindHook", kAgent},
    {"AnalysisPropertyServices", kAgent},
    {"ControlManagerHooks.peekPendingUIMainCommand", kAgent},
    {"ControlManagerHooks.peekPendingFastQMessage", kAgent},
    {"ControlManagerHooks.resetChildUISkipCounters", kAgent},
    {"PropertyManagerServices", kAgent},
    {"ReportContentServices", kAgent},
    {"ReportActionEngine", kAgent},
    {"ReportEnvironment", kAgent},
    {"RelevanceSubstitution::TranscodeFunctions", kAgent},
    {"ActionParameterTable::TranscodeFunctions", kAgent},
    {"DnsNameSource", kAgent | kQueryTools},
    {"GlobalDataLocationSource", kAgent | kQueryTools},
    {"InspectorCertificateDataMaker", kAgent | kQueryTools},
    {"ClientTranscodeServices", kAgent},
    {"ComputerRevocationCheck", kAgent | kQueryTools},
    {"SecretTextProtection", kAgent | kQueryTools},
    {"EvaluationManager::EvaluationContextPort", kAgent},
    {"GuardExpressionEngine", kAgent | kQueryTools},
    {"CryptoStartupStep", kAgent},
    {"SelectedHostSource", kAgent},
    {"WakeOnLanCidrSource", kAgent},
    {"ProcessTableClock", kAgent},
    {"ProcessTableCpuBudget", kAgent},
    {"EvaluationServices", kAgent},
    {"ClientLogContentItems", kAgent},
    {"BootTimeRecord", kAgent},
    {"ClientAuthentication::Options", kAgent},
    {"SiteServices", kAgent},
    {"SiteAddingServices", kAgent},
    {"BackgroundEvaluationServices", kAgent},
    {"AdviceListServices", kAgent},
    {"VelkorContext::TrickleQuery", kAgent},
    {"RelaySelectionServices", kAgent},
    {"ReportMeasureLog", kAgent},
    {"ClientFileRetryLog::LineWriter", kAgent},
    {"PageEvaluationContext", kAgent},
    {"UIListenerControl", kAgent},
    {"PelmOfferManager::PelmOfferSource", kAgent},
    {"ActionMessageHooks", kAgent},
    {"AgentDownloadHooks", kAgent},
    {"DmiSnapshotFolderSource", kQueryTools},
    {"DmiPreferredSource", kQueryTools},
    {"DmiSysFirmwareDisabledSource", kQueryTools},
    {"RegistrationServices", kAgent},
    {"ClientCertificateExchangeServices", kAgent},
    {"OptionsManagerServices", kAgent},
    {"InspectorYieldLookup", kAgent | kQueryTools},
    {"ClientDownloadManager::ActionOrParentIsActive", kAgent},
    {"ClientHttpServerManager::PowerSaveQuery", kAgent},
    {"FastEvaluationManager::PowerStateSource", kAgent},
    {"NotificationThread::SocketHook", kAgent},
}};

std::array<std::atomic<bool>, kSeamCount> gInstalled{};
#ifdef NDEBUG
std::array<std::atomic<bool>, kSeamCount> gReported{};
#endif

struct NamedHook {
  std::string name;
  std::uint32_t programs;
  bool installed;
};

CheckedMutex gNamedLock;
// In the order first marked.
std::vector<NamedHook> gNamed ORV_GUARDED_BY(gNamedLock);
#ifdef NDEBUG
std::set<std::string, std::less<>> gNamedReported ORV_GUARDED_BY(gNamedLock);
#endif

std::size_t Index(Seam seam) {
  return static_cast<std::size_t>(seam);
}

// Names the seam; builds without NDEBUG end here.
void Fault(std::string_view name) {
  std::fprintf(stderr, "seam %.*s called but not installed\n", static_cast<int>(name.size()),
               name.data());
#ifndef NDEBUG
  std::abort();
#endif
}

}  // namespace

const SeamInfo& Describe(Seam seam) {
  return kSeams[Index(seam)];
}

void MarkInstalled(Seam seam, bool installed) {
  gInstalled[Index(seam)].store(installed, std::memory_order_release);
}

bool IsInstalled(Seam seam) {
  return gInstalled[Index(seam)].load(std::memory_order_acquire);
}

void UninstalledCall(Seam seam) {
#ifdef NDEBUG
  if (gReported[Index(seam)].exchange(true))
    return;
#endif
  Fault(Describe(seam).name);
}

void MarkNamedInstalled(std::string_view name, std::uint32_t programs, bool installed) {
  CheckedHold hold(gNamedLock);
  for (NamedHook& hook : gNamed) {
    if (hook.name == name) {
      hook.programs = programs;
      hook.installed = installed;
      return;
    }
  }
  gNamed.push_back(NamedHook{std::string(name), programs, installed});
}

void UninstalledNamedCall(std::string_view name) {
#ifdef NDEBUG
  {
    CheckedHold hold(gNamedLock);
    if (!gNamedReported.insert(std::string(name)).second)
      return;
  }
#endif
  Fault(name);
}

void Require(Seam seam) {
  if (!IsInstalled(seam))
    UninstalledCall(seam);
}

std::string_view ProgramName(Program program) {
  switch (program) {
    case kAgent:
      return "ORVClient";
    case kQueryTool:
      return "vantel";
    case kQueryCoprocess:
      return "vantel-qc";
    case kWindowTool:
      return "xvantel";
    case kDialogs:
      return "XORVClientUI";
  }
  return "unknown";
}

bool WriteInstalledReportForTest(Program program) {
  const char* folder = std::getenv("ORV_SEAM_REPORT_FOR_TEST");
  if (folder == nullptr || *folder == '\0')
    return false;
  const std::string path = std::string(folder) + "/" + std::string(ProgramName(program));
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr)
    return false;
  for (std::size_t i = 0; i < kSeamCount; ++i) {
    if ((kSeams[i].programs & program) == 0)
      continue;
    const bool installed = gInstalled[i].load(std::memory_order_acquire);
    std::fprintf(file, "%.*s %s\n", static_cast<int>(kSeams[i].name.size()), kSeams[i].name.data(),
                 installed ? "installed" : "missing");
  }
  {
    CheckedHold hold(gNamedLock);
    for (const NamedHook& hook : gNamed)
      if ((hook.programs & program) != 0)
        std::fprintf(file, "%s %s\n", hook.name.c_str(), hook.installed ? "installed" : "missing");
  }
  return std::fclose(file) == 0;
}

}  // namespace seams

}  // namespace orv::base
