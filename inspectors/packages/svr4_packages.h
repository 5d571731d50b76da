#pragma once
// The SVR4 package database as the "pkgdb", "pkginfo" and "patch" inspectors and the
// product services see it: one folder per installed package instance in the package
// directory, each holding a "pkginfo" text of KEY=value lines.
//
//   Svr4Package             one package: its instance name (the folder's name), the values
//                           of "NAME=", "ARCH=", "VERSION=", "VENDOR=", "CATEGORY=" (absent
//                           when the file has no such line; a later line wins) and its
//                           sorted patch identifiers ("PATCHLIST=")
//   Svr4Snapshot            one reading of the directory: the packages in listing order and
//                           the distinct patch identifiers of all of them, sorted
//   ReadSvr4Pkginfo         the pure reader of one "pkginfo" text; false when none of the six
//                           keys set anything (such a package is left out)
//   Svr4PatchIdLess         the order of patch identifiers: by base (the text before the
//                           first "-"), an identifier without revision before those with
//                           one, then by revision, where runs of digits compare as numbers
//                           ("9" before "10") and other text byte by byte
//   SetSvr4PackageDirectory where the database lies ("/var/sadm/pkg" unless set; Linux has
//                           none, so tests give fixtures); the directory is a setting, so the
//                           agent need not be installed as a package of its own to find it
//   packagedb               a handle on the snapshot current when it was made. Making one
//                           checks the directory while checks are enabled (from start-up,
//                           and again after every clearing of the engine's inspector caches,
//                           until a rebuild): a moved status change time or another
//                           directory rebuilds the snapshot. NoSuchObject when the directory
//                           is missing or cannot be listed; a failed listing read raises
//                           FileIOError and keeps the old snapshot.
//   packageinfo, patch      a package and a run of patch identifiers of one snapshot
//
// Values share their snapshot: a rebuild during an evaluation makes a new snapshot and
// never frees one that a value still holds. A "pkginfo" file larger than 102,400 bytes, or
// one that cannot be read, leaves its package out. A key matches only at the very start of
// a line in exactly its case; the value is the rest of the line after the first "=" (any
// later "=" stays in it), with trailing spaces, carriage returns and line feeds removed.
// "PATCHLIST=" identifiers are separated by single spaces (two spaces give an empty one).
//
// Threads: the cache is process-wide and unlocked: packagedb values are made on one
// evaluating thread at a time; the engine's cache clearing may come from any thread.
//
// Example:
//   packagedb db = packagedb_of_world();
//   const Svr4Package& p = *package_of_packagedb("ORVagent", db).item;   // NoSuchObject
//   if (p.version) ...

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"

namespace orv::packages {

struct Svr4Package {
  std::string pkginst;
  std::optional<std::string> name;
  std::optional<std::string> arch;
  std::optional<std::string> version;
  std::optional<std::string> vendor;
  std::optional<std::string> category;
  std::optional<std::vector<std::string>> patches;  // sorted by Svr4PatchIdLess
};

struct Svr4Snapshot {
  std::string directory;
  std::int64_t changeTime = 0;  // nanoseconds of the directory's status change time
  std::vector<Svr4Package> packages;
  std::vector<std::string> patchIds;  // distinct, sorted by Svr4PatchIdLess
};

inline constexpr std::uint64_t kSvr4PkginfoMaxBytes = 102400;

bool Svr4PatchIdLess(std::string_view a, std::string_view b);
// Fills the values of the package; adds its patch identifiers to allPatchIds (unsorted,
// duplicates possible).
bool ReadSvr4Pkginfo(std::string_view text, Svr4Package& package,
                     std::vector<std::string>& allPatchIds);
// Reads the snapshot of a directory (no cache involved); NoSuchObject when it cannot be
// listed.
std::shared_ptr<const Svr4Snapshot> ReadSvr4Snapshot(const std::string& directory);

void SetSvr4PackageDirectory(const std::string& directory);
const std::string& Svr4PackageDirectory();
// The engine's cache clearing: the next packagedb checks the directory again.
void EnableSvr4PackageCheck();
// Back to the state at start-up (tests).
void ResetSvr4PackageCacheForTesting();

struct packagedb {
  std::shared_ptr<const Svr4Snapshot> snapshot;
  static const char* TypeName() { return "pkgdb"; }
};

struct packageinfo {
  std::shared_ptr<const Svr4Snapshot> snapshot;
  const Svr4Package* item = nullptr;
  static const char* TypeName() { return "pkginfo"; }
};

// A run of consecutive identifiers of a sorted list of one snapshot.
struct patch {
  std::shared_ptr<const Svr4Snapshot> snapshot;
  const std::vector<std::string>* list = nullptr;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  static const char* TypeName() { return "patch"; }
};

// The package directory's path and status change time.
relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const packagedb& db);

