/*
 * Keeps the record of actions, their states, runs, user responses and offers in a SQLite file and
 * reads it back. Opening makes the file private, lets OpenCheckedDatabase open it, sets the commit
 * mode and runs Migrate, so the other methods can count on the tables being there. Writers prepare
 * a statement, bind its values and run it by constructing a Stepper; many are "replace into"
 * statements that overwrite the row with the same key. Times are stored in whole seconds and ids
 * as signed 64-bit integers. An in-memory set of action ids, renewed by RefreshRunIndex, lets
 * MayHoldRunsOf answer without a query.
 */
#include "foundation/settings/action_history.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "foundation/files/open_file.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// A single flag for the whole process, created on first use and shared by all histories opened in
// it. It is handed to OpenCheckedDatabase at each opening.
MutexGuarded<bool>& CheckPassed() {
  static MutexGuarded<bool> passed(false);
  return passed;
}

constexpr char kCorrupted[] =
    "Action history is corrupted, backing up and resetting action history: ";

// Column order of the listing below: the migration adds columns after Trivial in this order.
constexpr const char* kCreate[] = {
    "create table if not exists ACTION_HISTORY ( ActionID INTEGER NOT NULL PRIMARY KEY, "
    "IssuerName TEXT NOT NULL, IssuedTime INTEGER NOT NULL, ActionName TEXT NOT NULL, "
    "Script TEXT NOT NULL, ScriptType TEXT NOT NULL, HadUserInterface INTEGER NOT NULL, "
    "Trivial INTEGER NOT NULL, IsOffer INTEGER NOT NULL DEFAULT 0, "
    "IsGroup INTEGER NOT NULL DEFAULT 0, SubIDs TEXT NOT NULL DEFAULT '', "
    "MetaData TEXT NOT NULL DEFAULT '' )",
    "create table if not exists ACTION_USER_RESPONSE_HISTORY ( ActionID INTEGER NOT NULL, "
    "TotalActiveCount INTEGER NOT NULL, Response INTEGER NOT NULL, UserName TEXT NOT NULL )",
    "create table if not exists ACTION_STATE_HISTORY ( ActionID INTEGER NOT NULL, "
    "TotalActiveCount INTEGER NOT NULL, ActiveCount INTEGER NOT NULL, "
    "ChangeTime INTEGER NOT NULL, Line INTEGER NOT NULL, State TEXT NOT NULL )",
    "create table if not exists OFFERS ( OfferID INTEGER NOT NULL, UserName TEXT NOT NULL, "
    "Hidden INTEGER NOT NULL )",
    "create unique index if not exists ix_pkoffers on OFFERS ( OfferID, UserName )",
    "create unique index if not exists ix_pkuser on ACTION_USER_RESPONSE_HISTORY "
    "( ActionID, TotalActiveCount )",
    "create unique index if not exists ix_pkstate on ACTION_STATE_HISTORY "
    "( ActionID, TotalActiveCount )",
    "create index if not exists ix_pktime on ACTION_HISTORY ( IssuedTime )",
    "create table if not exists ACTION_RUN_HISTORY ( ActionID INTEGER NOT NULL, "
    "TotalActiveCount INTEGER NOT NULL, ActiveCount INTEGER NOT NULL, "
    "StartTime INTEGER NOT NULL, EndTime INTEGER NOT NULL DEFAULT 0, "
    "Ended INTEGER NOT NULL DEFAULT 0, Failed INTEGER NOT NULL DEFAULT 0, "
    "Code INTEGER NOT NULL DEFAULT 0, ExitCode INTEGER NOT NULL DEFAULT 0, "
    "ExitCodeValid INTEGER NOT NULL DEFAULT 0, PeriodEnded INTEGER NOT NULL DEFAULT 0 )",
    "create unique index if not exists ix_pkrun on ACTION_RUN_HISTORY "
    "( ActionID, TotalActiveCount )",
};

constexpr int kVersion = 5;

// Fractions are lost: 1,999,999 microseconds become 1, and FromSeconds gives back 1,000,000. A
// time read from the database can therefore lie up to a second before the one that was written.
int64_t Seconds(const Instant& instant) {
  return instant.Microseconds() / 1000000;  // truncates toward zero
}

