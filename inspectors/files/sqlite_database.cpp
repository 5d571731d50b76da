/*
 * Answers questions about an SQLite file by running SQL over a read-only connection and turning
 * the current row into text. Opening gives a shared Connection; Run turns an SQL text into a
 * Statement already stepped to its first row, and rows, columns and tables then read that live
 * statement. Calls that prepare or step go through Guarded, so an interruption caught in a C
 * callback comes out as the original C++ exception. Because Run has stepped once, the table and
 * index iterators read the current row and then advance, while the row iterator hands out the live
 * row and advances only when the next one is asked for.
 */
#include "inspectors/files/sqlite_database.h"

#include <algorithm>
#include <string>
#include <thread>
#include <type_traits>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/format/format.h"
#include "foundation/base/format/format_override.h"
#include "foundation/base/numbers/csv_writer.h"
#include "foundation/base/numbers/floating_text.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_receivers.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace sqlite_inspection {

// The names are string literals, so the pointer stays valid for good. Both text getters of
// sqlite_column_type turn the null of the default branch into NoSuchObject.
const char* StorageClassName(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "SQLITE_INTEGER";
    case SQLITE_FLOAT:
      return "SQLITE_FLOAT";
    case SQLITE_TEXT:
      return "SQLITE_TEXT";
    case SQLITE_BLOB:
      return "SQLITE_BLOB";
    case SQLITE_NULL:
      return "SQLITE_NULL";
    default:
      return nullptr;
  }
}

namespace {

// Raises the interrupter's exception that a callback caught, if there is one.
void RaiseInterruption(Connection& connection) {
  if (connection.interruption) {
    std::exception_ptr interruption = connection.interruption;
    // Cleared before the throw: other values share this connection, and a leftover exception would
    // be raised again by their next call.
    connection.interruption = nullptr;
    std::rethrow_exception(interruption);
  }
}

// Runs one call into SQLite; when a callback caught the interrupter's exception, that
// exception is raised in place of the SQLite failure it caused (or of the result, should
// SQLite have finished all the same).
template <class F>
auto Guarded(Connection& connection, F&& call) {
  try {
    // A void call leaves no result to hold while the interruption is checked, so it needs a branch
    // of its own.
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      RaiseInterruption(connection);
    } else {
      auto result = call();
      RaiseInterruption(connection);
      return result;
    }
  } catch (...) {
    // Does not return when an interruption is pending; otherwise the bare throw passes the SQLite
    // error on unchanged.
    RaiseInterruption(connection);
    throw;
  }
}

// 1 aborts the running statement (SQLITE_INTERRUPT).
int ProgressHandler(void* data) {
  auto connection = static_cast<Connection*>(data);
  try {
    Check_For_Inspector_Interruption();
    return 0;
  } catch (...) {
    // SQLite is C code that an exception must not unwind through, so it is parked on the
    // connection until Guarded has control again.
    connection->interruption = std::current_exception();
    return 1;
  }
}

// 1 retries the lock, 0 gives up with SQLITE_BUSY.
int BusyHandler(void* data, int count) {
  auto connection = static_cast<Connection*>(data);
  auto now = std::chrono::steady_clock::now();
  // SQLite counts the tries for one lock from 0, so the first try starts the clock and later ones
  // measure against that same start.
  if (count == 0)
    connection->busySince = now;
  try {
    Check_For_Inspector_Interruption();
  } catch (...) {
    // Giving up makes the blocked call fail as busy, and Guarded then raises this exception in
    // place of that failure.
    connection->interruption = std::current_exception();
    return 0;
  }
  // Tested before the pause, so a try that finds 1 ms left still sleeps the full 10 ms and tries
  // once more, slightly past the limit.
  if (now - connection->busySince >= std::chrono::milliseconds(SQLite::LargestBusyTimeout()))
    return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMilliseconds));
  return 1;
}

// The options used here take an int and a pointer that receives the resulting setting; null skips
// that report. A setting that SQLite refuses throws, so no connection is handed out half
// configured.
void Configure(sqlite3* db, int option, int value) {
  SQLite::ThrowError(sqlite3_db_config(db, option, value, nullptr), db);
}

