#include "foundation/base_services/sqlite.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/time/clock.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs the sqlite3 command line on a database with the given input; its output.
std::string Sqlite3(const std::string& db, const std::string& input) {
  return CheckedOutput("printf '%s\\n' " + ShellQuote(input) + " | sqlite3 " + ShellQuote(db));
}

// A database file in a fresh folder, for the tests of the library alone.
class SQLiteStore : public ::testing::Test {
 protected:
  TempFolder dir;
  std::string path = dir.File("store.db");
};

// The same, for the tests that write or read the database with the sqlite3 command line.
class SQLiteTest : public SQLiteStore {
 protected:
  void SetUp() override { ORV_REQUIRE_TOOL("sqlite3"); }
};

// Another process that opens the database with the sqlite3 command line, runs `sql`
// (which takes a lock), and holds it until Release().
class LockHolder {
 public:
  LockHolder(const TempFolder& dir, const std::string& db, const std::string& sql)
      : locked_(dir.File("locked")), release_(dir.File("release")), done_(dir.File("done")) {
    unlink(locked_.c_str());
    unlink(release_.c_str());
    unlink(done_.c_str());
    std::string script = "{ printf '%s\\n' '.timeout 5000' " + ShellQuote(sql) + " '.shell touch " +
                         locked_ + "'; while [ ! -e " + release_ +
                         " ]; do sleep 0.02; done; echo 'commit;'; } | sqlite3 " + ShellQuote(db) +
                         " >/dev/null 2>&1; touch " + done_;
    if (RunCommand("( " + script + " ) >/dev/null 2>&1 &") != 0)
      throw std::runtime_error("cannot start sqlite3");
    WaitFor(locked_);
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (released_)
      return;
    released_ = true;
    WriteFile(release_, "");
    WaitFor(done_);
  }

 private:
  static void WaitFor(const std::string& file) {
    for (int i = 0; i < 1000 && !Exists(file); ++i)
      MilliSecondSleep(10);
    if (!Exists(file))
      throw std::runtime_error("the sqlite3 peer did not answer");
  }
  std::string locked_, release_, done_;
  bool released_ = false;
};

std::vector<std::string> captured;
void Capture(const UStringRef<UTF8>& message) {
  captured.push_back(Str(message));
}

TEST_F(SQLiteTest, ReadsValuesWrittenByTheCommandLine) {
  Sqlite3(path,
          "create table t(id integer primary key, name text, n integer, flag integer, b blob);"
          "insert into t values(1, 'caf\xc3\xa9', 4294967295, 7, x'00ff10');"
          "insert into t values(2, null, 4294967296, 0, null);"
          "insert into t values(3, '', -1, 1, x'');");
  SQLite::AutoDatabase db = SQLite::open_read_only(path.c_str());
  SQLite::AutoStmt stmt = SQLite::prepare(db, "select id, name, n, flag, b from t order by id");
  EXPECT_EQ(SQLite::column_count(stmt), 5);
  EXPECT_EQ(Str(SQLite::column_name(stmt, 1)), "name");

  SQLite::Stepper s(stmt);
  ASSERT_TRUE(s.HasRow());
  EXPECT_EQ(Str(SQLite::column<UStringRef<UTF8>>(stmt, 1)), "caf\xc3\xa9");
  EXPECT_EQ(SQLite::column<uint32_t>(stmt, 2), 4294967295u);
  EXPECT_EQ(SQLite::column<int64_t>(stmt, 2), 4294967295);
  EXPECT_TRUE(SQLite::column<bool>(stmt, 3));
  EXPECT_THROW(SQLite::column<uint8_t>(stmt, 2), std::out_of_range);
  ConstData blob = SQLite::column_blob(stmt, 4);
  EXPECT_EQ(MakeString(blob), std::string("\x00\xff\x10", 3));

  ASSERT_EQ(s.step(), SQLITE_ROW);
  EXPECT_EQ(SQLite::column_text(stmt, 1), nullptr);
  EXPECT_EQ(SQLite::column_type(stmt, 1), SQLITE_NULL);
  EXPECT_FALSE(SQLite::column<bool>(stmt, 3));
  try {
    SQLite::column<uint32_t>(stmt, 2);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "SQLite integer value out of range");
  }
  EXPECT_TRUE(SQLite::column_blob(stmt, 4).IsEmpty());

  ASSERT_EQ(s.step(), SQLITE_ROW);
  EXPECT_THROW(SQLite::column<uint32_t>(stmt, 2), std::out_of_range);
  EXPECT_THROW(SQLite::column<uint8_t>(stmt, 2), std::out_of_range);
  EXPECT_EQ(s.step(), SQLITE_DONE);
}

