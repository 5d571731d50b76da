#include "foundation/settings/action_history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/foundation/held_database.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

class Recorder : public ActionHistoryLogger {
 public:
  void Log(const UStringRef<UTF8>& text) override { lines.push_back(S(text)); }
  std::vector<std::string> lines;
};

std::string Sql(const std::string& file, const std::string& sql) {
  return CheckedOutput("sqlite3 -batch " + ShellQuote(file) + " " + ShellQuote(sql));
}

Instant Seconds(int64_t s) {
  return Instant(s * 1000000);
}

ActionRun Start(uint16_t runs, uint16_t tries, Instant start) {
  ActionRun run;
  run.runCount = runs;
  run.tryCount = tries;
  run.start = start;
  return run;
}

ActionRun Ended(ActionRun run, Instant end, bool failed, uint8_t code, int32_t exitCode) {
  run.end = end;
  run.ended = true;
  run.failed = failed;
  run.code = code;
  run.exitCode = exitCode;
  run.exitCodeValid = true;
  return run;
}

class ActionHistory : public ::testing::Test {
 protected:
  void SetUp() override { action_history_internal::ForgetCheck(); }
  void TearDown() override { action_history_internal::ForgetCheck(); }

  std::string File() const { return dir.File("ActionHistory.db"); }
  FileLocation Location() const { return LocationAt(File()); }

  TempFolder dir;
  Recorder log;
};

TEST_F(ActionHistory, ANewFileGetsEveryTableAndIndexAndVersion5) {
  ORV_REQUIRE_TOOL("sqlite3");
  { ActionHistoryIO history(Location(), log); }
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(Sql(File(), "pragma user_version;"), "5\n");
  EXPECT_EQ(Sql(File(), "select type, name from sqlite_master order by type, name;"),
            "index|ix_pkoffers\nindex|ix_pkrun\nindex|ix_pkstate\nindex|ix_pktime\n"
            "index|ix_pkuser\ntable|ACTION_HISTORY\ntable|ACTION_RUN_HISTORY\n"
            "table|ACTION_STATE_HISTORY\ntable|ACTION_USER_RESPONSE_HISTORY\ntable|OFFERS\n");
  EXPECT_EQ(Sql(File(), "select group_concat(name, ',') from pragma_table_info('ACTION_HISTORY');"),
            "ActionID,IssuerName,IssuedTime,ActionName,Script,ScriptType,HadUserInterface,"
            "Trivial,IsOffer,IsGroup,SubIDs,MetaData\n");
  // Opening again changes nothing.
  const std::string schema = Sql(File(), ".schema");
  { ActionHistoryIO again(Location(), log); }
  EXPECT_EQ(Sql(File(), ".schema"), schema);
}

// The connection a store opened last: SQLite hands every new connection of the process to
// an automatic extension, so the store's own settings can be read back on it.
sqlite3* gLastOpened = nullptr;
int NoteOpened(sqlite3* db, const char**, const sqlite3_api_routines*) {
  gLastOpened = db;
  return SQLITE_OK;
}

// A setting of a store's connection ("pragma synchronous"), read on that connection.
int ConnectionSetting(sqlite3* db, const char* pragma) {
  sqlite3_stmt* read = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, pragma, -1, &read, nullptr), SQLITE_OK);
  const int value = sqlite3_step(read) == SQLITE_ROW ? sqlite3_column_int(read, 0) : -1;
  sqlite3_finalize(read);
  return value;
}

// A commit of the history is on the disk when it returns: its connection syncs in full.
TEST_F(ActionHistory, ItsConnectionSyncsEveryCommitInFull) {
  auto note = reinterpret_cast<void (*)()>(&NoteOpened);
  ASSERT_EQ(sqlite3_auto_extension(note), SQLITE_OK);
  gLastOpened = nullptr;
  {
    ActionHistoryIO history(Location(), log);
    ASSERT_NE(gLastOpened, nullptr);
    EXPECT_EQ(ConnectionSetting(gLastOpened, "pragma synchronous"), 2);  // FULL
  }
  sqlite3_cancel_auto_extension(note);
  gLastOpened = nullptr;
}

