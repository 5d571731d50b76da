#include "runtime/control/client_cpu_budget.h"

#include "runtime/control/evaluation_pacing.h"

namespace orv::control {

ClientCpuBudget& ClientCpuBudget::The() {
  static ClientCpuBudget budget(EvaluationManager::The().Context().Port());
  return budget;
}

void ClientCpuBudget::Balance() {
  port_->SleepIfNeeded();
}

void ClientCpuBudget::Sleep(uint32_t ms) {
  port_->Sleep(ms);
}

}  // namespace orv::control
