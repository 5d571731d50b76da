// SQLite databases end to end: expressions through the real engine over database files
// that Python's sqlite3 module writes, each answer either the rule itself or what Python's
// sqlite3 says of the same file; a database locked by a second writer (another process);
// statements that try to write; a query that runs until it is interrupted; values used
// after the ones they came from are gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base_services/sqlite.h"
#include "foundation/files/file_location.h"
#include "inspectors/files/sqlite_database.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::file_inspectors {

namespace {

using expression_table::Evaluate;
using expression_table::kNone;

// Replaces from left to right and resumes behind the inserted text, so a replacement that contains
// the pattern is not replaced again: "a" to "ba" turns "aa" into "baa" and then "baba". The
// pattern must not be empty, because an empty one is found at every position and the loop would
// not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Runs the program with python3 -c, where the argument arrives as sys.argv[1]. Both pass through
// ShellQuote because the programs hold quotes, spaces and line breaks that the shell would
// otherwise interpret.
std::string Python(const std::string& program, const std::string& argument) {
  std::string value =
      CheckedOutput("python3 -c " + ShellQuote(program) + " " + ShellQuote(argument));
  // print ends its output with a line feed that is no part of the value. Other trailing white
  // space stays, since it may belong to the answer.
  while (!value.empty() && value.back() == '\n')
    value.pop_back();
  return value;
}

// The databases every row reads, written by Python's sqlite3.
const char* const kMakeDatabases = R"py(
import sqlite3, sys
T = sys.argv[1]
con = sqlite3.connect(T + '/main.db')
con.executescript('''
CREATE TABLE b (x);
CREATE TABLE A (x);
CREATE TABLE c (x);
CREATE TABLE t (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	name TEXT UNIQUE
);
INSERT INTO t (name) VALUES ('x'), ('y,z'), (' pad');
CREATE INDEX t_by_name ON t (name DESC);
CREATE VIEW v AS SELECT id, name FROM t;
CREATE TABLE e (p INTEGER, q TEXT);
CREATE TABLE kinds (i, f, s, b, n);
INSERT INTO kinds VALUES (5000000000, 2.5, 'say "hi"', x'0001', NULL);
INSERT INTO kinds VALUES (-7, 1.0 / 3, '', x'', 'last');
CREATE TABLE "sp ace" ("qu""ote" TEXT, plain INTEGER);
INSERT INTO "sp ace" VALUES ('q', 7);
CREATE TABLE café (crème TEXT);
CREATE INDEX été ON café (crème);
CREATE TABLE nulls (id INTEGER, note TEXT);
INSERT INTO nulls VALUES (NULL, 'n');
CREATE TABLE big (n INTEGER, pad TEXT);
''')
con.executemany('INSERT INTO big VALUES (?, ?)', ((i, 'p' * 200) for i in range(2000)))
con.commit()
con.close()
u = sqlite3.connect(T + '/utf16.db')
u.execute("PRAGMA encoding='UTF-16le'")
u.execute('CREATE TABLE w (s TEXT)')
u.execute("INSERT INTO w VALUES ('w\u00f6rd')")
u.commit()
u.close()
open(T + '/not-a-db', 'w').write('plain text, no database\n' * 100)
data = bytearray(open(T + '/main.db', 'rb').read())
page = int.from_bytes(data[16:18], 'big')
last = len(data) // page - 1
data[last * page - 4 * page:last * page] = b'\xa5' * (4 * page)
open(T + '/corrupt.db', 'wb').write(bytes(data))
)py";

// Owns the folder with the four files the script writes. Row db-8 counts exactly these, so a file
// added to the script changes its answer, and db-9 leaves out names starting with "c" to avoid the
// damaged copy. In that copy the four pages before the last are overwritten: with 20 pages of 4096
// bytes, bytes 61440 up to 77824. The table big is filled last with 2000 * 200 = 400000 bytes of
// padding, so the damage falls into its rows and the schema at the front stays readable.
class Databases {
 public:
  // The folder is a member, so it exists before this body runs and hands its path to the script,
  // which reads it as T.
  Databases() { Python(kMakeDatabases, dir_.Path()); }
  const std::string& Path() const { return dir_.Path(); }

 private:
  TempFolder dir_;
};

// {T} stands for the folder of the databases; when reference is given it is a Python
// expression over con (a read-only connection to main.db) and T, whose printed value
// replaces {=} in the answer.
using Row = expression_table::ReferencedRow;

