#pragma once

// Opening the agent's action history so that a damaged file never stops the agent: the first
// opening in a process checks the file, and a file that fails the check is set aside and
// replaced by a new empty database.
//
//   ActionHistoryLogger    where a store reports a damaged file; its creator passes its own
//                          log (the action manager's, the user-interface message manager's)
//   OpenCheckedDatabase    opens, checks once per process, repairs, opens again
//
// The check: open the file (created when missing) and run "pragma quick_check", whose one
// row must read "ok". A damaged file (one that fails the check, or whose steps fail with
// "not a database" or "corrupt") is logged as the store's message followed by the error's
// text and ", the damaged file is kept as <file>.bak", closed, and moved to its name with
// ".bak" appended (replacing an older one, with the retrying move of foundation/files/retry.h). Any
// other failure of the check (busy or locked by another process for longer than the wait,
// I/O, a full disk, an opening refused) is not damage: the file stays with its rows and the
// SQLite error passes to the caller. A passed check is remembered in the caller's flag, so
// later openings in the process skip it; a failed one is not, so the next opening checks
// again. The flag's lock is held through the check and the move, so two stores opened at
// once never check or move the file concurrently.
//
// The check's connection and the one returned wait for a locked database for the given
// interval, at most as long as the SQLite layer allows (OpenSQLiteDatabase,
// foundation/base_services/sqlite.h), never for days.
//
// Failures: an error of the move, an SQLite error of the check that is not damage, and any
// SQLite error of the opening that follows the check, pass to the caller.
//
// Example:
//   static MutexGuarded<bool> checked(false);
//   SQLite::AutoDatabase db = OpenCheckedDatabase(
//       file, checked, log,
//       U8("Action history is corrupted, backing up and resetting action history: "));

#include "foundation/base_services/sqlite.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/files/file_location.h"

namespace orv::settings {

class ActionHistoryLogger {
 public:
  virtual ~ActionHistoryLogger() = default;
  virtual void Log(const base::UStringRef<base::UTF8>& text) = 0;
};

base_services::SQLite::AutoDatabase OpenCheckedDatabase(
    const files::FileLocation& file, base::MutexGuarded<bool>& checked, ActionHistoryLogger& log,
    const base::UStringRef<base::UTF8>& message,
    base::TimeInterval busyWait = base::TimeInterval::Greatest());

// The sibling of the file whose name is the file's name with ".bak" appended.
files::FileLocation DamagedDatabaseLocation(const files::FileLocation& file);

}  // namespace orv::settings
