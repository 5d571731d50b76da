#pragma once
// Test code: the two evaluation contexts the agent-state inspectors run in, over the
// process's storage folder and site list, and the evaluators that feed an expression
// table's rows to either.
//
//   StateContexts   the agent's context (VelkorContext, never sleeping) and the query
//                   tools' (EvalContext filled as vantel fills it, the site list left as the
//                   test made it); make one after the storage folder is set
//   InAgent/InTool  expression_table evaluators in the current StateContexts
//   StateFolder     a storage folder and settings root for the whole program, with the
//                   StateContexts over it (Current()) from construction to destruction
//   ExpectRows      every row of a table answered alike by one evaluator
//   SeemsUnchangedAfter  whether an expression's fingerprinted answer in a context still
//                   seems to hold after change()
//
// Example:
//   state_test::Current() = new state_test::StateContexts;
//   ORV_EXPRESSION_TABLE_WITH(SitesInTheAgent, kRows, &state_test::InAgent);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/evaluation/eval_context.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/storage_path.h"
#include "relevance/engine/inspector_expression.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

namespace state_test {

class NoSleeps : public orv::relevance_engine::TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(std::uint32_t) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
};

struct StateContexts {
  StateContexts()
      : agent(std::make_unique<orv::evaluation::VelkorContext>(&control)),
        tool(std::make_unique<orv::evaluation::EvalContext>(nullptr)) {
    orv::evaluation::SetEvalContext(*tool, false);
  }
  NoSleeps control;
  std::unique_ptr<orv::evaluation::VelkorContext> agent;
  std::unique_ptr<orv::evaluation::EvalContext> tool;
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

struct StateFolder {
  StateFolder() : settings(std::make_unique<TemporarySettingsRoot>()) {
    orv::files::StoragePath::StoragePathMemManager::Release();
    orv::files::StoragePath::SetStorageLocation(LocationAt(root.Path()));
    orv::files::StoragePath::CreateDataLocation();
    Current() = new StateContexts;
  }
  StateFolder(const StateFolder&) = delete;
  StateFolder& operator=(const StateFolder&) = delete;
  ~StateFolder() {
    delete Current();
    Current() = nullptr;
    orv::files::StoragePath::StoragePathMemManager::Release();
  }
  TempFolder root;
  std::unique_ptr<TemporarySettingsRoot> settings;
};

template <class Rows>
void ExpectRows(const Rows& rows, expression_table::Evaluator evaluate) {
  for (const expression_table::Row& row : rows) {
    SCOPED_TRACE(row.id);
    expression_table::ExpectInOnePiece(row, evaluate);
  }
}

template <class Change>
bool SeemsUnchangedAfter(const std::string& text, orv::relevance_engine::InspectorContext* context,
                         Change change) {
  orv::relevance_engine::InspectorContextMaintainer current(context);
  orv::relevance_engine::InspectorExpression* e = Create_New_Inspector_Expression(context);
  auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  Add_Text_To_Inspector_Expression(e, orv::base::UStringRef<orv::base::UTF8>(p, p + text.size()));
  End_Text_Of_Inspector_Expression(e);
  orv::relevance_engine::InspectionFingerprint fingerprint;
  EXPECT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(e, &fingerprint), nullptr);
  change();
  const bool unchanged = Inspector_Expression_Seems_Unchanged(e, &fingerprint);
  Delete_Inspector_Expression(e);
  return unchanged;
}

inline constexpr const char* kNoContext = "error: No inspector context.";

}  // namespace state_test