TEST_F(SQLiteTest, WritesValuesTheCommandLineReads) {
  enum class Schedule { Never = 0, Daily = 3 };
  {
    SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
    SQLite::exec(db, "create table t(a, b, c, d, e, f, g)");
    SQLite::AutoStmt insert =
        SQLite::prepare(db, "insert into t values(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    SQLite::bind(insert, 1, UStringRef<UTF8>());  // null reference: the empty text
    SQLite::bind(insert, 2, uint32_t(4294967295u));
    SQLite::bind(insert, 3, uint8_t(255));
    SQLite::bind(insert, 4, int64_t(-9007199254740993));
    SQLite::bind(insert, 5, true);
    SQLite::bind(insert, 6, Schedule::Daily);
    const char bytes[] = "\x01\x02";
    SQLite::bind_blob(insert, 7, ConstData(bytes + 2, bytes), SQLITE_TRANSIENT);  // inverted
    {
      SQLite::Stepper s(insert);
      EXPECT_EQ(s.Result(), SQLITE_DONE);
    }
    EXPECT_EQ(SQLite::changes(db), 1);
    EXPECT_EQ(SQLite::last_insert_rowid(db), 1);

    SQLite::bind(insert, 1, U8("x'; drop table t; --"));
    SQLite::bind_null(insert, 2);
    SQLite::bind_double(insert, 3, 0.5);
    SQLite::bind_int(insert, 4, -3);
    SQLite::bind_text(insert, 5, "abc", 2, SQLITE_STATIC);
    SQLite::bind_int64(insert, 6, 1);
    SQLite::bind_blob(insert, 7, ConstData(bytes, bytes + 2), SQLITE_STATIC);
    SQLite::Stepper s(insert);
    EXPECT_EQ(SQLite::last_insert_rowid(db), 2);
  }
  EXPECT_EQ(Sqlite3(path,
                    ".mode list\nselect quote(a), typeof(a), b, c, d, e, f, quote(g) "
                    "from t order by rowid;"),
            "''|text|4294967295|255|-9007199254740993|1|3|X''\n"
            "'x''; drop table t; --'|text||0.5|-3|ab|1|X'0102'\n");
}

TEST_F(SQLiteTest, VersionsAreStoredAsSerialisedBlobs) {
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  SQLite::exec(db, "create table v(x)");
  SQLite::AutoStmt insert = SQLite::prepare(db, "insert into v values(?1)");
  ManyVersionOfSize<128> version = TextToManyVersion(ConstData("12,4,0,7"));
  SQLite::bind(insert, 1, version);
  { SQLite::Stepper s(insert); }
  insert.Dispose();
  // One count byte, then the parts little-endian.
  EXPECT_EQ(Sqlite3(path, "select hex(x) from v;"), "040C000000040000000000000007000000\n");
  SQLite::AutoStmt select = SQLite::prepare(db, "select x from v");
  SQLite::Stepper s(select);
  ManyVersionOfSize<128> back = SQLite::column<ManyVersionOfSize<128>>(select, 0);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), version.begin()));
}

TEST_F(SQLiteStore, ErrorsCarryTheCodesInTheirText) {
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  try {
    SQLite::prepare(db, "select * from missing");
    FAIL() << "no exception";
  } catch (const SQLite::Error& e) {
    EXPECT_EQ(Str(e.uwhat()), "no such table: missing (SQLite error 0-1)");
  }
  SQLite::exec(db, "create table u(k unique)");
  SQLite::exec(db, "insert into u values(1)");
  try {
    SQLite::exec(db, "insert into u values(1)");
    FAIL() << "no exception";
  } catch (const SQLite::Error& e) {
    // SQLITE_CONSTRAINT_UNIQUE is 2067: extended part 8, primary 19.
    EXPECT_TRUE(EndsWith(Str(e.uwhat()), "(SQLite error 8-19)")) << Str(e.uwhat());
  }
  EXPECT_NO_THROW(SQLite::ThrowError(SQLITE_OK, db.Get()));
  EXPECT_THROW(SQLite::ThrowError(SQLITE_MISUSE, db.Get()), SQLite::Error);
  EXPECT_THROW(SQLite::open_read_only(dir.File("absent.db").c_str()), SQLite::Error);
  EXPECT_FALSE(Exists(dir.File("absent.db")));
}

