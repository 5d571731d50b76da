#pragma once

// The tests' AnalysisPropertyServices (content/evaluation/analysis_property_list.h): the
// action site a test sets (none at first), the CPU budget's calls counted, the debug lines
// kept.

#include <string>
#include <vector>

#include "content/evaluation/analysis_property_list.h"
#include "foundation/base/text/ustring.h"

class FakeAnalysisPropertyServices : public orv::evaluation::AnalysisPropertyServices {
 public:
  orv::registry::Site* ActionSite() override { return actionSite; }
  void Balance() override { ++balances; }
  void DebugMessage(const orv::base::UStringRef<orv::base::UTF8>& line) override {
    lines.emplace_back(reinterpret_cast<const char*>(line.begin()), line.SizeInUnits());
  }

  orv::registry::Site* actionSite = nullptr;
  int balances = 0;
  std::vector<std::string> lines;
};