std::shared_ptr<Connection> OpenReadOnly(const FileLocation& location) {
  auto connection = std::make_shared<Connection>();
  AutoUString<Local8Bit> path = location.LibPath();
  connection->db = SQLite::open_read_only(reinterpret_cast<const char*>(path.begin()));
  sqlite3* db = connection->db.Get();
  // Set before any statement is prepared, so the whole life of the connection falls under these
  // settings.
  Configure(db, SQLITE_DBCONFIG_DEFENSIVE, 1);
  Configure(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
  // With both switches off, select "nope" from t fails with a missing column instead of returning
  // the text nope for each row.
  Configure(db, SQLITE_DBCONFIG_DQS_DML, 0);
  Configure(db, SQLITE_DBCONFIG_DQS_DDL, 0);
  // The handlers get a plain pointer to the Connection. It stays valid because the handle is a
  // member of that same heap object; a shared pointer kept there would hold the connection open
  // through itself.
  SQLite::ThrowError(sqlite3_busy_handler(db, &BusyHandler, connection.get()), db);
  sqlite3_progress_handler(db, 100, &ProgressHandler, connection.get());
  return connection;
}

// Guards the texts that reach SQLite through c_str(): "select 1", a NUL and " from t" would
// otherwise run as plain "select 1".
bool HoldsNul(const inspector_string& text) {
  return std::find(text.Begin(), text.End(), 0) != text.End();
}

// Prepares sql (NUL-terminated), binds the parameter when given and steps once.
std::shared_ptr<Statement> Run(const std::shared_ptr<Connection>& connection, const char* sql,
                               const inspector_string* parameter = nullptr) {
  auto state = std::make_shared<Statement>();
  // Taken before anything is prepared, so that when a later line throws, the statement is
  // finalised while its database is still open.
  state->connection = connection;
  // Preparing can read the schema from the file, and so can already meet a lock and the busy
  // handler.
  Guarded(*connection, [&] { state->statement = SQLite::prepare(connection->db.Get(), sql); });
  // A text without a statement (blank, a comment) prepares to nothing.
  if (!state->statement.Get())
    throw SQLite::Error(SQLITE_MISUSE, nullptr);
  // The connection refuses to change its own files, but a statement can write elsewhere
  // (VACUUM INTO makes a new file): only statements that change no file run.
  if (!sqlite3_stmt_readonly(state->statement.Get()))
    throw SQLite::Error(SQLITE_READONLY, nullptr);
  // Parameters count from 1, columns from 0. Binding has to come before the Stepper is made,
  // because making it takes the first step.
  if (parameter)
    SQLite::bind(state->statement.Get(), 1, parameter->Ref());
  Guarded(*connection,
          [&] { state->stepper = std::make_unique<SQLite::Stepper>(state->statement.Get()); });
  return state;
}

// Later steps can run as long as the first one, so they need the same guard. The result is
// SQLITE_ROW while there is a row to read.
int Step(Statement& state) {
  return Guarded(*state.connection, [&] { return state.stepper->step(); });
}

// Column text of the current row as SQLite gives it, UTF-8 whatever the process's locale
// (names and schema texts included); empty for NULL or no row.
inspector_string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = SQLite::column_text(statement, column);
  if (!text)
    return inspector_string();
  // The length is asked after the text, when it refers to the UTF-8 form even in a UTF-16
  // database. Using it rather than a terminator keeps NUL bytes inside a value.
  return AsInspectorString(ConstData(text, text + sqlite3_column_bytes(statement, column)));
}

// Rounds to thousandths and keeps the trailing zeros: 2.5 gives "2.500" and 1.0 / 3 gives "0.333".
inspector_string FloatText(double value) {
  return AsInspectorString(ConstData(MakeAsciiFloatingPoint(value, 0.001)));
}

// An SQL identifier in double quotes, inner double quotes doubled.
std::string QuotedIdentifier(const inspector_string& name) {
  std::string quoted = "\"";
  for (const unsigned char* p = name.Begin(); p != name.End(); ++p) {
    // The name qu"ote becomes "qu""ote"; a single inner quote would end the identifier early.
    if (*p == '"')
      quoted += '"';
    quoted += char(*p);
  }
  quoted += '"';
  return quoted;
}

