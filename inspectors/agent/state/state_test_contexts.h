#pragma once
// Test code: the two evaluation contexts the agent-state inspectors run in, over the
// process's storage folder and site list, and the evaluators that feed an expression
// table's rows to either.
//
//   StateContexts   the agent's context (VelkorContext, never sleeping) and the query
//                   tools' (EvalContext filled as vantel fills it, the site list left as the
//                   test made it); make one after the storage folder is set
//   InAgent/InTool  expression_table evaluators in the current StateContexts
//
// Example:
//   state_test::Current() = new state_test::StateContexts;
//   ORV_EXPRESSION_TABLE_WITH(SitesInTheAgent, kRows, &state_test::InAgent);

#include <memory>
#include <string>
#include <vector>

#include "content/evaluation/eval_context.h"
#include "content/evaluation/velkor_context.h"
#include "testing/relevance/expression_table.h"

namespace state_test {

class NoSleeps : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(std::uint32_t) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
};

struct StateContexts {
  StateContexts()
      : agent(std::make_unique<VelkorContext>(&control)),
        tool(std::make_unique<EvalContext>(nullptr)) {
    SetEvalContext(*tool, false);
  }
  NoSleeps control;
  std::unique_ptr<VelkorContext> agent;
  std::unique_ptr<EvalContext> tool;
};

inline StateContexts*& Current() {
  static StateContexts* current = nullptr;
  return current;
}

inline std::string InAgent(const std::string& text, const std::vector<std::size_t>& cuts) {
  return expression_table::Evaluate(text, cuts, Current()->agent.get());
}
inline std::string InTool(const std::string& text, const std::vector<std::size_t>& cuts) {
  return expression_table::Evaluate(text, cuts, Current()->tool.get());
}

inline constexpr const char* kNoContext = "error: No inspector context.";

}  // namespace state_test
