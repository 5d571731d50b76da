// The start-up checks of the site database: integrity check and reset, cleanup.

#include "trust/registry/site_db_maintenance.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/base/text/text_ops.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/build_variant.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

// The result is built from pointers into s, so s must stay alive and unmodified while the
// reference is in use.
UStringRef<UTF8> TextOf(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string StringOf(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

void Send(const SiteMapHolder::MessageCallback& message, const std::string& text, unsigned level) {
  if (message)
    message(U8("SiteDataDb"), TextOf(text), level);
}

// The suffix goes after the whole name, extension included, and the file stays in the same folder:
// "x.db" with "-wal" gives "x.db-wal".
FileLocation WithSuffix(const FileLocation& location, const char* suffix) {
  std::string name = StringOf(location.Name().NameURef()) + suffix;
  return location.Parent().Child(TextOf(name));
}

// A regular file (links followed) of 0 bytes.
bool IsEmptyFile(const FileLocation& location) {
  // A path that stat cannot read counts as not empty, so a failed lookup never leads to a reset.
  AutoUString<Local8Bit> path = location.LibPath();
  struct stat st;
  return ::stat(reinterpret_cast<const char*>(path.begin()), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size == 0;
}

}  // namespace

// Moves the database aside under ".bak", replacing an earlier backup. The connections to it must
// be closed first, as an open one would go on using the renamed files.
void HardResetSiteDataDb(const FileLocation& location) {
  for (const char* side : {"-wal", "-shm"}) {
    FileLocation file = WithSuffix(location, side);
    // For "x.db" this gives "x.db.bak-wal", the name under which SQLite looks for the log of
    // "x.db.bak". A side file left from an earlier backup is removed when there is no new one,
    // since it would not belong to the database moved here.
    FileLocation backup = WithSuffix(location, (std::string(".bak") + side).c_str());
    if (Exists(file))
      ForceMoveFileWithRetry(file, backup, FileRetryLog());
    else
      ForceNonexistenceWithRetry(backup, FileRetryLog());
  }
  // The main file goes last: if moving a side file throws, the database is still at its place and
  // the next check finds it again.
  ForceMoveFileWithRetry(location, WithSuffix(location, ".bak"), FileRetryLog());
}

void SiteMapHolder::OpenSiteDataDb(SQLite::AutoDatabase& handle) {
  // Emptied first, so that both early returns leave a null handle, which callers must test for.
  handle = SQLite::AutoDatabase();
  FileLocation location = StoragePath::GetSiteDataDbLocation();
  if (!Exists(location))
    return;
  SQLite::AutoDatabase db = Site::OpenSiteDataDb(location);
  // The query tools read the records through a read-only connection; the agent never
  // works on a database it cannot write.
  if (sqlite3_db_readonly(db, "main") == 1 && !SettingsWritesDisabled())
    return;
  handle = std::move(db);
}

// Compares the versions as numbers, part by part, so 1.1.10 is newer than 1.1.8 although it sorts
// before it as text. CleanupSiteDb uses this to keep the rows of a newer version.
bool SiteMapHolder::IsNewerSiteDataVersion(const UStringRef<UTF8>& version) {
  // The parts of ">Version a.b.c"; false when the text has another form.
  auto parts = [](std::string text, std::vector<unsigned long>& out) {
    const std::string prefix = ">Version ";
    if (text.compare(0, prefix.size(), prefix) != 0)
      return false;
    text.erase(0, prefix.size());
    size_t at = 0;
    for (;;) {
      // At most nine digits are read, so a part is at most 999999999 and fits a 32-bit unsigned
      // long. A tenth digit makes the whole text invalid below.
      size_t digits = 0;
      unsigned long value = 0;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) {
        value = value * 10 + static_cast<unsigned long>(text[at] - '0');
        ++at;
        ++digits;
      }
      if (digits == 0 || (at < text.size() && text[at] >= '0' && text[at] <= '9'))
        return false;
      out.push_back(value);
      if (at == text.size())
        return true;
      if (text[at] != '.')
        return false;
      // After a dot another number must follow: "1.1." fails in the next round with no digits.
      ++at;
    }
  };
  std::vector<unsigned long> given, ours;
  if (!parts(StringOf(version), given) || !parts(cSITE_DATA_VERSION, ours))
    return false;
  for (size_t i = 0; i < std::max(given.size(), ours.size()); ++i) {
    // Missing parts count as 0, so 1.2 and 1.2.0 are equal and neither is newer.
    unsigned long a = i < given.size() ? given[i] : 0, b = i < ours.size() ? ours[i] : 0;
    if (a != b)
      return a > b;
  }
  return false;
}

// Returns true only when the database was moved aside. False covers a sound database, a missing
// one, one already checked and an error that is no proof of damage.
bool SiteMapHolder::CheckSiteDataDb(const MessageCallback& message) {
  FileLocation location = StoragePath::GetSiteDataDbLocation();
  if (sitedataDbChecked || !Exists(location))
    return false;
  try {
    // SQLite takes a file of 0 bytes for an empty database; here it is a database that lost
    // its content, and taking it for empty would drop every site.
    if (IsEmptyFile(location)) {
      Send(message, "File corrupted: reset it.", 2);
      Send(message, "The file is empty.", 1000);
      Site::CloseSiteDataDb();
      HardResetSiteDataDb(location);
      return true;
    }
    SQLite::AutoDatabase db;
    try {
      db = OpenSQLiteDatabase(location, TimeInterval::Greatest(), ReadWriteConnection);
      std::string result;
      {
        // The inner block ends the statement before Dispose, because SQLite does not fully close a
        // connection that still has statements.
        SQLite::AutoStmt check = SQLite::prepare(db, "PRAGMA quick_check");
        SQLite::Stepper step(check);
        // A sound database yields the single row "ok"; otherwise the first row describes a
        // problem. With no row the result stays empty and is treated as damage.
        if (step.HasRow() && SQLite::column_text(check, 0))
          result = reinterpret_cast<const char*>(SQLite::column_text(check, 0));
      }
      db.Dispose();
      std::string upper = result;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 'a' + 'A');
      if (upper != "OK") {
        Send(message, "File corrupted: reset it.", 2);
        Send(message, "quick_check result: " + result + ".", 1000);
        Site::CloseSiteDataDb();
        HardResetSiteDataDb(location);
        return true;
      }
      Send(message, "File check OK.", 1000);
      sitedataDbChecked = true;
    } catch (const SQLite::Error& e) {
      // Only damage moves the database aside; a busy, full or failing disk fails this check
      // and the database is checked again at the next start.
      int code = db.Get() ? (sqlite3_errcode(db) & 0xFF) : SQLITE_ERROR;
      // The mask above drops the extended part of the code: 267 (SQLITE_CORRUPT_VTAB) becomes 11,
      // SQLITE_CORRUPT. If the open left no handle, the code is SQLITE_ERROR and nothing is moved.
      bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
      // Dropped only after its error code was read, and before the files are moved.
      db = SQLite::AutoDatabase();
      if (damaged) {
        Send(message,
             std::string("Error while accessing the SQLite DB: ") + e.what() + ". Reset it.", 2);
        Site::CloseSiteDataDb();
        HardResetSiteDataDb(location);
        return true;
      }
      Send(message, std::string("Error while accessing the SQLite DB: ") + e.what() + ".", 2);
    }
  } catch (const std::exception& e) {
    // Also reached when the reset itself throws. The checked flag stays unset, so a later call
    // checks again.
    Send(message, std::string("Got unexpected error: ") + e.what() + ".", 1000);
  }
  return false;
}

