// The vocabulary of SQLite statements, rows, columns and column types (sqlite_database.h):
// one line per registration, in registration order. Results are read from the database:
// no fingerprint function; the casts to "string" depend on their operand alone.
#include "inspectors/files/sqlite_database.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using DB = sqlite_db;
using St = sqlite_statement;
using Row = sqlite_row;
using Col = sqlite_column;
using CT = sqlite_column_type;
using Rows = sqlite_row_iterator;
using S = inspector_string;
constexpr FingerprintFunction machine = UnknownDependency;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

St Statement(const S& sql, const DB& db) {
  return St(db, sql);
}
Col ColumnAt(unsigned long long index, const Row& row) {
  return Col::At(row, index);
}
Col ColumnNamed(const S& name, const Row& row) {
  return Col::Named(row, name);
}
S ColumnName(const Col& c) {
  return c.Name();
}
CT ColumnType(const Col& c) {
  return c.Type();
}
S TypeName(const CT& t) {
  return t.Name();
}
S TypeText(const CT& t) {
  return t.TypeText();
}
boolean IsInteger(const CT& t) {
  return t.Code() == SQLITE_INTEGER;
}
boolean IsFloat(const CT& t) {
  return t.Code() == SQLITE_FLOAT;
}
boolean IsText(const CT& t) {
  return t.Code() == SQLITE_TEXT;
}
boolean IsNull(const CT& t) {
  return t.Code() == SQLITE_NULL;
}
boolean IsBlob(const CT& t) {
  return t.Code() == SQLITE_BLOB;
}
S RowAsString(const Row& r) {
  return r.Text();
}
S ColumnAsString(const Col& c) {
  return c.Text();
}
S TypeAsString(const CT& t) {
  return t.Text();
}

Type<St, FingerprintingChoice::None> statementType;
Type<Row, FingerprintingChoice::None> rowType;
Type<Col, FingerprintingChoice::None> columnType;
Type<CT, FingerprintingChoice::None> columnTypeType;
NamedProperty<DB, St, S> statement("statement", "statements", &Statement, machine);
IteratedPropertyOf<Rows, St, Row> rows("row", "rows", &Rows::First, &Rows::Next, machine);
NumberedProperty<Row, Col> columnAt("column", "columns", &ColumnAt, machine);
NamedProperty<Row, Col, S> columnNamed("column", "columns", &ColumnNamed, machine);
Property<Col, S> columnName("name", "names", &ColumnName, machine);
Property<Col, CT> typeOfColumn("type", "types", &ColumnType, machine);
Property<CT, S> nameOfType("name", "names", &TypeName, machine);
Property<CT, S> typeOfType("type", "types", &TypeText, machine);
Property<CT, boolean> integerType("integer", "integers", &IsInteger, machine);
Property<CT, boolean> floatType("float", "floats", &IsFloat, machine);
Property<CT, boolean> textType("text", "texts", &IsText, machine);
Property<CT, boolean> nullType("null", "nulls", &IsNull, machine);
Property<CT, boolean> blobType("blob", "blobs", &IsBlob, machine);
Cast<Row, S> rowAsString("string", &RowAsString, depends);
Cast<Col, S> columnAsString("string", &ColumnAsString, depends);
Cast<CT, S> typeAsString("string", &TypeAsString, depends);

}  // namespace

}  // namespace orv::file_inspectors
