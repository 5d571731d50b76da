// Database files of any content (inspectors/files/sqlite_database.h) read as an expression
// reads them: the encoding, every table with its schema, indices and column types, and
// every row and column of each table as text.
//
// Checks: a file of any bytes gives answers or SQLite::Error, NoSuchObject or
// InvalidTextEncoding (a text that is not UTF-8), never a memory fault; a column type read by
// position agrees with the same column in the walk of all column types; every row of a table has
// the table's column count of columns.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/transcode.h"
#include "foundation/base_services/sqlite.h"
#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/files/sqlite_database.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

const std::string& Scratch() {
  // The database's -journal, -wal and -shm files go with the folder.
  static const std::string path = fuzz::ScratchFolder("sqlite_file_fuzzer", "db") + "/db";
  return path;
}

void Write(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(Scratch().c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
    std::abort();
}

template <class It, class Of, class R>
std::vector<R> All(const Of& of) {
  std::vector<R> values;
  It it;
  alignas(R) unsigned char place[sizeof(R)];
  for (bool more = it.First(InspectorResult<R>(place), of); more;
       more = it.Next(InspectorResult<R>(place), of)) {
    R* value = reinterpret_cast<R*>(place);
    values.push_back(*value);
    value->~R();
    if (values.size() > 64)
      break;
  }
  return values;
}

void ReadTable(const sqlite_db& db, const sqlite_table& table) {
  (void)table.Schema();
  (void)All<sqlite_index_iterator, sqlite_table, inspector_string>(table);
  auto types = All<sqlite_column_type_iterator, sqlite_table, sqlite_column_type>(table);
  for (std::size_t i = 0; i < types.size(); ++i) {
    sqlite_column_type one = table.ColumnType(i);
    if (one.Code() != types[i].Code() || !(one.Name() == types[i].Name()))
      std::abort();
  }
  std::string sql = "select * from \"";
  for (const unsigned char* p = table.Name().Begin(); p != table.Name().End(); ++p)
    sql += *p == '"' ? std::string("\"\"") : std::string(1, char(*p));
  sql += "\" limit 32";
  sqlite_statement statement(db, AsInspectorString(ConstData(sql.data(), sql.size())));
  for (const sqlite_row& row : All<sqlite_row_iterator, sqlite_statement, sqlite_row>(statement)) {
    (void)row.Text();
    int columns = SQLite::column_count(row.Handle());
    if (columns != int(types.size()))
      std::abort();
    for (int i = 0; i < columns; ++i)
      (void)sqlite_column::At(row, i).Text();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Write(data, size);
  try {
    sqlite_db db{FileLocation(Scratch().c_str())};
    (void)db.Encoding();
    for (const sqlite_table& table : All<sqlite_table_iterator, sqlite_db, sqlite_table>(db)) {
      try {
        ReadTable(db, table);
      } catch (const SQLite::Error&) {
      } catch (const NoSuchObject&) {
      } catch (const InvalidTextEncoding&) {
      }
    }
  } catch (const SQLite::Error&) {
  } catch (const NoSuchObject&) {
  } catch (const InvalidTextEncoding&) {
  }
  return 0;
}