// The column count itself is already outside: with three columns, 0 to 2 pass and 3 is refused.
void CheckIndex(sqlite3_stmt* statement, int index) {
  if (index < 0 || index >= SQLite::column_count(statement))
    throw SQLite::Error(SQLITE_RANGE, nullptr);
}

// The low 32 bits of a numbered argument as a signed index; NoSuchObject above 32 bits.
int ColumnIndex(unsigned long long index) {
  // 4294967296 stops here as a missing object, while 4294967295 turns into -1 and is left for
  // CheckIndex to refuse. Both callers therefore have to run CheckIndex on the result.
  if (index > 0xFFFFFFFFull)
    throw NoSuchObject();
  return static_cast<int32_t>(static_cast<uint32_t>(index));
}

class RowWriter : public CSVWriter {
 public:
  using CSVWriter::CSVWriter;
};

}  // namespace
}  // namespace sqlite_inspection

using namespace sqlite_inspection;

// --- Databases --------------------------------------------------------------------------

sqlite_db::sqlite_db(const FileLocation& location)
    : location_(location), connection_(OpenReadOnly(location)) {}

// Opening does not yet read the file's content, so for a file that is no database this query can
// be the first thing to fail.
inspector_string sqlite_db::Encoding() const {
  auto state = Run(connection_, "PRAGMA encoding");
  return ColumnText(state->statement.Get(), 0);
}

// Built from the stored location without a query, so it also works for a file that SQLite cannot
// read.
inspector_string sqlite_db::Text() const {
  CopiedUString<UTF8> path = location_.PathRef();
  return inspector_string(
      MakeUString(UFormat(U8("sqlite database: {p}"), U8("sqlite database: {p}")) + path.Ref()));
}

// --- Statements and rows ---------------------------------------------------------------

sqlite_statement::sqlite_statement(const sqlite_db& database, const inspector_string& sql) {
  // A missing object rather than an SQLite error, so "exists statement" answers False for such a
  // text.
  if (HoldsNul(sql))
    throw NoSuchObject();
  std::string text(sql.Begin(), sql.End());
  state_ = Run(database.Shared(), text.c_str());
}

inspector_string sqlite_row::Text() const {
  sqlite3_stmt* statement = Handle();
  UStringBuilder<UTF8> out;
  RowWriter csv(out);
  csv.BeginDocument(CSVWriter::WithoutByteOrderMark);
  csv.BeginRow();
  for (int i = 0; i < SQLite::column_count(statement); ++i) {
    // The class is asked before the value is fetched, since a conversion during the fetch can
    // change what SQLite reports as the class.
    switch (SQLite::column_type(statement, i)) {
      case SQLITE_INTEGER:
        csv.WriteInteger(SQLite::column_int64(statement, i));
        break;
      case SQLITE_FLOAT:
        csv.BeginCell();
        csv.WriteText(FloatText(SQLite::column_double(statement, i)).Ref());
        break;
      case SQLITE_TEXT:
        // Quotes are added where the cell needs them: a,b and a text with a leading space are
        // quoted, an inner quote is doubled, and an empty text leaves the cell empty.
        csv.WriteString(ColumnText(statement, i).Ref());
        break;
      case SQLITE_BLOB:
        // A row says "Blob" where a single column says "BLOB"; expressions can see both spellings.
        csv.WriteString(U8("Blob"));
        break;
      case SQLITE_NULL:
        csv.WriteString(U8("NULL"));
        break;
      default:
        csv.WriteString(U8("Invalid Type"));
        break;
    }
  }
  csv.EndDocument(CSVWriter::NoFinalLineBreak);
  // Normalised as the texts of its columns are.
  AutoUString<UTF8> text = out.Finish();
  return AsInspectorString(text.Ref());
}

bool sqlite_row_iterator::First(InspectorResult<sqlite_row> result,
                                const sqlite_statement& statement) {
  const Statement& made = *statement.Shared();
  // The SQL is read back from the prepared statement. sqlite_statement binds no parameter, so the
  // text alone is enough to repeat the query.
  query_ = Run(made.connection, sqlite3_sql(made.statement.Get()));
  if (!query_->stepper->HasRow()) {
    query_.reset();
    return false;
  }
  // The row shares query_ instead of copying its cells, so a row kept from an earlier turn shows
  // whatever row the walk has reached.
  result.Set(query_);
  return true;
}

