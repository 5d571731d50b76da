#pragma once
// Every ClientContextHooks hook (actions/engine/client_evaluation_context.h) filled with a
// neutral fake, as NeighbourFakes (testing/agent/neighbour_fakes.h) fills NeighbourServices:
// each counts its calls and answers the value-initialised result (false, 0, an empty text:
// "archive now" succeeds, a notation flag was not set yet). A test installs its own hook
// over a fake where it needs an answer; the hooks that were there come back at the end of
// the scope.
//
// Example:
//   ContextHookFakes contextFakes;
//   ClientEvaluationContext::Hooks().quarantineEnabled = [] { return true; };
//   ...
//   EXPECT_EQ(contextFakes.Calls("ClientContextHooks.newPacingInterval"), 1);

#include "actions/engine/client_evaluation_context.h"
#include "testing/agent/neighbour_fakes.h"

class ContextHookFakes : public HookFakes {
 public:
  ContextHookFakes() : saved_(orv::action_engine::ClientEvaluationContext::Hooks()) {
    Fill(orv::action_engine::ClientEvaluationContext::Hooks());
  }
  ~ContextHookFakes() { orv::action_engine::ClientEvaluationContext::Hooks() = saved_; }

 private:
  orv::action_engine::ClientContextHooks saved_;
};