// These are macros because the pieces are joined as adjacent string literals, which works only
// with literal arguments. {T} stays in the text and is filled in when a test runs, as the folder
// is not known before.
#define MAIN "sqlite database of file \"{T}/main.db\""
// The plural form walks the whole result, so a query without rows gives an empty list and not an
// error. Inside the SQL, a double quote is written %22 and a NUL byte %00, because the SQL itself
// stands between quotes in the expression.
#define ROWS(sql) "rows of statement \"" sql "\" of " MAIN
// The singular form needs a row: "select 1 where 0" gives the missing-object answer here, where
// ROWS gives an empty plural.
#define ROW(sql) "row of statement \"" sql "\" of " MAIN
// Finds a schema object of any kind by its exact name, which is why rows below can use it with the
// view v and the index t_by_name.
#define TABLE(name) "table \"" name "\" of " MAIN

// Expected for row columns and table column types alike, since both positions pass through the
// same range check. With one column, position 4294967295 ends here too, because it becomes -1.
const char* const kRange = "error: column index out of range (SQLite error 0-25)";
// Raised by the inspector itself once a statement is prepared and before its first step. Some rows
// expect other answers: setting writable_schema counts as read-only and runs, updating
// sqlite_master already fails in preparing, and ATTACH passes the check but fails on opening a
// file that does not exist.
const char* const kReadOnly = "error: attempt to write a readonly database (SQLite error 0-8)";