// The history holds actions' scripts: the file and its journal are the agent's alone,
// whatever the creation mask, and a file an older agent left readable is closed up.
TEST_F(ActionHistory, TheFileAndItsJournalAreReadableByTheAgentAlone) {
  const mode_t mask = ::umask(022);
  auto modeOf = [](const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  {
    ActionHistoryIO history(Location(), log);
    EXPECT_EQ(modeOf(File()), 0600u);
    history.CreatePerActionData(42, U8("operator"), Seconds(1), U8("Patch"), U8("script"),
                                U8("text"), U8(""), false, false, false, false, U8(""));
  }
  for (const char* name : {"ActionHistory.db-journal", "ActionHistory.db-wal"}) {
    if (::access(dir.File(name).c_str(), F_OK) == 0) {
      EXPECT_EQ(modeOf(dir.File(name)), 0600u) << name;
    }
  }
  ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
  { ActionHistoryIO again(Location(), log); }
  EXPECT_EQ(modeOf(File()), 0600u);
  // A damaged file set aside is replaced by a private one too.
  WriteFile(File(), std::string(4096, 'x'));
  ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
  action_history_internal::ForgetCheck();
  { ActionHistoryIO replaced(Location(), log); }
  EXPECT_EQ(modeOf(File()), 0600u);
  ::umask(mask);
}

TEST_F(ActionHistory, AVersion2FileWithOnlyIsOfferGetsTheOtherColumnsInOrder) {
  ORV_REQUIRE_TOOL("sqlite3");
  Sql(File(),
      "CREATE TABLE ACTION_HISTORY (ActionID INTEGER NOT NULL PRIMARY KEY, IssuerName TEXT NOT "
      "NULL, IssuedTime INTEGER NOT NULL, ActionName TEXT NOT NULL, Script TEXT NOT NULL, "
      "ScriptType TEXT NOT NULL, HadUserInterface INTEGER NOT NULL, Trivial INTEGER NOT NULL, "
      "IsOffer INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO ACTION_HISTORY VALUES (7, 'op', 100, 'Old', 'script', 'text', 0, 1, 1);"
      "PRAGMA user_version = 2;");
  ActionHistoryIO history(Location(), log);
  EXPECT_EQ(Sql(File(), "pragma user_version;"), "5\n");
  EXPECT_EQ(Sql(File(), "select group_concat(name, ',') from pragma_table_info('ACTION_HISTORY');"),
            "ActionID,IssuerName,IssuedTime,ActionName,Script,ScriptType,HadUserInterface,"
            "Trivial,IsOffer,IsGroup,SubIDs,MetaData\n");
  const std::string schema = Sql(File(), ".schema ACTION_HISTORY");
  const std::size_t isOffer = schema.find("IsOffer"), isGroup = schema.find("IsGroup"),
                    subIds = schema.find("SubIDs"), metaData = schema.find("MetaData");
  ASSERT_NE(metaData, std::string::npos) << schema;
  EXPECT_LT(isOffer, isGroup);
  EXPECT_LT(isGroup, subIds);
  EXPECT_LT(subIds, metaData);
  EXPECT_EQ(Sql(File(), "select ActionID, IsOffer, IsGroup, SubIDs, MetaData from ACTION_HISTORY;"),
            "7|1|0||\n");
  EXPECT_NE(Sql(File(), ".tables"), "");
  history.UpdatePerActionInstantiationState(7, 1, 1, Seconds(150), 2, U8("Fixed"));
  std::vector<ActionHistoryItem> items;
  history.ReadActionHistoryItems({Seconds(0), Seconds(200)}, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(S(items[0].actionName.Ref()), "Old");
  EXPECT_TRUE(items[0].isOffer);
  EXPECT_TRUE(items[0].trivial);
}

TEST_F(ActionHistory, AFileOfRandomBytesIsSetAsideAndReplaced) {
  ORV_REQUIRE_TOOL("sqlite3");
  std::mt19937 random(15);
  std::string bytes(8192, '\0');
  for (char& b : bytes)
    b = char(random());
  WriteFile(File(), bytes);
  WriteFile(File() + ".bak", "an older copy");
  ActionHistoryIO history(Location(), log);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind(
                "Action history is corrupted, backing up and resetting action history: ", 0),
            0u);
  EXPECT_NE(log.lines[0].find("ActionHistory.db.bak"), std::string::npos) << log.lines[0];
  EXPECT_EQ(ReadFile(File() + ".bak"), bytes);
  EXPECT_EQ(Sql(File(), "pragma user_version;"), "5\n");
  EXPECT_EQ(Sql(File(), "pragma quick_check;"), "ok\n");
  std::vector<ActionHistoryItem> items;
  history.ReadActionHistoryItems({Instant::First(), Seconds(4000000000)}, items);
  EXPECT_TRUE(items.empty());
}

TEST_F(ActionHistory, ADatabaseThatFailsItsCheckIsSetAside) {
  ORV_REQUIRE_TOOL("sqlite3");
  std::string fill =
      "CREATE TABLE T (a INTEGER, b TEXT); CREATE INDEX ix ON T (b);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
      " INSERT INTO T SELECT i, printf('row %08d', i) FROM n;";
  Sql(File(), fill);
  // Damage the middle of the file, past the header page: the b-tree pages no longer agree.
  std::string bytes = ReadFile(File());
  ASSERT_GT(bytes.size(), 20000u);
  for (std::size_t i = 8192; i < 16384; ++i)
    bytes[i] = char(0x5A);
  WriteFile(File(), bytes);
  ActionHistoryIO history(Location(), log);
  ASSERT_EQ(log.lines.size(), 1u) << "the damage was not found";
  EXPECT_EQ(ReadFile(File() + ".bak"), bytes);
  EXPECT_EQ(Sql(File(), "pragma quick_check;"), "ok\n");
}

// Another process holds the file for longer than the wait: that is not damage. The opening
// fails, nothing is set aside, and once the lock is gone the rows are there.
TEST_F(ActionHistory, AFileHeldByAnotherProcessIsNotDamage) {
  {
    ActionHistoryIO history(Location(), log);
    history.CreatePerActionData(5, U8("op"), Seconds(100), U8("Kept"), U8("s"), U8("t"), U8(""),
                                false, false, false, false, U8(""));
    history.UpdatePerActionInstantiationState(5, 1, 1, Seconds(100), 0, U8("Fixed"));
  }
  action_history_internal::ForgetCheck();
  ShortBusyWait wait(100);
  HeldDatabase holder(File());
  ASSERT_TRUE(holder.Held());
  EXPECT_THROW(ActionHistoryIO history(Location(), log), SQLite::Error);
  EXPECT_TRUE(log.lines.empty());
  ASSERT_TRUE(holder.Release());
  struct stat st;
  EXPECT_NE(::stat((File() + ".bak").c_str(), &st), 0);
  ActionHistoryIO history(Location(), log);
  std::vector<ActionHistoryItem> items;
  history.ReadActionHistoryItems({Seconds(0), Seconds(200)}, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(S(items[0].state.Ref()), "Fixed");
  EXPECT_TRUE(log.lines.empty());
}

// A store given a short wait fails its opening at once while another process holds the
// file (the test would meet its time limit waiting for the layer's bound instead), and so
// does a write of an open store; once the lock goes the same store writes.
TEST_F(ActionHistory, AShortWaitFailsAtOnceWhileAnotherProcessHoldsTheFile) {
  { ActionHistoryIO history(Location(), log); }
  action_history_internal::ForgetCheck();
  const TimeInterval shortWait = TimeInterval::Millisecond() * 100;
  {
    HeldDatabase holder(File());
    ASSERT_TRUE(holder.Held());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_THROW(ActionHistoryIO history(Location(), log, shortWait), SQLite::Error);
    // Far below the layer's bound (60 s), whatever the machine's load.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  }
  ActionHistoryIO history(Location(), log, shortWait);
  HeldDatabase holder(File());
  ASSERT_TRUE(holder.Held());
  try {
    history.UpdatePerActionInstantiationState(5, 1, 1, Seconds(100), 0, U8("Fixed"));
    ADD_FAILURE() << "a write under another process's lock went through";
  } catch (const SQLite::Error& e) {
    EXPECT_EQ(e.ResultCode() & 0xFF, SQLITE_BUSY);
  }
  ASSERT_TRUE(holder.Release());
  history.UpdatePerActionInstantiationState(5, 1, 1, Seconds(100), 0, U8("Fixed"));
  EXPECT_FALSE(history.ReadLastRun(5).IsNull());
}

// A busy handler in place of the wait: it is asked each time the file is found locked, with
// the count of its calls for that statement; false fails the statement at once, true tries
// again, so that a write goes through once the other process lets go.
TEST_F(ActionHistory, ABusyHandlerDecidesHowLongAStatementWaitsForALock) {
  ActionHistoryIO history(Location(), log);
  std::vector<int> counts;
  bool release = false;
  HeldDatabase holder(File());
  ASSERT_TRUE(holder.Held());
  history.SetBusyHandler([&](int count) {
    counts.push_back(count);
    return count < 2;
  });
  try {
    history.UpdateOffer(9, U8("nobody"), true);
    ADD_FAILURE() << "a write under another process's lock went through";
  } catch (const SQLite::Error& e) {
    EXPECT_EQ(e.ResultCode() & 0xFF, SQLITE_BUSY);
  }
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2}));
  history.SetBusyHandler([&](int count) {
    if (count == 3 && !release) {
      release = true;
      EXPECT_TRUE(holder.Release());
    }
    return true;
  });
  history.UpdateOffer(9, U8("nobody"), true);
  EXPECT_TRUE(release);
  EXPECT_TRUE(*history.OfferIsHidden(9, U8("nobody")).Get());
}