bool sqlite_row_iterator::Next(InspectorResult<sqlite_row> result, const sqlite_statement&) {
  // The step waits until now so that the previous row stayed readable. Once the walk ends query_
  // is dropped, and a further call returns false without touching SQLite.
  if (!query_ || Step(*query_) != SQLITE_ROW) {
    query_.reset();
    return false;
  }
  result.Set(query_);
  return true;
}

// --- Columns and column types ----------------------------------------------------------

sqlite_column sqlite_column::At(const sqlite_row& row, unsigned long long index) {
  int i = ColumnIndex(index);
  sqlite3_stmt* statement = row.Handle();
  CheckIndex(statement, i);
  return sqlite_column(row, inspector_string(SQLite::column_name(statement, i)), i,
                       SQLite::column_type(statement, i));
}

sqlite_column sqlite_column::Named(const sqlite_row& row, const inspector_string& name) {
  sqlite3_stmt* statement = row.Handle();
  for (int i = 0; i < SQLite::column_count(statement); ++i) {
    const char* own = sqlite3_column_name(statement, i);
    // Case counts here, unlike in SQLite's own name lookup: "ID" does not find a column called id.
    if (own && UStringRef<UTF8>(EncodingCast<UStringRef<UTF8>>(own)) == name.Ref())
      return sqlite_column(row, name, i, SQLite::column_type(statement, i));
  }
  throw NoSuchObject();
}

inspector_string sqlite_column::Text() const {
  sqlite3_stmt* statement = state_->statement.Get();
  // Follows the class stored with the column, not that of the current row: if the walk has moved
  // from 5 to the text 'last', the integer branch still runs and SQLite converts the text to 0.
  switch (type_) {
    case SQLITE_INTEGER:
      return AsInspectorString(
          ConstData(MakeAsciiSignedDecimalNumeral64(SQLite::column_int64(statement, index_), 1)));
    case SQLITE_FLOAT:
      return FloatText(SQLite::column_double(statement, index_));
    case SQLITE_TEXT:
      return ColumnText(statement, index_);
    case SQLITE_BLOB:
      return AsInspectorString(U8("BLOB"));
    case SQLITE_NULL:
      return AsInspectorString(U8("NULL"));
    default:
      throw NoSuchObject();
  }
}

inspector_string sqlite_column_type::TypeText() const {
  const char* text = StorageClassName(type_);
  if (!text)
    throw NoSuchObject();
  return AsInspectorString(EncodingCast<UStringRef<UTF8>>(text));
}

inspector_string sqlite_column_type::Text() const {
  const char* text = StorageClassName(type_);
  if (!text)
    throw NoSuchObject();
  AutoUString<UTF8> whole = MakeUString(name_.Ref());
  whole += U8(": ");
  whole += EncodingCast<UStringRef<UTF8>>(text);
  return inspector_string(std::move(whole));
}

// --- Tables ----------------------------------------------------------------------------

sqlite_table sqlite_table::Find(const sqlite_db& database, const inspector_string& name) {
  // The row only proves that the name exists; nothing is read from it. The comparison respects
  // case, so "T" does not find t.
  auto state = Run(database.Shared(), "SELECT * FROM sqlite_master WHERE name=?", &name);
  if (!state->stepper->HasRow())
    throw NoSuchObject();
  return sqlite_table(database.Shared(), name);
}