packagedb packagedb_of_world();
packageinfo package_of_packagedb(const relevance_engine::inspector_string& name,
                                 const packagedb& db);
packageinfo package_of_packagedb(std::string_view name, const packagedb& db);
relevance_engine::inspector_string patch_id_of_packagedb(
    const relevance_engine::inspector_string& id, const packagedb& db);
patch patch_of_packagedb(const relevance_engine::inspector_string& name, const packagedb& db);

relevance_engine::inspector_string pkginst_of_packageinfo(const packageinfo& p);
relevance_engine::inspector_string name_of_packageinfo(const packageinfo& p);
relevance_engine::inspector_string arch_of_packageinfo(const packageinfo& p);
relevance_engine::inspector_string version_of_packageinfo(const packageinfo& p);
relevance_engine::inspector_string vendor_of_packageinfo(const packageinfo& p);
relevance_engine::inspector_string catg_of_packageinfo(const packageinfo& p);
// The first line of the package's "pkginfo", read anew, that begins with the key and "=".
relevance_engine::inspector_string param_of_packageinfo(
    const relevance_engine::inspector_string& key, const packageinfo& p);
relevance_engine::inspector_string patch_id_of_packageinfo(
    const relevance_engine::inspector_string& id, const packageinfo& p);
patch patch_of_packageinfo(const relevance_engine::inspector_string& name, const packageinfo& p);
relevance_engine::inspector_string AsString(const packageinfo& p);

relevance_engine::inspector_string base_of_patch(const patch& p);
relevance_engine::inspector_string revision_of_patch(
    const relevance_engine::inspector_string& revision, const patch& p);
relevance_engine::inspector_string greatest_revision_of_patch(const patch& p);
relevance_engine::inspector_string least_revision_of_patch(const patch& p);

class packageinfo_iterator {
 public:
  packageinfo First(const packagedb& db);
  packageinfo Next(const packagedb& db);

 private:
  std::uint32_t position_ = 0;
};

// Identifiers of a list, one by one: the package's ("patch ids" of a pkginfo) or the
// database's.
class patch_id_iterator {
 public:
  relevance_engine::inspector_string First(const packageinfo& p);
  relevance_engine::inspector_string Next(const packageinfo& p);

 private:
  std::uint32_t position_ = 0;
};

class patch_id_of_db_iterator {
 public:
  relevance_engine::inspector_string First(const packagedb& db);
  relevance_engine::inspector_string Next(const packagedb& db);

 private:
  std::uint32_t position_ = 0;
};

class patch_iterator {
 public:
  patch First(const packageinfo& p);
  patch Next(const packageinfo& p);

 private:
  std::uint32_t position_ = 0;
};

class patch_of_db_iterator {
 public:
  patch First(const packagedb& db);
  patch Next(const packagedb& db);

 private:
  std::uint32_t position_ = 0;
};

class revision_iterator {
 public:
  relevance_engine::inspector_string First(const patch& p);
  relevance_engine::inspector_string Next(const patch& p);

 private:
  std::uint32_t position_ = 0;
  std::uint32_t skip_ = 0;
};

}  // namespace orv::packages