Instant FromSeconds(int64_t seconds) {
  return Instant(seconds * 1000000);
}

// SQLite integers have 64 bits. A value that does not fit throws instead of wrapping, since 65536
// would otherwise come back as run 0.
uint16_t Column16(sqlite3_stmt* stmt, int column) {
  const int64_t value = SQLite::column_int64(stmt, column);
  if (value < 0 || value > 65535)
    throw std::out_of_range("SQLite integer value out of range");
  return static_cast<uint16_t>(value);
}

// Reverses the cast in BindId. An id of 2 to the power 63 or more is stored as a negative number,
// the largest one as -1, and comes back unchanged. The queries compare ids for equality and do not
// order by them, so the sign does no harm.
uint64_t ColumnId(sqlite3_stmt* stmt, int column) {
  return static_cast<uint64_t>(SQLite::column_int64(stmt, column));
}

// The text SQLite hands out is good only until the statement steps on or ends, so the caller gets
// a copy.
CopiedUString<UTF8> ColumnText(sqlite3_stmt* stmt, int column) {
  return CopiedUString<UTF8>(SQLite::column<UStringRef<UTF8>>(stmt, column));
}

void BindId(sqlite3_stmt* stmt, int index, uint64_t id) {
  SQLite::bind(stmt, index, static_cast<int64_t>(id));
}

void BindCount(sqlite3_stmt* stmt, int index, uint16_t count) {
  SQLite::bind(stmt, index, uint32_t(count));
}

bool ColumnNamed(sqlite3_stmt* stmt, int column, const char* name) {
  // SQLite returns a null pointer for a NULL value, and strcmp must not be given one.
  const unsigned char* text = SQLite::column_text(stmt, column);
  return text != nullptr && std::strcmp(reinterpret_cast<const char*>(text), name) == 0;
}

}  // namespace

namespace action_history_internal {
// Acquire holds the lock to the end of the statement. The next opening then passes on a flag that
// is false again.
void ForgetCheck() {
  *CheckPassed().Acquire() = false;
}
}  // namespace action_history_internal

namespace {

// The history holds every action's script, with the values of the protected settings an
// action writes: the file is the agent's alone. SQLite gives its journal the file's mode.
const FileLocation& KeptPrivate(const FileLocation& file) {
  // Returns its argument so that it can be called inside the constructor's initializer, before
  // SQLite touches the file. A failure here is not reported; whether the history can be used is
  // left to the opening that follows.
  AutoUString<Local8Bit> path = file.LibPath();
  // Creates a missing file with mode 0600 before SQLite would create it with wider rights.
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  int fd = files::UnixPlatform::RETRY_open3(reinterpret_cast<const char*>(path.begin()),
                                            O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd != -1) {
    // Works on the open descriptor and not on the path, so the file that was examined is the one
    // that is changed. Only a regular file with group or other rights is touched, and its owner
    // bits are kept: 0644 becomes 0600.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0)
      ::fchmod(fd, st.st_mode & 0700);
    files::UnixPlatform::RETRY_close(fd);
  }
  return file;
}

}  // namespace

// The order matters: the mode is set before the file is opened, and Migrate comes last so that its
// changes are already committed in the full synchronous mode. That mode belongs to the connection
// and is not stored in the file, so it has to be set at each opening.
ActionHistoryIO::ActionHistoryIO(const FileLocation& file, ActionHistoryLogger& log,
                                 TimeInterval busyWait)
    : db_(OpenCheckedDatabase(KeptPrivate(file), CheckPassed(), log, U8(kCorrupted), busyWait)) {
  KeptPrivate(file);  // a damaged file set aside was replaced by a new one
  // The history is the record of the runs of actions: every commit reaches the disk before
  // it returns, and one that could not is an error to its caller.
  SQLite::exec(db_, "pragma synchronous=FULL");
  Migrate();
}

// SQLite keeps one busy handler for each connection, and a timeout is such a handler. This call
// therefore displaces what SetBusyHandler installed, and the other way round; the later call wins.
void ActionHistoryIO::SetBusyWait(TimeInterval busyWait) {
  SQLite::busy_timeout(db_, SQLiteBusyTimeoutMilliseconds(busyWait));
}

