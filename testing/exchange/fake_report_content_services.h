#pragma once
// The agent around the report content (test code only): every answer a field the test sets,
// every line kept.
//
//   FakeReportContentServices services;
//   services.actionSite = actions;
//   SetReportContentServices(&services);

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/reports/report_content.h"
#include "foundation/files/file_location.h"

class FakeReportContentServices : public orv::reports::ReportContentServices {
 public:
  orv::registry::Site* ActionSite() override { return actionSite; }
  bool IsActivationsCompatible() override { return activationsCompatible; }
  void ClientLog(const std::string& line) override { lines.push_back(line); }
  bool AbortReport() override { return abort; }
  orv::files::FileLocation EpochLocation() override { return epoch; }
  std::uint32_t StoredReportSequence() override { return sequence; }
  void DebugMessage(const std::string& line) override { lines.push_back(line); }

  orv::registry::Site* actionSite = nullptr;
  bool activationsCompatible = false;
  bool abort = false;
  orv::files::FileLocation epoch;
  std::uint32_t sequence = 9;
  std::vector<std::string> lines;  // client log and debug lines, in order
};
