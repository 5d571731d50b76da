/*
 * Wraps SQLite's C calls so that a failing result from a checked call becomes an Error carrying
 * the connection's message, while move-only owners close connections and finalise statements. The
 * usual path is open, prepare, bind, then a Stepper that runs the statement and resets it on
 * leaving scope, so that it can be bound again. Destructors must not raise, so closing, finalising
 * and resetting there report through one process-wide log function, held in an atomic like the
 * busy time-out bound. Transaction issues begin, commit and rollback as SQL on a borrowed
 * connection and tracks in active_ whether a rollback is still owed.
 */
#include "foundation/base_services/sqlite.h"

#include <atomic>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/time/clock.h"
#include "foundation/files/file_location.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

namespace SQLite {

namespace {

void WriteToStandardError(const UStringRef<UTF8>& message) {
  std::fwrite(message.begin(), 1, message.SizeInUnits(), stderr);
  std::fputc('\n', stderr);
}

// Atomic because one thread may replace the function while a destructor on another is logging;
// LogFailure loads it once per message.
std::atomic<FailureLog> failureLog{&WriteToStandardError};
std::atomic<unsigned> largestBusyTimeout{60000};

UStringRef<UTF8> ViewOf(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// Splits the code into its high part and its low byte, the primary code: 5 gives "0-5", and 1032
// (4 * 256 + 8) gives "4-8". With a connection the text is that of its latest failure, so call
// this before any other SQLite call on db.
std::string MessageOf(int resultCode, sqlite3* db) {
  const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
  std::string message = text ? text : "";
  unsigned code = static_cast<unsigned>(resultCode);
  message += " (SQLite error ";
  message += MakeString(ConstData(MakeAsciiDecimalNumeral(code >> 8, 1)));
  message += "-";
  message += MakeString(ConstData(MakeAsciiDecimalNumeral(code & 0xFF, 1)));
  message += ")";
  return message;
}

// Building the message allocates and may throw, so that work sits inside the try as well. A
// non-null db must still be open, since the message is read from it.
void LogResult(int resultCode, sqlite3* db, const char* operation) noexcept {
  try {
    std::string message = operation;
    message += ": ";
    message += MessageOf(resultCode, db);
    LogFailure(ViewOf(message));
  } catch (...) {
    // The failure log itself failed; there is nowhere left to report it.
  }
}

// Indexed by Transaction::Mode, so the order must match the enum's values 0, 1 and 2.
const char* const kBegin[] = {"begin deferred transaction", "begin immediate transaction",
                              "begin exclusive transaction"};

}  // namespace

Error::Error(int resultCode, sqlite3* db)
    : ExceptionPL(ViewOf(MessageOf(resultCode, db))), code_(resultCode) {}

void SetFailureLog(FailureLog log) {
  failureLog.store(log ? log : &WriteToStandardError);
}

void LogFailure(const UStringRef<UTF8>& message) noexcept {
  try {
    failureLog.load()(message);
  } catch (...) {
    // The failure log itself failed; there is nowhere left to report it.
  }
}

void SetLargestBusyTimeout(unsigned milliseconds) {
  largestBusyTimeout.store(milliseconds);
}

unsigned LargestBusyTimeout() {
  return largestBusyTimeout.load();
}

// --- Owners ----------------------------------------------------------------------------

AutoDatabase& AutoDatabase::operator=(AutoDatabase&& other) noexcept {
  // Without this test a self-move would close the connection and then keep nothing.
  if (&other != this) {
    CloseQuietly();
    db_ = other.Release();
  }
  return *this;
}

AutoDatabase::~AutoDatabase() {
  CloseQuietly();
}

void AutoDatabase::Dispose() {
  if (!db_)
    return;
  int rc = sqlite3_close(db_);
  // The error is built while the handle is still held, and db_ is cleared only after a successful
  // close, so the caller can finalise the remaining statements and call Dispose() again.
  if (rc != SQLITE_OK)
    throw Error(rc, db_);
  db_ = nullptr;
}

void AutoDatabase::CloseQuietly() noexcept {
  if (!db_)
    return;
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    // Logged before sqlite3_close_v2, because the message is read from the connection, which must
    // not be touched after that call.
    LogResult(rc, db_, "sqlite3_close");
    // Unfinalised statements keep the connection open; close_v2 frees it with the last of
    // them instead of leaking it.
    sqlite3_close_v2(db_);
  }
  db_ = nullptr;
}

AutoStmt& AutoStmt::operator=(AutoStmt&& other) noexcept {
  if (&other != this) {
    Dispose();
    stmt_ = other.Release();
  }
  return *this;
}

void AutoStmt::Dispose() noexcept {
  if (!stmt_)
    return;
  // The connection has to be fetched first: the statement is gone after sqlite3_finalize, but its
  // connection is still needed for the message.
  sqlite3* db = sqlite3_db_handle(stmt_);
  int rc = sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  if (rc != SQLITE_OK)
    LogResult(rc, db, "sqlite3_finalize");
}

// --- Calls -----------------------------------------------------------------------------

void ThrowError(int resultCode, sqlite3* db) {
  if (resultCode != SQLITE_OK)
    throw Error(resultCode, db);
}

void ThrowError(int resultCode, sqlite3_stmt* stmt) {
  if (resultCode != SQLITE_OK)
    throw Error(resultCode, stmt ? sqlite3_db_handle(stmt) : nullptr);
}

AutoDatabase open_db(const char* utf8Path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open(utf8Path, &raw);
  AutoDatabase db(raw);  // closes a half-opened handle on the way out
  // Error copies the message while the connection is open; db closes it only as the exception
  // unwinds. If SQLite could not allocate a handle, raw is null and the text comes from the code
  // alone.
  ThrowError(rc, raw);
  // From here on results carry the detail above the low byte, so code that compares ResultCode()
  // with a primary code must mask it with 0xFF first.
  ThrowError(sqlite3_extended_result_codes(raw, 1), raw);
  return db;
}

AutoDatabase open_read_only(const char* utf8Path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(utf8Path, &raw, SQLITE_OPEN_READONLY, nullptr);
  AutoDatabase db(raw);
  ThrowError(rc, raw);
  ThrowError(sqlite3_extended_result_codes(raw, 1), raw);
  return db;
}

void busy_timeout(sqlite3* db, int milliseconds) {
  ThrowError(sqlite3_busy_timeout(db, milliseconds), db);
}

// SQL holding only blanks or comments succeeds with a null statement, so the returned owner may be
// empty.
AutoStmt prepare(sqlite3* db, const char* sql, int byteCount) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, byteCount, &stmt, nullptr);
  AutoStmt owner(stmt);
  ThrowError(rc, db);
  return owner;
}

