/*
 * Reads a directory of package folders into a snapshot kept in one process-wide cache and answers
 * package and patch queries from it. packagedb_of_world compares the directory's path and change
 * time with the cached snapshot and, when they differ, has ReadSvr4Snapshot build a new one
 * through ReadWholeFile and ReadSvr4Pkginfo. The values handed out pair a shared pointer to their
 * snapshot with a plain pointer into it, so the two must be passed on together. Patch queries
 * depend on lists sorted by Svr4PatchIdLess: identifiers of one base lie side by side, and a run
 * is just a start and a count. A query without a result ends in NoSuchObject, which also marks the
 * end of an iteration.
 */
#include "inspectors/packages/svr4_packages.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_errors.h"
#include "inspectors/packages/internal/images_local_text.h"
#include "relevance/engine/cache_registration.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// enableBuild allows a look at the directory; rebuildDue says that the snapshot has to be replaced
// and stays set across a failed build. The members other than enableBuild are plain, so they must
// stay out of the clearing callback.
struct CacheState {
  std::string directory = "/var/sadm/pkg";
  std::shared_ptr<const Svr4Snapshot> snapshot;
  bool rebuildDue = true;
  // Set by the engine's cache clearing, which may run on another thread than evaluations.
  std::atomic<bool> enableBuild = true;
};

// Built on first use, so a call made while other static objects are still being constructed finds
// it initialised.
CacheState& State() {
  static CacheState state;
  return state;
}

// Raises a flag and nothing more: the clearing thread neither touches the disk nor drops a
// snapshot that an evaluation may be reading.
void ClearCallback(Instant&, void*) {
  EnableSvr4PackageCheck();
}

// Ties the registration to the object's lifetime. The engine is given the address of block_, so
// copying is deleted: a copy would unregister a block that was never registered.
class Svr4CacheRegistration {
 public:
  Svr4CacheRegistration() { Register_Cache(&block_, sizeof block_, &ClearCallback, nullptr); }
  ~Svr4CacheRegistration() { Unregister_Cache(&block_); }
  Svr4CacheRegistration(const Svr4CacheRegistration&) = delete;
  Svr4CacheRegistration& operator=(const Svr4CacheRegistration&) = delete;

 private:
  CacheRegistrationBlock block_;
};

Svr4CacheRegistration cache;