// A history of a newer agent (version 6, a column of its own) is read and written as far as
// this agent knows it and keeps its version and its column.
TEST_F(ActionHistory, ANewerVersionIsUsedAndKeepsItsVersion) {
  ORV_REQUIRE_TOOL("sqlite3");
  { ActionHistoryIO history(Location(), log); }
  Sql(File(),
      "ALTER TABLE ACTION_HISTORY ADD COLUMN Later TEXT NOT NULL DEFAULT 'new';"
      "INSERT INTO ACTION_HISTORY (ActionID, IssuerName, IssuedTime, ActionName, Script, "
      "ScriptType, HadUserInterface, Trivial) VALUES (9, 'op', 100, 'N', 's', 't', 0, 0);"
      "INSERT INTO ACTION_STATE_HISTORY VALUES (9, 1, 1, 150, 0, 'Done');"
      "PRAGMA user_version = 6;");
  action_history_internal::ForgetCheck();
  {
    ActionHistoryIO history(Location(), log);
    std::vector<ActionHistoryItem> items;
    history.ReadActionHistoryItems({Seconds(0), Seconds(200)}, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].actionId, 9u);
    history.UpdateOffer(3, U8("bob"), true);
  }
  EXPECT_EQ(Sql(File(), "pragma user_version;"), "6\n");
  EXPECT_EQ(Sql(File(), "select Later from ACTION_HISTORY;"), "new\n");
  EXPECT_EQ(Sql(File(), "select OfferID, UserName, Hidden from OFFERS;"), "3|bob|1\n");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ActionHistory, RecordsAndReadsBack) {
  ActionHistoryIO history(Location(), log);
  history.CreatePerActionData(42, U8("operator"), Instant(1900000), U8("Patch"), U8("run x"),
                              U8("application/x-script"), U8("{meta}"), false, true, false, true,
                              U8("1,2"));
  history.UpdatePerActionData(42, true);
  history.UpdatePerActionInstantiationState(42, 3, 2, Seconds(500), 17, U8("Running"));
  history.UpdatePerActionInstantiationUserResponse(42, 3, ActionUserResponse::Value(1), U8("bob"));
  history.UpdatePerActionInstantiationUserResponse(42, 3, ActionUserResponse::Value(0),
                                                   U8("alice"));  // replaces bob's

  std::vector<ActionHistoryItem> items(1);  // not cleared: appended to
  history.ReadActionHistoryItems({Seconds(500), Seconds(500)}, items);
  ASSERT_EQ(items.size(), 2u);
  const ActionHistoryItem& item = items[1];
  EXPECT_EQ(item.actionId, 42u);
  EXPECT_EQ(item.totalActiveCount, 3u);
  EXPECT_EQ(item.activeCount, 2u);
  EXPECT_EQ(S(item.state.Ref()), "Running");
  EXPECT_EQ(S(item.issuerName.Ref()), "operator");
  EXPECT_EQ(item.issuedTime, Seconds(1));  // whole seconds
  EXPECT_EQ(item.changeTime, Seconds(500));
  EXPECT_TRUE(item.hadUserInterface);
  EXPECT_TRUE(item.trivial);
  EXPECT_FALSE(item.isOffer);
  EXPECT_TRUE(item.isGroup);
  EXPECT_EQ(S(item.subIds.Ref()), "1,2");
  EXPECT_EQ(S(item.metadata.Ref()), "{meta}");
  items.clear();
  history.ReadActionHistoryItems({Seconds(501), Seconds(900)}, items);
  EXPECT_TRUE(items.empty());

  ActionHistoryDetails details;
  ASSERT_TRUE(history.ReadActionHistoryDetails(42, 3, details));
  EXPECT_EQ(details.activeCount, 2u);
  EXPECT_EQ(details.line, 17u);
  EXPECT_EQ(S(details.script.Ref()), "run x");
  EXPECT_EQ(S(details.scriptType.Ref()), "application/x-script");
  EXPECT_EQ(S(details.userName.Ref()), "alice");
  EXPECT_EQ(details.response, 0);

  // A run without response or state rows.
  ASSERT_TRUE(history.ReadActionHistoryDetails(42, 4, details));
  EXPECT_EQ(details.activeCount, 0u);
  EXPECT_EQ(details.line, 0u);
  EXPECT_EQ(S(details.userName.Ref()), "");
  EXPECT_EQ(details.response, 0);
  EXPECT_EQ(S(details.script.Ref()), "run x");

  details.line = 99;
  EXPECT_FALSE(history.ReadActionHistoryDetails(43, 3, details));
  EXPECT_EQ(details.line, 99u);  // untouched
}

