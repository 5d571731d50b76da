#include "actions/engine/action_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/engine/action_group_headers.h"
#include "testing/content/advice_list_test_fixture.h"
#include "foundation/base_services/sqlite.h"
#include "foundation/settings/action_history.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/foundation/test_support.h"

using namespace orv::control;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(t.begin(), t.end());
}
UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

class ActionLogLines : public ClientLogFixture {};

TEST_F(ActionLogLines, EveryLineCarriesTheActionsPrefix) {
  struct Case {
    ActionLogID id;
    const char* entry;  // nullptr: no line
  };
  const std::vector<Case> cases = {
      {{5, 0}, "ActionLogMessage: (action:5) x"},
      // A sub-action's prefix holds "action:" like the command echo lines, so one search
      // finds the action's lines alone and in a group.
      {{5, 7}, "ActionLogMessage: (group:7,action:5) x"},
      {{0, 7}, "ActionLogMessage: (group:7) x"},
      {{0, 0}, nullptr},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    LogActionMessage(c.id, U8("x"));
    if (c.entry != nullptr)
      expected.push_back(c.entry);
  }
  LogActionMessageErrorNumber({5, 0}, 3);
  expected.push_back("ActionLogMessage: (action:5) user interface error number: 3");
  LogActionMessage({18446744073709551615ull, 0}, action_log_texts::startingAction);
  expected.push_back("ActionLogMessage: (action:18446744073709551615) starting action");
  EXPECT_EQ(EntryTexts(), expected);
}

TEST_F(ActionLogLines, ASubActionsLinesAreFoundBySearchingForTheAction) {
  LogActionMessage({5, 7}, action_log_texts::startingSubAction);
  LogActionMessage({5, 0}, action_log_texts::endingAction);
  int found = 0;
  for (const std::string& e : EntryTexts())
    found += e.find("action:5)") != std::string::npos;
  EXPECT_EQ(found, 2);
}

class ActionIdentifiers : public AdviceListFixture {};

TEST_F(ActionIdentifiers, ASubActionNamesItsGroupLeader) {
  MessageFile* f = AddFile(*site, "group.zqf", "group");
  // 0 the file's container, 1 a group leader, 2 and 3 its sub-actions, 4 a plain action.
  Add(*f, PersistentMessageLocationData{0, 0, 1000, 0}, 100);
  Add(*f, PersistentMessageLocationData{kGroup, 10, 900, 1}, 101);
  Add(*f, PersistentMessageLocationData{kGroup | kLeaf, 20, 100, 1}, 102);
  Add(*f, PersistentMessageLocationData{kGroup | kLeaf, 100, 200, 2}, 103);
  Add(*f, PersistentMessageLocationData{kLeaf, 900, 950, 4}, 104);
  EXPECT_EQ(ComputeActionIdentifier(1), (ActionLogID{101, 0}));
  EXPECT_EQ(ComputeActionIdentifier(2), (ActionLogID{102, 101}));
  EXPECT_EQ(ComputeActionIdentifier(3), (ActionLogID{103, 101}));
  EXPECT_EQ(ComputeActionIdentifier(4), (ActionLogID{104, 0}));
  EXPECT_EQ(ComputeActionIdentifier(5), (ActionLogID{0, 0}));
}

