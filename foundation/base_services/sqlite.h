#pragma once

// A thin layer over SQLite 3: the agent's own databases call SQLite only through it (the SQLite
// inspectors also set handlers and read statement details on the raw handles it hands out).
//
//   SQLite::AutoDatabase   sole owner of one connection (sqlite3*)
//   SQLite::AutoStmt       sole owner of one prepared statement (sqlite3_stmt*)
//   SQLite::Stepper        steps a borrowed statement, checking every result
//   SQLite::Transaction    a scope that rolls back unless committed
//   SQLite::Error          the one exception of this layer
//   OpenSQLiteDatabase     opens a store read-write (or read-only) with a busy time-out
//
// Every SQLite call here that reports a failure raises SQLite::Error, whose message is the
// connection's message followed by " (SQLite error <extended>-<primary>)", for example
// "database is locked (SQLite error 0-5)". Column readers pass SQLite's results on as they
// come.
//
// Contracts:
// - SQL texts are constants of the program; values always go through bound parameters
//   (bind_*, bind). Never build SQL out of data.
// - Statements must be finalised (their AutoStmt gone) before their connection closes.
//   Dispose() of an AutoDatabase raises Error when SQLite refuses to close, and keeps the
//   handle. Destructors never throw: a failure of close, finalise or reset found there goes
//   to the failure log (SetFailureLog), and a connection that cannot close at once is
//   handed to sqlite3_close_v2, which frees it when its last statement is finalised.
// - A Transaction is active from construction until a commit or a rollback succeeds; a
//   failed commit leaves it active, and the end of its scope rolls it back (dropping any
//   error of that rollback). CommitWithRetry tries 9 times with pauses of 40, 80, ... 5120
//   ms between tries; the pause is injectable.
// - The busy time-out of OpenSQLiteDatabase is bounded by LargestBusyTimeout() (60 s
//   unless set), so a wedged peer cannot stall the agent for days.
// - Connections and statements are used by one thread at a time. The failure log and the
//   busy time-out bound are process-wide and may be set from any thread.
//
// Example:
//   SQLite::AutoDatabase db = OpenSQLiteDatabase(location);
//   SQLite::Transaction t(db);
//   SQLite::AutoStmt insert = SQLite::prepare(db, "insert into sites (name, version) "
//                                                 "values (?1, ?2)");
//   SQLite::bind(insert, 1, U8("actionsite"));
//   SQLite::bind(insert, 2, uint32_t(7));
//   SQLite::Stepper(insert);          // steps once; resets when it goes
//   t.CommitWithRetry();

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <type_traits>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::files {
class FileLocation;
}  // namespace orv::files

namespace orv::base_services {

namespace SQLite {

class Error : public base::ExceptionPL {
 public:
  using base::ExceptionPL::ExceptionPL;
  // The connection's current message (sqlite3_errmsg) and the code; without a connection
  // SQLite's text of the code.
  Error(int resultCode, sqlite3* db);

  // The code the error was raised for (extended codes included); 0 for an error made from
  // a text alone.
  int ResultCode() const { return code_; }

 private:
  int code_ = 0;
};

// Where destructors report failures they must not throw. Null restores the default,
// which writes the message and a newline to standard error.
using FailureLog = void (*)(const base::UStringRef<base::UTF8>& message);
void SetFailureLog(FailureLog log);
void LogFailure(const base::UStringRef<base::UTF8>& message) noexcept;

// Milliseconds; OpenSQLiteDatabase never waits longer on a locked database.
void SetLargestBusyTimeout(unsigned milliseconds);
unsigned LargestBusyTimeout();

class AutoDatabase {
 public:
  AutoDatabase() = default;
  explicit AutoDatabase(sqlite3* db) : db_(db) {}
  AutoDatabase(AutoDatabase&& other) noexcept : db_(other.Release()) {}
  AutoDatabase& operator=(AutoDatabase&& other) noexcept;
  AutoDatabase(const AutoDatabase&) = delete;
  AutoDatabase& operator=(const AutoDatabase&) = delete;
  ~AutoDatabase();

