#include "foundation/settings/local_database.h"

#include <exception>

#include "foundation/base/text/text_ops.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/files/retry.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// The one row of "pragma quick_check" was not "ok": the text of that row.
class QuickCheckFailed : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// Whether an error met by the check says the file is damaged. Anything else (a database
// busy or locked by another process for longer than the wait, a full disk, an I/O error, an
// opening refused) says nothing about the rows, and moving the file aside would lose them.
bool IsDamage(const SQLite::Error& error) {
  const int primary = error.ResultCode() & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void Check(const FileLocation& file, TimeInterval busyWait) {
  SQLite::AutoDatabase db = OpenSQLiteDatabase(file, busyWait);
  {
    SQLite::AutoStmt check = SQLite::prepare(db, "pragma quick_check");
    SQLite::Stepper step(check);
    UStringRef<UTF8> answer =
        step.HasRow() ? SQLite::column<UStringRef<UTF8>>(check, 0) : UStringRef<UTF8>();
    if (!(answer == U8("ok")))
      throw QuickCheckFailed(U8("quick_check: ") + answer);
  }
  db.Dispose();
}

AutoUString<UTF8> TextOf(const std::exception& error) {
  if (const auto* debuggable = dynamic_cast<const DebuggableException*>(&error))
    return MakeUString(debuggable->uwhat());
  const char* what = error.what();
  const auto* p = reinterpret_cast<const uint8_t*>(what);
  return MakeUString(UStringRef<UTF8>(p, p + std::char_traits<char>::length(what)));
}

}  // namespace

FileLocation DamagedDatabaseLocation(const FileLocation& file) {
  if (file.IsBinary()) {
    AutoUString<Binary8Bit> path = MakeUString(file.BinaryPathRef());
    path += UStringRef<Binary8Bit>(reinterpret_cast<const uint8_t*>(".bak"),
                                   reinterpret_cast<const uint8_t*>(".bak") + 4);
    return FileLocation(path.Ref());
  }
  AutoUString<UTF8> path = MakeUString(file.PathRef().Ref());
  path += U8(".bak");
  return FileLocation(path);
}

SQLite::AutoDatabase OpenCheckedDatabase(const FileLocation& file, MutexGuarded<bool>& checked,
                                         ActionHistoryLogger& log, const UStringRef<UTF8>& message,
                                         TimeInterval busyWait) {
  {
    auto passed = checked.Acquire();
    if (!*passed) {
      bool damaged = false;
      AutoUString<UTF8> reason;
      try {
        Check(file, busyWait);
        *passed = true;
      } catch (const QuickCheckFailed& error) {
        damaged = true;
        reason = TextOf(error);
      } catch (const SQLite::Error& error) {
        if (!IsDamage(error))
          throw;  // the open fails and the file keeps its rows; the next opening checks again
        damaged = true;
        reason = TextOf(error);
      }
      if (damaged) {
        const FileLocation aside = DamagedDatabaseLocation(file);
        AutoUString<UTF8> line = MakeUString(message);
        line += reason.Ref();
        line += U8(", the damaged file is kept as ");
        line += aside.GetDisplayPath().Ref();
        log.Log(line.Ref());
        ForceMoveFileWithRetry(file, aside);
      }
    }
  }
  return OpenSQLiteDatabase(file, busyWait);
}

}  // namespace orv::settings