// Cuts at the first "-" and takes the whole text when there is none: "a-1-2" gives "a", "-1" gives
// an empty base. The result is a view into the argument, which must outlive it.
std::string_view BaseOf(std::string_view id) {
  return id.substr(0, std::min(id.find('-'), id.size()));
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The next run of digits or of other bytes.
std::string_view TakeChunk(std::string_view& s) {
  // The text must not be empty, since its first byte decides the kind of run. At least one byte is
  // taken each time, which is what ends the loop in CompareRevisions.
  std::size_t n = 1;
  while (n < s.size() && IsDigit(s[n]) == IsDigit(s[0]))
    ++n;
  std::string_view chunk = s.substr(0, n);
  s.remove_prefix(n);
  return chunk;
}

// Negative, zero or positive as a is before, equal to or after b: chunk by chunk, runs of
// digits as numbers (a tie in value by their bytes, so "01" and "1" stay apart) and before
// other text, other text byte by byte, a text before any longer one it begins.
int CompareRevisions(std::string_view a, std::string_view b) {
  // For "10a" and "10-2" the chunks "10" tie, then "-" is before "a", so "10-2" comes first.
  while (!a.empty() && !b.empty()) {
    std::string_view x = TakeChunk(a), y = TakeChunk(b);
    bool digitsX = IsDigit(x[0]), digitsY = IsDigit(y[0]);
    if (digitsX != digitsY)
      return digitsX ? -1 : 1;
    if (digitsX) {
      // Leading zeros go, but the last digit stays, so "000" becomes "0". A longer rest is then
      // the larger number and equal lengths compare byte by byte: "0010" becomes "10" and beats
      // "9". Nothing is converted to an integer, so long runs of digits cannot overflow.
      std::string_view vx = x.substr(std::min(x.find_first_not_of('0'), x.size() - 1));
      std::string_view vy = y.substr(std::min(y.find_first_not_of('0'), y.size() - 1));
      if (vx.size() != vy.size())
        return vx.size() < vy.size() ? -1 : 1;
      if (int c = vx.compare(vy))
        return c;
    }
    // Reached by text chunks and by numbers of equal value; for the latter the leading zeros
    // decide, so "01" is before "1".
    if (int c = x.compare(y))
      return c;
  }
  return a.empty() ? (b.empty() ? 0 : -1) : 1;
}

// The next line of the text, without its trailing spaces, carriage returns and line feeds
// (tabs stay); the text moves past it.
std::string_view NextLine(std::string_view& text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // The last line may lack a line feed. Adding one to npos would wrap to 0 and remove nothing, and
  // the callers' loops would never end.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  return line;
}

void SortPatchIds(std::vector<std::string>& ids) {
  std::sort(ids.begin(), ids.end(),
            [](const std::string& a, const std::string& b) { return Svr4PatchIdLess(a, b); });
}

// The key includes its "=". An empty rest still sets the value, so "VERSION=" gives an empty
// string, which differs from an absent one.
bool TakeValue(std::string_view line, std::string_view key, std::optional<std::string>& value) {
  if (line.substr(0, key.size()) != key)
    return false;
  value = std::string(line.substr(key.size()));
  return true;
}

void ReadPatchList(std::string_view rest, Svr4Package& package,
                   std::vector<std::string>& allPatchIds) {
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  // A list that is empty or all spaces changes nothing: one read from an earlier line stays in
  // place.
  if (rest.empty())
    return;
  std::vector<std::string> ids;
  for (;;) {
    std::size_t space = rest.find(' ');
    ids.emplace_back(rest.substr(0, space));
    // Added here as well as to the package's own list, so an identifier stays in the database-wide
    // list even when a later PATCHLIST line replaces the package's list.
    allPatchIds.push_back(ids.back());
    if (space == std::string_view::npos)
      break;
    // Steps over exactly one space. "a-1  b-1" leaves " b-1", whose first space is at 0, so the
    // identifiers are "a-1", "" and "b-1".
    rest.remove_prefix(space + 1);
  }
  SortPatchIds(ids);
  package.patches = std::move(ids);
}

// The text is meaningful only after true: a rejected file can leave the previous content or a
// partial one in it.
bool ReadWholeFile(const std::string& path, std::string& text) {
  struct stat info;
  // The file type is tested before opening because fopen on a FIFO would wait for a writer.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kSvr4PkginfoMaxBytes)
    return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return false;
  // The size is read again through the open file: a file grown since the stat is cut at the
  // limit plus one byte, which leaves it out.
  text.assign(kSvr4PkginfoMaxBytes + 1, '\0');
  // Asking for one byte more than the limit tells a full file from one that is too long: 102,400
  // bytes are accepted, 102,401 are not.
  std::size_t got = std::fread(text.data(), 1, text.size(), file);
  // Must be asked before fclose, after which the stream may no longer be used.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  text.resize(got);
  return !failed && got <= kSvr4PkginfoMaxBytes;
}

// Adds a slash only where one is lacking, so "/a" and "/a/" both give "/a/x/pkginfo" for the name
// "x".
std::string ChildPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/')
    path += '/';
  path += name;
  path += "/pkginfo";
  return path;
}

