#pragma once
// The action engine around the action analyses (test code only): every call kept, in order.
//
//   FakeReportActionEngine engine;
//   SetReportActionEngine(&engine);
//   ResampleActionAnalysis(true);
//   EXPECT_EQ(engine.progress.front().run, 1u);

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/reports/report_content.h"
#include "foundation/base/time/instant.h"

class FakeReportActionEngine : public orv::reports::ReportActionEngine {
 public:
  struct State {
    std::uint64_t actionId;
    std::uint16_t runCounter;
    std::uint16_t tryCounter;
    orv::base::Instant now;
    std::uint16_t currentLine;
    std::string resultText;
  };
  struct Progress {
    std::uint64_t actionId;
    std::uint32_t run;
    std::string resultText;
    bool offer;
  };

  void UpdatePerActionInstantiationState(std::uint64_t actionId, std::uint16_t runCounter,
                                         std::uint16_t tryCounter, orv::base::Instant now,
                                         std::uint16_t currentLine,
                                         const std::string& resultText) override {
    states.push_back({actionId, runCounter, tryCounter, now, currentLine, resultText});
  }
  void SendActionProgress(std::uint64_t actionId, std::uint32_t run, const std::string& resultText,
                          bool offer) override {
    progress.push_back({actionId, run, resultText, offer});
  }
  // Answers heldBack, which the test sets to hold the evaluations' states back.
  bool StateHeldBack() override {
    heldBackAskedAsLastLook.push_back(asLastLook);
    return heldBack;
  }
  void AnswerAsLastLook(bool on) override { asLastLook = on; }

  std::vector<State> states;
  std::vector<Progress> progress;
  bool heldBack = false;
  // Whether the engine answers as its last step found the history now, and whether it did at
  // each StateHeldBack call.
  bool asLastLook = false;
  std::vector<bool> heldBackAskedAsLastLook;
};