TEST_F(SQLiteTest, ReadOnlyConnectionRefusesWrites) {
  Sqlite3(path, "create table t(a);");
  SQLite::AutoDatabase db =
      OpenSQLiteDatabase(FileLocation(EncodingCast<UStringRef<UTF8>>(path.c_str())),
                         TimeInterval::Second(), ReadOnlyConnection);
  try {
    SQLite::exec(db, "insert into t values(1)");
    FAIL() << "no exception";
  } catch (const SQLite::Error& e) {
    EXPECT_TRUE(EndsWith(Str(e.uwhat()), "(SQLite error 0-8)")) << Str(e.uwhat());
  }
}

TEST_F(SQLiteStore, StepperResetStandsOnTheFirstRowAgain) {
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  SQLite::AutoStmt stmt = SQLite::prepare(db, "select 42");
  SQLite::Stepper s(stmt);
  EXPECT_EQ(s.Result(), SQLITE_ROW);
  EXPECT_EQ(s.step(), SQLITE_DONE);
  EXPECT_EQ(s.reset(), SQLITE_ROW);
  EXPECT_EQ(SQLite::column_int(stmt, 0), 42);
}

// A statement whose first step failed is reset, so it can be bound and stepped again.
TEST_F(SQLiteStore, StatementIsReusableAfterAFailedFirstStep) {
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  SQLite::exec(db, "create table t (k integer primary key)");
  SQLite::AutoStmt insert = SQLite::prepare(db, "insert into t values (?)");
  SQLite::bind(insert, 1, uint32_t(1));
  { SQLite::Stepper first(insert); }
  SQLite::bind(insert, 1, uint32_t(1));
  EXPECT_THROW(SQLite::Stepper again(insert), SQLite::Error);
  SQLite::bind(insert, 1, uint32_t(2));  // SQLITE_MISUSE unless reset
  SQLite::Stepper next(insert);
  EXPECT_EQ(next.Result(), SQLITE_DONE);
}

TEST_F(SQLiteTest, SchemaListsTablesThenIndexesByName) {
  Sqlite3(path, "create table b(x);");
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  EXPECT_EQ(Str(SQLite::DatabaseSchema(db)), "CREATE TABLE b(x);");
  db.Dispose();
  Sqlite3(path,
          "create table a(y primary key); create index ib on b(x); create index ia on "
          "b(x desc);");
  db = SQLite::open_db(path.c_str());
  // The automatic index of a's primary key has no sql and is left out.
  EXPECT_EQ(Str(SQLite::DatabaseSchema(db)),
            "CREATE TABLE a(y primary key);CREATE TABLE b(x);"
            "CREATE INDEX ia on b(x desc);CREATE INDEX ib on b(x);");
}

TEST_F(SQLiteStore, DestructorsLogInsteadOfThrowing) {
  captured.clear();
  SQLite::SetFailureLog(&Capture);
  {
    SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
    SQLite::AutoStmt stmt = SQLite::prepare(db, "select 1");
    EXPECT_THROW(db.Dispose(), SQLite::Error);  // a statement is still open
    EXPECT_NE(db.Get(), nullptr);
    SQLite::AutoStmt leaked = SQLite::prepare(db, "select 2");
    sqlite3_stmt* raw = leaked.Release();
    {
      SQLite::AutoDatabase moved(std::move(db));
      EXPECT_EQ(db.Get(), nullptr);
    }  // closing fails: logged, and the handle lives on until its statements are finalised
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_TRUE(EndsWith(captured[0], "(SQLite error 0-5)")) << captured[0];
    sqlite3_finalize(raw);
  }
  SQLite::SetFailureLog(nullptr);
}

TEST_F(SQLiteTest, TransactionRollsBackUnlessCommitted) {
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  SQLite::exec(db, "create table t(a)");
  {
    SQLite::Transaction t(db);
    SQLite::exec(db, "insert into t values(1)");
    EXPECT_TRUE(t.IsActive());
  }
  {
    SQLite::Transaction t(db, SQLite::Transaction::Immediate);
    SQLite::exec(db, "insert into t values(2)");
    t.Commit();
    EXPECT_FALSE(t.IsActive());
  }
  {
    SQLite::Transaction t(db, SQLite::Transaction::Exclusive);
    SQLite::exec(db, "insert into t values(3)");
    t.Rollback();
    EXPECT_FALSE(t.IsActive());
  }
  EXPECT_EQ(Sqlite3(path, "select group_concat(a) from t;"), "2\n");
}