void exec(sqlite3* db, const char* sql, ExecCallback callback, void* context) {
  // No error string is requested, so there is none to free; the message comes from the connection
  // instead. A callback that returns non-zero stops the run and surfaces here as an Error.
  ThrowError(sqlite3_exec(db, sql, callback, context, nullptr), db);
}

int64_t last_insert_rowid(sqlite3* db) {
  return sqlite3_last_insert_rowid(db);
}

int changes(sqlite3* db) {
  return sqlite3_changes(db);
}

void bind_int(sqlite3_stmt* stmt, int index, int value) {
  ThrowError(sqlite3_bind_int(stmt, index, value), stmt);
}

void bind_int64(sqlite3_stmt* stmt, int index, int64_t value) {
  ThrowError(sqlite3_bind_int64(stmt, index, value), stmt);
}

void bind_double(sqlite3_stmt* stmt, int index, double value) {
  ThrowError(sqlite3_bind_double(stmt, index, value), stmt);
}

void bind_null(sqlite3_stmt* stmt, int index) {
  ThrowError(sqlite3_bind_null(stmt, index), stmt);
}

// The destructor argument decides who keeps the bytes: with SQLITE_STATIC the caller must keep
// them unchanged while bound, with SQLITE_TRANSIENT SQLite takes its own copy.
void bind_text(sqlite3_stmt* stmt, int index, const char* text, int byteCount,
               void (*destructor)(void*)) {
  ThrowError(sqlite3_bind_text(stmt, index, text, byteCount, destructor), stmt);
}

void bind_blob(sqlite3_stmt* stmt, int index, ConstData bytes, void (*destructor)(void*)) {
  // A zero-length blob needs a non-null pointer, or SQLite binds NULL.
  const void* p = bytes.Length() ? static_cast<const void*>(bytes.Start()) : "";
  ThrowError(sqlite3_bind_blob64(stmt, index, p, bytes.Length(), destructor), stmt);
}

int column_count(sqlite3_stmt* stmt) {
  return sqlite3_column_count(stmt);
}
int column_int(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_int(stmt, column);
}
int64_t column_int64(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_int64(stmt, column);
}
double column_double(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_double(stmt, column);
}
const unsigned char* column_text(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_text(stmt, column);
}
int column_type(sqlite3_stmt* stmt, int column) {
  return sqlite3_column_type(stmt, column);
}

ConstData column_blob(sqlite3_stmt* stmt, int column) {
  // The pointer first: sqlite3_column_bytes after it reports the size of that form.
  const unsigned char* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
  int n = sqlite3_column_bytes(stmt, column);
  // p is null for NULL and for a zero-length blob, so both come back as an empty range. The view
  // points into SQLite's memory and ends with the next step, reset or finalise.
  return ConstData(p, p + (p ? n : 0));
}