void ActionHistoryIO::SetBusyHandler(std::function<bool(int)> retry) {
  // SQLite keeps just the function pointer and "this", so the callable has to live in the object.
  // The object must stay at its address while the handler is installed. The count passed in tells
  // how often the handler has already been called for the same lock; true means try again, false
  // ends the wait with a busy error. An empty function throws when called, and so counts as giving
  // up.
  busyHandler_ = std::move(retry);
  SQLite::ThrowError(sqlite3_busy_handler(
                         db_,
                         [](void* self, int count) -> int {
                           // Nothing may be thrown through SQLite: a failing wait gives up.
                           try {
                             return static_cast<ActionHistoryIO*>(self)->busyHandler_(count) ? 1
                                                                                             : 0;
                           } catch (...) {
                             return 0;
                           }
                         },
                         this),
                     db_);
}

// SQLite answers 1 for read-only, 0 for writable and -1 for an unknown database name, so the test
// is for 1 and not for any nonzero value.
bool ActionHistoryIO::ReadOnly() const {
  return sqlite3_db_readonly(db_, "main") == 1;
}

std::unique_ptr<ActionHistoryIO> OpenWritableActionHistory(const files::FileLocation& file,
                                                           ActionHistoryLogger& log,
                                                           base::TimeInterval busyWait) {
  // A file that is up to date needs no write in Migrate, so a read-only one can get through the
  // constructor. It is found out here instead of at the first record, and the throw closes the
  // history again.
  auto history = std::make_unique<ActionHistoryIO>(file, log, busyWait);
  if (history->ReadOnly())
    throw ActionHistoryReadOnly();
  return history;
}

// May be called only while an exception is being handled: the bare throw raises that exception
// again to look at its type, and without one it would end the program.
bool WriteRefusedUntilReopened() {
  try {
    throw;
  } catch (const SQLite::Error& e) {
    // The low byte of an extended SQLite code is its primary code. For example 1032, a read-only
    // error of a special kind, has the low byte 8, which is SQLITE_READONLY.
    return (e.ResultCode() & 0xFF) == SQLITE_READONLY;
  } catch (...) {
    return false;
  }
}

// Brings a file to the present layout. A new file reports version 0 and just gets its tables.
// Versions 1 to 3 first get the columns they lack, version 4 gets the tables and indexes it lacks,
// and from version 5 on the create statements find everything there.
void ActionHistoryIO::Migrate() {
  int version = 0;
  {
    // The block ends the reading statement before the layout is changed below.
    SQLite::AutoStmt read = SQLite::prepare(db_, "pragma user_version");
    SQLite::Stepper step(read);
    if (step.HasRow())
      version = SQLite::column_int(read, 0);
  }
  if (version >= 1 && version <= 3) {
    // The columns are looked up instead of derived from the version, because SQLite refuses to add
    // a column that already exists.
    bool isOffer = false, isGroup = false, metaData = false;
    {
      SQLite::AutoStmt columns = SQLite::prepare(db_, "pragma table_info(ACTION_HISTORY)");
      // The column name is the second column of each row.
      for (SQLite::Stepper step(columns); step.HasRow() && !(isOffer && isGroup && metaData);
           step.step()) {
        isOffer = isOffer || ColumnNamed(columns, 1, "IsOffer");
        isGroup = isGroup || ColumnNamed(columns, 1, "IsGroup");
        metaData = metaData || ColumnNamed(columns, 1, "MetaData");
      }
    }
    if (!isOffer)
      SQLite::exec(db_, "ALTER TABLE ACTION_HISTORY ADD COLUMN IsOffer INTEGER NOT NULL DEFAULT 0");
    // IsGroup stands for SubIDs too; the two are added together. The defaults are required, since
    // SQLite adds a NOT NULL column to a table only with a default that is not null.
    if (!isGroup) {
      SQLite::exec(db_, "ALTER TABLE ACTION_HISTORY ADD COLUMN IsGroup INTEGER NOT NULL DEFAULT 0");
      SQLite::exec(db_, "ALTER TABLE ACTION_HISTORY ADD COLUMN SubIDs TEXT NOT NULL DEFAULT ''");
    }
    if (!metaData)
      SQLite::exec(db_, "ALTER TABLE ACTION_HISTORY ADD COLUMN MetaData TEXT NOT NULL DEFAULT ''");
  }
  // "if not exists" leaves an existing table as it is, whatever its columns. A new column
  // therefore needs an ALTER above as well as a place in kCreate, while a new table or index needs
  // only its entry there.
  for (const char* sql : kCreate)
    SQLite::exec(db_, sql);
  // A file of a newer agent keeps its version: it is read and written as far as this agent
  // knows it, and the newer agent finds its own layout again.
  if (version < kVersion)
    SQLite::exec(db_, "pragma user_version = 5");
}

