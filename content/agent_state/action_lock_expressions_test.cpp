// The action lock as expressions ask for it: the lock setting written by the settings
// store, the controller from the agent's system record and the present time from the
// apparent server time of its deployment record, read in the agent's context; the query
// tools have no system area.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "inspectors/agent/deployment_record.h"
#include "content/agent_state/action_lock.h"
#include "testing/inspectors/state_test_contexts.h"
#include "inspectors/agent/system_record.h"
#include "testing/relevance/expression_table.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::system;
using namespace orv::base;

namespace orv::agent_state {

namespace {

using expression_table::kNone;
using expression_table::Row;

constexpr std::int64_t kSecond = 1000000;
// 2030-01-01 00:00:00 GMT.
constexpr std::int64_t kYear2030 = 1893456000LL * kSecond;

class ServerClock : public InspectorDeploymentContext {
 public:
  void GetDeploymentData(InspectorDeploymentData& data) const override {
    data.apparentServerDate = now;
  }
  Instant now;
};

struct Machine {
  state_test::StateFolder folder;
  ServerClock clock;
  std::uint32_t controller = InspectorSystemData::Client;
  bool systemAnswers = true;
};
Machine* machine = nullptr;

bool FillSystem(InspectorSystemData* data) {
  if (!machine->systemAnswers)
    return false;
  data->actionLockController = InspectorSystemData::ActionLockController(machine->controller);
  return true;
}

class MachineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    machine = new Machine;
    state_test::Current()->agent->InstallDeployment(&machine->clock);
    state_test::Current()->agent->systemData = &FillSystem;
  }
  void TearDown() override {
    delete machine;
    machine = nullptr;
  }
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

using state_test::InAgent;
using state_test::InTool;

// The lock's stamp: 2029-12-31 00:00:00 GMT.
const Instant kStamp(kYear2030 - 86400 * kSecond);

void Lock(const char* value) {
  settings::UnixPlatform::ORVSettingStore().RemoveSetting(U8("Client"), U8("__LockState"));
  ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Set(U8("Client"), U8("__LockState"),
                                                            TextRef(value), kStamp, nullptr));
}

void ExpectAll(std::initializer_list<Row> rows) {
  state_test::ExpectRows(rows, &InAgent);
}

class ActionLock : public ::testing::Test {
 protected:
  void SetUp() override {
    machine->clock.now = Instant(kYear2030);
    machine->controller = InspectorSystemData::Client;
    machine->systemAnswers = true;
    settings::UnixPlatform::ORVSettingStore().RemoveSetting(U8("Client"), U8("__LockState"));
  }
};

constexpr const char* kStampIs =
    "effective date of action lock state = \"31 Dec 2029 00:00:00 +0000\" as time";

TEST_F(ActionLock, IndefiniteAndUnlockedInAnyCase) {
  Lock("TRUE");
  ExpectAll({
      {"true-locked", "locked of action lock state", "boolean: True"},
      {"true-lock-string", "lock string of action lock state", "string: Yes"},
      {"true-no-expiry", "exists expiration date of action lock state", "boolean: False"},
      {"true-string", "action lock state as string", "string: "},
      {"true-stamp", kStampIs, "boolean: True"},
      {"controller", "controller of action lock state", "string: client"},
  });
  Lock("False");
  ExpectAll({
      {"false-unlocked", "locked of action lock state", "boolean: False"},
      {"false-lock-string", "lock string of action lock state", "string: "},
      {"false-no-expiry", "exists expiration date of action lock state", "boolean: False"},
      {"false-string", "action lock state as string", "string: "},
      {"false-stamp", kStampIs, "boolean: True"},
  });
}

TEST_F(ActionLock, AStatedTimeRunsUntilTheServerClockReachesIt) {
  Lock("Tue, 01 Jan 2030 00:10:00 +0000");
  ExpectAll({
      {"locked", "locked of action lock state", "boolean: True"},
      {"lock-string", "lock string of action lock state", "string: Yes"},
      {"expiry", "expiration date of action lock state = \"1 Jan 2030 00:10:00 +0000\" as time",
       "boolean: True"},
      {"string", "(action lock state as string) as time = \"1 Jan 2030 00:10:00 +0000\" as time",
       "boolean: True"},
  });
  // One microsecond before, the lock still runs; at the time itself it has run out.
  machine->clock.now = Instant(kYear2030 + 600 * kSecond - 1);
  ExpectAll({{"just-before", "locked of action lock state", "boolean: True"}});
  machine->clock.now = Instant(kYear2030 + 600 * kSecond);
  ExpectAll({
      {"at-expiry", "locked of action lock state", "boolean: False"},
      {"at-expiry-lock-string", "lock string of action lock state", "string: "},
      {"at-expiry-string", "action lock state as string", "string: "},
      {"expiry-kept", "exists expiration date of action lock state", "boolean: True"},
  });
  // The zone in the text is respected.
  Lock("Tue, 01 Jan 2030 01:10:00 +0100");
  ExpectAll({{"zoned",
              "expiration date of action lock state = \"1 Jan 2030 00:10:00 +0000\" "
              "as time",
              "boolean: True"}});
}

