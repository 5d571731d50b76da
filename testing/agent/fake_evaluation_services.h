#pragma once
// The evaluation pacing's services (runtime/control/evaluation_pacing.h) for a test: the pool,
// the process table and the action engine as the test sets them, every sleep, stop and log
// line kept (`calls`, `sleeps`, `stops`), nothing asked of the control manager. Left as made
// it is an idle agent: the background evaluation stopped at its first site, no process table
// refresh, no action, the server's date the machine's.
//
// Example:
//   static FakeEvaluationServices evaluation;
//   InstallEvaluationServices(&evaluation);

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/control/evaluation_pacing.h"
#include "relevance/engine/control_action.h"
#include "trust/registry/site.h"

class FakeEvaluationServices : public orv::control::EvaluationServices {
 public:
  void StopIdle() override { calls.push_back("StopIdle"); }
  void StartIdle() override { calls.push_back("StartIdle"); }
  void ResetResumeState() override { calls.push_back("ResetResumeState"); }
  bool AtFirstSite() override { return atFirstSite; }
  bool BackgroundEvaluationStopped() override { return stopped; }
  bool GetProcessingAction() override { return processing; }
  void SetProcessingActionFlag(bool on) override { processing = on; }
  bool GetProcessingRequested() override { return requested; }
  void ClearProcessingRequested() override { requested = false; }
  void DoBackgroundAdviceEvaluation(orv::control::EvaluationPacingContext& context) override {
    ++slices;
    sliceLengths.push_back(context.timeSlice);
    if (slice)
      slice();
  }
  orv::base::TimeInterval BackgroundTimer() override { return backgroundTimer; }
  void UpdateChangeTime() override { calls.push_back("UpdateChangeTime"); }
  void MarkSiteFilesForReading(orv::registry::Site& site) override;
  void ForEachLeadingMessage(
      const std::function<void(orv::control::PacedMessage&)>& visit) override {
    for (auto& m : messages)
      visit(*m);
  }
  bool RefreshProcessTable() override {
    ++refreshes;
    if (refreshThrows)
      refreshThrows();
    return refreshed;
  }
  orv::base::AutoUString<orv::base::UTF8> HighPriorityProcessActive() override {
    return Owned(highPriority);
  }
  orv::base::AutoUString<orv::base::UTF8> TrickleProcessActive() override { return Owned(trickle); }
  void RefreshConflictTables() override { calls.push_back("RefreshConflictTables"); }
  bool ActionEngineBusy() override { return busy; }
  orv::base::Instant GetApparentServerDate() override {
    return serverDate ? *serverDate : orv::base::Instant::Now();
  }

  void Sleep(uint32_t ms) override { sleeps.push_back(ms); }
  void RequestStop(orv::control::StopReason reason) override { stops.push_back(reason); }
  void ClientLog(orv::base::UStringRef<orv::base::UTF8> text) override {
    calls.push_back("log: " + Text(text));
  }
  void DebugMessage(orv::base::UStringRef<orv::base::UTF8> text) override {
    calls.push_back("debug: " + Text(text));
  }
  void VerboseMessage(orv::base::UStringRef<orv::base::UTF8> text) override {
    calls.push_back("verbose: " + Text(text));
  }
  void DiagnosticEvent(orv::control::PacingEvent event,
                       orv::base::UStringRef<orv::base::UTF8>) override {
    using orv::control::PacingEvent;
    calls.push_back(event == PacingEvent::Pausing    ? "event: Pausing"
                    : event == PacingEvent::Resuming ? "event: Resuming"
                                                     : "event: UnexpectedEvaluationException");
  }
  // The what() of a standard exception, else "unknown exception".
  orv::base::AutoUString<orv::base::UTF8> DiagnosticTextOfCurrentException() override {
    try {
      throw;
    } catch (const std::exception& e) {
      return Owned(e.what());
    } catch (...) {
      return Owned("unknown exception");
    }
  }
  bool CurrentExceptionIsControlAction() override {
    try {
      throw;
    } catch (const orv::relevance_engine::ControlAction&) {
      return true;
    } catch (...) {
      return false;
    }
  }

  size_t Count(const std::string& call) const {
    size_t n = 0;
    for (const std::string& c : calls)
      n += c == call;
    return n;
  }

  bool atFirstSite = true;
  bool stopped = true;
  bool processing = false;
  bool requested = false;
  bool busy = false;
  bool refreshed = false;
  std::string highPriority;
  std::string trickle;
  orv::base::TimeInterval backgroundTimer;
  std::optional<orv::base::Instant> serverDate;  // none: the machine's clock
  std::function<void()> slice;
  std::function<void()> refreshThrows;
  std::vector<std::unique_ptr<orv::control::PacedMessage>> messages;
  int slices = 0;
  std::vector<orv::base::TimeInterval> sliceLengths;  // the slice each one was given
  int refreshes = 0;
  std::vector<std::string> calls;
  std::vector<uint32_t> sleeps;
  std::vector<orv::control::StopReason> stops;

 private:
  static std::string Text(orv::base::UStringRef<orv::base::UTF8> t) {
    return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
  }
  static orv::base::AutoUString<orv::base::UTF8> Owned(const std::string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    return orv::base::MakeUString(orv::base::UStringRef<orv::base::UTF8>(p, p + text.size()));
  }
};

inline void FakeEvaluationServices::MarkSiteFilesForReading(orv::registry::Site& site) {
  calls.push_back("MarkSiteFilesForReading " + Text(site.Name()));
}