TEST(ActionHistoryScript, OverridePasswordsAreMaskedAndNothingElse) {
  struct Case {
    const char* name;
    std::string script;
    std::string kept;
  };
  const std::string m = secretMarker;
  const std::vector<Case> cases = {
      {"password of a wait override",
       "override wait\ncompletion=job\npassword=hunter2\nwait /bin/true\n",
       "override wait\ncompletion=job\npassword=" + m + "\nwait /bin/true\n"},
      {"blanks, case, line ends and a quoted value",
       "Override  Run\r\n  PASSWORD = \"s3 cr=t\"\r\nrun /bin/x\r\n",
       "Override  Run\r\n  PASSWORD =" + m + "\r\nrun /bin/x\r\n"},
      {"keywords that name no secret stay",
       "override wait\npassword=impersonate\nwait x\noverride run\npassword = Required\nrun y\n",
       "override wait\npassword=impersonate\nwait x\noverride run\npassword = Required\nrun y\n"},
      {"outside a block a password line is script text",
       "appendfile password=plain\noverride wait\nwait x\npassword=kept\n",
       "appendfile password=plain\noverride wait\nwait x\npassword=kept\n"},
      {"a block left open at the end", "override wait\npassword=abc",
       "override wait\npassword=" + m},
      {"a word that only begins with password", "override wait\npasswords=abc\nwait x\n",
       "override wait\npasswords=abc\nwait x\n"},
      {"two blocks", "override run\npassword=a\nrun x\noverride wait\npassword=b\nwait y\n",
       "override run\npassword=" + m + "\nrun x\noverride wait\npassword=" + m + "\nwait y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScriptWithoutSecrets(View(c.script)), c.kept);
  }
}

class HistoryLog : public ActionHistoryLogger {
 public:
  void Log(const UStringRef<UTF8>&) override {}
};

class ActionHistoryRows : public ::testing::Test {
 protected:
  void SetUp() override { action_history_internal::ForgetCheck(); }
  void TearDown() override { action_history_internal::ForgetCheck(); }
  FileLocation Location() const { return LocationAt(dir.File("ActionHistory.db")); }
  TempFolder dir;
  HistoryLog log;
};

ActionHistoryEntry Entry() {
  ActionHistoryEntry e;
  e.logId = {900, 0};
  e.actionId = 901;
  e.issued = Instant(1700000000LL * 1000000);
  e.issuerName = U8("operator");
  e.groupName = U8("Group");
  e.subActionIds = U8("901,902");
  e.actionName = U8("Group - first");
  e.script = U8("override wait\npassword=hunter2\nwait /bin/true\n");
  e.scriptType = U8("application/x-velkor-devuvazi-action");
  e.hadUserInterface = true;
  return e;
}

TEST_F(ActionHistoryRows, GroupRowThenActionRowAndTheScriptWithoutItsPassword) {
  ActionHistoryIO history(Location(), log);
  ActionHistoryEntry e = Entry();
  e.groupRow = true;
  e.secondFlag = true;
  CreateActionHistoryEntry(&history, e);
  history.UpdatePerActionInstantiationState(900, 1, 1, Instant(1700000100LL * 1000000), 0,
                                            U8("Running"));
  history.UpdatePerActionInstantiationState(901, 1, 1, Instant(1700000100LL * 1000000), 0,
                                            U8("Running"));
  ActionHistoryDetails group, action;
  ASSERT_TRUE(history.ReadActionHistoryDetails(900, 1, group));
  ASSERT_TRUE(history.ReadActionHistoryDetails(901, 1, action));
  EXPECT_EQ(Str(group.script.Ref()), "");
  EXPECT_EQ(Str(action.script.Ref()),
            "override wait\npassword=" + std::string(secretMarker) + "\nwait /bin/true\n");
  EXPECT_EQ(Str(action.scriptType.Ref()), "application/x-velkor-devuvazi-action");
  std::vector<ActionHistoryItem> items;
  history.ReadActionHistoryItems({Instant(0), Instant(2000000000LL * 1000000)}, items);
  ASSERT_EQ(items.size(), 2u);
  for (const ActionHistoryItem& item : items) {
    SCOPED_TRACE(item.actionId);
    EXPECT_EQ(item.isGroup, item.actionId == 900);
    EXPECT_EQ(Str(item.subIds.Ref()), item.actionId == 900 ? "901,902" : "");
    EXPECT_EQ(Str(item.actionName.Ref()), item.actionId == 900 ? "Group" : "Group - first");
    EXPECT_TRUE(item.hadUserInterface);
  }
}

TEST_F(ActionHistoryRows, TheActionRowOfAGroupLeaderIsWhatStays) {
  ActionHistoryIO history(Location(), log);
  ActionHistoryEntry e = Entry();
  e.actionId = 900;  // the preliminary history of a leader: both rows under one id
  e.groupRow = true;
  e.secondFlag = true;
  CreateActionHistoryEntry(&history, e);
  history.UpdatePerActionInstantiationState(900, 1, 1, Instant(1700000100LL * 1000000), 0,
                                            U8("Running"));
  std::vector<ActionHistoryItem> items;
  history.ReadActionHistoryItems({Instant(0), Instant(2000000000LL * 1000000)}, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].isGroup);
  EXPECT_EQ(Str(items[0].actionName.Ref()), "Group - first");
}

