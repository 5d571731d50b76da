#pragma once

// The engine's side of the action analyses that each report runs
// (exchange/reports/report_content.h):
//
//   AgentReportActionEngine  ReportActionEngine over the engine: a changed analysis result
//                            of an action becomes the state of its run in the action history,
//                            and its progress record (UIActionProgressData, the result text
//                            as status, no download figures) goes to the UI channel; a
//                            state the engine held back (TakeStateHeldBack) holds back the
//                            analysis that asked it; the test build's report check has the
//                            engine answer as its last step found the history
//
// Example (start-up):
//   static AgentReportActionEngine analyses(engine);
//   SetReportActionEngine(&analyses);
//
// Main thread only, like the engine and the report manager.

#include <cstdint>
#include <string>

#include "exchange/reports/report_content.h"

namespace orv::action_engine {

class ActionManager;

class AgentReportActionEngine : public reports::ReportActionEngine {
 public:
  explicit AgentReportActionEngine(ActionManager& engine) : engine_(engine) {}
  void UpdatePerActionInstantiationState(std::uint64_t actionId, std::uint16_t runCounter,
                                         std::uint16_t tryCounter, base::Instant now,
                                         std::uint16_t currentLine,
                                         const std::string& resultText) override;
  void SendActionProgress(std::uint64_t actionId, std::uint32_t run, const std::string& resultText,
                          bool offer) override;
  bool StateHeldBack() override;
  void AnswerAsLastLook(bool on) override;

 private:
  ActionManager& engine_;
};

}  // namespace orv::action_engine
