#pragma once
// The evaluating context of the fuzz targets that evaluate relevance: it is its own
// interrupter and ends an evaluation after a fixed number of checks, the same number in
// every run, so that a plural over a huge range ends as the same interruption each time
// instead of as a time-out. Restart() before each evaluation.

#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"

namespace fuzz {

class FuzzInterruption : public orv::relevance_engine::InspectorInterruption {};

class BudgetContext : public orv::relevance_engine::InspectorContext,
                      public orv::relevance_engine::InspectorInterrupter {
 public:
  static constexpr unsigned kChecks = 2000;
  void Restart() { checks_ = 0; }
  bool TooSoon() const override { return ++checks_ < kChecks; }
  void ThrowInterruptingEvent() const override { throw FuzzInterruption(); }

 private:
  mutable unsigned checks_ = 0;
};

}  // namespace fuzz