// ActionID is the primary key, so recording an action again replaces its whole row, including what
// UpdatePerActionData had set. Its states, runs and responses are in other tables and stay.
void ActionHistoryIO::CreatePerActionData(
    uint64_t actionId, const UStringRef<UTF8>& issuerName, const Instant& issuedTime,
    const UStringRef<UTF8>& actionName, const UStringRef<UTF8>& script,
    const UStringRef<UTF8>& scriptType, const UStringRef<UTF8>& metadata, bool hadUserInterface,
    bool trivial, bool isOffer, bool isGroup, const UStringRef<UTF8>& subIds) {
  SQLite::AutoStmt stmt = SQLite::prepare(
      db_,
      "replace into ACTION_HISTORY ( ActionID, IssuerName, IssuedTime, ActionName, Script, "
      "ScriptType, MetaData, HadUserInterface, Trivial, IsOffer, IsGroup, SubIDs ) values "
      "( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? )");
  // The numbers follow the column list of the statement, not that of the table: MetaData is
  // seventh here but last in the table.
  BindId(stmt, 1, actionId);
  SQLite::bind(stmt, 2, issuerName);
  SQLite::bind(stmt, 3, Seconds(issuedTime));
  SQLite::bind(stmt, 4, actionName);
  SQLite::bind(stmt, 5, script);
  SQLite::bind(stmt, 6, scriptType);
  SQLite::bind(stmt, 7, metadata);
  SQLite::bind(stmt, 8, hadUserInterface);
  SQLite::bind(stmt, 9, trivial);
  SQLite::bind(stmt, 10, isOffer);
  SQLite::bind(stmt, 11, isGroup);
  SQLite::bind(stmt, 12, subIds);
  SQLite::Stepper step(stmt);
}

// Changes one column of an existing row. For an unknown id the statement matches nothing, and
// neither a row nor an error results.
void ActionHistoryIO::UpdatePerActionData(uint64_t actionId, bool hadUserInterface) {
  SQLite::AutoStmt stmt =
      SQLite::prepare(db_, "update ACTION_HISTORY set HadUserInterface = ?2 where ActionID = ?1");
  BindId(stmt, 1, actionId);
  SQLite::bind(stmt, 2, hadUserInterface);
  SQLite::Stepper step(stmt);
}

// The unique index on action and count leaves one response for each run, so a later answer
// replaces an earlier one.
void ActionHistoryIO::UpdatePerActionInstantiationUserResponse(uint64_t actionId,
                                                               uint16_t totalActiveCount,
                                                               ActionUserResponse::Value response,
                                                               const UStringRef<UTF8>& userName) {
  SQLite::AutoStmt stmt = SQLite::prepare(
      db_,
      "replace into ACTION_USER_RESPONSE_HISTORY ( ActionID, TotalActiveCount, Response, "
      "UserName ) values ( ?, ?, ?, ? )");
  BindId(stmt, 1, actionId);
  BindCount(stmt, 2, totalActiveCount);
  SQLite::bind(stmt, 3, int64_t(response));
  SQLite::bind(stmt, 4, userName);
  SQLite::Stepper step(stmt);
}