std::int64_t ChangeTime(const struct stat& info) {
  // The cast comes before the multiplication so that it is done in 64 bits: 2 seconds and 5
  // nanoseconds give 2000000005.
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

// Owns an open directory and closes it on every way out of the listing, including exceptions. The
// pointer must not be null.
class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() { closedir(dir_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* dir_;
};

// Stored bytes as text: no value for bytes that are no text in the local encoding.
inspector_string Text(std::string_view bytes) {
  return PackageLocalText(bytes);
}

// Turns an absent value into NoSuchObject, while an empty one is still text. Callers holding a
// std::string name std::string_view explicitly, because a bare string converts equally well to
// either overload.
inspector_string Text(const std::optional<std::string>& value) {
  if (!value)
    throw NoSuchObject();
  return Text(std::string_view(*value));
}

// An argument as bytes of the local encoding; one the local set cannot hold, or one with a
// NUL (the conversion would stop at it), matches nothing.
std::string LocalBytes(const inspector_string& text) {
  if (text.Bytes().Contains(static_cast<unsigned char>(0)))
    throw NoSuchObject();
  try {
    AutoUString<Local8Bit> local = base::UnixPlatform::ToLocal8Bit(text.Ref());
    return std::string(reinterpret_cast<const char*>(local.Ref().begin()),
                       static_cast<std::size_t>(local.Ref().SizeInUnits()));
  } catch (const base::UnixPlatform::WideToMultiByteConvertError&) {
    throw NoSuchObject();
  }
}

// A view without conversion to the local encoding, unlike LocalBytes; the inspector string must
// outlive it.
std::string_view Utf8Bytes(const inspector_string& text) {
  return std::string_view(reinterpret_cast<const char*>(text.Begin()),
                          static_cast<std::size_t>(text.ByteLength()));
}

// The run of identifiers that begins at first: every following one with the first one's
// base and a "-".
std::uint32_t RunLength(const std::vector<std::string>& list, std::uint32_t first) {
  // The "-" keeps longer bases out: in "a", "a-1", "a-2", "ab" the run from index 0 has 3 members.
  // The first one belongs to the run even without a revision.
  std::string prefix = std::string(BaseOf(list[first])) + '-';
  std::uint32_t end = first + 1;
  while (end < list.size() && std::string_view(list[end]).starts_with(prefix))
    ++end;
  return end - first;
}

patch NextRun(const std::shared_ptr<const Svr4Snapshot>& snapshot,
              const std::vector<std::string>& list, std::uint32_t& position) {
  if (position >= list.size())
    throw NoSuchObject();
  patch run{snapshot, &list, position, RunLength(list, position)};
  // A run has at least one member, so the position always advances, and it lands on the start of
  // the next run.
  position += run.count;
  return run;
}

// Takes a base or a full identifier and returns the whole run either way; a full one must also be
// present in it. With "a", "a-1", "a-2", both "a" and "a-2" give first 1 and count 2, since the
// bare "a" lacks the prefix "a-".
patch NamedRun(const std::shared_ptr<const Svr4Snapshot>& snapshot,
               const std::vector<std::string>& list, const inspector_string& name) {
  std::string wanted = LocalBytes(name);
  bool namesRevision = wanted.find('-') != std::string::npos;
  std::string prefix = std::string(BaseOf(wanted)) + '-';
  auto member = [&](const std::string& id) { return std::string_view(id).starts_with(prefix); };
  auto first = std::find_if(list.begin(), list.end(), member);
  if (first == list.end())
    throw NoSuchObject();
  // The first non-member ends the run because the sorted list keeps members adjacent. An unsorted
  // list would cut the run short.
  auto end = std::find_if_not(first, list.end(), member);
  if (namesRevision && std::find(first, end, wanted) == end)
    throw NoSuchObject();
  return patch{snapshot, &list, static_cast<std::uint32_t>(first - list.begin()),
               static_cast<std::uint32_t>(end - first)};
}

// The length of the run's base plus one; 0 when the run's first identifier has no revision.
std::uint32_t RevisionSkip(const patch& p) {
  const std::string& first = (*p.list)[p.first];
  std::size_t dash = first.find('-');
  // An identifier that begins with "-" is treated as having no revision here: "-1" gives 0, while
  // "a-1" gives 2.
  if (dash == 0 || dash == std::string::npos)
    return 0;
  return static_cast<std::uint32_t>(dash + 1);
}

const std::string& PatchId(const patch& p, std::uint32_t i) {
  return (*p.list)[p.first + i];
}

}  // namespace

bool Svr4PatchIdLess(std::string_view a, std::string_view b) {
  std::string_view baseA = BaseOf(a), baseB = BaseOf(b);
  // Bases compare as whole texts, byte by byte, so "10" is before "2". Comparing full identifiers
  // instead would put "1+" between "1" and "1-0" and split the run of base "1".
  if (int c = baseA.compare(baseB))
    return c < 0;
  // A base shorter than its identifier means there is a "-", even with nothing behind it: "a-" has
  // an empty revision and sorts after "a" but before "a-0001".
  bool revA = baseA.size() < a.size(), revB = baseB.size() < b.size();
  if (revA != revB)
    return revB;
  // Equal identifiers must yield false in both directions, as std::sort requires.
  if (!revA)
    return false;
  return CompareRevisions(a.substr(baseA.size() + 1), b.substr(baseB.size() + 1)) < 0;
}

// Expects a fresh package: values already set would stay and count towards the result.
bool ReadSvr4Pkginfo(std::string_view text, Svr4Package& package,
                     std::vector<std::string>& allPatchIds) {
  while (!text.empty()) {
    std::string_view line = NextLine(text);
    static constexpr std::string_view kPatchList = "PATCHLIST=";
    if (TakeValue(line, "NAME=", package.name) || TakeValue(line, "ARCH=", package.arch) ||
        TakeValue(line, "VERSION=", package.version) ||
        TakeValue(line, "VENDOR=", package.vendor) ||
        TakeValue(line, "CATEGORY=", package.category))
      continue;
    if (line.starts_with(kPatchList))
      ReadPatchList(line.substr(kPatchList.size()), package, allPatchIds);
  }
  // Tests presence, not content: a lone "VERSION=" keeps the package, a lone empty "PATCHLIST="
  // does not.
  return package.name || package.arch || package.version || package.vendor || package.category ||
         package.patches;
}

std::shared_ptr<const Svr4Snapshot> ReadSvr4Snapshot(const std::string& directory) {
  struct stat info;
  // A NUL would end the path early in c_str() and make the system calls look at a different
  // directory.
  if (directory.find('\0') != std::string::npos || stat(directory.c_str(), &info) != 0)
    throw NoSuchObject();
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr)
    throw NoSuchObject();
  DirCloser closer(dir);
  auto snapshot = std::make_shared<Svr4Snapshot>();
  snapshot->directory = directory;
  // The time was taken before the listing, so a change made during it can still show as a moved
  // time at the next check. A time taken afterwards would hide that change.
  snapshot->changeTime = ChangeTime(info);
  std::vector<std::string> ids;
  std::string text;
  for (std::uint64_t reads = 1;; ++reads) {
    if (reads % 32 == 0)
      Check_For_Inspector_Interruption();
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // reset each time because the file calls further down may have set it.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0)
        throw FileIOError(errno);
      break;
    }
    std::string_view name = entry->d_name;
    // Skips "." and ".." along with hidden entries.
    if (name.starts_with('.'))
      continue;
    // An entry that is not a folder with a readable "pkginfo" is passed over without an error, so
    // one bad package does not cost the whole snapshot.
    if (!ReadWholeFile(ChildPath(directory, name), text))
      continue;
    Svr4Package package;
    package.pkginst = std::string(name);
    if (ReadSvr4Pkginfo(text, package, ids))
      snapshot->packages.push_back(std::move(package));
  }
  // Sorting has to come first, since std::unique removes only neighbouring duplicates.
  SortPatchIds(ids);
  // The order tells apart any two texts that differ, so equal neighbours are the duplicates.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  snapshot->patchIds = std::move(ids);
  return snapshot;
}

