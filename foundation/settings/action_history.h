#pragma once

// The action history: an SQLite database ("ActionHistory.db" in the agent's global data
// folder, StoragePath::GetActionHistoryLocation) with one row per action, the user response
// and the state of each run of an action, and which offers each user has hidden.
//
//   ActionHistoryIO        one store: one connection to the file
//   ActionHistoryItem      one row of a history listing (an action's run in a time range)
//   ActionHistoryDetails   the details of one run
//   ActionUserResponse     the response code of a run, kept as the caller gives it
//
// The file ("pragma user_version" 5). Tables, columns in order:
//   ACTION_HISTORY                ActionID (primary key), IssuerName, IssuedTime, ActionName,
//                                 Script, ScriptType, HadUserInterface, Trivial, IsOffer,
//                                 IsGroup, SubIDs, MetaData
//   ACTION_USER_RESPONSE_HISTORY  ActionID, TotalActiveCount, Response, UserName
//   ACTION_STATE_HISTORY          ActionID, TotalActiveCount, ActiveCount, ChangeTime, Line,
//                                 State
//   OFFERS                        OfferID, UserName, Hidden
//   ACTION_RUN_HISTORY            ActionID, TotalActiveCount, ActiveCount, StartTime, EndTime,
//                                 Ended, Failed, Code, ExitCode, ExitCodeValid, PeriodEnded
// with the unique indexes ix_pkoffers (OfferID, UserName), ix_pkuser, ix_pkstate and
// ix_pkrun (ActionID, TotalActiveCount) and ix_pktime on ACTION_HISTORY (IssuedTime); so
// every "replace into" overwrites the row of the same key.
//
// ACTION_STATE_HISTORY is the listing the user sees: the engine and the reports' analyses
// both write its State text and ChangeTime. ACTION_RUN_HISTORY is the engine's own record
// of each run, which nothing else writes: the start of the last try of the run's relevant
// period, its end and outcome as the engine recorded them, and whether the relevant period
// ended after it. It is what a site made anew takes its runs from.
//
// Values: an Instant is stored as whole seconds (truncated toward zero) and read back as
// those seconds; the unsigned 64-bit action ids as the signed 64-bit integer of their bits;
// bools as 0 and 1. A stored count outside 0 to 65535 read into a 16-bit field raises
// std::out_of_range("SQLite integer value out of range"). NULL reads as 0 or the empty text.
//
// Opening (the constructor) checks the file once per process (foundation/settings/local_database.h:
// a file that is not a database or fails "pragma quick_check" is logged through the given
// logger as "Action history is corrupted, backing up and resetting action history: " and
// the error, moved to "ActionHistory.db.bak" and replaced by a new empty history; a file
// busy in another process for longer than the wait is not damage, and the opening fails with
// its SQLite::Error, the rows kept), then migrates an older file: for user_version 1 to 3
// the missing columns are added (IsOffer; IsGroup and SubIDs; MetaData, in this order),
// every missing table and index is created (a file of version 4 gains ACTION_RUN_HISTORY),
// no row is dropped, and a version below 5 is set to 5. A file of a newer version (above 5)
// is used as far as this layout goes and keeps its version.
//
// Failures: every SQLite failure after the check raises SQLite::Error; nothing else is
// repaired. Commits are synced ("pragma synchronous=FULL"): one that returned is on the
// disk, and a sync that failed raises. Every SQL text is a constant of this module and every value
// a bound parameter.
//
// Threads: each store has its own connection and is used by one thread at a time; the action
// manager and the user-interface message manager each keep one over the same file, and a
// connection waits for the other's lock for its busy wait (as long as the SQLite layer
// allows, unless its creator gives a shorter one) and then fails with SQLITE_BUSY. The
// action manager works on the agent's main loop: it gives a short wait and tries again
// later, so that a history another process keeps locked holds back only the runs.
//
// This module exists only in the agent (library orv_settings).
//
// Example:
//   ActionHistoryIO history(StoragePath::GetActionHistoryLocation(), log);
//   history.CreatePerActionData(42, U8("operator"), issued, U8("Patch"), script, U8("text"),
//                               U8(""), false, false, false, false, U8(""));
//   history.UpdatePerActionInstantiationState(42, 1, 1, Instant::Now(), 3, U8("Running"));
//   std::vector<ActionHistoryItem> items;
//   history.ReadActionHistoryItems({from, to}, items);

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "foundation/base/bytes/range.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base_services/sqlite.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/settings/local_database.h"

