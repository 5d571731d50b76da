// How SQLite queries wait and stop: a database held under an exclusive lock by a second
// writer (a Python process), a query that would run for ever, and values used after the
// values they were taken from are gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/base_services/sqlite.h"
#include "foundation/files/file_location.h"
#include "inspectors/files/sqlite_database.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

using expression_table::Evaluate;

class TestInterruption : public InspectorInterruption {};

// A context whose interrupter is never too soon and runs event on every check.
struct WaitContext : InspectorContext, InspectorInterrupter {
  explicit WaitContext(std::function<void()> event) : event_(std::move(event)) {}
  bool TooSoon() const override { return false; }
  void ThrowInterruptingEvent() const override {
    ++calls_;
    event_();
  }
  int Calls() const { return calls_; }

 private:
  std::function<void()> event_;
  mutable int calls_ = 0;
};

bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr)
    return false;
  std::fclose(f);
  return true;
}

// Waits for a path to appear, at most 30 s.
bool WaitFor(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A second writer: a Python process that holds db under an exclusive lock, with one row
// inserted and not yet committed, until the file "release" appears (at most 60 s), then
// commits and ends.
const char* const kWriter = R"py(
import os, sqlite3, sys, time
path, ready, release = sys.argv[1:4]
con = sqlite3.connect(path, isolation_level=None)
con.execute('BEGIN EXCLUSIVE')
con.execute('INSERT INTO t VALUES (2)')
open(ready, 'w').close()
deadline = time.monotonic() + 60
while not os.path.exists(release) and time.monotonic() < deadline:
    time.sleep(0.005)
con.execute('COMMIT')
)py";

class LockedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    CheckedOutput(
        "python3 -c " +
        ShellQuote("import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                   "c.execute('CREATE TABLE t (n)'); c.execute('INSERT INTO t VALUES (1)'); "
                   "c.commit()") +
        " " + ShellQuote(Db()));
    std::string command = "python3 -c " + ShellQuote(kWriter) + " " + ShellQuote(Db()) + " " +
                          ShellQuote(dir_.File("ready")) + " " + ShellQuote(Release());
    writer_ = popen(command.c_str(), "r");
    ASSERT_NE(writer_, nullptr);
    ASSERT_TRUE(WaitFor(dir_.File("ready"))) << "the writer never took its lock";
    largest_ = SQLite::LargestBusyTimeout();
  }
  void TearDown() override {
    ReleaseLock();
    if (writer_) {
      EXPECT_EQ(pclose(writer_), 0);
    }
    SQLite::SetLargestBusyTimeout(largest_);
  }

  std::string Db() const { return dir_.File("locked.db"); }
  std::string Release() const { return dir_.File("release"); }
  void ReleaseLock() const { WriteFile(Release(), ""); }
  std::string Of(const std::string& property) const {
    return property + " of sqlite database of file \"" + Db() + "\"";
  }

  TempFolder dir_;
  std::FILE* writer_ = nullptr;
  unsigned largest_ = 0;
};

const char* const kLocked = "error: database is locked (SQLite error 0-5)";

TEST_F(LockedDatabase, TheWaitIsBoundedWhenNothingInterrupts) {
  SQLite::SetLargestBusyTimeout(100);
  EXPECT_EQ(Evaluate(Of("encoding"), {}), kLocked);
  EXPECT_EQ(Evaluate(Of("number of rows of statement \"select n from t\""), {}), kLocked);
  EXPECT_EQ(Evaluate(Of("tables"), {}), kLocked);
}

TEST_F(LockedDatabase, AnswersOnceTheWriterLetsGo) {
  // The first check inside the wait lets the writer commit.
  WaitContext context([this] {
    if (!Exists(Release()))
      ReleaseLock();
  });
  EXPECT_EQ(Evaluate(Of("number of rows of statement \"select n from t\""), {}, &context),
            "integer: 2");
  EXPECT_GE(context.Calls(), 1);
}

TEST_F(LockedDatabase, AnInterruptionEndsTheWaitAsItself) {
  WaitContext context([] { throw TestInterruption(); });
  std::string interrupted = "error: " + expression_table::MessageOf(TestInterruption());
  EXPECT_EQ(Evaluate(Of("encoding"), {}, &context), interrupted);
  // A filter that reads an error as false must not swallow it.
  EXPECT_EQ(Evaluate("exists files whose (exists encoding of sqlite database of it) of folder \"" +
                         dir_.Path() + "\"",
                     {}, &context),
            interrupted);
  EXPECT_EQ(context.Calls(), 2);
}

