// The vocabulary of SQLite tables (sqlite_database.h): one line per registration, in
// registration order. The schema is read from the database: no fingerprint function; only
// the cast to "string" depends on its operand alone.
#include "inspectors/files/sqlite_database.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using DB = sqlite_db;
using T = sqlite_table;
using CT = sqlite_column_type;
using Tables = sqlite_table_iterator;
using Indices = sqlite_index_iterator;
using ColumnTypes = sqlite_column_type_iterator;
using S = inspector_string;
constexpr FingerprintFunction machine = UnknownDependency;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

T FindTable(const S& name, const DB& db) {
  return T::Find(db, name);
}
S NameOfTable(const T& t) {
  return t.Name();
}
S Schema(const T& t) {
  return t.Schema();
}
CT ColumnTypeAt(unsigned long long index, const T& t) {
  return t.ColumnType(index);
}
CT ColumnTypeNamed(const S& name, const T& t) {
  return t.ColumnType(name);
}

Type<T, FingerprintingChoice::None> tableType;
NamedProperty<DB, T, S> table("table", "tables", &FindTable, machine);
IteratedPropertyOf<Tables, DB, T> tables("table", "tables", &Tables::First, &Tables::Next, machine);
Property<T, S> name("name", "names", &NameOfTable, machine);
Property<T, S> schema("schema", "schemas", &Schema, machine);
IteratedPropertyOf<Indices, T, S> indices("index", "indices", &Indices::First, &Indices::Next,
                                          machine);
NumberedProperty<T, CT> columnTypeAt("column type", "column types", &ColumnTypeAt, machine);
NamedProperty<T, CT, S> columnTypeNamed("column type", "column types", &ColumnTypeNamed, machine);
IteratedPropertyOf<ColumnTypes, T, CT> columnTypes("column type", "column types",
                                                   &ColumnTypes::First, &ColumnTypes::Next,
                                                   machine);
Cast<T, S> asString("string", &NameOfTable, depends);

}  // namespace

}  // namespace orv::file_inspectors
