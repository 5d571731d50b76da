#include "agent/telemetry/evaluation_timer.h"

#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "agent/telemetry/usage_profile.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "agent/telemetry/byte_text.h"

using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::file_inspectors;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::telemetry {

namespace {

bool g_firstTime = true;

UsageProfile& Profile() {
  UsageProfile& profile = TheUsageProfile();
  if (g_firstTime) {
    g_firstTime = false;
    profile.Start(ReadUsageProfileSettings());
  }
  return profile;
}

}  // namespace

UsageProfile& TheUsageProfile() {
  static UsageProfile* profile = new UsageProfile(UsageProfile::Hooks{
      .now = [] { return Instant::Now(); },
      .agentLog = [](UStringRef<UTF8> line) { Log::MakeEntry(line); },
      .storageFolder = [] { return StoragePath::GetStorageLocation(); },
      .storeFileSetting =
          [](const FileLocation& file) {
            settings::KeptSettingsWrites kept;
            SetOptionValueFileLocation(FileLocationOptionId::ORVClient_Resource_TrackingFile, file);
          },
  });  // lives until the process ends: GetLog's pointer must stay valid
  return *profile;
}

ClientContentEvaluationTimer::ClientContentEvaluationTimer(UStringRef<UTF8> title,
                                                           const MessageLocation& message)
    : title_(title), message_(&message) {
  Begin();
}

ClientContentEvaluationTimer::ClientContentEvaluationTimer(UStringRef<UTF8> title,
                                                           UStringRef<UTF8> text)
    : title_(title), text_(text) {
  Begin();
}

ClientContentEvaluationTimer::ClientContentEvaluationTimer(UStringRef<UTF8> title,
                                                           const MessageLocation& message,
                                                           std::uint64_t number)
    : title_(title), message_(&message), number_(number) {
  Begin();
}

void ClientContentEvaluationTimer::Begin() {
  UsageProfile& profile = Profile();
  if (profile.Tracking())
    stopwatch_.Start();
  if (profile.EvalLogging())
    EvalLog();
}

ClientContentEvaluationTimer::~ClientContentEvaluationTimer() {
  UsageProfile& profile = TheUsageProfile();
  if (!profile.Tracking())
    return;
  try {
    profile.Record(stopwatch_.ElapsedTime(),
                   TimedEvaluation{message_, title_.Ref(), text_, number_});
  } catch (...) {
    // A sample that cannot be booked (no memory for its description) is dropped.
  }
}

void ClientContentEvaluationTimer::EvalLog() const {
  const std::string line =
      DescribeEvaluation(TimedEvaluation{message_, title_.Ref(), text_, number_});
  EMsg::DebugMessage(U8("EvalLog"), RefOf(line));
}

const TrackingLogEntry* ClientContentEvaluationTimer::GetLog(unsigned& count) {
  return TheUsageProfile().GetLog(count);
}

void ClientEvaluationTimers::Begin(const char* label, const MessageLocation& entry) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(label);
  running_.emplace_back(UStringRef<UTF8>(begin, begin + std::char_traits<char>::length(label)),
                        entry);
}

void ClientEvaluationTimers::Begin(const char* label, const MessageLocation& entry,
                                   std::uint64_t number) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(label);
  running_.emplace_back(UStringRef<UTF8>(begin, begin + std::char_traits<char>::length(label)),
                        entry, number);
}

void ClientEvaluationTimers::End() {
  if (!running_.empty())
    running_.pop_back();
}

}  // namespace orv::telemetry
