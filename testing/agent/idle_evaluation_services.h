#pragma once
// Test support: the evaluation services the agent's start-up installs, idle: no pool, no
// engine, no actions (action processing is a flag); sleeping and the log lines go to the
// real control manager and logs unless a subclass says otherwise.
//
//   static IdleEvaluationServices evaluation;
//   InstallEvaluationServices(&evaluation);
//   Initialize();

#include <functional>

#include "runtime/control/evaluation_pacing.h"

class IdleEvaluationServices : public orv::control::EvaluationServices {
 public:
  void StopIdle() override {}
  void StartIdle() override {}
  void ResetResumeState() override {}
  bool AtFirstSite() override { return true; }
  bool BackgroundEvaluationStopped() override { return true; }
  bool GetProcessingAction() override { return processing; }
  void SetProcessingActionFlag(bool on) override { processing = on; }
  bool GetProcessingRequested() override { return false; }
  void ClearProcessingRequested() override {}
  void DoBackgroundAdviceEvaluation(orv::control::EvaluationPacingContext&) override {}
  orv::base::TimeInterval BackgroundTimer() override { return orv::base::TimeInterval::Zero(); }
  void UpdateChangeTime() override {}
  void MarkSiteFilesForReading(orv::registry::Site&) override {}
  void ForEachLeadingMessage(const std::function<void(orv::control::PacedMessage&)>&) override {}
  bool RefreshProcessTable() override { return false; }
  orv::base::AutoUString<orv::base::UTF8> HighPriorityProcessActive() override {
    return orv::base::AutoUString<orv::base::UTF8>();
  }
  orv::base::AutoUString<orv::base::UTF8> TrickleProcessActive() override {
    return orv::base::AutoUString<orv::base::UTF8>();
  }
  void RefreshConflictTables() override {}
  bool ActionEngineBusy() override { return false; }
  orv::base::Instant GetApparentServerDate() override { return orv::base::Instant::Now(); }

  bool processing = false;
};
