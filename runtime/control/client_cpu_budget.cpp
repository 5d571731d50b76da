#include "runtime/control/client_cpu_budget.h"

#include "runtime/control/evaluation_pacing.h"

namespace orv::control {

using namespace orv::relevance_engine;

ClientCpuBudget& ClientCpuBudget::The() {
  static ClientCpuBudget budget(EvaluationManager::The().Context());
  return budget;
}

TimingInspectorInterrupterPort& ClientCpuBudget::Port() const {
  return context_ != nullptr ? context_->Port() : *port_;
}

void ClientCpuBudget::Balance() {
  Port().SleepIfNeeded();
}

void ClientCpuBudget::Sleep(uint32_t ms) {
  Port().Sleep(ms);
}

}  // namespace orv::control