// The last run of an action is its state row of the highest total active count; an action
// with none has no last run. Its commits are synced.
TEST_F(ActionHistory, TheLastRunOfAnAction) {
  ActionHistoryIO history(Location(), log);
  EXPECT_TRUE(history.ReadLastRun(42).IsNull());
  history.UpdatePerActionInstantiationState(42, 2, 1, Seconds(700), 4, U8("Completed"));
  history.UpdatePerActionInstantiationState(42, 1, 3, Seconds(600), 9, U8("Failed"));
  history.UpdatePerActionInstantiationState(43, 5, 1, Seconds(800), 1, U8("Running"));
  const NullOr<ActionRunRecord> last = history.ReadLastRun(42);
  ASSERT_FALSE(last.IsNull());
  EXPECT_EQ(last->totalActiveCount, 2u);
  EXPECT_EQ(last->activeCount, 1u);
  EXPECT_EQ(last->changeTime, Seconds(700));
  EXPECT_EQ(last->line, 4u);
  EXPECT_EQ(S(last->state.Ref()), "Completed");
  EXPECT_TRUE(history.ReadLastRun(44).IsNull());
}

// Which actions the file holds runs of: every action with a run row or a state row (the
// listing of an earlier version of the file), read in one go; the store's own writes are
// added as it makes them, another connection's commit is seen at the next refresh, and a
// store that has not read them yet may hold runs of any action.
TEST_F(ActionHistory, TheIndexOfTheActionsWithRuns) {
  {
    ActionHistoryIO seed(Location(), log);
    seed.RecordRun(5, Start(1, 1, Seconds(100)), Seconds(100), 0, U8("Running"));
    seed.UpdatePerActionInstantiationState(6, 2, 1, Seconds(200), 3, U8("Completed"));
    seed.CreatePerActionData(9, U8("i"), Seconds(1), U8("n"), U8("s"), U8("t"), U8(""), false,
                             false, false, false, U8(""));
  }
  ActionHistoryIO history(Location(), log);
  EXPECT_TRUE(history.MayHoldRunsOf(7));
  history.RefreshRunIndex();
  EXPECT_TRUE(history.MayHoldRunsOf(5));
  EXPECT_TRUE(history.MayHoldRunsOf(6));
  EXPECT_FALSE(history.MayHoldRunsOf(7));
  EXPECT_FALSE(history.MayHoldRunsOf(9));  // described, never run
  history.RecordRun(7, Start(1, 1, Seconds(300)), Seconds(300), 0, U8("Running"));
  EXPECT_TRUE(history.MayHoldRunsOf(7));
  history.RefreshRunIndex();  // its own commit: nothing read again, nothing lost
  EXPECT_TRUE(history.MayHoldRunsOf(7));
  {
    ActionHistoryIO other(Location(), log);
    other.UpdatePerActionInstantiationState(8, 1, 1, Seconds(400), 1, U8("Running"));
  }
  EXPECT_FALSE(history.MayHoldRunsOf(8));
  history.RefreshRunIndex();
  EXPECT_TRUE(history.MayHoldRunsOf(8));
  EXPECT_TRUE(history.MayHoldRunsOf(7));
  // The reads prepared once answer each action as a statement prepared for it would.
  EXPECT_EQ(history.ReadLastRecordedRun(5)->start, Seconds(100));
  EXPECT_EQ(history.ReadLastRecordedRun(7)->start, Seconds(300));
  EXPECT_TRUE(history.ReadLastRecordedRun(6).IsNull());
  EXPECT_EQ(history.ReadLastRun(6)->line, 3u);
  EXPECT_EQ(history.ReadLastRun(8)->line, 1u);
}

