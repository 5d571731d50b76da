// The client's own answers to relay selection: after a selection the evaluation cycle under
// way does not count as complete, and the settings are read again.
#include "exchange/relay/relay_selection_services.h"

#include <gtest/gtest.h>

#include "runtime/control/evaluation_pacing.h"
#include "testing/agent/fake_evaluation_services.h"
#include "testing/agent/options_test_support.h"

using namespace orv::control;
using namespace orv::base;

namespace orv::relay {

namespace {

// The answers a program adds; none is asked here.
struct ProgramAnswers : ClientRelaySelection {
  void SetAffiliatedTo(const UStringRef<UTF8>&) override { ADD_FAILURE(); }
  bool EvaluateRelevanceAsString(const UStringRef<UTF8>&, AutoUString<UTF8>&) override {
    ADD_FAILURE();
    return false;
  }
  void SendRelaySelectNotice(const UStringRef<UTF8>&) override { ADD_FAILURE(); }
  void ResetLastReportFailureTime() override { ADD_FAILURE(); }
};

class ClientRelaySelectionTest : public OptionsManagerFixture {};

TEST_F(ClientRelaySelectionTest, ASelectionTaintsTheEvaluationCycleUnderWay) {
  static FakeEvaluationServices evaluation;
  InstallEvaluationServices(&evaluation);
  EvaluationManager& manager = EvaluationManager::The();
  manager.ClearCycleTaintedForTesting();
  ProgramAnswers answers;
  answers.SelectionSucceeded();
  EXPECT_TRUE(manager.CycleTainted());
}

}  // namespace

}  // namespace orv::relay