inspector_string sqlite_table::Schema() const {
  auto state =
      Run(connection_, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?", &name_);
  if (!state->stepper->HasRow())
    return inspector_string();
  inspector_string text = ColumnText(state->statement.Get(), 0);
  AutoUString<UTF8> kept = MakeUString(U8(""));
  // Copies the stretches between line feeds and tabs, so "(\n\tid" becomes "(id" while spaces
  // stay. Testing single bytes cannot split a character, as neither value occurs inside a longer
  // UTF-8 sequence.
  const unsigned char* from = text.Begin();
  for (const unsigned char* p = text.Begin(); p != text.End(); ++p) {
    if (*p == '\n' || *p == '\t') {
      kept += UStringRef<UTF8>(from, p);
      from = p + 1;
    }
  }
  // The stretch after the last dropped character, or the whole text when there was none.
  kept += UStringRef<UTF8>(from, text.End());
  return inspector_string(std::move(kept));
}

namespace {

// The table's rows, every column or the one named; the table's first row stepped to.
std::shared_ptr<Statement> SelectFrom(const std::shared_ptr<Connection>& connection,
                                      const inspector_string& table,
                                      const inspector_string* column) {
  if (HoldsNul(table) || (column && HoldsNul(*column)))
    throw NoSuchObject();
  // Table and column names cannot be bound as parameters, so they go into the SQL text as quoted
  // identifiers.
  std::string sql = "SELECT ";
  sql += column ? QuotedIdentifier(*column) : std::string("*");
  sql += " FROM ";
  sql += QuotedIdentifier(table);
  return Run(connection, sql.c_str());
}

}  // namespace

sqlite_column_type sqlite_table::ColumnType(unsigned long long index) const {
  int i = ColumnIndex(index);
  auto state = SelectFrom(connection_, name_, nullptr);
  sqlite3_stmt* statement = state->statement.Get();
  CheckIndex(statement, i);
  // There is no test for a row: without one SQLite reports each column as null, so an empty table
  // still answers by position.
  int type = SQLite::column_type(statement, i);
  return sqlite_column_type(type, inspector_string(SQLite::column_name(statement, i)));
}

sqlite_column_type sqlite_table::ColumnType(const inspector_string& column) const {
  // SQLite resolves the name, so case is ignored and an unknown column is an SQLite error, not
  // NoSuchObject. The result carries the name as it was asked for.
  auto state = SelectFrom(connection_, name_, &column);
  if (!state->stepper->HasRow())
    throw NoSuchObject();
  return sqlite_column_type(SQLite::column_type(state->statement.Get(), 0), column);
}

bool sqlite_table_iterator::First(InspectorResult<sqlite_table> result, const sqlite_db& database) {
  query_ =
      Run(database.Shared(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  return Next(result, database);
}

bool sqlite_table_iterator::Next(InspectorResult<sqlite_table> result, const sqlite_db& database) {
  if (!query_ || !query_->stepper->HasRow()) {
    query_.reset();
    return false;
  }
  // Read out before the step, which invalidates the text of the current row. Stepping ahead leaves
  // the next call only HasRow to test.
  inspector_string name = ColumnText(query_->statement.Get(), 0);
  Step(*query_);
  result.Set(database.Shared(), name);
  return true;
}

bool sqlite_index_iterator::First(InspectorResult<inspector_string> result,
                                  const sqlite_table& table) {
  inspector_string name = table.Name();
  // For an index, tbl_name is the table it belongs to, so the name of an index or view finds
  // nothing here. Indexes that SQLite makes itself for UNIQUE columns are listed too.
  query_ = Run(table.Shared(), "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=?",
               &name);
  return Next(result, table);
}

bool sqlite_index_iterator::Next(InspectorResult<inspector_string> result, const sqlite_table&) {
  if (!query_ || !query_->stepper->HasRow()) {
    query_.reset();
    return false;
  }
  inspector_string name = ColumnText(query_->statement.Get(), 0);
  Step(*query_);
  result.Set(name);
  return true;
}

bool sqlite_column_type_iterator::First(InspectorResult<sqlite_column_type> result,
                                        const sqlite_table& table) {
  query_ = SelectFrom(table.Shared(), table.Name(), nullptr);
  index_ = 0;
  // Walks across the columns of one row, and the query is not stepped again. The count comes from
  // the statement, so an empty table still yields each column, as null.
  count_ = SQLite::column_count(query_->statement.Get());
  return Next(result, table);
}

bool sqlite_column_type_iterator::Next(InspectorResult<sqlite_column_type> result,
                                       const sqlite_table&) {
  if (!query_ || index_ >= count_) {
    query_.reset();
    return false;
  }
  sqlite3_stmt* statement = query_->statement.Get();
  inspector_string name(SQLite::column_name(statement, index_));
  int type = SQLite::column_type(statement, index_);
  ++index_;
  result.Set(type, name);
  return true;
}

}  // namespace orv::file_inspectors
