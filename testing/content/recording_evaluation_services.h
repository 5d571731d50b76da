#pragma once

// The tests' BackgroundEvaluationServices (content/evaluation/background_evaluation_services.h):
// it keeps what it is told (site-log lines, diagnostic events, failed guard resets, the
// evaluations timed) and answers what it is asked as a test sets it; at first: detail level
// 0, side-lining allowed, no action of interest, nothing expired, offers not in version-3
// mode, computer id 0.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/message_location.h"
#include "foundation/base/text/ustring.h"

class RecordingEvaluationServices : public orv::evaluation::BackgroundEvaluationServices {
 public:
  void SiteLog(const orv::registry::Site*, const std::string& line) override {
    lines.push_back(line);
  }
  void Diagnostic(orv::evaluation::EvaluationEvent event, const std::string& detail) override {
    events.push_back({event, detail});
  }
  unsigned LogDetail() const override { return detail; }
  bool EnableSideLineOptimization() const override { return sideLining; }
  void RelevanceResetFailed(const std::string& content) override {
    resetFailures.push_back(content);
  }
  std::uint32_t ActionOfInterestIndex() const override { return interest; }
  bool IsExpired(const orv::base::UStringRef<orv::base::UTF8>& endTime, bool gmt) const override {
    endTimesAsked.push_back({orv::evaluation::LogText(endTime), gmt});
    return expired;
  }
  bool OffersVersion3() const override { return offersVersion3; }
  unsigned long long ComputerId() const override { return computerId; }
  void BeginContentTimer(const char* label,
                         const orv::evaluation::MessageLocation& entry) override {
    timed.push_back(std::string(label) + " " + std::to_string(entry.ContentId()));
    ++evaluations[entry.ContentId()];
  }
  void BeginNumberedContentTimer(const char* label, const orv::evaluation::MessageLocation& entry,
                                 std::uint64_t number) override {
    numbered.push_back(std::string(label) + " " + std::to_string(entry.ContentId()) + " " +
                       std::to_string(number));
    ++evaluations[entry.ContentId()];
  }
  void EndContentTimer() override { ++ended; }

  std::vector<std::string> lines;
  std::vector<std::pair<orv::evaluation::EvaluationEvent, std::string>> events;
  unsigned detail = 0;
  bool sideLining = true;
  std::vector<std::string> resetFailures;
  std::uint32_t interest = 0xFFFFFFFF;
  // The answer of IsExpired, and what it was asked (the end time's text, its gmt flag).
  bool expired = false;
  mutable std::vector<std::pair<std::string, bool>> endTimesAsked;
  bool offersVersion3 = false;
  unsigned long long computerId = 0;
  // "label id" for each timer begun, "label id number" for each numbered one; the
  // evaluations timed of each content id (either kind); the timers ended.
  std::vector<std::string> timed, numbered;
  std::map<unsigned long long, int> evaluations;
  int ended = 0;
};