namespace orv::settings {

// The response code of a run, a 32-bit value whose meanings the callers define (the user
// interface: 0 accepted, 1 cancelled); the store keeps it unchanged.
struct ActionUserResponse {
  enum Value : int32_t {};
};

struct ActionHistoryItem {
  uint64_t actionId = 0;
  uint16_t totalActiveCount = 0;
  uint16_t activeCount = 0;
  base::CopiedUString<base::UTF8> state;
  base::CopiedUString<base::UTF8> issuerName;
  base::Instant issuedTime;
  base::Instant changeTime;
  base::CopiedUString<base::UTF8> actionName;
  bool hadUserInterface = false;
  bool trivial = false;
  bool isOffer = false;
  bool isGroup = false;
  base::CopiedUString<base::UTF8> subIds;
  base::CopiedUString<base::UTF8> metadata;
};

struct ActionHistoryDetails {
  uint16_t activeCount = 0;
  uint16_t line = 0;
  base::CopiedUString<base::UTF8> script;
  base::CopiedUString<base::UTF8> scriptType;
  base::CopiedUString<base::UTF8> userName;
  ActionUserResponse::Value response{};
};

// The state row of an action's latest run (the highest total active count).
struct ActionRunRecord {
  uint16_t totalActiveCount = 0;
  uint16_t activeCount = 0;
  base::Instant changeTime;
  uint16_t line = 0;
  base::CopiedUString<base::UTF8> state;
};

// The engine's record of one run (ACTION_RUN_HISTORY): the run count names the relevant
// period, the try count the try within it; start and end in whole seconds.
struct ActionRun {
  uint16_t runCount = 0;
  uint16_t tryCount = 0;
  base::Instant start;
  base::Instant end;
  bool ended = false;    // the engine recorded the run's end
  bool failed = false;   // at its end a failure code was in force
  uint8_t code = 0;      // that code
  int32_t exitCode = 0;  // the exit code its end recorded, when exitCodeValid
  bool exitCodeValid = false;
  bool periodEnded = false;  // the action went not relevant after the run
};

class ActionHistoryIO {
 public:
  // Opens, checks, repairs and migrates the file, each connection waiting at most busyWait
  // for a lock, as every later statement does. The logger is used during construction only.
  ActionHistoryIO(const files::FileLocation& file, ActionHistoryLogger& log,
                  base::TimeInterval busyWait = base::TimeInterval::Greatest());
  ActionHistoryIO(const ActionHistoryIO&) = delete;
  ActionHistoryIO& operator=(const ActionHistoryIO&) = delete;

  // How long later statements wait for a lock (as OpenSQLiteDatabase reads the interval).
  void SetBusyWait(base::TimeInterval busyWait);
  // In place of a fixed wait: each time a statement finds the file locked, retry(count) (the
  // count of calls before this one for that statement) waits as long as it likes and says
  // whether to try again; false fails the statement with SQLITE_BUSY. It is called on the
  // thread that runs the statement.
  void SetBusyHandler(std::function<bool(int count)> retry);
  // Whether the connection was opened for reading alone: SQLite does so without a word when
  // the file cannot be opened for writing (marked immutable, on a file system mounted
  // read-only), and every write of such a connection fails until it is opened again.
  bool ReadOnly() const;