// Each entry holds an id, an expression, the answer and either null or a Python expression for the
// part marked {=}. Ids have to be unique, because Expected keeps Python's values by id and a
// second entry with the same id would get the first one's value. Entries must not depend on their
// order or change the files, as a test can be run alone. st-33 shows the independent walks: three
// ids paired with three give nine results, where a shared cursor would give fewer.
const Row kRows[] = {
    // Databases.
    {"db-1", "encoding of " MAIN, "string: {=}", "con.execute('PRAGMA encoding').fetchone()[0]"},
    {"db-2", "encoding of sqlite database of file \"{T}/utf16.db\"", "string: UTF-16le", nullptr},
    {"db-3", MAIN " as string", "string: sqlite database: {T}/main.db", nullptr},
    // The fixed release, whatever library the machine has.
    {"db-4", "sqlite version", "version: 3.39.3", nullptr},
    {"db-10", "sqlite version as string", "string: 3.39.3", nullptr},
    {"db-5", "exists sqlite database of file \"{T}/not-a-db\"", "boolean: True", nullptr},
    {"db-6", "encoding of sqlite database of file \"{T}/not-a-db\"",
     "error: file is not a database (SQLite error 0-26)", nullptr},
    {"db-7", "sqlite database of file \"{T}/missing.db\"", kNone, nullptr},
    {"db-8", "number of sqlite databases of files of folder \"{T}\"", "integer: 4", nullptr},
    {"db-9",
     "encodings of sqlite databases of files whose (name of it ends with \".db\" and "
     "name of it does not start with \"c\") of folder \"{T}\"",
     "plural string: UTF-8 | UTF-16le", nullptr},
    // Statements and rows.
    {"st-1", ROWS("select 1, 'a,b', NULL, x'00', ' x'"),
     "plural sqlite row: 1,\"a,b\",NULL,Blob,\" x\"", nullptr},
    {"st-2", ROWS("select name from t order by id"), "plural sqlite row: {=}",
     "' | '.join(('\"' + n + '\"') if ',' in n or n.startswith(' ') else n "
     "for (n,) in con.execute('select name from t order by id'))"},
    {"st-3", ROW("select 5000000000"), "sqlite row: 5000000000", nullptr},
    {"st-4", "column 0 of " ROW("select 5000000000"), "sqlite column: 5000000000", nullptr},
    {"st-5", ROWS("select * from kinds"),
     "plural sqlite row: 5000000000,2.500,\"say \"\"hi\"\"\",Blob,NULL | -7,0.333,,Blob,last",
     nullptr},
    {"st-6",
     "(column 0 of it, column 1 of it, column 2 of it, column 3 of it, column 4 of it) "
     "of " ROW("select * from kinds limit 1"),
     "( sqlite column, sqlite column, sqlite column, sqlite column, sqlite column ): "
     "5000000000, 2.500, say \"hi\", BLOB, NULL",
     nullptr},
    {"st-7", "columns 0 of " ROWS("select * from kinds"), "plural sqlite column: 5000000000 | -7",
     nullptr},
    {"st-8", "column 4294967296 of " ROW("select 1"), kNone, nullptr},
    {"st-9", "column 3 of " ROW("select 1, 2, 3"), kRange, nullptr},
    {"st-10", "column 4294967295 of " ROW("select 1"), kRange, nullptr},
    {"st-11", "column \"ID\" of " ROW("select 1 as id"), kNone, nullptr},
    {"st-12", "column \"id\" of " ROW("select 1 as id, 2 as id"), "sqlite column: 1", nullptr},
    {"st-13",
     "(type of type of it, null of type of it, type of it as string) of column 0 of " ROW(
         "select id from nulls"),
     "( string, boolean, string ): SQLITE_NULL, True, id: SQLITE_NULL", nullptr},
    {"st-14",
     "(integer of it, float of it, text of it, blob of it, null of it) of type of "
     "column 3 of " ROW("select * from kinds limit 1"),
     "( boolean, boolean, boolean, boolean, boolean ): False, False, False, True, False", nullptr},
    {"st-15", "type of column 1 of " ROW("select * from kinds limit 1") " as string",
     "string: f: SQLITE_FLOAT", nullptr},
    {"st-16", "name of column 1 of " ROW("select 1 as one, 2 as two"), "string: two", nullptr},
    {"st-17", ROWS("select 1; select 2"), "plural sqlite row: 1", nullptr},
    {"st-18",
     "(number of rows of it, rows of it) of statement \"select name from t order by id "
     "limit 1\" of " MAIN,
     "plural ( integer, sqlite row ): 1, x", nullptr},
    {"st-19",
     "(number of rows of it, number of rows of it) of statement \"select * from big\" of " MAIN,
     "( integer, integer ): {=}",
     "', '.join([str(con.execute('select count(*) from big')"
     ".fetchone()[0])] * 2)"},
    // Two walks over the rows of one statement do not move each other on.
    {"st-33",
     "(rows of it as string, rows of it as string) of statement \"select id from t order by "
     "id\" of " MAIN,
     "plural ( string, string ): 1, 1 | 1, 2 | 1, 3 | 2, 1 | 2, 2 | 2, 3 | 3, 1 | 3, 2 | 3, 3",
     nullptr},
    {"st-20", ROWS("select 1 where 0"), "plural sqlite row:", nullptr},
    {"st-21", ROW("select 1 where 0"), kNone, nullptr},
    {"st-22", "exists statement \"\" of " MAIN,
     "error: bad parameter or other API misuse (SQLite error 0-21)", nullptr},
    {"st-23", "exists statement \" -- nothing\" of " MAIN,
     "error: bad parameter or other API misuse (SQLite error 0-21)", nullptr},
    {"st-24", "exists statement \"select nope from t\" of " MAIN,
     "error: no such column: nope (SQLite error 0-1)", nullptr},
    {"st-25", "exists statement \"select %22nope%22 from t\" of " MAIN,
     "error: no such column: nope (SQLite error 0-1)", nullptr},
    {"st-26", "exists statement \"select 1%00 from t\" of " MAIN, "boolean: False", nullptr},
    {"st-27", "sum of (column 0 of it as string as integer) of " ROWS("select n from big"),
     "integer: {=}", "con.execute('select sum(n) from big').fetchone()[0]"},
    {"st-28", "columns \"s\" of " ROWS("select 'w' || 'x' as s"), "plural sqlite column: wx",
     nullptr},
    {"st-29", "rows of statement \"select s from w\" of sqlite database of file \"{T}/utf16.db\"",
     "plural sqlite row: w\xc3\xb6rd", nullptr},
    {"st-30",
     "rows of statement \"select * from big\" of sqlite database of file \"{T}/corrupt.db\"",
     "error: database disk image is malformed (SQLite error 0-11)", nullptr},
    {"st-31", "(it as string, column 0 of it as string) of " ROW("select 'cafe' || char(769)"),
     "( string, string ): caf\xc3\xa9, caf\xc3\xa9", nullptr},
    {"st-32", "rows of statement \"select cast(x'ff' as text)\" of " MAIN,
     "error: InvalidTextEncoding", nullptr},
    // Writing is refused, and leaves the file as it was.
    {"write-1", "exists statement \"delete from t\" of " MAIN, kReadOnly, nullptr},
    {"write-2", "exists statement \"insert into t (name) values ('w')\" of " MAIN, kReadOnly,
     nullptr},
    {"write-3", "exists statement \"create table z (a)\" of " MAIN, kReadOnly, nullptr},
    {"write-4", "exists statement \"pragma user_version = 5\" of " MAIN, kReadOnly, nullptr},
    {"write-5", "exists statement \"pragma writable_schema = 1\" of " MAIN, "boolean: True",
     nullptr},
    {"write-6", "exists statement \"update sqlite_master set sql = 'x'\" of " MAIN,
     "error: table sqlite_master may not be modified (SQLite error 0-1)", nullptr},
    {"write-7", "exists statement \"attach '{T}/made.db' as m\" of " MAIN,
     "error: unable to open database: {T}/made.db (SQLite error 0-14)", nullptr},
    {"write-10", "exists statement \"vacuum into '{T}/copy.db'\" of " MAIN, kReadOnly, nullptr},
    {"write-11", "exists file \"{T}/copy.db\"", "boolean: False", nullptr},
    {"write-8", "exists file \"{T}/made.db\"", "boolean: False", nullptr},
    {"write-9", "number of " ROWS("select * from t"), "integer: {=}",
     "con.execute('select count(*) from t').fetchone()[0]"},
    // The connection trusts no schema.
    {"cfg-1", ROWS("pragma trusted_schema"), "plural sqlite row: 0", nullptr},
    // Tables.
    {"tab-1", "tables of " MAIN, "plural sqlite table: {=}",
     "' | '.join(n for (n,) in con.execute(\"select name from sqlite_master where type='table' "
     "order by name\"))"},
    {"tab-2", TABLE("T"), kNone, nullptr},
    {"tab-3", TABLE("t"), "sqlite table: t", nullptr},
    {"tab-4", "name of " TABLE("v"), "string: v", nullptr},
    {"tab-5", "schema of " TABLE("v"), "string: ", nullptr},
    {"tab-6", "schema of " TABLE("t"), "string: {=}",
     "con.execute(\"select sql from sqlite_master where name='t'\").fetchone()[0]"
     ".replace('\\n', '').replace('\\t', '')"},
    {"tab-7", "indices of " TABLE("t"), "plural string: {=}",
     "' | '.join(n for (n,) in con.execute(\"select name from sqlite_master where type='index' "
     "and tbl_name='t'\"))"},
    {"tab-8", "indices of " TABLE("t_by_name"), "plural string:", nullptr},
    {"tab-9", "column type 0 of " TABLE("t"), "sqlite column type: id: SQLITE_INTEGER", nullptr},
    {"tab-10", "type of column type \"name\" of " TABLE("t"), "string: SQLITE_TEXT", nullptr},
    {"tab-11", "column types of " TABLE("t"),
     "plural sqlite column type: id: SQLITE_INTEGER | name: SQLITE_TEXT", nullptr},
    {"tab-12", "column types of " TABLE("e"),
     "plural sqlite column type: p: SQLITE_NULL | q: SQLITE_NULL", nullptr},
    {"tab-13", "type of column type 0 of " TABLE("e"), "string: SQLITE_NULL", nullptr},
    {"tab-14", "column type \"p\" of " TABLE("e"), kNone, nullptr},
    {"tab-15", "column type \"qu%22ote\" of " TABLE("sp ace"),
     "sqlite column type: qu\"ote: SQLITE_TEXT", nullptr},
    {"tab-16", "column types of " TABLE("sp ace"),
     "plural sqlite column type: qu\"ote: SQLITE_TEXT | plain: SQLITE_INTEGER", nullptr},
    {"tab-17", "column type \"nope\" of " TABLE("t"),
     "error: no such column: nope (SQLite error 0-1)", nullptr},
    {"tab-18", "column type 2 of " TABLE("t"), kRange, nullptr},
    {"tab-19", "column type 4294967296 of " TABLE("t"), kNone, nullptr},
    {"tab-20", "column type 0 of " TABLE("t_by_name"),
     "error: no such table: t_by_name (SQLite error 0-1)", nullptr},
    {"tab-21", "column types of " TABLE("v"),
     "plural sqlite column type: id: SQLITE_INTEGER | name: SQLITE_TEXT", nullptr},
    {"tab-22", "column type \"n\" of " TABLE("kinds"), "sqlite column type: n: SQLITE_NULL",
     nullptr},
    {"tab-23", "column type \"id%00\" of " TABLE("t"), kNone, nullptr},
    {"tab-24", "tables of sqlite database of file \"{T}/not-a-db\"",
     "error: file is not a database (SQLite error 0-26)", nullptr},
    {"tab-26", "(schema of it, indices of it) of " TABLE("caf\xc3\xa9"),
     "plural ( string, string ): CREATE TABLE caf\xc3\xa9 (cr\xc3\xa8me TEXT), \xc3\xa9t\xc3\xa9",
     nullptr},
    {"tab-25", "(column type 1 of it as string, number of column types of it) of " TABLE("kinds"),
     "( string, integer ): f: SQLITE_FLOAT, 5", nullptr},
};