// Stores the path and nothing else. The next packagedb_of_world sees that the snapshot's directory
// differs and rebuilds, even while checks are off.
void SetSvr4PackageDirectory(const std::string& directory) {
  State().directory = directory;
}

const std::string& Svr4PackageDirectory() {
  return State().directory;
}

void EnableSvr4PackageCheck() {
  State().enableBuild = true;
}

// The directory setting is kept. Values still sharing the dropped snapshot keep it alive.
void ResetSvr4PackageCacheForTesting() {
  CacheState& state = State();
  state.snapshot.reset();
  state.rebuildDue = true;
  state.enableBuild = true;
}

// Uses the snapshot's own path and time, not the cache's current state, so the fingerprint of a
// held value stays the same after a rebuild.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, const packagedb& db) {
  const std::string& dir = db.snapshot->directory;
  Fingerprint_Byte_Range(&fingerprinter, dir.data(), dir.data() + dir.size());
  const std::int64_t time = db.snapshot->changeTime;
  Fingerprint_Byte_Range(&fingerprinter, &time, &time + 1);
  return fingerprinter;
}

// With checks off and the directory unchanged, this returns the cached snapshot without touching
// the disk. After a clearing, an unmoved time serves the old snapshot and leaves checks on, so
// each later call looks again until a rebuild switches them off.
packagedb packagedb_of_world() {
  CacheState& state = State();
  bool moved = state.snapshot == nullptr || state.snapshot->directory != state.directory;
  if (state.enableBuild || moved) {
    struct stat info;
    if (state.directory.find('\0') != std::string::npos ||
        stat(state.directory.c_str(), &info) != 0)
      throw NoSuchObject();
    // "moved" is tested first because the snapshot may still be null.
    if (moved || ChangeTime(info) != state.snapshot->changeTime)
      state.rebuildDue = true;
    if (state.rebuildDue) {
      // A changed directory gets here with checks off; switching them on first means that a failed
      // build is tried again by the next call.
      state.enableBuild = true;
      // A failed build leaves the old snapshot and both flags set.
      state.snapshot = ReadSvr4Snapshot(state.directory);
      // Cleared only after the new snapshot is in place; an exception from the reader skips both
      // lines.
      state.rebuildDue = false;
      state.enableBuild = false;
    }
  }
  return packagedb{state.snapshot};
}