// There is one state row for each action and total count. The later states of a run overwrite the
// earlier ones, and the table holds the last known state and not every step to it.
void ActionHistoryIO::UpdatePerActionInstantiationState(uint64_t actionId,
                                                        uint16_t totalActiveCount,
                                                        uint16_t activeCount,
                                                        const Instant& changeTime, uint16_t line,
                                                        const UStringRef<UTF8>& state) {
  runIndex_.insert(actionId);  // before the write: a commit the caller missed is still asked
  SQLite::AutoStmt stmt = SQLite::prepare(
      db_,
      "replace into ACTION_STATE_HISTORY ( ActionID, TotalActiveCount, ActiveCount, "
      "ChangeTime, Line, State ) values ( ?, ?, ?, ?, ?, ? )");
  BindId(stmt, 1, actionId);
  BindCount(stmt, 2, totalActiveCount);
  BindCount(stmt, 3, activeCount);
  SQLite::bind(stmt, 4, Seconds(changeTime));
  BindCount(stmt, 5, line);
  SQLite::bind(stmt, 6, state);
  SQLite::Stepper step(stmt);
}

void ActionHistoryIO::RecordRun(uint64_t actionId, const ActionRun& run, const Instant& changeTime,
                                uint16_t line, const UStringRef<UTF8>& state) {
  // The state row and the run row are committed together or not at all. Immediate takes the write
  // lock at the beginning, so waiting for another writer happens here and not between the two
  // writes.
  SQLite::Transaction transaction(db_, SQLite::Transaction::Immediate);
  UpdatePerActionInstantiationState(actionId, run.runCount, run.tryCount, changeTime, line, state);
  // A start opens the row of its relevant period anew (a retry replaces the try before it);
  // an end keeps the start its row holds and adds the outcome.
  SQLite::AutoStmt stmt = SQLite::prepare(
      db_, run.ended
               ? "insert into ACTION_RUN_HISTORY ( ActionID, TotalActiveCount, ActiveCount, "
                 "StartTime, EndTime, Ended, Failed, Code, ExitCode, ExitCodeValid ) values "
                 "( ?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8, ?9 ) on conflict ( ActionID, "
                 "TotalActiveCount ) do update set ActiveCount = ?3, EndTime = ?5, Ended = 1, "
                 "Failed = ?6, Code = ?7, ExitCode = ?8, ExitCodeValid = ?9"
               : "replace into ACTION_RUN_HISTORY ( ActionID, TotalActiveCount, ActiveCount, "
                 "StartTime, EndTime, Ended, Failed, Code, ExitCode, ExitCodeValid, "
                 "PeriodEnded ) values ( ?1, ?2, ?3, ?4, 0, 0, 0, 0, 0, 0, 0 )");
  BindId(stmt, 1, actionId);
  BindCount(stmt, 2, run.runCount);
  BindCount(stmt, 3, run.tryCount);
  SQLite::bind(stmt, 4, Seconds(run.start));
  // The statement for a start has four parameters, so binding the others is possible only for an
  // end.
  if (run.ended) {
    SQLite::bind(stmt, 5, Seconds(run.end));
    SQLite::bind(stmt, 6, run.failed);
    SQLite::bind(stmt, 7, uint32_t(run.code));
    SQLite::bind(stmt, 8, int64_t(run.exitCode));
    SQLite::bind(stmt, 9, run.exitCodeValid);
  }
  { SQLite::Stepper step(stmt); }
  // The step above is confined to a block of its own, so it is over before the commit.
  transaction.Commit();
}

// The condition PeriodEnded = 0 makes a repeated call match no row, so it changes nothing. A run
// without a row is not created here.
void ActionHistoryIO::RecordPeriodEnd(uint64_t actionId, uint16_t runCount) {
  SQLite::AutoStmt stmt =
      SQLite::prepare(db_,
                      "update ACTION_RUN_HISTORY set PeriodEnded = 1 where ActionID = ? and "
                      "TotalActiveCount = ? and PeriodEnded = 0");
  BindId(stmt, 1, actionId);
  BindCount(stmt, 2, runCount);
  SQLite::Stepper step(stmt);
}

