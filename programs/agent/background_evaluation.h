#pragma once
// AgentBackgroundEvaluationServices: the background evaluation's services
// (content/evaluation/background_evaluation_services.h) as the running agent answers them,
// installed by InstallAgentServices.
//
//   SiteLog                     the client log, as the site registry writes it
//                               (evaluation::SiteClientLog)
//   Diagnostic                  the diagnostic log's evaluation lines (EMsg)
//   LogDetail                   the diagnostic log's detail level
//   EnableSideLineOptimization  the options manager's side-lining setting
//   RelevanceResetFailed        the options manager's record of a failed guard reset
//   ActionOfInterestIndex       the action engine's action of interest (none without one)
//   IsExpired                   the registration manager: the relay's date as the last
//                               registration gave it, not the computer's
//   OffersVersion3              the self-service offer manager's version-3 mode
//   ComputerId                  the options manager's computer id
//   timers                      the usage profile's timers (agent/telemetry/evaluation_timer.h)
//
// Threads: the agent's main thread, like the evaluation.

#include <cstdint>
#include <string>

#include "agent/telemetry/evaluation_timer.h"
#include "content/evaluation/background_evaluation_services.h"

namespace orv::orvclient {

class AgentBackgroundEvaluationServices final : public evaluation::BackgroundEvaluationServices {
 public:
  void SiteLog(const registry::Site* site, const std::string& line) override;
  void Diagnostic(evaluation::EvaluationEvent event, const std::string& detail) override;
  unsigned LogDetail() const override;
  bool EnableSideLineOptimization() const override;
  void RelevanceResetFailed(const std::string& content) override;
  std::uint32_t ActionOfInterestIndex() const override;
  bool IsExpired(const base::UStringRef<base::UTF8>& endTime, bool gmt) const override;
  bool OffersVersion3() const override;
  unsigned long long ComputerId() const override;
  void BeginContentTimer(const char* label, const evaluation::MessageLocation& entry) override;
  void BeginNumberedContentTimer(const char* label, const evaluation::MessageLocation& entry,
                                 std::uint64_t number) override;
  void EndContentTimer() override;

 private:
  telemetry::ClientEvaluationTimers timers_;
};

}  // namespace orv::orvclient