AutoUString<UTF8> column_name(sqlite3_stmt* stmt, int column) {
  const char* name = sqlite3_column_name(stmt, column);
  if (!name)
    throw Error(SQLITE_NOMEM, sqlite3_db_handle(stmt));
  return MakeUString(EncodingCast<UStringRef<UTF8>>(name));
}

// --- Typed binding and reading ---------------------------------------------------------

void bind(sqlite3_stmt* stmt, int index, const UStringRef<UTF8>& text) {
  size_t n = text.SizeInUnits();
  // A null pointer would bind NULL, so empty text points at a literal instead.
  const char* p = n ? reinterpret_cast<const char*>(text.begin()) : "";
  ThrowError(sqlite3_bind_text64(stmt, index, p, n, SQLITE_TRANSIENT, SQLITE_UTF8), stmt);
}

void bind(sqlite3_stmt* stmt, int index, uint32_t value) {
  // Widened to 64 bits because values above 2147483647 do not fit an int: 4294967295 is stored as
  // itself, not as -1.
  bind_int64(stmt, index, int64_t(value));
}
void bind(sqlite3_stmt* stmt, int index, uint8_t value) {
  bind_int64(stmt, index, int64_t(value));
}
void bind(sqlite3_stmt* stmt, int index, int64_t value) {
  bind_int64(stmt, index, value);
}
void bind(sqlite3_stmt* stmt, int index, bool value) {
  bind_int(stmt, index, value ? 1 : 0);
}

void bind(sqlite3_stmt* stmt, int index, const ManyVersionOfSize<128>& version) {
  std::string bytes;
  StringReceiver out(bytes);
  DataSerialize(out, version.Ref());
  // bytes is a local, so SQLite must copy it before this function returns.
  bind_blob(stmt, index, ConstData(bytes.data(), bytes.size()), SQLITE_TRANSIENT);
}

namespace {
template <class T>
T NarrowColumn(sqlite3_stmt* stmt, int index) {
  int64_t v = sqlite3_column_int64(stmt, index);
  // The sign is tested first, as the cast would turn -1 into a huge unsigned value. For uint8_t,
  // 255 passes while 256 and -1 throw.
  if (v < 0 || uint64_t(v) > std::numeric_limits<T>::max())
    throw std::out_of_range("SQLite integer value out of range");
  return static_cast<T>(v);
}
}  // namespace

template <>
UStringRef<UTF8> column<UStringRef<UTF8>>(sqlite3_stmt* stmt, int index) {
  // Text before size: sqlite3_column_text may convert the value to UTF-8, and the byte count must
  // describe the converted form. NULL yields a view with null ends.
  const uint8_t* p = sqlite3_column_text(stmt, index);
  int n = sqlite3_column_bytes(stmt, index);
  return UStringRef<UTF8>(p, p ? p + n : p);
}
template <>
uint32_t column<uint32_t>(sqlite3_stmt* stmt, int index) {
  return NarrowColumn<uint32_t>(stmt, index);
}
template <>
uint8_t column<uint8_t>(sqlite3_stmt* stmt, int index) {
  return NarrowColumn<uint8_t>(stmt, index);
}
template <>
int64_t column<int64_t>(sqlite3_stmt* stmt, int index) {
  return sqlite3_column_int64(stmt, index);
}
template <>
ManyVersionOfSize<128> column<ManyVersionOfSize<128>>(sqlite3_stmt* stmt, int index) {
  // Reads straight from SQLite's memory, so the version must be complete before the statement
  // moves on.
  ConstDataReader in(column_blob(stmt, index));
  ManyVersionOfSize<128> version;
  DataSerialize(in, version);
  return version;
}
template <>
bool column<bool>(sqlite3_stmt* stmt, int index) {
  return sqlite3_column_int(stmt, index) != 0;
}

// --- Stepper ---------------------------------------------------------------------------

Stepper::Stepper(sqlite3_stmt* stmt) : stmt_(stmt) {
  // A first step that fails never reaches the destructor: reset here, or the statement
  // stays stepped and its next bind fails with SQLITE_MISUSE.
  try {
    step();
  } catch (...) {
    sqlite3_reset(stmt_);
    throw;
  }
}

Stepper::~Stepper() {
  int rc = sqlite3_reset(stmt_);
  // sqlite3_reset repeats the error of a failed step, which step() has already raised; only a
  // failure that appears after a good step is new and gets logged.
  if (rc != SQLITE_OK && (result_ == SQLITE_ROW || result_ == SQLITE_DONE))
    LogResult(rc, sqlite3_db_handle(stmt_), "sqlite3_reset");
}

int Stepper::step() {
  result_ = sqlite3_step(stmt_);
  if (result_ != SQLITE_ROW && result_ != SQLITE_DONE)
    throw Error(result_, sqlite3_db_handle(stmt_));
  return result_;
}

