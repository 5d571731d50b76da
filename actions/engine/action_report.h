#pragma once

// The engine's side of the action analyses that each report runs (reports/report_content.h):
//
//   AgentReportActionEngine  ReportActionEngine over the engine: a changed analysis result
//                            of an action becomes the state of its run in the action history;
//                            the progress record goes to the user interface, which this agent
//                            does not have yet (nothing is sent)
//   ResampleAnalysisOf       the analysis of one message of the index evaluated again at once
//                            (forced), in the pass its kind belongs to: a group leader in the
//                            group pass, any other message in the other; what the engine's
//                            ResampleAnalysis hook does when an action's state changes
//
// Example (start-up):
//   static AgentReportActionEngine analyses(engine);
//   SetReportActionEngine(&analyses);
//
// Main thread only, like the engine and the report manager.

#include <cstdint>
#include <string>

#include "reports/report_content.h"

class ActionManager;

class AgentReportActionEngine : public ReportActionEngine {
 public:
  explicit AgentReportActionEngine(ActionManager& engine) : engine_(engine) {}
  void UpdatePerActionInstantiationState(std::uint64_t actionId, std::uint16_t runCounter,
                                         std::uint16_t tryCounter, Instant now,
                                         std::uint16_t currentLine,
                                         const std::string& resultText) override;

 private:
  ActionManager& engine_;
};

// Nothing for an index outside the message index.
void ResampleAnalysisOf(std::uint32_t index);
