// The evaluator's kind, upload progress and pending restarts as expressions ask for them:
// restarts requested through the settings store's record and read back through the agent's
// area, in the agent's context and in the query tools' context.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/agent_state/pending_restart.h"
#include "testing/inspectors/state_test_machine.h"
#include "foundation/settings/pending_restarts.h"
#include "testing/relevance/expression_table.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::values;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::agent_state {

namespace {

using expression_table::Row;

std::unique_ptr<state_test::Machine> machine;

class MachineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    machine = std::make_unique<state_test::Machine>();
    machine->MakeContexts();
  }
  void TearDown() override { machine.reset(); }
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

using state_test::InAgent;
using state_test::InTool;

const Row kFlags[] = {
    {"agent", "in agent context", "boolean: True"},
    {"proxy", "in proxy agent context", "boolean: False"},
    {"hexport", "in hexport context", "boolean: False"},
};
ORV_EXPRESSION_TABLE_WITH(ContextFlagsInTheAgent, kFlags, &InAgent);
ORV_EXPRESSION_TABLE_WITH(ContextFlagsInTheQueryTools, kFlags, &InTool);

const Row kToolsHaveNone[] = {
    {"upload", "exists upload progress of client", state_test::kNoContext},
    {"restart", "pending restart", state_test::kNoContext},
    {"named", "pending restart \"x\"", state_test::kNoContext},
    {"names", "pending restart names", state_test::kNoContext},
};
ORV_EXPRESSION_TABLE_WITH(AgentOnlyInTheQueryTools, kToolsHaveNone, &InTool);

// The upload service's text as the status area gives it; none without a service.
class Uploads : public InspectorStatusContext {
 public:
  bool GetUploadStatusString(AutoUString<UTF8>& text) const override {
    if (!present)
      return false;
    text = MakeUString(TextRef(progress));
    return true;
  }
  bool present = false;
  std::string progress;
};

TEST(UploadProgress, IsTheServicesTextCutAt512Bytes) {
  Uploads uploads;
  state_test::Current()->agent->InstallStatus(&uploads);
  EXPECT_EQ(InAgent("exists upload progress of client", {}), "boolean: False");
  uploads.present = true;
  uploads.progress = "No Progress";
  EXPECT_EQ(InAgent("upload progress of client", {}), "string: No Progress");
  // Lengths in characters; the cut is at 512 bytes.
  struct Case {
    std::string text;
    int characters;
    const char* endsWithA;
  };
  const std::string e = "\xc3\xa9";  // two bytes
  const Case cases[] = {
      {std::string(600, 'a'), 512, "True"},
      {std::string(511, 'a'), 511, "True"},
      {std::string(512, 'a'), 512, "True"},
      // A character across the cut is left out whole; one that ends at it is kept.
      {std::string(511, 'a') + e + "b", 511, "True"},
      {std::string(510, 'a') + e + "b", 511, "False"},
  };
  for (const Case& c : cases) {
    uploads.progress = c.text;
    EXPECT_EQ(InAgent("(length of it, it ends with \"a\") of upload progress of client", {}),
              "( integer, boolean ): " + std::to_string(c.characters) + ", " + c.endsWithA)
        << c.text.size();
  }
  state_test::Current()->agent->InstallStatus(nullptr);
}

// The options front end's boot time, in memory.
class BootTime : public BootTimeRecord {
 public:
  AutoUString<UTF8> GetBootTime() override { return MakeUString(TextRef(text)); }
  void SetBootTime(const UStringRef<UTF8>& value) override { text = StringOf(value); }
  std::string text;
};

std::int64_t bootSeconds = 1700000000;
std::int64_t BootSeconds() {
  return bootSeconds;
}

TEST(PendingRestarts, FollowTheRecordOfRequestsUntilTheComputerStartsAgain) {
  StoragePath::CreateGlobalLocation();
  BootTime record;
  BootTimeRecord::Install(&record);
  pending_restarts_internal::SetBootSecondsFunction(&BootSeconds);
  pending_restarts_internal::Forget();
  ClientPendingRestartContext restarts;
  state_test::Current()->agent->InstallPendingRestarts(&restarts);

  const Row nothing[] = {
      {"none", "pending restart", "boolean: False"},
      {"none-named", "pending restart \"kernel\"", "boolean: False"},
      {"none-names", "pending restart names", "plural string:"},
  };
  state_test::ExpectRows(nothing, &InAgent);

  SetGlobalRestartPending();
  const Row unnamed[] = {
      {"unnamed", "pending restart", "boolean: True"},
      {"unnamed-named", "pending restart \"kernel\"", "boolean: False"},
      {"unnamed-names", "pending restart names", "plural string:"},
  };
  state_test::ExpectRows(unnamed, &InAgent);

  SetRestartPending(U8("Kernel"));
  SetRestartPending(U8("Firmware"));
  SetRestartPending(U8("KERNEL"));
  const Row named[] = {
      {"named", "pending restart", "boolean: True"},
      {"named-any-case", "pending restart \"kernel\"", "boolean: True"},
      {"named-other", "pending restart \"disk\"", "boolean: False"},
      {"names-in-order", "pending restart names", "plural string: Kernel | Firmware"},
  };
  state_test::ExpectRows(named, &InAgent);

  bootSeconds += 3600;  // the computer started again
  const Row restarted[] = {
      {"restarted", "pending restart", "boolean: False"},
      {"restarted-named", "pending restart \"kernel\"", "boolean: False"},
      {"restarted-names", "pending restart names", "plural string:"},
  };
  state_test::ExpectRows(restarted, &InAgent);

  state_test::Current()->agent->InstallPendingRestarts(nullptr);
  pending_restarts_internal::Forget();
  pending_restarts_internal::SetBootSecondsFunction(nullptr);
  BootTimeRecord::Install(nullptr);
}

}  // namespace

}  // namespace orv::agent_state