  void CreatePerActionData(uint64_t actionId, const base::UStringRef<base::UTF8>& issuerName,
                           const base::Instant& issuedTime,
                           const base::UStringRef<base::UTF8>& actionName,
                           const base::UStringRef<base::UTF8>& script,
                           const base::UStringRef<base::UTF8>& scriptType,
                           const base::UStringRef<base::UTF8>& metadata, bool hadUserInterface,
                           bool trivial, bool isOffer, bool isGroup,
                           const base::UStringRef<base::UTF8>& subIds);
  void UpdatePerActionData(uint64_t actionId, bool hadUserInterface);
  void UpdatePerActionInstantiationUserResponse(uint64_t actionId, uint16_t totalActiveCount,
                                                ActionUserResponse::Value response,
                                                const base::UStringRef<base::UTF8>& userName);
  void UpdatePerActionInstantiationState(uint64_t actionId, uint16_t totalActiveCount,
                                         uint16_t activeCount, const base::Instant& changeTime,
                                         uint16_t line, const base::UStringRef<base::UTF8>& state);
  // Appends, in the order the database yields them, one item per state row whose change
  // time lies in [range.first, range.second] (both ends included, in seconds). Actions
  // without a state row are not listed. The vector is not cleared first.
  void ReadActionHistoryItems(const base::Range<base::Instant>& range,
                              std::vector<ActionHistoryItem>& items);
  // The state row of the action's highest total active count; null when it has none.
  base::NullOr<ActionRunRecord> ReadLastRun(uint64_t actionId);
  // In one transaction: the listing's state row (as UpdatePerActionInstantiationState) and
  // the run's own row. A start (run.ended false) writes the row anew from run.start; an end
  // sets the end, the outcome and the try count and keeps the start the row holds (a row
  // that has none takes run.start).
  void RecordRun(uint64_t actionId, const ActionRun& run, const base::Instant& changeTime,
                 uint16_t line, const base::UStringRef<base::UTF8>& state);
  // The relevant period of the run with the given run count ended (nothing when the action
  // has no such row).
  void RecordPeriodEnd(uint64_t actionId, uint16_t runCount);
  // The engine's row of the action's highest run count; null when it has none (a run of an
  // earlier version of the file, or none at all).
  base::NullOr<ActionRun> ReadLastRecordedRun(uint64_t actionId);
  // Which actions the file holds runs of (a row of ACTION_RUN_HISTORY or of
  // ACTION_STATE_HISTORY), so that a caller asks the file only about those: read in one go
  // when no connection has committed to the file since this store last read it ("pragma
  // data_version"; a store's own commits are not counted), and every action this store
  // writes a run or a state of is added as it writes. Raises SQLite::Error when the file
  // cannot be read (the last ids kept), as a read of a run does.
  void RefreshRunIndex();
  // False only for an action that no row named at the last RefreshRunIndex and that this
  // store has not written since; true before the first one.
  bool MayHoldRunsOf(uint64_t actionId) const;
  // In one transaction: the responses, the states and the rows of every action issued
  // before the limit (in seconds); an action issued at the limit stays, and so does one
  // issued without a date (0) whose state changed at or after the limit.
  void PurgeActionHistoryItems(const base::Instant& limit);
  // True and the details when the action has a row; missing response and state rows read
  // as 0 and empty text. False, with the record untouched, otherwise.
  bool ReadActionHistoryDetails(uint64_t actionId, uint16_t totalActiveCount,
                                ActionHistoryDetails& details);
  void DeleteOffer(uint64_t offerId);
  void UpdateOffer(uint64_t offerId, const base::UStringRef<base::UTF8>& userName, bool hidden);
  // Inserts the ids of all the user's offer rows, hidden or not.
  void ReadUserOffers(const base::UStringRef<base::UTF8>& userName, std::set<uint64_t>& offers);
  // Null when the user has no row for the offer; else its Hidden flag.
  base::NullOr<bool> OfferIsHidden(uint64_t offerId, const base::UStringRef<base::UTF8>& userName);

 private:
  void Migrate();

  base_services::SQLite::AutoDatabase db_;
  std::function<bool(int)> busyHandler_;  // SetBusyHandler's; SQLite calls it through this
  // The reads a walk makes for each action, prepared once (finalised before the connection
  // closes, as members after it).
  base_services::SQLite::AutoStmt lastRecordedRun_;
  base_services::SQLite::AutoStmt lastRun_;
  // RefreshRunIndex's ids, and the data version they were read at.
  std::unordered_set<uint64_t> runIndex_;
  bool runIndexRead_ = false;
  int64_t runIndexVersion_ = 0;
};

// A history whose connection cannot write is a history not opened: it could tell which runs
// were taken but keep none, and an offer a user hides would be lost. The action manager and
// the user-interface message manager both open their stores so.
class ActionHistoryReadOnly : public std::runtime_error {
 public:
  ActionHistoryReadOnly()
      : std::runtime_error("it opens for reading only: attempt to write a readonly database") {}
};

// The store over the file (as the constructor opens it), or ActionHistoryReadOnly when its
// connection opened for reading alone (the file marked immutable, its file system mounted
// read-only); the opener tries again later.
std::unique_ptr<ActionHistoryIO> OpenWritableActionHistory(const files::FileLocation& file,
                                                           ActionHistoryLogger& log,
                                                           base::TimeInterval busyWait);

// Whether the exception being handled says that the connection cannot write at all ("attempt
// to write a readonly database": its file or file system read-only, or the file moved away
// while open), which no retry on the same connection mends, unlike a lock or a full disk.
bool WriteRefusedUntilReopened();

namespace action_history_internal {
// Forgets that the check passed in this process, so the next store checks again. For
// tests.
void ForgetCheck();
}  // namespace action_history_internal

}  // namespace orv::settings