// The pointer to the package stays valid because a finished snapshot is constant and the returned
// value shares it.
packageinfo package_of_packagedb(std::string_view name, const packagedb& db) {
  for (const Svr4Package& p : db.snapshot->packages)
    if (p.pkginst == name)
      return packageinfo{db.snapshot, &p};
  throw NoSuchObject();
}

packageinfo package_of_packagedb(const inspector_string& name, const packagedb& db) {
  return package_of_packagedb(Utf8Bytes(name), db);
}

inspector_string patch_id_of_packagedb(const inspector_string& id, const packagedb& db) {
  std::string wanted = LocalBytes(id);
  for (const std::string& p : db.snapshot->patchIds)
    if (p == wanted)
      return Text(std::string_view(p));
  throw NoSuchObject();
}

patch patch_of_packagedb(const inspector_string& name, const packagedb& db) {
  return NamedRun(db.snapshot, db.snapshot->patchIds, name);
}

inspector_string pkginst_of_packageinfo(const packageinfo& p) {
  return Text(std::string_view(p.item->pkginst));
}
inspector_string name_of_packageinfo(const packageinfo& p) {
  return Text(p.item->name);
}
inspector_string arch_of_packageinfo(const packageinfo& p) {
  return Text(p.item->arch);
}
inspector_string version_of_packageinfo(const packageinfo& p) {
  return Text(p.item->version);
}
inspector_string vendor_of_packageinfo(const packageinfo& p) {
  return Text(p.item->vendor);
}
inspector_string catg_of_packageinfo(const packageinfo& p) {
  return Text(p.item->category);
}

// Goes back to the file, so it reaches any key but may show newer content than the snapshot. The
// first matching line counts here: "VERSION=a" followed by "VERSION=b" gives "a", while
// version_of_packageinfo gives "b".
inspector_string param_of_packageinfo(const inspector_string& key, const packageinfo& p) {
  // The added "=" stops a key from matching a longer one: "VER" does not find "VERSION=1".
  std::string wanted = std::string(Utf8Bytes(key)) + '=';
  if (wanted.find('\0') != std::string::npos)
    throw NoSuchObject();
  std::string text;
  if (!ReadWholeFile(ChildPath(p.snapshot->directory, p.item->pkginst), text))
    throw NoSuchObject();
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view line = NextLine(rest);
    if (line.starts_with(wanted))
      return Text(line.substr(wanted.size()));
  }
  throw NoSuchObject();
}

inspector_string patch_id_of_packageinfo(const inspector_string& id, const packageinfo& p) {
  if (!p.item->patches)
    throw NoSuchObject();
  std::string wanted = LocalBytes(id);
  for (const std::string& each : *p.item->patches)
    if (each == wanted)
      return Text(std::string_view(each));
  throw NoSuchObject();
}

patch patch_of_packageinfo(const inspector_string& name, const packageinfo& p) {
  if (!p.item->patches)
    throw NoSuchObject();
  return NamedRun(p.snapshot, *p.item->patches, name);
}

// Built from the property functions, so a package that lacks a version, name or vendor has no
// string form and raises NoSuchObject.
inspector_string AsString(const packageinfo& p) {
  auto quoted = [](const inspector_string& s) { return '"' + std::string(Utf8Bytes(s)) + '"'; };
  std::string text = quoted(pkginst_of_packageinfo(p)) + ' ' + quoted(version_of_packageinfo(p)) +
                     ' ' + quoted(name_of_packageinfo(p)) + ' ' + quoted(vendor_of_packageinfo(p));
  UStringRef<UTF8> ref(reinterpret_cast<const std::uint8_t*>(text.data()),
                       reinterpret_cast<const std::uint8_t*>(text.data() + text.size()));
  return inspector_string(MakeUString(ref));
}