TEST_F(ActionHistory, IdsAboveTheSignedRangeAndNegativeTimes) {
  ActionHistoryIO history(Location(), log);
  const uint64_t big = 0xFFFFFFFFFFFFFFF0ULL;
  history.CreatePerActionData(big, U8("i"), Instant(-1500000), U8("n"), U8("s"), U8("t"), U8(""),
                              false, false, false, false, U8(""));
  history.UpdatePerActionInstantiationState(big, 65535, 65535, Instant(-1500000), 65535, U8("x"));
  std::vector<ActionHistoryItem> items;
  history.ReadActionHistoryItems({Seconds(-10), Seconds(10)}, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].actionId, big);
  EXPECT_EQ(items[0].issuedTime, Seconds(-1));  // truncated toward zero
  EXPECT_EQ(items[0].totalActiveCount, 65535u);
}

TEST_F(ActionHistory, ACountOutsideSixteenBitsIsRefusedOnReading) {
  ORV_REQUIRE_TOOL("sqlite3");
  {
    ActionHistoryIO history(Location(), log);
    history.CreatePerActionData(5, U8("i"), Seconds(1), U8("n"), U8("s"), U8("t"), U8(""), false,
                                false, false, false, U8(""));
  }
  Sql(File(), "insert into ACTION_STATE_HISTORY values (5, 1, 70000, 10, 0, 'x');");
  ActionHistoryIO history(Location(), log);
  std::vector<ActionHistoryItem> items;
  try {
    history.ReadActionHistoryItems({Seconds(0), Seconds(100)}, items);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "SQLite integer value out of range");
  }
}

