#include "foundation/base/seams/seams.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace seams {
namespace {

constexpr std::uint32_t kQueryTools = kQueryTool | kQueryCoprocess | kWindowTool;

// ORDER SEAMS: one line per Seam, in its order.
constexpr std::array<SeamInfo, kSeamCount> kSeams = {{
    {"RegistrationExchangeServices", kAgent},
    {"RegistrationAuthenticationServices", kAgent},
    {"ClientLogActionServices", kAgent},
    {"PercentRunDecoder", kAgent},
    {"ThreadedHttpLog", kAgent},
    {"UnixRunAs::XSessionSource", kAgent},
    {"ContentKindHook", kAgent},
    {"actions.clientRestart", kAgent},
    {"ui.offerManagerDoWork", kAgent},
    {"notifications.receivedHeartbeat", kAgent},
    {"notifications.markReachabilityPing", kAgent},
    {"ControlManagerHooks.peekPendingUIMainCommand", kAgent},
    {"ControlManagerHooks.peekPendingFastQMessage", kAgent},
    {"ControlManagerHooks.resetChildUISkipCounters", kAgent},
    {"ClientContextHooks.archiveNow", kAgent},
    {"ClientContextHooks.newPacingInterval", kAgent},
    {"ClientContextHooks.setClientUITrayMode", kAgent},
    {"ClientContextHooks.setClientUIBalloonMode", kAgent},
    {"ClientContextHooks.refreshApplicationUsageConfiguration", kAgent},
    {"PropertyManagerServices::RestartWaiting", kAgent},
    {"DnsDomainNameProvider", kAgent},
    {"RelevanceSubstitution::TranscodeFunctions", kAgent},
    {"DnsNameSource", kAgent | kQueryTools},
    {"GlobalDataLocationSource", kAgent | kQueryTools},
    {"InspectorCertificateDataMaker", kAgent | kQueryTools},
}};

std::array<std::atomic<bool>, kSeamCount> gInstalled{};
#ifdef NDEBUG
std::array<std::atomic<bool>, kSeamCount> gReported{};
#endif

std::size_t Index(Seam seam) {
  return static_cast<std::size_t>(seam);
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
  const std::string_view name = Describe(seam).name;
#ifndef NDEBUG
  std::fprintf(stderr, "seam %.*s called but not installed\n", static_cast<int>(name.size()),
               name.data());
  std::abort();
#else
  if (!gReported[Index(seam)].exchange(true))
    std::fprintf(stderr, "seam %.*s called but not installed\n", static_cast<int>(name.size()),
                 name.data());
#endif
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
  return std::fclose(file) == 0;
}

}  // namespace seams