TEST(SqliteQuery, AQueryWithoutEndStopsWhenInterrupted) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  CheckedOutput("python3 -c " +
                ShellQuote("import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                           "c.execute('CREATE TABLE t (n)'); c.commit()") +
                " " + ShellQuote(dir.File("a.db")));
  WaitContext context([&] {
    if (context.Calls() >= 50)
      throw TestInterruption();
  });
  std::string forever =
      "statement \"with recursive c(x) as (select 1 union all select x + 1 from c) "
      "select count(*) from c\" of sqlite database of it";
  std::string interrupted = "error: " + expression_table::MessageOf(TestInterruption());
  EXPECT_EQ(Evaluate("exists " + forever + " of file \"" + dir.File("a.db") + "\"", {}, &context),
            interrupted);
  EXPECT_EQ(context.Calls(), 50);
  EXPECT_EQ(Evaluate("exists files whose (exists " + forever + ") of folder \"" + dir.Path() + "\"",
                     {}, &context),
            interrupted);
}

// A file that exists but cannot be read (only without the superuser's rights, which read
// any file).
TEST(SqliteValues, AFileThatCannotBeOpened) {
  if (geteuid() == 0)
    GTEST_SKIP() << "the superuser reads every file";
  TempFolder dir;
  WriteFile(dir.File("closed.db"), "");
  ASSERT_EQ(chmod(dir.File("closed.db").c_str(), 0), 0);
  EXPECT_EQ(Evaluate("sqlite database of file \"" + dir.File("closed.db") + "\"", {}),
            "error: unable to open database file (SQLite error 0-14)");
}

// What the connection is opened with, as SQLite reports it.
TEST(SqliteValues, ConnectionsAreDefensive) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  CheckedOutput(
      "python3 -c " +
      ShellQuote(
          "import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute('CREATE TABLE t (n)')") +
      " " + ShellQuote(dir.File("a.db")));
  sqlite_db db(LocationAt<FileLocation>(dir.File("a.db")));
  for (int option : {SQLITE_DBCONFIG_DEFENSIVE, SQLITE_DBCONFIG_TRUSTED_SCHEMA,
                     SQLITE_DBCONFIG_DQS_DML, SQLITE_DBCONFIG_DQS_DDL}) {
    int on = -1;
    ASSERT_EQ(sqlite3_db_config(db.Handle(), option, -1, &on), SQLITE_OK);
    EXPECT_EQ(on, option == SQLITE_DBCONFIG_DEFENSIVE ? 1 : 0) << "option " << option;
  }
  EXPECT_EQ(sqlite3_db_readonly(db.Handle(), "main"), 1);
}

// Values taken from a database, a statement or a row stay usable after those are gone.
TEST(SqliteValues, OutliveTheValuesTheyCameFrom) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  CheckedOutput("python3 -c " +
                ShellQuote("import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                           "c.execute('CREATE TABLE t (n INTEGER, s TEXT)'); "
                           "c.execute(\"INSERT INTO t VALUES (42, 'kept')\"); c.commit()") +
                " " + ShellQuote(dir.File("a.db")));
  auto db = std::make_unique<sqlite_db>(LocationAt<FileLocation>(dir.File("a.db")));
  auto statement =
      std::make_unique<sqlite_statement>(*db, AsInspectorString(U8("select * from t")));
  auto row = std::make_unique<sqlite_row>(*statement);
  sqlite_column text = sqlite_column::Named(*row, AsInspectorString(U8("s")));
  sqlite_table table = sqlite_table::Find(*db, AsInspectorString(U8("t")));
  row.reset();
  statement.reset();
  db.reset();
  EXPECT_EQ(text.Text().Ref(), U8("kept"));
  EXPECT_EQ(table.ColumnType(0).Text().Ref(), U8("n: SQLITE_INTEGER"));
  EXPECT_EQ(table.Schema().Ref(), U8("CREATE TABLE t (n INTEGER, s TEXT)"));
}

}  // namespace

}  // namespace orv::file_inspectors