TEST_F(ActionHistory, PurgeKeepsWhatWasIssuedAtTheLimit) {
  ActionHistoryIO history(Location(), log);
  for (uint64_t id : {1, 2, 3}) {
    history.CreatePerActionData(id, U8("i"), Seconds(int64_t(id) * 100), U8("n"), U8("s"), U8("t"),
                                U8(""), false, false, false, false, U8(""));
    history.UpdatePerActionInstantiationState(id, 1, 1, Seconds(1000), 0, U8("done"));
    history.UpdatePerActionInstantiationUserResponse(id, 1, ActionUserResponse::Value(0), U8("u"));
  }
  history.PurgeActionHistoryItems(Instant(200900000));  // 200.9 s: the limit is 200
  std::vector<ActionHistoryItem> items;
  history.ReadActionHistoryItems({Seconds(0), Seconds(2000)}, items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].actionId + items[1].actionId, 5u);
  ActionHistoryDetails details;
  EXPECT_FALSE(history.ReadActionHistoryDetails(1, 1, details));
}

// An action issued without a date (0) is as old as its last state change: one that ran
// within the time kept (4) stays with its runs, one that did not (5) goes.
TEST_F(ActionHistory, AnActionWithoutAnIssueDateIsAsOldAsItsLastRun) {
  ActionHistoryIO history(Location(), log);
  for (uint64_t id : {4, 5}) {
    history.CreatePerActionData(id, U8("i"), Instant(), U8("n"), U8("s"), U8("t"), U8(""), false,
                                false, false, false, U8(""));
    history.UpdatePerActionInstantiationUserResponse(id, 1, ActionUserResponse::Value(0), U8("u"));
  }
  history.UpdatePerActionInstantiationState(4, 1, 1, Seconds(50), 0, U8("Failed"));
  history.UpdatePerActionInstantiationState(4, 2, 1, Seconds(300), 0, U8("Completed"));
  history.UpdatePerActionInstantiationState(5, 1, 1, Seconds(199), 0, U8("Completed"));
  history.RecordRun(4, Start(2, 1, Seconds(300)), Seconds(300), 0, U8("Running"));
  history.RecordRun(5, Start(1, 1, Seconds(199)), Seconds(199), 0, U8("Running"));
  history.PurgeActionHistoryItems(Seconds(200));
  EXPECT_EQ(history.ReadLastRun(4)->totalActiveCount, 2u);
  EXPECT_TRUE(history.ReadLastRun(5).IsNull());
  EXPECT_EQ(history.ReadLastRecordedRun(4)->runCount, 2u);
  EXPECT_TRUE(history.ReadLastRecordedRun(5).IsNull());
  ActionHistoryDetails details;
  EXPECT_TRUE(history.ReadActionHistoryDetails(4, 1, details));
  EXPECT_EQ(S(details.userName.Ref()), "u");
  EXPECT_FALSE(history.ReadActionHistoryDetails(5, 1, details));
}