// All members of a run share the base, so the first one is enough.
inspector_string base_of_patch(const patch& p) {
  return Text(BaseOf(PatchId(p, 0)));
}

inspector_string revision_of_patch(const inspector_string& revision, const patch& p) {
  std::uint32_t skip = RevisionSkip(p);
  if (skip == 0)
    throw NoSuchObject();
  std::string wanted = LocalBytes(revision);
  for (std::uint32_t i = 0; i < p.count; ++i) {
    const std::string& id = PatchId(p, i);
    // substr throws when its start lies past the end, hence the length test. The match is by
    // bytes: "1" does not find the revision "01".
    if (id.size() >= skip && std::string_view(id).substr(skip) == wanted)
      return Text(std::string_view(id).substr(skip));
  }
  throw NoSuchObject();
}

inspector_string greatest_revision_of_patch(const patch& p) {
  std::uint32_t skip = RevisionSkip(p);
  if (skip == 0)
    throw NoSuchObject();
  // The run is sorted, so its last member has the greatest revision: "a-9", "a-10" gives "10".
  return Text(std::string_view(PatchId(p, p.count - 1)).substr(skip));
}

inspector_string least_revision_of_patch(const patch& p) {
  std::uint32_t skip = RevisionSkip(p);
  if (skip == 0)
    throw NoSuchObject();
  return Text(std::string_view(PatchId(p, 0)).substr(skip));
}

// Starts over, so an iterator can be reused. It holds just an index, and Next must be given the
// same database value as First.
packageinfo packageinfo_iterator::First(const packagedb& db) {
  position_ = 0;
  return Next(db);
}

packageinfo packageinfo_iterator::Next(const packagedb& db) {
  if (position_ >= db.snapshot->packages.size())
    throw NoSuchObject();
  return packageinfo{db.snapshot, &db.snapshot->packages[position_++]};
}

inspector_string patch_id_iterator::First(const packageinfo& p) {
  position_ = 0;
  return Next(p);
}

inspector_string patch_id_iterator::Next(const packageinfo& p) {
  if (!p.item->patches || position_ >= p.item->patches->size())
    throw NoSuchObject();
  // The position moves before the conversion, so an identifier that fails to convert is already
  // passed and the next call goes on behind it.
  return Text(std::string_view((*p.item->patches)[position_++]));
}

inspector_string patch_id_of_db_iterator::First(const packagedb& db) {
  position_ = 0;
  return Next(db);
}

// Walks the distinct list, so an identifier listed by two packages comes up once.
inspector_string patch_id_of_db_iterator::Next(const packagedb& db) {
  if (position_ >= db.snapshot->patchIds.size())
    throw NoSuchObject();
  return Text(std::string_view(db.snapshot->patchIds[position_++]));
}

patch patch_iterator::First(const packageinfo& p) {
  position_ = 0;
  return Next(p);
}

patch patch_iterator::Next(const packageinfo& p) {
  if (!p.item->patches)
    throw NoSuchObject();
  // The position is passed by reference and moves by whole runs: for "a-1", "a-2", "b-1" it goes
  // from 0 to 2 to 3.
  return NextRun(p.snapshot, *p.item->patches, position_);
}

patch patch_of_db_iterator::First(const packagedb& db) {
  position_ = 0;
  return Next(db);
}

// A run here can join revisions that come from different packages.
patch patch_of_db_iterator::Next(const packagedb& db) {
  return NextRun(db.snapshot, db.snapshot->patchIds, position_);
}

// Works out the length to cut off once for the run; Next depends on it, so First must be called
// before it.
inspector_string revision_iterator::First(const patch& p) {
  skip_ = RevisionSkip(p);
  if (skip_ == 0)
    throw NoSuchObject();
  position_ = 0;
  return Next(p);
}

inspector_string revision_iterator::Next(const patch& p) {
  if (position_ >= p.count)
    throw NoSuchObject();
  const std::string& id = PatchId(p, position_++);
  if (id.size() < skip_)
    throw NoSuchObject();
  return Text(std::string_view(id).substr(skip_));
}

}  // namespace orv::packages