// Reads the ids again only when another connection has changed the file. data_version does not
// move for commits of this connection, which is why UpdatePerActionInstantiationState adds its ids
// to the set itself.
void ActionHistoryIO::RefreshRunIndex() {
  int64_t version = 0;
  {
    // The version is read before the ids. If another connection commits between the two reads, the
    // older version is remembered and the next call reads again; in the opposite order that change
    // could be missed.
    SQLite::AutoStmt read = SQLite::prepare(db_, "pragma data_version");
    SQLite::Stepper step(read);
    if (step.HasRow())
      version = SQLite::column_int64(read, 0);
  }
  if (runIndexRead_ && version == runIndexVersion_)
    return;
  // The ids are gathered in a local set, so an exception halfway leaves the old index and its
  // version as they were.
  std::unordered_set<uint64_t> ids;
  SQLite::AutoStmt stmt = SQLite::prepare(
      db_,
      "select ActionID from ACTION_RUN_HISTORY union select ActionID from ACTION_STATE_HISTORY");
  for (SQLite::Stepper step(stmt); step.HasRow(); step.step())
    ids.insert(ColumnId(stmt, 0));
  runIndex_ = std::move(ids);
  runIndexVersion_ = version;
  runIndexRead_ = true;
}

// False means that no run was known at the last refresh or has been written through this object
// since. True means only that the tables have to be asked: it is the answer for all ids before the
// first refresh, and purging does not take ids out of the set.
bool ActionHistoryIO::MayHoldRunsOf(uint64_t actionId) const {
  return !runIndexRead_ || runIndex_.count(actionId) != 0;
}

NullOr<ActionRun> ActionHistoryIO::ReadLastRecordedRun(uint64_t actionId) {
  // The statement is prepared on the first call and kept for later ones, which only bind another
  // id.
  if (!lastRecordedRun_.Get())
    lastRecordedRun_ = SQLite::prepare(
        db_,
        "select TotalActiveCount, ActiveCount, StartTime, EndTime, Ended, Failed, Code, "
        "ExitCode, ExitCodeValid, PeriodEnded from ACTION_RUN_HISTORY where ActionID = ? "
        "order by TotalActiveCount desc limit 1");
  sqlite3_stmt* stmt = lastRecordedRun_;
  BindId(stmt, 1, actionId);
  SQLite::Stepper step(stmt);
  // An action without a recorded run is an ordinary answer, given as an empty value and not as an
  // error.
  if (!step.HasRow())
    return NullOr<ActionRun>();
  ActionRun run;
  run.runCount = Column16(stmt, 0);
  run.tryCount = Column16(stmt, 1);
  run.start = FromSeconds(SQLite::column_int64(stmt, 2));
  run.end = FromSeconds(SQLite::column_int64(stmt, 3));
  run.ended = SQLite::column<bool>(stmt, 4);
  run.failed = SQLite::column<bool>(stmt, 5);
  // The code is stored as an integer but is one byte in ActionRun, so a value above 255 throws
  // instead of being cut.
  const int64_t code = SQLite::column_int64(stmt, 6);
  if (code < 0 || code > 255)
    throw std::out_of_range("SQLite integer value out of range");
  run.code = static_cast<uint8_t>(code);
  run.exitCode = static_cast<int32_t>(SQLite::column_int64(stmt, 7));
  run.exitCodeValid = SQLite::column<bool>(stmt, 8);
  run.periodEnded = SQLite::column<bool>(stmt, 9);
  return NullOr<ActionRun>(run);
}

// Takes the state row with the highest total count, which need not be the one with the latest
// ChangeTime. ReadLastRecordedRun does the same on the run table, with times and outcome instead
// of state and line.
NullOr<ActionRunRecord> ActionHistoryIO::ReadLastRun(uint64_t actionId) {
  if (!lastRun_.Get())
    lastRun_ = SQLite::prepare(
        db_,
        "select TotalActiveCount, ActiveCount, ChangeTime, Line, State from ACTION_STATE_HISTORY "
        "where ActionID = ? order by TotalActiveCount desc limit 1");
  sqlite3_stmt* stmt = lastRun_;
  BindId(stmt, 1, actionId);
  SQLite::Stepper step(stmt);
  if (!step.HasRow())
    return NullOr<ActionRunRecord>();
  ActionRunRecord run;
  run.totalActiveCount = Column16(stmt, 0);
  run.activeCount = Column16(stmt, 1);
  run.changeTime = FromSeconds(SQLite::column_int64(stmt, 2));
  run.line = Column16(stmt, 3);
  run.state = ColumnText(stmt, 4);
  return NullOr<ActionRunRecord>(run);
}

