// The vocabulary of SQLite databases (sqlite_database.h): one line per registration, in
// registration order. A database is read from the machine: no fingerprint function; only
// the cast to "string" depends on its operand alone.
#include "inspectors/files/filesystem_object.h"
#include "inspectors/files/sqlite_database.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/inspector_version.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;

namespace {

using DB = sqlite_db;
using S = inspector_string;
using V = types::UnixPlatform::inspector_version;
constexpr FingerprintFunction machine = UnknownDependency;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

DB DatabaseOfFile(const file& f) {
  return DB(f.Location());
}
S Encoding(const DB& db) {
  return db.Encoding();
}
S AsString(const DB& db) {
  return db.Text();
}
// The release the system is built against, the same on every computer: the library found
// at run time is not asked.
V SqliteVersion() {
  return V("3.39.3");
}

Type<DB, FingerprintingChoice::None> databaseType;
Property<file, DB> databaseOfFile("sqlite database", "sqlite databases", &DatabaseOfFile, machine);
Property<DB, S> encoding("encoding", "encodings", &Encoding, machine);
GlobalProperty<V> version("sqlite version", "sqlite versions", &SqliteVersion, machine);
Cast<DB, S> asString("string", &AsString, depends);

}  // namespace

}  // namespace orv::file_inspectors
