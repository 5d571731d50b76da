#pragma once

// The relevance values of SQLite database files, read through base_services/sqlite.h.
//
//   sqlite_db            "sqlite database": a file's location and a read-only connection
//   sqlite_statement     "sqlite statement": a prepared statement, stepped once when made
//                        (so an SQL text that fails, in preparing or its first step, fails
//                        there)
//   sqlite_row           "sqlite row": the current row of a statement (a view, no copy):
//                        of the walk over "rows" it came from
//   sqlite_column        "sqlite column": one column of that row; its storage class is
//                        fixed when it is made, its value read when its text is asked for
//   sqlite_column_type   "sqlite column type": a storage class (1 integer, 2 float, 3 text,
//                        4 blob, 5 null) and a column's name
//   sqlite_table         "sqlite table": a schema object's name on a database
//
// Connections. Every "sqlite database" value opens its own connection: read-only, never
// created, defensive (SQLITE_DBCONFIG_DEFENSIVE), schema not trusted (trusted_schema off)
// and double-quoted text always an identifier, never a string literal. A statement that
// would change any file (sqlite3_stmt_readonly false: a write, VACUUM INTO) is refused with
// SQLITE_READONLY before it runs. The statements,
// rows, columns and tables made from it share the connection (and a row or column its
// statement), so a value that outlives the one it came from reads a live handle, never a
// freed one; the connection closes when the last of them goes.
//
// Waiting. A busy handler and a progress handler (every 100 instructions) ask the
// evaluation's interrupter whether to go on. A locked database is retried with a pause of
// kBusyPauseMilliseconds between tries and for at most SQLite::LargestBusyTimeout(), then
// fails with SQLITE_BUSY. When the interrupter ends the evaluation inside a callback,
// SQLite gives up the query and the interrupter's own exception is raised from the getter,
// so a stop or time-out is never mistaken for an SQLite failure.
//
// Texts come as SQLite gives them, UTF-8 whatever the process's locale, normalised as every
// outside text is (AsInspectorString).
//
// Failures: SQLite::Error for every failure of SQLite (open, prepare, step, bind); a column
// index outside the result is SQLITE_RANGE; InvalidTextEncoding for a text that is not
// UTF-8; NoSuchObject for a missing value, and for an SQL text or a name holding a NUL byte
// (SQLite would cut the text there).
//
// Threads: values are made and used on the evaluating thread only.
//
// Example:
//   sqlite_db db(location);
//   sqlite_statement s(db, AsInspectorString(U8("select 1, 'a'")));
//   sqlite_row(s).Text();        // "1,a"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>

#include "foundation/base_services/sqlite.h"
#include "foundation/files/file_location.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"

namespace orv::file_inspectors {

inline constexpr unsigned kBusyPauseMilliseconds = 10;

namespace sqlite_inspection {

// One open connection with what its callbacks keep between calls.
struct Connection {
  base_services::SQLite::AutoDatabase db;
  std::chrono::steady_clock::time_point busySince;
  // The interrupter's exception caught in a callback, raised again after the call to SQLite.
  std::exception_ptr interruption;
};

// A prepared statement with its stepper; the connection goes last.
struct Statement {
  std::shared_ptr<Connection> connection;
  base_services::SQLite::AutoStmt statement;
  std::unique_ptr<base_services::SQLite::Stepper> stepper;
  ~Statement() {
    stepper.reset();
    statement.Dispose();
  }
};

// The statement's storage-class text ("SQLITE_INTEGER" ...); null for any other code.
const char* StorageClassName(int type);

}  // namespace sqlite_inspection

class sqlite_db {
 public:
  // Opens the file read-only; SQLite::Error (SQLITE_CANTOPEN) when it cannot be opened.
  explicit sqlite_db(const files::FileLocation& location);

  const files::FileLocation& Location() const { return location_; }
  sqlite3* Handle() const { return connection_->db.Get(); }
  const std::shared_ptr<sqlite_inspection::Connection>& Shared() const { return connection_; }

  // The database's text encoding: "UTF-8", "UTF-16le" or "UTF-16be".
  relevance_engine::inspector_string Encoding() const;
  // "sqlite database: <path>".
  relevance_engine::inspector_string Text() const;

  static const char* TypeName() { return "sqlite database"; }

 private:
  files::FileLocation location_;
  std::shared_ptr<sqlite_inspection::Connection> connection_;
};

class sqlite_statement {
 public:
  // Prepares the first statement of the text and steps it once.
  sqlite_statement(const sqlite_db& database, const relevance_engine::inspector_string& sql);

  const std::shared_ptr<sqlite_inspection::Statement>& Shared() const { return state_; }

  static const char* TypeName() { return "sqlite statement"; }

 private:
  std::shared_ptr<sqlite_inspection::Statement> state_;
};

class sqlite_row {
 public:
  explicit sqlite_row(const sqlite_statement& statement) : state_(statement.Shared()) {}
  explicit sqlite_row(const std::shared_ptr<sqlite_inspection::Statement>& state) : state_(state) {}