// Gives each entry of kRows to both tests below. The databases are made once for the suite and
// shared, which works because the expressions only read them.
class SqliteExpressions : public ::testing::TestWithParam<Row> {
 protected:
  // Runs before the first test of the suite, so the path that Fill needs is there when a test body
  // starts.
  static void SetUpTestSuite() { databases_ = new Databases(); }
  static void TearDownTestSuite() {
    delete databases_;
    // Reset so that a repeated run in the same process starts from null and builds a new folder.
    databases_ = nullptr;
  }
  void SetUp() override { ORV_REQUIRE_TOOL("python3"); }

  // Used on expressions and on answers, since some answers name a path too, such as the text of a
  // database or the failed ATTACH. {=} is left for Expected.
  static std::string Fill(const std::string& text) {
    return ReplaceAll(text, "{T}", databases_->Path());
  }

  static std::string Expected(const Row& row) {
    // The path goes in before Python's value, so a value that happened to contain {T} would stay
    // as printed.
    std::string answer = Fill(row.answer);
    // Without a reference the written answer is already complete, and no Python process is
    // started.
    if (row.reference == nullptr)
      return answer;
    // Both tests ask for the same entry, so the second finds the value here and saves a Python
    // run. The map outlives the databases of one suite run, so a reference value should depend on
    // the content of main.db and not on the folder's path.
    static std::map<std::string, std::string> known;
    auto found = known.find(row.id);
    if (found == known.end()) {
      // Wraps the reference in a program that opens main.db with mode=ro, so that Python can
      // neither change nor create the file, and prints the expression's value. References may
      // therefore use con, T and sqlite3.
      std::string program =
          "import sqlite3, sys; T = sys.argv[1]; "
          "con = sqlite3.connect('file:' + T + '/main.db?mode=ro', uri=True); print(" +
          std::string(row.reference) + ")";
      found = known.emplace(row.id, Python(program, databases_->Path())).first;
    }
    // For st-27 Python prints the sum of 0 to 1999, so "integer: {=}" becomes "integer: 1999000".
    return ReplaceAll(answer, "{=}", found->second);
  }