// Appends one item for each state row in the range, so an action with three runs in it appears
// three times, and one that has no state row does not appear. The statement asks for no order.
// What items already holds is kept.
void ActionHistoryIO::ReadActionHistoryItems(const Range<Instant>& range,
                                             std::vector<ActionHistoryItem>& items) {
  SQLite::AutoStmt stmt = SQLite::prepare(
      db_,
      "select AH.ActionID, TotalActiveCount, ActiveCount, State, IssuerName, IssuedTime, "
      "ChangeTime, ActionName, HadUserInterface, Trivial, IsOffer, IsGroup, SubIDs, MetaData "
      "from ACTION_HISTORY as AH, ACTION_STATE_HISTORY as ASH where AH.ActionID = "
      "ASH.ActionID   and ASH.ChangeTime between ? and ? ");
  // Both ends are included and both are cut to whole seconds like the stored times. An upper end
  // of 10.9 seconds becomes 10 and still admits a change made at 10.95; a lower end of 5.9 admits
  // one made at 5.1.
  SQLite::bind(stmt, 1, Seconds(range.first));
  SQLite::bind(stmt, 2, Seconds(range.second));
  for (SQLite::Stepper step(stmt); step.HasRow(); step.step()) {
    ActionHistoryItem item;
    item.actionId = ColumnId(stmt, 0);
    item.totalActiveCount = Column16(stmt, 1);
    item.activeCount = Column16(stmt, 2);
    item.state = ColumnText(stmt, 3);
    item.issuerName = ColumnText(stmt, 4);
    item.issuedTime = FromSeconds(SQLite::column_int64(stmt, 5));
    item.changeTime = FromSeconds(SQLite::column_int64(stmt, 6));
    item.actionName = ColumnText(stmt, 7);
    item.hadUserInterface = SQLite::column<bool>(stmt, 8);
    item.trivial = SQLite::column<bool>(stmt, 9);
    item.isOffer = SQLite::column<bool>(stmt, 10);
    item.isGroup = SQLite::column<bool>(stmt, 11);
    item.subIds = ColumnText(stmt, 12);
    item.metadata = ColumnText(stmt, 13);
    items.push_back(std::move(item));
  }
}

void ActionHistoryIO::PurgeActionHistoryItems(const Instant& limit) {
  // An action issued without a date (IssuedTime 0) is as old as its last run: else it
  // would lose its runs at every start, and they are what tells a site made anew which
  // actions have run.
#define ORV_PURGED                                                                         \
  "IssuedTime < ?1 and not ( IssuedTime = 0 and exists ( select 1 from "                   \
  "ACTION_STATE_HISTORY as S where S.ActionID = ACTION_HISTORY.ActionID and S.ChangeTime " \
  ">= ?1 ) )"
  // The rows of ACTION_HISTORY go last, because the other deletes find their ids through them and
  // would match nothing afterwards. With a limit of 1000, an action issued at 900 goes even if it
  // ran later, and one issued at 1000 stays. One with IssuedTime 0 stays if it has a state change
  // at 1200 and goes if its last one was at 800.
  constexpr const char* kPurge[] = {
      "delete from ACTION_USER_RESPONSE_HISTORY where ActionID in "
      "( select ActionID from ACTION_HISTORY where " ORV_PURGED " )",
      "delete from ACTION_RUN_HISTORY where ActionID in "
      "( select ActionID from ACTION_HISTORY where " ORV_PURGED " )",
      "delete from ACTION_STATE_HISTORY where ActionID in "
      "( select ActionID from ACTION_HISTORY where " ORV_PURGED " )",
      "delete from ACTION_HISTORY where " ORV_PURGED,
  };
#undef ORV_PURGED
  // One transaction holds the four deletes, so a failure between them does not leave an action
  // without its runs.
  SQLite::Transaction transaction(db_, SQLite::Transaction::Deferred);
  for (const char* sql : kPurge) {
    SQLite::AutoStmt stmt = SQLite::prepare(db_, sql);
    // ?1 occurs twice in the condition but is one parameter, so a single bind fills both places.
    SQLite::bind(stmt, 1, Seconds(limit));
    SQLite::Stepper step(stmt);
  }
  transaction.Commit();
}