  sqlite3_stmt* Handle() const { return state_->statement.Get(); }
  const std::shared_ptr<sqlite_inspection::Statement>& Shared() const { return state_; }
  // The cells of the current row as one line of comma-separated values.
  relevance_engine::inspector_string Text() const;

  static const char* TypeName() { return "sqlite row"; }

 private:
  std::shared_ptr<sqlite_inspection::Statement> state_;
};

class sqlite_column_type {
 public:
  sqlite_column_type(int type, const relevance_engine::inspector_string& name)
      : type_(type), name_(name) {}

  int Code() const { return type_; }
  const relevance_engine::inspector_string& Name() const { return name_; }
  // "SQLITE_INTEGER" ...; NoSuchObject for an unknown class.
  relevance_engine::inspector_string TypeText() const;
  // "<name>: SQLITE_INTEGER" ...; NoSuchObject for an unknown class.
  relevance_engine::inspector_string Text() const;

  static const char* TypeName() { return "sqlite column type"; }

 private:
  int type_;
  relevance_engine::inspector_string name_;
};

class sqlite_column {
 public:
  sqlite_column(const sqlite_row& row, const relevance_engine::inspector_string& name, int index,
                int type)
      : state_(row.Shared()), name_(name), index_(index), type_(type) {}

  // By position from 0: NoSuchObject above 4294967295, SQLITE_RANGE outside the result.
  static sqlite_column At(const sqlite_row& row, unsigned long long index);
  // The first column of that exact name; NoSuchObject when none has it.
  static sqlite_column Named(const sqlite_row& row, const relevance_engine::inspector_string& name);

  const relevance_engine::inspector_string& Name() const { return name_; }
  sqlite_column_type Type() const { return sqlite_column_type(type_, name_); }
  // The value in the statement's current row, as its stored class was when the column was
  // made; NoSuchObject for an unknown class.
  relevance_engine::inspector_string Text() const;

  static const char* TypeName() { return "sqlite column"; }

 private:
  std::shared_ptr<sqlite_inspection::Statement> state_;
  relevance_engine::inspector_string name_;
  int index_;
  int type_;
};

class sqlite_table {
 public:
  sqlite_table(const std::shared_ptr<sqlite_inspection::Connection>& connection,
               const relevance_engine::inspector_string& name)
      : connection_(connection), name_(name) {}

  // Any schema object of exactly that name (a table, index, view or trigger); NoSuchObject
  // when there is none.
  static sqlite_table Find(const sqlite_db& database,
                           const relevance_engine::inspector_string& name);

  const relevance_engine::inspector_string& Name() const { return name_; }
  const std::shared_ptr<sqlite_inspection::Connection>& Shared() const { return connection_; }
  // The CREATE text without its line feeds and tabs; empty for anything but a table.
  relevance_engine::inspector_string Schema() const;
  // The storage class of a column in the table's first row (null when it has none).
  sqlite_column_type ColumnType(unsigned long long index) const;
  // NoSuchObject when the table has no row.
  sqlite_column_type ColumnType(const relevance_engine::inspector_string& column) const;

  static const char* TypeName() { return "sqlite table"; }

 private:
  std::shared_ptr<sqlite_inspection::Connection> connection_;
  relevance_engine::inspector_string name_;
};

// The plurals. Each owns its query while it runs.
// Each walk over the rows runs the statement's SQL afresh in a statement of its own, so two
// walks over one statement (a tuple of both) do not move each other on.
class sqlite_row_iterator {
 public:
  bool First(relevance_engine::InspectorResult<sqlite_row> result,
             const sqlite_statement& statement);
  bool Next(relevance_engine::InspectorResult<sqlite_row> result,
            const sqlite_statement& statement);

 private:
  std::shared_ptr<sqlite_inspection::Statement> query_;
};

class sqlite_table_iterator {
 public:
  bool First(relevance_engine::InspectorResult<sqlite_table> result, const sqlite_db& database);
  bool Next(relevance_engine::InspectorResult<sqlite_table> result, const sqlite_db& database);

 private:
  std::shared_ptr<sqlite_inspection::Statement> query_;
};

class sqlite_index_iterator {
 public:
  bool First(relevance_engine::InspectorResult<relevance_engine::inspector_string> result,
             const sqlite_table& table);
  bool Next(relevance_engine::InspectorResult<relevance_engine::inspector_string> result,
            const sqlite_table& table);

 private:
  std::shared_ptr<sqlite_inspection::Statement> query_;
};

class sqlite_column_type_iterator {
 public:
  bool First(relevance_engine::InspectorResult<sqlite_column_type> result,
             const sqlite_table& table);
  bool Next(relevance_engine::InspectorResult<sqlite_column_type> result,
            const sqlite_table& table);

 private:
  std::shared_ptr<sqlite_inspection::Statement> query_;
  int index_ = 0;
  int count_ = 0;
};

}  // namespace orv::file_inspectors