// A stated time at or before 1970 is an expiry long past, not a lock with no end.
TEST_F(ActionLock, ATimeAtOrBeforeTheEpochHasRunOut) {
  for (const char* text : {"Thu, 01 Jan 1970 00:00:00 +0000", "Wed, 31 Dec 1969 23:59:59 +0000",
                           "Mon, 01 Jan 1900 00:00:00 +0000"}) {
    SCOPED_TRACE(text);
    Lock(text);
    const std::string expiry =
        std::string("expiration date of action lock state = \"") + text + "\" as time";
    ExpectAll({
        {"locked", "locked of action lock state", "boolean: False"},
        {"lock-string", "lock string of action lock state", "string: "},
        {"expiry", expiry.c_str(), "boolean: True"},
        {"string", "action lock state as string", "string: "},
    });
    // Also by the local clock.
    machine->clock.now = Instant();
    ExpectAll({{"local-clock", "locked of action lock state", "boolean: False"}});
    machine->clock.now = Instant(kYear2030);
  }
}

// Without a server clock the local one decides, in whole seconds.
TEST_F(ActionLock, WithoutAServerClockTheLocalClockDecides) {
  machine->clock.now = Instant();
  Lock("Fri, 01 Jan 9999 00:00:00 +0000");
  ExpectAll({{"future", "locked of action lock state", "boolean: True"}});
  Lock("Sat, 01 Jan 2000 00:00:00 +0000");
  ExpectAll({{"past", "locked of action lock state", "boolean: False"}});
}

TEST_F(ActionLock, UnreadableOrMissingLock) {
  ExpectAll({
      {"absent-unlocked", "locked of action lock state", "boolean: False"},
      {"absent-lock-string", "lock string of action lock state", "string: "},
      {"absent-no-expiry", "exists expiration date of action lock state", "boolean: False"},
      {"absent-no-stamp", "exists effective date of action lock state", "boolean: False"},
      {"absent-no-string", "exists (action lock state as string)", "boolean: False"},
  });
  // No zone, an impossible date, a word and a cleared setting's empty text.
  for (const char* text :
       {"Tue, 01 Jan 2030 00:10:00", "Sat, 31 Apr 2030 00:00:00 +0000", "tomorrow", ""}) {
    SCOPED_TRACE(text);
    Lock(text);
    if (!*text) {
      ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Clear(U8("Client"), U8("__LockState"),
                                                                  kStamp, nullptr));
    }
    ExpectAll({
        {"unlocked", "locked of action lock state", "boolean: False"},
        {"lock-string", "lock string of action lock state", "string: "},
        {"stamp", kStampIs, "boolean: True"},
    });
    for (const char* failing :
         {"expiration date of action lock state", "action lock state as string"}) {
      const std::string answer = InAgent(failing, {});
      EXPECT_EQ(answer.rfind("error: ", 0), 0u) << failing << ": " << answer;
      EXPECT_NE(answer, kNone) << failing;
    }
  }
}

TEST_F(ActionLock, ControllerNobodyHidesTheDates) {
  Lock("Tue, 01 Jan 2030 00:10:00 +0000");
  for (std::uint32_t code : {2u, 7u}) {
    SCOPED_TRACE(code);
    machine->controller = code;
    ExpectAll({
        {"controller", "controller of action lock state", "string: nobody"},
        {"locked", "locked of action lock state", "boolean: True"},
        {"lock-string", "lock string of action lock state", "string: Yes"},
    });
  }
  machine->controller = 2;
  ExpectAll({
      {"no-expiry", "exists expiration date of action lock state", "boolean: False"},
      {"no-stamp", "exists effective date of action lock state", "boolean: False"},
      {"no-string", "exists (action lock state as string)", "boolean: False"},
  });
  // Only code 2 refuses the dates.
  machine->controller = 7;
  ExpectAll(
      {{"other-code-expiry", "exists expiration date of action lock state", "boolean: True"}});
  machine->controller = InspectorSystemData::Console;
  ExpectAll({{"console", "controller of action lock state", "string: console"}});
}

TEST_F(ActionLock, SystemAreaThatDoesNotAnswer) {
  machine->systemAnswers = false;
  ExpectAll({{"no-state", "exists action lock state", "boolean: False"}});
  state_test::Current()->agent->systemData = nullptr;
  const std::string answer = InAgent("exists action lock state", {});
  state_test::Current()->agent->systemData = &FillSystem;
  EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
}

TEST(ActionLockInTheQueryTools, HasNoSystemArea) {
  for (const char* text : {"exists action lock state", "locked of action lock state"})
    EXPECT_EQ(InTool(text, {}), state_test::kNoContext) << text;
}

}  // namespace

}  // namespace orv::agent_state