TEST_F(ActionHistoryRows, NoStoreOrAFailingStoreStopsNothing) {
  CreateActionHistoryEntry(nullptr, Entry());
  {
    ActionHistoryIO history(Location(), log);
    CreateActionHistoryEntry(&history, Entry());
  }
  // A store that refuses every row: the write fails inside and is swallowed.
  ORV_REQUIRE_TOOL("sqlite3");
  CheckedOutput("sqlite3 -batch " + ShellQuote(dir.File("ActionHistory.db")) + " " +
                ShellQuote("create trigger refuse before insert on ACTION_HISTORY "
                           "begin select raise(abort, 'refused'); end;"));
  action_history_internal::ForgetCheck();
  ActionHistoryIO broken(Location(), log);
  ActionHistoryEntry e = Entry();
  e.actionId = 950;
  EXPECT_THROW(broken.CreatePerActionData(950, U8(""), Instant(), U8(""), U8(""), U8(""), U8(""),
                                          false, false, false, false, U8("")),
               SQLite::Error);
  EXPECT_NO_THROW(CreateActionHistoryEntry(&broken, e));
}

TEST_F(ActionHistoryRows, PreliminaryEntriesFromTheGroupHeaders) {
  struct Case {
    const char* name;
    const char* uiName;
    const char* title;
    bool leadsGroup;
    const char* storedName;
    bool isGroup;
  };
  const std::vector<Case> cases = {
      {"single action named by its user-interface name", "Patch", "Title", false, "Patch", false},
      {"the title when the name is empty", "", "Title", false, "Title", false},
      {"a group leader: its action row stays", "Group", "", true, "Group", false},
  };
  std::uint64_t id = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionGroupHeaderSet headers;
    headers.issuerName = U8("operator");
    headers.uiName = View(c.uiName);
    headers.uiMessageTitle = View(c.title);
    ++id;
    ActionHistoryEntry e = PreliminaryHistoryEntry(headers, {id, 0}, id, c.leadsGroup,
                                                   Instant(1700000000LL * 1000000), U8("7,8"));
    EXPECT_EQ(Str(e.script.Ref()), "");
    {
      ActionHistoryIO history(Location(), log);
      CreateActionHistoryEntry(&history, e);
      history.UpdatePerActionInstantiationState(id, 1, 1, Instant(1700000100LL * 1000000), 0,
                                                U8("Running"));
      std::vector<ActionHistoryItem> items;
      history.ReadActionHistoryItems({Instant(0), Instant(2000000000LL * 1000000)}, items);
      ASSERT_FALSE(items.empty());
      const ActionHistoryItem& item = items.back();
      EXPECT_EQ(item.actionId, id);
      EXPECT_EQ(Str(item.actionName.Ref()), c.storedName);
      EXPECT_EQ(Str(item.issuerName.Ref()), "operator");
      EXPECT_EQ(item.isGroup, c.isGroup);
      EXPECT_TRUE(item.hadUserInterface);
    }
  }
}

}  // namespace

}  // namespace orv::action_engine
