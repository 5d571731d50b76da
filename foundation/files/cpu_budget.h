#pragma once

namespace orv::files {

// CpuBudget: pacing of long work on the agent's main thread. Work that runs in steps calls
// Balance() after each step; the budget may sleep the calling thread there so that the
// process's CPU use stays within its limit. This base version never sleeps; the agent's
// budget derives from it. A budget is used by the thread that runs the work.

class CpuBudget {
 public:
  CpuBudget() = default;
  CpuBudget(const CpuBudget&) = default;
  CpuBudget& operator=(const CpuBudget&) = default;
  virtual ~CpuBudget() = default;

  virtual void Balance() {}
};

}  // namespace orv::files