int Stepper::reset() {
  int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) {
    // Records the failure so that the destructor does not log what is raised here.
    result_ = rc;
    throw Error(rc, sqlite3_db_handle(stmt_));
  }
  return step();
}

// --- Transaction -----------------------------------------------------------------------

Transaction::Transaction(sqlite3* db, Mode mode, Pause pause) : db_(db), pause_(std::move(pause)) {
  int m = int(mode);
  // A mode outside the enum falls back to deferred, which also keeps the index inside kBegin.
  if (m < 0 || m > 2)
    m = 0;
  exec(db_, kBegin[m]);
  // Set only after begin succeeded; if it throws, no transaction is owed a rollback.
  active_ = true;
}

Transaction::~Transaction() {
  if (!active_)
    return;
  try {
    Rollback();
  } catch (...) {
    // Destructors must not throw; SQLite discards an uncommitted transaction when the connection
    // closes.
  }
}

void Transaction::Commit() {
  // A failure leaves active_ true, which is what lets CommitWithRetry try again and the destructor
  // roll back.
  exec(db_, "commit transaction");
  active_ = false;
}

// Does nothing when the transaction is no longer active. Nine tries have eight pauses between
// them, 40 to 5120 ms, 10200 ms in total, on top of any busy time-out spent inside each commit.
void Transaction::CommitWithRetry() {
  unsigned pause = kFirstPauseMilliseconds;
  for (int attempt = 1; active_; ++attempt) {
    try {
      Commit();
    } catch (const Error&) {
      // A commit that the database answered by rolling the transaction back (a full disk, a
      // failed write) cannot succeed when tried again: nothing is left to commit. Only one
      // that is still open (a reader holding the database) waits and tries again.
      if (sqlite3_get_autocommit(db_) != 0) {
        active_ = false;
        throw;
      }
      // After the last try the transaction stays active, so the caller may still commit or roll
      // back before the scope ends.
      if (attempt == kCommitTries)
        throw;
      if (pause_)
        pause_(pause);
      else
        MilliSecondSleep(pause);
      pause *= 2;
    }
  }
}

void Transaction::Rollback() {
  exec(db_, "rollback transaction");
  active_ = false;
}

// --- Schema ----------------------------------------------------------------------------

AutoUString<UTF8> DatabaseSchema(sqlite3* db) {
  // Tables come first so that running the text in order creates each table before its indexes.
  // Indexes SQLite makes itself for constraints have null sql and are left out.
  static const char* const kQueries[] = {
      "select sql from sqlite_master where sql is not null and type = 'table' order by name",
      "select sql from sqlite_master where sql is not null and type = 'index' order by name"};
  std::string schema;
  for (const char* query : kQueries) {
    AutoStmt stmt = prepare(db, query);
    // The stepper goes out of scope before stmt, so the reset happens on a live statement. Each
    // text is appended before s.step() invalidates its view.
    for (Stepper s(stmt); s.HasRow(); s.step()) {
      UStringRef<UTF8> sql = column<UStringRef<UTF8>>(stmt, 0);
      schema.append(reinterpret_cast<const char*>(sql.begin()), sql.SizeInUnits());
      schema += ';';
    }
  }
  return MakeUString(ViewOf(schema));
}

}  // namespace SQLite

int SQLiteBusyTimeoutMilliseconds(TimeInterval timeout) {
  int64_t bound = SQLite::LargestBusyTimeout();
  // The bound is unsigned but sqlite3_busy_timeout takes an int, so larger settings are capped at
  // the greatest int.
  if (bound > std::numeric_limits<int>::max())
    bound = std::numeric_limits<int>::max();
  if (timeout == TimeInterval::Greatest())
    return int(bound);
  // Division drops the fraction: 1500900 microseconds gives 1500 ms, and 999 gives 0, which means
  // no waiting. With the default bound, 90 seconds gives 60000.
  int64_t ms = timeout.Microseconds() / 1000;
  if (ms < 0)
    ms = 0;
  return int(ms < bound ? ms : bound);
}

SQLite::AutoDatabase OpenSQLiteDatabase(const FileLocation& location, TimeInterval timeout,
                                        ConnectionType type) {
  CopiedUString<UTF8> path = location.PathRef();
  // p points into this buffer, so it must live until the open call has returned.
  AutoUString<UTF8> terminated = AutoNullTerminated(path, false);
  const char* p = reinterpret_cast<const char*>(terminated.begin());
  SQLite::AutoDatabase db =
      type == ReadOnlyConnection ? SQLite::open_read_only(p) : SQLite::open_db(p);
  // If this raises, db closes the new connection on the way out.
  SQLite::busy_timeout(db, SQLiteBusyTimeoutMilliseconds(timeout));
  return db;
}

}  // namespace orv::base_services