TEST_F(SQLiteTest, BusyTimeoutWaitsForAnotherProcess) {
  ORV_REQUIRE_TOOL("sleep", "touch");  // the lock holder's script
  Sqlite3(path, "create table t(a);");
  EXPECT_EQ(SQLiteBusyTimeoutMilliseconds(TimeInterval::Greatest()), 60000);
  EXPECT_EQ(SQLiteBusyTimeoutMilliseconds(TimeInterval(1999)), 1);
  EXPECT_EQ(SQLiteBusyTimeoutMilliseconds(TimeInterval(-5000)), 0);
  EXPECT_EQ(SQLiteBusyTimeoutMilliseconds(TimeInterval::Hour()), 60000);
  FileLocation location(EncodingCast<UStringRef<UTF8>>(path.c_str()));
  {
    LockHolder holder(dir, path, "begin exclusive;");
    SQLite::AutoDatabase db = OpenSQLiteDatabase(location, TimeInterval(50000));
    try {
      SQLite::exec(db, "insert into t values(1)");
      FAIL() << "no exception";
    } catch (const SQLite::Error& e) {
      EXPECT_EQ(Str(e.uwhat()), "database is locked (SQLite error 0-5)");
    }
  }
  LockHolder holder(dir, path, "begin exclusive;");
  std::string release = dir.File("release");
  // The peer lets go after a while; the statement waits for it rather than failing.
  RunCommand("( sleep 0.3; touch " + ShellQuote(release) + " ) &");
  SQLite::AutoDatabase db = OpenSQLiteDatabase(location);
  SQLite::exec(db, "insert into t values(1)");
  EXPECT_EQ(SQLite::changes(db), 1);
}

TEST_F(SQLiteTest, CommitRetriesWhileAReaderHoldsTheDatabase) {
  ORV_REQUIRE_TOOL("sleep", "touch");  // the lock holder's script
  Sqlite3(path, "create table t(a);");
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  std::vector<unsigned> pauses;
  std::unique_ptr<LockHolder> reader;
  {
    SQLite::Transaction t(db, SQLite::Transaction::Deferred, [&](unsigned ms) {
      pauses.push_back(ms);
      if (pauses.size() == 8)
        reader->Release();  // the ninth try succeeds
    });
    SQLite::exec(db, "insert into t values(1)");
    reader = std::make_unique<LockHolder>(dir, path, "begin; select count(*) from t;");
    t.CommitWithRetry();
    EXPECT_FALSE(t.IsActive());
  }
  EXPECT_EQ(pauses, (std::vector<unsigned>{40, 80, 160, 320, 640, 1280, 2560, 5120}));
  EXPECT_EQ(Sqlite3(path, "select count(*) from t;"), "1\n");
}

TEST_F(SQLiteTest, NineFailedCommitsRaiseAndRollBack) {
  ORV_REQUIRE_TOOL("sleep", "touch");  // the lock holder's script
  Sqlite3(path, "create table t(a);");
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  int pauses = 0;
  {
    SQLite::Transaction t(db, SQLite::Transaction::Deferred, [&](unsigned) { ++pauses; });
    SQLite::exec(db, "insert into t values(1)");
    LockHolder reader(dir, path, "begin; select count(*) from t;");
    try {
      t.CommitWithRetry();
      FAIL() << "no exception";
    } catch (const SQLite::Error& e) {
      EXPECT_EQ(Str(e.uwhat()), "database is locked (SQLite error 0-5)");
    }
    EXPECT_TRUE(t.IsActive());
    reader.Release();
  }
  EXPECT_EQ(pauses, 8);
  EXPECT_EQ(Sqlite3(path, "select count(*) from t;"), "0\n");
}

// A commit whose write fails (here: the file size limit, as a full disk does) is rolled back
// by the database: it is not tried again, as no try could succeed, and the caller learns it
// at once rather than after the retries' ten seconds.
TEST_F(SQLiteTest, ACommitTheDatabaseRolledBackIsNotTriedAgain) {
  Sqlite3(path, "create table t(a); pragma journal_mode=wal;");
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  SQLite::exec(db, "pragma journal_mode=wal");
  SQLite::exec(db, "pragma wal_checkpoint(truncate)");
  int pauses = 0;
  bool raised = false;
  {
    SQLite::Transaction t(db, SQLite::Transaction::Deferred, [&](unsigned) { ++pauses; });
    for (int i = 0; i < 100; ++i)
      SQLite::exec(db, "insert into t values(randomblob(2000))");
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 64 * 1024;
    void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
      t.CommitWithRetry();
    } catch (const SQLite::Error&) {
      raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(t.IsActive());
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(Sqlite3(path, "select count(*) from t;"), "0\n");
  // The connection goes on: the next transaction commits.
  SQLite::Transaction again(db);
  SQLite::exec(db, "insert into t values(1)");
  again.CommitWithRetry();
  EXPECT_EQ(Sqlite3(path, "select count(*) from t;"), "1\n");
}

}  // namespace

}  // namespace orv::base_services
