#pragma once
// The process-wide seams through which a lower library reaches the behaviour of a higher
// one, in one list: each seam's name, the programs whose start-up must install it, and
// whether it is installed in this process.
//
//   Seam                 one seam of the list (kSeamCount of them)
//   Program              the programs that install seams, as bits of SeamInfo::programs
//   Describe(seam)       its name and programs
//   MarkInstalled        set by the seam's setter (false when the setter is given nothing)
//   IsInstalled          whether the setter ran with a real installation
//   UninstalledCall      where the seam's stand-in would run: a programming fault. Builds
//                        without NDEBUG abort with a message naming the seam; others write
//                        the name once to stderr and let the caller fall back
//   Require(seam)        UninstalledCall unless the seam is installed
//   Call(seam, hook, ...)   a seam that is a hook member (std::function): calls it, or is an
//                        UninstalledCall when it is empty (then the fallback, or nothing)
//   MarkNamedInstalled(name, programs, installed)   a hook of a table kept with its owner
//                        (the agent's NeighbourServices), named by that table: the report
//                        lists it after the seams of the list
//   UninstalledNamedCall(name)   UninstalledCall for such a hook
//   WriteInstalledReportForTest(program)   where ORV_SEAM_REPORT_FOR_TEST names a folder,
//                        writes there a file named after the program (ProgramName) with one
//                        line per seam of the list, then per named hook, the program must
//                        install: its name, a blank, and "installed" or "missing"
//
// Threads: any. The flags are atomics, the named hooks kept under a lock; the report runs
// once the start-up installed them.
//
// Example:
//   void SetThreadedHttpLog(Log* log) {
//     gLog = log;
//     seams::MarkInstalled(seams::Seam::ThreadedHttpLog, log != nullptr);
//   }
//   if (!gLog) seams::UninstalledCall(seams::Seam::ThreadedHttpLog);
//   seams::WriteInstalledReportForTest(seams::kAgent);   // once start-up is done

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace orv::base {

namespace seams {

// ORDER SEAMS: one line here per line of the table in seams.cpp.
enum class Seam : std::uint8_t {
  RegistrationExchangeServices,
  RegistrationAuthenticationServices,
  ClientLogActionServices,
  PercentRunDecoder,
  ThreadedHttpLog,
  XSessionSource,
  ContentKindHook,
  AnalysisPropertyServices,
  PeekPendingUIMainCommand,
  PeekPendingFastQMessage,
  ResetChildUISkipCounters,
  PropertyManagerServices,
  ReportContentServices,
  ReportActionEngine,
  ReportEnvironment,
  TranscodeFunctions,
  ParameterTranscodeFunctions,
  DnsNameSource,
  GlobalDataLocationSource,
  InspectorCertificateDataMaker,
  ClientTranscodeServices,
  ComputerRevocationCheck,
  SecretTextProtection,
  EvaluationContextPort,
  GuardExpressionEngine,
  CryptoStartupStep,
  SelectedHostSource,
  WakeOnLanCidrSource,
  ProcessTableClock,
  ProcessTableCpuBudget,
  EvaluationServices,
  ClientLogContentItems,
  BootTimeRecord,
  ClientAuthenticationOptions,
  SiteServices,
  SiteAddingServices,
  BackgroundEvaluationServices,
  AdviceListServices,
  TrickleQuery,
  RelaySelectionServices,
  ReportMeasureLog,
  FileRetryLogLineWriter,
  PageEvaluationContext,
  UIListenerControl,
  PelmOfferSource,
  ActionMessageHooks,
  AgentDownloadHooks,
  DmiSnapshotFolderSource,
  DmiPreferredSource,
  DmiSysFirmwareDisabledSource,
  RegistrationServices,
  ClientCertificateExchangeServices,
  OptionsManagerServices,
  InspectorYieldLookup,
  DownloadActionFilter,
  FileServerPowerSaveQuery,
  QueryPowerStateSource,
  NotificationSocketHook,
};
inline constexpr std::size_t kSeamCount =
    static_cast<std::size_t>(Seam::NotificationSocketHook) + 1;

enum Program : std::uint32_t {
  kAgent = 1u << 0,           // ORVClient
  kQueryTool = 1u << 1,       // vantel
  kQueryCoprocess = 1u << 2,  // vantel -qc
  kWindowTool = 1u << 3,      // xvantel
  kDialogs = 1u << 4,         // XORVClientUI
};

struct SeamInfo {
  std::string_view name;
  std::uint32_t programs;  // Program bits
};

const SeamInfo& Describe(Seam seam);
void MarkInstalled(Seam seam, bool installed = true);
bool IsInstalled(Seam seam);
void UninstalledCall(Seam seam);
void Require(Seam seam);
// Marks the named hook; a name marked again keeps its first place in the report.
void MarkNamedInstalled(std::string_view name, std::uint32_t programs, bool installed);
void UninstalledNamedCall(std::string_view name);
// "ORVClient", "vantel", "vantel-qc", "xvantel", "XORVClientUI".
std::string_view ProgramName(Program program);
// True when the report was written; false without ORV_SEAM_REPORT_FOR_TEST or when the file
// cannot be written (the test then finds no report).
bool WriteInstalledReportForTest(Program program);

template <typename R, typename... A, typename... P>
R Call(Seam seam, const std::function<R(A...)>& hook, R fallback, P&&... args) {
  if (hook)
    return hook(std::forward<P>(args)...);
  UninstalledCall(seam);
  return fallback;
}
template <typename... A, typename... P>
void Call(Seam seam, const std::function<void(A...)>& hook, P&&... args) {
  if (hook)
    hook(std::forward<P>(args)...);
  else
    UninstalledCall(seam);
}
// Marks a hook member's seam by whether the member is filled.
template <typename F>
void MarkHook(Seam seam, const std::function<F>& hook) {
  MarkInstalled(seam, static_cast<bool>(hook));
}

}  // namespace seams

}  // namespace orv::base