// The outer joins give a row as soon as the action itself is known, even if the run has no state
// or no user response; numbers missing that way are NULL and read as 0. Both joins go by a unique
// key, so there is at most one row. The result is false only when ACTION_HISTORY lacks the action,
// and details is then left as it was.
bool ActionHistoryIO::ReadActionHistoryDetails(uint64_t actionId, uint16_t totalActiveCount,
                                               ActionHistoryDetails& details) {
  SQLite::AutoStmt stmt = SQLite::prepare(
      db_,
      "select ASH.ActiveCount, ASH.Line, AH.Script, AH.ScriptType, AUR.UserName, AUR.Response "
      "from ACTION_HISTORY as AH "
      "left outer join ACTION_USER_RESPONSE_HISTORY as AUR "
      "on AUR.ActionID = AH.ActionID and AUR.TotalActiveCount = ?1 "
      "left outer join ACTION_STATE_HISTORY as ASH "
      "on ASH.ActionID = AH.ActionID and ASH.TotalActiveCount = ?1 "
      "where AH.ActionID = ?2");
  BindCount(stmt, 1, totalActiveCount);
  BindId(stmt, 2, actionId);
  SQLite::Stepper step(stmt);
  if (!step.HasRow())
    return false;
  // Filled on the side and moved over at the end, so a value out of range that throws in between
  // does not leave details half written.
  ActionHistoryDetails read;
  read.activeCount = Column16(stmt, 0);
  read.line = Column16(stmt, 1);
  read.script = ColumnText(stmt, 2);
  read.scriptType = ColumnText(stmt, 3);
  read.userName = ColumnText(stmt, 4);
  read.response = static_cast<ActionUserResponse::Value>(SQLite::column_int(stmt, 5));
  details = std::move(read);
  return true;
}

// Removes the offer for all users, as the statement does not ask for a name.
void ActionHistoryIO::DeleteOffer(uint64_t offerId) {
  SQLite::AutoStmt stmt = SQLite::prepare(db_, "delete from OFFERS where OfferID = ?");
  BindId(stmt, 1, offerId);
  SQLite::Stepper step(stmt);
}

// An offer has one row for each user, so this adds the row or replaces its Hidden value.
void ActionHistoryIO::UpdateOffer(uint64_t offerId, const UStringRef<UTF8>& userName, bool hidden) {
  SQLite::AutoStmt stmt =
      SQLite::prepare(db_, "replace into OFFERS ( OfferID, UserName, Hidden ) values ( ?, ?, ? )");
  BindId(stmt, 1, offerId);
  SQLite::bind(stmt, 2, userName);
  SQLite::bind(stmt, 3, hidden);
  SQLite::Stepper step(stmt);
}

// Adds the user's offers to the set, hidden ones included, and does not clear it first.
void ActionHistoryIO::ReadUserOffers(const UStringRef<UTF8>& userName, std::set<uint64_t>& offers) {
  SQLite::AutoStmt stmt = SQLite::prepare(db_, "select OfferID from OFFERS where UserName = ?");
  SQLite::bind(stmt, 1, userName);
  for (SQLite::Stepper step(stmt); step.HasRow(); step.step())
    offers.insert(ColumnId(stmt, 0));
}

// Has three answers: empty if this user has no row for the offer, otherwise whether it is hidden.
// A caller must keep the empty one apart from false.
NullOr<bool> ActionHistoryIO::OfferIsHidden(uint64_t offerId, const UStringRef<UTF8>& userName) {
  SQLite::AutoStmt stmt =
      SQLite::prepare(db_, "select Hidden from OFFERS where OfferID = ? and UserName = ?");
  BindId(stmt, 1, offerId);
  SQLite::bind(stmt, 2, userName);
  SQLite::Stepper step(stmt);
  if (!step.HasRow())
    return NullOr<bool>();
  return NullOr<bool>(SQLite::column<bool>(stmt, 0));
}

}  // namespace orv::settings
