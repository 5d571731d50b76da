#pragma once

// The tests' BackgroundEvaluationServices (content/evaluation/background_evaluation_services.h):
// it keeps the site-log lines and diagnostic events it is given, answers the side-lining
// setting and whether an end time has passed as a test sets them, and keeps each end time it
// was asked about. Every other member does the library's default; a test that needs more
// derives from it.

#include <string>
#include <utility>
#include <vector>

#include "content/evaluation/background_evaluation_services.h"
#include "foundation/base/text/ustring.h"

class RecordingEvaluationServices : public orv::evaluation::BackgroundEvaluationServices {
 public:
  void SiteLog(const orv::registry::Site*, const std::string& line) override {
    lines.push_back(line);
  }
  void Diagnostic(orv::evaluation::EvaluationEvent event, const std::string& detail) override {
    events.push_back({event, detail});
  }
  bool EnableSideLineOptimization() const override { return sideLining; }
  bool IsExpired(const orv::base::UStringRef<orv::base::UTF8>& endTime,
                 bool gmt) const override {
    endTimesAsked.push_back({orv::evaluation::LogText(endTime), gmt});
    return expired;
  }
  std::vector<std::string> lines;
  std::vector<std::pair<orv::evaluation::EvaluationEvent, std::string>> events;
  bool sideLining = true;
  // The answer of IsExpired, and what it was asked (the end time's text, its gmt flag).
  bool expired = false;
  mutable std::vector<std::pair<std::string, bool>> endTimesAsked;
};