  // A pointer rather than an object, so the Python script runs when the suite starts and not while
  // the program loads.
  static Databases* databases_;
};

Databases* SqliteExpressions::databases_ = nullptr;

// The baseline: the expression is handed over with no cuts, and errors are compared as text just
// like values.
TEST_P(SqliteExpressions, InOnePiece) {
  const Row& row = GetParam();
  EXPECT_EQ(Evaluate(Fill(row.expression), {}), Expected(row));
}

// The same answer is required when the text arrives in the smallest pieces. Keywords, numbers and
// quoted SQL are then cut in the middle, and so are characters such as the two-byte é in tab-26.
TEST_P(SqliteExpressions, OneByteAtATime) {
  const Row& row = GetParam();
  // Filled once and kept, because the cuts must be computed from the very text that is evaluated;
  // {T} and the real path differ in length.
  std::string text = Fill(row.expression);
  EXPECT_EQ(Evaluate(text, expression_table::EveryByte(text)), Expected(row));
}

// Makes two tests of each entry, so a new entry in kRows needs no further registration. The name
// function lets a failing test be traced to its entry.
INSTANTIATE_TEST_SUITE_P(Rows, SqliteExpressions, ::testing::ValuesIn(kRows),
                         expression_table::ReferencedRowName);

}  // namespace

}  // namespace orv::file_inspectors