void SiteMapHolder::CleanupSiteDb() {
  FileLocation location = StoragePath::GetSiteDataDbLocation();
  if (!Exists(location))
    return;
  SQLite::AutoDatabase db =
      OpenSQLiteDatabase(location, TimeInterval::Greatest(), ReadWriteConnection);
  {
    // Names are copied because SQLite's column text is valid only until the next step.
    std::vector<CopiedUString<UTF8>> orphans;
    {
      SQLite::AutoStmt select =
          SQLite::prepare(db, "SELECT SiteName, SiteVersion FROM SITEDATA_INFO");
      for (SQLite::Stepper step(select); step.HasRow(); step.step()) {
        UStringRef<UTF8> name = SQLite::column<UStringRef<UTF8>>(select, 0);
        if (!SearchForSiteName(name) &&
            !IsNewerSiteDataVersion(SQLite::column<UStringRef<UTF8>>(select, 1)))
          orphans.emplace_back(name);
      }
    }
    if (!orphans.empty()) {
      SQLite::AutoStmt statements[] = {
          SQLite::prepare(db, "DELETE FROM SITEDATA_INFO WHERE SiteName = ?"),
          SQLite::prepare(db, "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?"),
          SQLite::prepare(db, "DELETE FROM NOTATION_FILE WHERE Site_Name = ?"),
          SQLite::prepare(db, "DELETE FROM SIDELINED_STATE WHERE Site_Name = ?"),
      };
      // One transaction covers all orphans and all four tables, so a failure leaves no site with
      // only part of its rows.
      SQLite::Transaction t(db, SQLite::Transaction::Deferred);
      for (const CopiedUString<UTF8>& name : orphans)
        for (SQLite::AutoStmt& s : statements) {
          SQLite::bind(s, 1, name.Ref());
          SQLite::Stepper step(s);
        }
      t.CommitWithRetry();
    }
    // VACUUM cannot run inside a transaction or beside a running statement, hence its place after
    // both blocks. It runs even when no orphan was found.
    SQLite::exec(db, "VACUUM");
  }
  db.Dispose();
}

// Replaces the stored URLs with current and hands back the former ones in previous, which stays
// empty if anything throws.
void SiteMapHolder::RefreshAllowedSites(const std::set<URL>& current, std::set<URL>& previous) {
  previous.clear();
  SQLite::AutoDatabase db;
  OpenSiteDataDb(db);
  if (!db.Get())
    throw SQLite::Error(SQLITE_CANTOPEN, static_cast<sqlite3*>(nullptr));
  {
    std::set<URL> stored;
    // Reading and rewriting share a transaction, so the set returned is exactly the one replaced.
    SQLite::Transaction t(db, SQLite::Transaction::Deferred);
    {
      SQLite::AutoStmt select = SQLite::prepare(db, "SELECT SiteURL FROM ALLOWED_SITES");
      for (SQLite::Stepper step(select); step.HasRow(); step.step())
        stored.insert(URL(SQLite::column<UStringRef<UTF8>>(select, 0)));
    }
    {
      // With an empty current set the table ends up empty.
      SQLite::AutoStmt remove = SQLite::prepare(db, "DELETE FROM ALLOWED_SITES");
      SQLite::Stepper step(remove);
    }
    {
      SQLite::AutoStmt insert = SQLite::prepare(
          db, "INSERT INTO ALLOWED_SITES ( SiteURL ) values                    ( ?       )");
      for (const URL& url : current) {
        SQLite::bind(insert, 1, url.Text());
        SQLite::Stepper step(insert);
      }
    }
    t.CommitWithRetry();
    // Filled only after the commit, so previous never reports a replacement that did not happen.
    previous = std::move(stored);
  }
  db.Dispose();
}

}  // namespace orv::registry