  // sqlite3_close; raises Error (keeping the handle) when it fails. Empty: nothing.
  void Dispose();
  sqlite3* Get() const { return db_; }
  operator sqlite3*() const { return db_; }
  sqlite3* Release() noexcept {
    sqlite3* db = db_;
    db_ = nullptr;
    return db;
  }

 private:
  void CloseQuietly() noexcept;
  sqlite3* db_ = nullptr;
};

class AutoStmt {
 public:
  AutoStmt() = default;
  explicit AutoStmt(sqlite3_stmt* stmt) : stmt_(stmt) {}
  AutoStmt(AutoStmt&& other) noexcept : stmt_(other.Release()) {}
  AutoStmt& operator=(AutoStmt&& other) noexcept;
  AutoStmt(const AutoStmt&) = delete;
  AutoStmt& operator=(const AutoStmt&) = delete;
  ~AutoStmt() { Dispose(); }

  // sqlite3_finalize; a failing result goes to the failure log. Empty: nothing.
  void Dispose() noexcept;
  sqlite3_stmt* Get() const { return stmt_; }
  operator sqlite3_stmt*() const { return stmt_; }
  sqlite3_stmt* Release() noexcept {
    sqlite3_stmt* stmt = stmt_;
    stmt_ = nullptr;
    return stmt;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Nothing for 0; otherwise raises Error with the connection's message.
void ThrowError(int resultCode, sqlite3* db);
void ThrowError(int resultCode, sqlite3_stmt* stmt);

// Read-write, created when missing, extended result codes on.
AutoDatabase open_db(const char* utf8Path);
// Read-only, never created, default VFS.
AutoDatabase open_read_only(const char* utf8Path);
void busy_timeout(sqlite3* db, int milliseconds);

// byteCount -1: up to the terminating NUL. The tail after the first statement is ignored.
AutoStmt prepare(sqlite3* db, const char* sql, int byteCount = -1);
using ExecCallback = int (*)(void* context, int columns, char** values, char** names);
void exec(sqlite3* db, const char* sql, ExecCallback callback = nullptr, void* context = nullptr);
int64_t last_insert_rowid(sqlite3* db);
int changes(sqlite3* db);

// Parameter indexes count from 1.
void bind_int(sqlite3_stmt* stmt, int index, int value);
void bind_int64(sqlite3_stmt* stmt, int index, int64_t value);
void bind_double(sqlite3_stmt* stmt, int index, double value);
void bind_null(sqlite3_stmt* stmt, int index);
void bind_text(sqlite3_stmt* stmt, int index, const char* text, int byteCount,
               void (*destructor)(void*));
// An inverted range binds 0 bytes.
void bind_blob(sqlite3_stmt* stmt, int index, base::ConstData bytes, void (*destructor)(void*));

int column_count(sqlite3_stmt* stmt);
int column_int(sqlite3_stmt* stmt, int column);
int64_t column_int64(sqlite3_stmt* stmt, int column);
double column_double(sqlite3_stmt* stmt, int column);
// Null for NULL; valid until the next step, reset or finalise.
const unsigned char* column_text(sqlite3_stmt* stmt, int column);
int column_type(sqlite3_stmt* stmt, int column);
base::ConstData column_blob(sqlite3_stmt* stmt, int column);
// Raises Error (out of memory, code 7) when SQLite has no name.
base::AutoUString<base::UTF8> column_name(sqlite3_stmt* stmt, int column);

// Typed binding. Texts are copied by SQLite; a null text binds the empty text, never NULL.
void bind(sqlite3_stmt* stmt, int index, const base::UStringRef<base::UTF8>& text);
void bind(sqlite3_stmt* stmt, int index, uint32_t value);
void bind(sqlite3_stmt* stmt, int index, uint8_t value);
void bind(sqlite3_stmt* stmt, int index, int64_t value);
void bind(sqlite3_stmt* stmt, int index, bool value);
// A version as its binary serialisation, a blob copied by SQLite.
void bind(sqlite3_stmt* stmt, int index, const base::ManyVersionOfSize<128>& version);
template <class Enum>
requires std::is_enum_v<Enum>
void bind(sqlite3_stmt* stmt, int index, Enum value) {
  bind_int(stmt, index, static_cast<int>(value));
}

// Typed reading. Narrow unsigned types raise std::out_of_range("SQLite integer value out of
// range") for values they cannot hold. A text is a view valid until the next step.
template <class T>
T column(sqlite3_stmt* stmt, int index);
template <>
base::UStringRef<base::UTF8> column<base::UStringRef<base::UTF8>>(sqlite3_stmt* stmt, int index);
template <>
uint32_t column<uint32_t>(sqlite3_stmt* stmt, int index);
template <>
uint8_t column<uint8_t>(sqlite3_stmt* stmt, int index);
template <>
int64_t column<int64_t>(sqlite3_stmt* stmt, int index);
template <>
bool column<bool>(sqlite3_stmt* stmt, int index);
// A version read from its serialised blob; raises what the reader raises for a short blob.
template <>
base::ManyVersionOfSize<128> column<base::ManyVersionOfSize<128>>(sqlite3_stmt* stmt, int index);
template <class T>
requires std::is_enum_v<T> T column(sqlite3_stmt* stmt, int index) {
  return static_cast<T>(column_int(stmt, index));
}

// Steps a borrowed statement: once at construction, then on each step(). The statement
// must outlive the stepper. The destructor resets the statement; a failing reset is logged
// when the last step had succeeded (a failed step was already raised).
class Stepper {
 public:
  explicit Stepper(sqlite3_stmt* stmt);
  Stepper(const Stepper&) = delete;
  Stepper& operator=(const Stepper&) = delete;
  ~Stepper();

  // SQLITE_ROW (100) or SQLITE_DONE (101); anything else raises Error.
  int step();
  // Resets the statement and steps it again: the stepper stands on the first row anew.
  int reset();
  int Result() const { return result_; }
  bool HasRow() const { return result_ == SQLITE_ROW; }

 private:
  sqlite3_stmt* stmt_;
  int result_ = 0;
};

class Transaction {
 public:
  enum Mode { Deferred = 0, Immediate = 1, Exclusive = 2 };
  // Called with the milliseconds to wait between commit tries; empty: MilliSecondSleep.
  using Pause = std::function<void(unsigned milliseconds)>;

  explicit Transaction(sqlite3* db, Mode mode = Deferred, Pause pause = Pause());
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Rolls an active transaction back; an error of that rollback is dropped.
  ~Transaction();

  void Commit();
  // Commits, trying again after growing pauses (kCommitTries in all) while the commit fails
  // and the transaction stays open; one the database rolled back raises at once.
  void CommitWithRetry();
  void Rollback();
  bool IsActive() const { return active_; }

  static constexpr int kCommitTries = 9;
  static constexpr unsigned kFirstPauseMilliseconds = 40;

 private:
  sqlite3* db_;
  Pause pause_;
  bool active_ = false;
};

// The sql of every table ordered by name, each followed by ";", then that of every index.
base::AutoUString<base::UTF8> DatabaseSchema(sqlite3* db);

}  // namespace SQLite

enum ConnectionType { ReadWriteConnection = 0, ReadOnlyConnection = 1 };

// The greatest interval (the default) asks for the longest wait allowed,
// SQLite::LargestBusyTimeout(); any other interval is its whole milliseconds, from 0 up to
// that bound.
SQLite::AutoDatabase OpenSQLiteDatabase(const files::FileLocation& location,
                                        base::TimeInterval timeout = base::TimeInterval::Greatest(),
                                        ConnectionType type = ReadWriteConnection);
// The busy time-out OpenSQLiteDatabase sets for an interval.
int SQLiteBusyTimeoutMilliseconds(base::TimeInterval timeout);

}  // namespace orv::base_services