// A file of the previous version (4) with its rows: it gains the engine's run table and
// keeps every row, and its runs still read as they were written.
TEST_F(ActionHistory, AVersion4FileGainsTheRunTableAndKeepsItsRows) {
  ORV_REQUIRE_TOOL("sqlite3");
  {
    ActionHistoryIO old(Location(), log);
    old.CreatePerActionData(7, U8("op"), Seconds(100), U8("Old"), U8("script"), U8("text"), U8(""),
                            false, false, false, false, U8(""));
    old.UpdatePerActionInstantiationState(7, 1, 1, Seconds(150), 2, U8("Completed"));
  }
  Sql(File(), "DROP TABLE ACTION_RUN_HISTORY; PRAGMA user_version = 4;");
  ActionHistoryIO history(Location(), log);
  EXPECT_EQ(Sql(File(), "pragma user_version;"), "5\n");
  EXPECT_EQ(Sql(File(), "select ActionID, TotalActiveCount, State from ACTION_STATE_HISTORY;"),
            "7|1|Completed\n");
  EXPECT_EQ(S(history.ReadLastRun(7)->state.Ref()), "Completed");
  EXPECT_TRUE(history.ReadLastRecordedRun(7).IsNull());
  history.RecordRun(7, Start(2, 1, Seconds(300)), Seconds(300), 0, U8("Running"));
  EXPECT_EQ(history.ReadLastRecordedRun(7)->runCount, 2u);
}

