#pragma once
// The agent around the property manager (test code only): every answer a field the test
// sets, every debug line and flag kept.
//
//   FakePropertyManagerServices services;
//   services.stopAfter = 3;   // the fourth stop question is answered yes
//   SetPropertyManagerServices(&services);

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/reports/property_manager.h"
#include "relevance/engine/inspector_context.h"

class FakePropertyManagerServices : public orv::reports::PropertyManagerServices {
 public:
  bool StopRequested() override { return stopAfter >= 0 && stopQuestions++ >= stopAfter; }
  bool RestartWaiting() override { return restartWaiting; }
  void Balance() override { ++balances; }
  std::uint32_t DiagnosticDetail() override { return detail; }
  void DebugMessage(const std::string& line) override { lines.push_back(line); }
  orv::relevance_engine::InspectorContext* EvaluationContext() override { return context; }
  void SetForceColumnUpdate() override { ++columnUpdates; }

  int stopAfter = -1;  // below 0: never
  int stopQuestions = 0;
  bool restartWaiting = false;
  int balances = 0;
  std::uint32_t detail = 0;
  std::vector<std::string> lines;
  orv::relevance_engine::InspectorContext* context = nullptr;
  int columnUpdates = 0;
};
