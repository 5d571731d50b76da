#pragma once

// ClientCpuBudget: the agent's CPU budget for the whole main thread. The evaluation
// context's timing port already meters relevance evaluation against the work and sleep
// times of the current evaluation speed; this budget lets every step of the service loop,
// and long jobs such as saving sites, balance against that same meter, so that the main
// thread as a whole keeps the configured work-to-sleep ratio:
//   work W = the speed's work milliseconds,
//   sleep S = (sleep + work) x 100 / entitlement - work   (entitlement 0 counts as 100).
// Balance() sleeps (through the port's sleeper, the control manager's 250 ms interruptible
// slices) once the work since the last balance exceeds the port's allowance.
//
// The singleton is made on first use over EvaluationManager::The()'s pacing context and
// lives until the process ends. It balances on the port that context uses at each call, so
// a budget made before the program hands the context its evaluation context's port follows
// the speeds set there. A budget over a fixed port can be built for tests; the port or
// context must outlive the budget.
//
// Threads: main thread only; the budget meters the main thread's work.
//
// Example:
//   for (Site* s = Site::First(); s; s = s->Next()) {
//     s->Save(computerId);
//     ClientCpuBudget::The().Balance();
//   }

#include <cstdint>

#include "foundation/files/cpu_budget.h"
#include "relevance/engine/evaluation_pacing.h"

namespace orv::control {

class EvaluationPacingContext;

class ClientCpuBudget : public files::CpuBudget {
 public:
  static ClientCpuBudget& The();

  explicit ClientCpuBudget(relevance_engine::TimingInspectorInterrupterPort& port) : port_(&port) {}
  explicit ClientCpuBudget(EvaluationPacingContext& context) : context_(&context) {}

  // The port's SleepIfNeeded.
  void Balance() override;
  // Sleeps ms through the port; the time counts as slept.
  void Sleep(uint32_t ms);

 private:
  relevance_engine::TimingInspectorInterrupterPort& Port() const;

  relevance_engine::TimingInspectorInterrupterPort* port_ = nullptr;
  EvaluationPacingContext* context_ = nullptr;
};

}  // namespace orv::control