// The run's own row keeps what the engine wrote: a report's write of the listing's row
// (its analysis text, its time) changes neither the start nor the outcome; the end keeps the
// start; a retry opens its try anew; the period's end is kept with the run it followed.
TEST_F(ActionHistory, TheRunRowKeepsTheEnginesStartAndOutcome) {
  ActionHistoryIO history(Location(), log);
  const auto last = [&] { return *history.ReadLastRecordedRun(9); };
  history.RecordRun(9, Start(1, 1, Seconds(1000)), Seconds(1000), 0, U8("Running"));
  history.UpdatePerActionInstantiationState(9, 1, 1, Seconds(1100), 3, U8("anything at all"));
  ActionRun end{1, 1, Seconds(1000), Seconds(1800), true, true, 6, 2, true};
  end.start = Seconds(1750);  // not the start: an end keeps the start its row holds
  history.RecordRun(9, end, Seconds(1800), 4, U8("Failed"));
  history.UpdatePerActionInstantiationState(9, 1, 1, Seconds(1920), 4, U8("Fixed"));
  struct Case {
    const char* what;
    uint16_t tries;
    Instant start, end;
    bool ended, failed;
    uint8_t code;
    bool periodEnded;
  };
  const auto check = [&](const Case& c) {
    const ActionRun r = last();
    EXPECT_EQ(r.runCount, 1u) << c.what;
    EXPECT_EQ(r.tryCount, c.tries) << c.what;
    EXPECT_EQ(r.start, c.start) << c.what;
    EXPECT_EQ(r.end, c.end) << c.what;
    EXPECT_EQ(r.ended, c.ended) << c.what;
    EXPECT_EQ(r.failed, c.failed) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.periodEnded, c.periodEnded) << c.what;
  };
  check({"the end after a report", 1, Seconds(1000), Seconds(1800), true, true, 6, false});
  EXPECT_EQ(last().exitCode, 2);
  EXPECT_TRUE(last().exitCodeValid);
  // The listing holds the report's text and time, as before.
  EXPECT_EQ(S(history.ReadLastRun(9)->state.Ref()), "Fixed");
  EXPECT_EQ(history.ReadLastRun(9)->changeTime, Seconds(1920));
  history.RecordRun(9, Start(1, 2, Seconds(2000)), Seconds(2000), 0, U8("Running"));
  check({"a retry", 2, Seconds(2000), Instant(), false, false, 0, false});
  history.RecordPeriodEnd(9, 1);
  check({"its period's end", 2, Seconds(2000), Instant(), false, false, 0, true});
  history.RecordPeriodEnd(8, 1);  // no row: nothing
  EXPECT_TRUE(history.ReadLastRecordedRun(8).IsNull());
  // An end whose start no row holds takes the start it is given.
  history.RecordRun(8, Ended(Start(3, 1, Seconds(50)), Seconds(60), false, 0, 0), Seconds(60), 0,
                    U8("Completed"));
  EXPECT_EQ(history.ReadLastRecordedRun(8)->start, Seconds(50));
  EXPECT_TRUE(history.ReadLastRecordedRun(8)->ended);
  // The last run is the one of the highest run count.
  history.RecordRun(9, Start(2, 1, Seconds(3000)), Seconds(3000), 0, U8("Running"));
  EXPECT_EQ(last().runCount, 2u);
  EXPECT_FALSE(last().periodEnded);
}

TEST_F(ActionHistory, Offers) {
  ActionHistoryIO history(Location(), log);
  EXPECT_TRUE(history.OfferIsHidden(9, U8("alice")).IsNull());
  history.UpdateOffer(9, U8("alice"), false);
  history.UpdateOffer(9, U8("bob"), true);
  history.UpdateOffer(10, U8("alice"), true);
  ASSERT_FALSE(history.OfferIsHidden(9, U8("alice")).IsNull());
  EXPECT_FALSE(*history.OfferIsHidden(9, U8("alice")));
  EXPECT_TRUE(*history.OfferIsHidden(9, U8("bob")));
  history.UpdateOffer(9, U8("alice"), true);
  EXPECT_TRUE(*history.OfferIsHidden(9, U8("alice")));
  std::set<uint64_t> offers{1};
  history.ReadUserOffers(U8("alice"), offers);
  EXPECT_EQ(offers, (std::set<uint64_t>{1, 9, 10}));
  history.DeleteOffer(9);
  EXPECT_TRUE(history.OfferIsHidden(9, U8("bob")).IsNull());
  EXPECT_FALSE(history.OfferIsHidden(10, U8("alice")).IsNull());
}

TEST_F(ActionHistory, TwoStoresOverOneFile) {
  ActionHistoryIO manager(Location(), log);
  ActionHistoryIO ui(Location(), log);
  manager.UpdateOffer(1, U8("u"), true);
  EXPECT_TRUE(*ui.OfferIsHidden(1, U8("u")));
}

}  // namespace

}  // namespace orv::settings
