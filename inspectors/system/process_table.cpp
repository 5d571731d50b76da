#include "inspectors/system/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "relevance/engine/inspector_context.h"
#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base_services/process_info.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/file_operations.h"
#include "inspectors/system/build_variant.h"
#include "inspectors/system/exec_watch.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/base/seams/seams.h"

namespace orv::system {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

struct TrickleProcessEntry {
  CopiedUString<UTF8> m_name;
  CopiedUString<UTF8> m_first;
  CopiedUString<UTF8> m_second;
  bool m_active = false;

  void SetProcessActive() { m_active = true; }
  void SetProcessInActive() {
    m_active = false;
    m_second = CopiedUString<UTF8>();
  }
};

// The process-wide arrays. Built at static initialisation, so they outlive the table,
// which is built on first use and whose destructor still writes statistics.
ExtensibleArray<ProcessEntry, 32> g_appTable;
ExtensibleArray<ProcessEntry, 2> g_conflictTable;
ExtensibleArray<TrickleProcessEntry, 2> g_trickleConflictTable;

bool g_started = false;
bool g_serverStatisticsEnabled = false;
FileLocation g_statDir;
bool g_firstConfiguration = true;
// The settings' change count when a refresh last found the summaries off, and whether its
// folder was empty: while both hold, the refresh at each pass's end would read the same.
uint64_t g_summaryOffAt = UINT64_MAX;
bool g_summaryOffFolderEmpty = false;
bool g_onetime = false;
Instant g_last;
bool g_lastSet = false;

ProcessTableClockHook g_clock = nullptr;
ProcessTableClockHook g_localClock = nullptr;
CpuBudget* g_budget = nullptr;
std::string g_root = "/proc";
int g_fullPaths = -1;  // unknown until the first scan of this root

// What earlier passes learnt of each process folder, so that a pass reads again only what
// can have changed: a kernel thread never runs a program, and a process keeps its
// executable until it executes another (which the watch tells, where it can). A process is
// known by its id and the inode of its folder in the listing, as a new process under a
// reused id has a folder of its own; one missing from a pass is forgotten.
struct KnownProcess {
  uint64_t inode = 0;
  uint64_t pass = 0;           // the last pass that met it
  bool kernelChecked = false;  // its status record was read once
  bool kernelThread = false;
  bool linkKnown = false;  // link and index hold what the last read found
  uint32_t index = 0;      // the table entry of link
  std::string link;        // the target of its executable link
};
std::unordered_map<uint32_t, KnownProcess> g_known;
uint64_t g_pass = 0;
std::unique_ptr<ExecWatch> g_execWatch;
bool g_execNotices = true;  // whether the table may listen to execution notices
std::vector<uint32_t> g_executed;

Instant LocalNow() {
  return g_localClock != nullptr ? g_localClock() : Instant::Now();
}

std::string Native(const FileLocation& location) {
  AutoUString<Local8Bit> path = location.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

UStringRef<UTF8> RefOf(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

bool SameText(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  return a.SizeInUnits() == b.SizeInUnits() &&
         (a.SizeInUnits() == 0 || std::memcmp(a.begin(), b.begin(), a.SizeInUnits()) == 0);
}

bool Contains(const UStringRef<UTF8>& text, const char* needle) {
  std::string_view haystack(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
  return haystack.find(needle) != std::string_view::npos;
}

// A name up to its last "." (the whole name when it has none).
UStringRef<UTF8> CutAtLastDot(const UStringRef<UTF8>& name) {
  for (size_t i = name.SizeInUnits(); i-- > 0;)
    if (name.begin()[i] == '.')
      return UStringRef<UTF8>(name.begin(), name.begin() + i);
  return name;
}

bool SwitchOn(const char* key) {
  AutoUString<UTF8> text;
  size_t n = std::strlen(key);
  const auto* p = reinterpret_cast<const uint8_t*>(key);
  return GetRegString(0, UStringRef<UTF8>(p, p + n), U8("value"), text) && text.SizeInUnits() > 0 &&
         text.begin()[0] == '1';
}

AutoUString<UTF8> ReadList(const char* key) {
  AutoUString<UTF8> text;
  size_t n = std::strlen(key);
  const auto* p = reinterpret_cast<const uint8_t*>(key);
  if (!GetRegString(0, UStringRef<UTF8>(p, p + n), U8("value"), text))
    return AutoUString<UTF8>();
  return text;
}

// The executable's modification time and size; false (and 0, 0) when it cannot be examined.
bool GetModificationTimeAndSize(const UStringRef<UTF8>& path, Instant& modified, uint64_t& size) {
  modified = Instant();
  size = 0;
  std::string native(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
  struct stat status;
  if (::stat(native.c_str(), &status) != 0)
    return false;
  modified = Instant(int64_t(status.st_mtim.tv_sec) * 1000000 + status.st_mtim.tv_nsec / 1000);
  size = uint64_t(status.st_size);
  return true;
}

// ---------------------------------------------------------------------------------------
// The statistics folder.

std::string StatFilePath(const UStringRef<UTF8>& name) {
  std::string path = Native(g_statDir);
  path += '/';
  path.append(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
  path += ".stat";
  return path;
}

// The whole file; false when there is none (or it cannot be opened).
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bytes.clear();
  char buffer[8192];
  ssize_t n;
  bool ok = true;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ok = false;
      break;
    }
    bytes.append(buffer, size_t(n));
  }
  ::close(fd);
  return ok;
}

// The regular files "*.stat" of the statistics folder, by name.
std::vector<std::string> StatFileNames() {
  std::vector<std::string> names;
  if (g_statDir.IsEmpty())
    return names;
  std::string folder = Native(g_statDir);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".stat") != 0)
      continue;
    struct stat status;
    if (::lstat((folder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
      names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void DeleteQuietly(const std::string& path) {
  ::unlink(path.c_str());
}

// The file's records as a merge starts from them (version and count first; InvalidStatFile
// and RequiredValueWouldOverflow for a bad file). Old and unreadable files give no records.
StatRecords LoadForMerge(const UStringRef<UTF8>& name) {
  StatRecords image;
  if (g_statDir.IsEmpty() || name.SizeInUnits() == 0)
    return image;
  std::string bytes;
  if (!ReadWholeFile(StatFilePath(name), bytes))
    return image;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  StatFileCount facts = CountStatFileBytes(data, bytes.size());
  if (facts.count == 0 || !LoadStatFileBytes(data, bytes.size(), facts.count, image))
    image.records.clear();
  if (image.version == cUsageVersion3 && !image.records.empty()) {
    image.records[0].size = 0;
    image.records[0].version[0] = 0;
  } else if (image.version != cUsageVersion) {
    image.records.clear();
  }
  image.version = cUsageVersion;
  return image;
}

// Writes the records to "<name>.stat" through "<name>.stattmp"; false on any failure.
bool WriteStatistics(const UStringRef<UTF8>& name, const StatRecords& image) {
  if (g_statDir.IsEmpty() || name.SizeInUnits() == 0)
    return false;
  try {
    CreateDirectoryTree(g_statDir);
  } catch (...) {
    return false;
  }
  std::string final = StatFilePath(name);
  std::string temporary = final + "tmp";
  std::string bytes = SerializeStatFile(image, UsageConfigFlag().m_pathData);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ::close(fd);
      DeleteQuietly(temporary);
      return false;
    }
    done += size_t(n);
  }
  if (::close(fd) != 0 || ::rename(temporary.c_str(), final.c_str()) != 0) {
    DeleteQuietly(temporary);
    return false;
  }
  return true;
}

bool FindProcessEntry(const ProcessEntry& entry, const StatRecord& record) {
  if (record.size != entry.m_size)
    return false;
  if (UsageConfigFlag().m_pathData &&
      (record.path.empty() || !EqualIgnoringCase(RefOf(record.path), entry.m_path.Ref())))
    return false;
  return EqualIgnoringCase(RecordVersion(record), entry.m_version.Ref());
}

void MergeOrAddProcessEntry(const ProcessEntry& entry, StatRecords& image) {
  const ProcessStatistics& s = entry.m_statistics;
  if (s.m_firstSeen == kNoFirstSeen)
    return;
  bool tools = ProcessTableForQueryTools();
  for (StatRecord& record : image.records) {
    if (!FindProcessEntry(entry, record))
      continue;
    // The query tools never count starts of their own.
    if (!tools) {
      record.starts += s.m_starts;
      record.lastStart = s.m_runStart.Microseconds();
    }
    record.lastSeen = s.m_lastSeen.Microseconds();
    record.runTime += s.m_runTime.Microseconds();
    return;
  }
  StatRecord record;
  record.starts = tools ? 0 : s.m_starts;
  record.firstSeen = s.m_firstSeen.Microseconds();
  record.lastStart = tools ? 0 : s.m_runStart.Microseconds();
  record.lastSeen = s.m_lastSeen.Microseconds();
  record.runTime = s.m_runTime.Microseconds();
  record.size = entry.m_size;
  if (entry.m_version.SizeInUnits() > 0)
    std::memcpy(record.version, entry.m_version.begin(),
                std::min(sizeof record.version, entry.m_version.SizeInUnits()));
  record.path.assign(reinterpret_cast<const char*>(entry.m_path.begin()),
                     entry.m_path.SizeInUnits());
  image.records.push_back(std::move(record));
}

// Folds the entry and every later entry of its identity into its file; on a successful
// write their statistics start again (running ones keep their run start).
void ProcessEntrySerialize(ProcessEntry& entry, unsigned index) {
  UStringRef<UTF8> ident = entry.m_ident.Ref();
  StatRecords image = LoadForMerge(ident);
  MergeOrAddProcessEntry(entry, image);
  for (uint32_t j = index + 1; j < g_appTable.Count(); ++j)
    if (SameText(g_appTable[j].m_ident.Ref(), ident))
      MergeOrAddProcessEntry(g_appTable[j], image);
  if (ProcessTableForQueryTools())
    return;
  // A file without records would read back as invalid; with nothing to record there is
  // nothing to write either.
  if (image.records.empty())
    return;
  if (!WriteStatistics(ident, image))
    return;
  entry.m_statistics.Reset(entry.m_previousCount > 0);
  for (uint32_t j = index + 1; j < g_appTable.Count(); ++j) {
    ProcessEntry& later = g_appTable[j];
    if (SameText(later.m_ident.Ref(), ident))
      later.m_statistics.Reset(later.m_previousCount > 0);
  }
}

bool MatchInNameSizeVersion(const ProcessEntry& a, const ProcessEntry& b) {
  if (!SameText(a.m_ident.Ref(), b.m_ident.Ref()) || a.m_size != b.m_size ||
      !SameText(a.m_version.Ref(), b.m_version.Ref()))
    return false;
  return !UsageConfigFlag().m_pathData || EqualIgnoringCase(a.m_path.Ref(), b.m_path.Ref());
}

bool UpdateProcessStatistics(Instant now, TimeInterval elapsed, ProcessEntry& entry,
                             unsigned index) {
  ProcessStatistics& s = entry.m_statistics;
  if (!s.m_tracked)
    return false;
  uint64_t current = entry.m_currentCount;
  uint64_t previous = entry.m_previousCount;
  Instant firstSeen = s.m_firstSeen, runStart = s.m_runStart, lastSeen = s.m_lastSeen;
  for (uint32_t j = index + 1; j < g_appTable.Count(); ++j) {
    ProcessEntry& later = g_appTable[j];
    if (!MatchInNameSizeVersion(entry, later))
      continue;
    later.m_merged = true;
    current += later.m_currentCount;
    previous += later.m_previousCount;
    firstSeen = std::min(firstSeen, later.m_statistics.m_firstSeen);
    runStart = std::max(runStart, later.m_statistics.m_runStart);
    lastSeen = std::max(lastSeen, later.m_statistics.m_lastSeen);
  }
  s.m_firstSeen = firstSeen;
  s.m_runStart = runStart;
  s.m_lastSeen = lastSeen;
  if (current > 0) {
    if (previous > 0) {
      s.m_runTime += elapsed;
      if (s.m_runTime > kUnwrittenRunTimeLimit)
        entry.m_changed = true;
    } else {
      ++s.m_starts;
      entry.m_changed = true;
    }
    s.m_lastSeen = now;
  } else if (previous > 0) {
    entry.m_changed = true;
  }
  return entry.m_changed;
}

// The one-time conversion of version-3 and version-4 files; anything unreadable goes.
void TransformStatFiles() {
  if (g_onetime)
    return;
  g_onetime = true;
  std::string folder = Native(g_statDir);
  for (const std::string& name : StatFileNames()) {
    std::string path = folder + "/" + name;
    std::string baseText = name.substr(0, name.size() - 5);
    UStringRef<UTF8> base = RefOf(baseText);
    try {
      std::string bytes;
      if (!ReadWholeFile(path, bytes)) {
        DeleteQuietly(path);
        continue;
      }
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      StatFileCount facts = CountStatFileBytes(data, bytes.size());
      if (facts.version == cUsageVersion)
        continue;
      StatRecords image;
      if (!LoadOldStatFileBytes(data, bytes.size(), facts, image) || image.records.empty() ||
          !WriteStatistics(base, image))
        DeleteQuietly(path);
    } catch (...) {
      DeleteQuietly(path);
    }
  }
}

// Rewrites every file without paths, folding records that differed only by path.
void PurgePathData() {
  std::string folder = Native(g_statDir);
  for (const std::string& name : StatFileNames()) {
    std::string path = folder + "/" + name;
    std::string baseText = name.substr(0, name.size() - 5);
    UStringRef<UTF8> base = RefOf(baseText);
    try {
      std::string bytes;
      if (!ReadWholeFile(path, bytes)) {
        DeleteQuietly(path);
        continue;
      }
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      StatFileCount facts = CountStatFileBytes(data, bytes.size());
      StatRecords image;
      if (facts.version != cUsageVersion ||
          !LoadStatRecordsOnly(data, bytes.size(), facts.count, image)) {
        DeleteQuietly(path);
        continue;
      }
      std::vector<StatRecord>& records = image.records;
      for (size_t i = 0; i < records.size(); ++i) {
        for (size_t j = i + 1; j < records.size(); ++j) {
          StatRecord& a = records[i];
          const StatRecord& b = records[j];
          if (a.size != b.size || std::memcmp(a.version, b.version, sizeof a.version) != 0)
            continue;
          a.firstSeen = std::min(a.firstSeen, b.firstSeen);
          a.lastStart = std::max(a.lastStart, b.lastStart);
          a.lastSeen = std::max(a.lastSeen, b.lastSeen);
          a.starts += b.starts;
          a.runTime += b.runTime;
          records.erase(records.begin() + std::ptrdiff_t(j));
          break;
        }
      }
      if (!WriteStatistics(base, image))
        DeleteQuietly(path);
    } catch (...) {
      DeleteQuietly(path);
    }
  }
}

// One more running instance of the entry in this pass; the first of a new run reads the
// file's facts again.
void CountInstance(ProcessEntry& entry, Instant now) {
  ProcessStatistics& s = entry.m_statistics;
  if (entry.m_previousCount == 0 && entry.m_currentCount == 0) {
    s.m_runStart = now;
    Instant modified;
    uint64_t size = 0;
    GetModificationTimeAndSize(entry.m_path.Ref(), modified, size);
    if (modified != entry.m_modificationTime || size != entry.m_size) {
      entry.m_modificationTime = modified;
      entry.m_size = size;
      entry.m_version = CopiedUString<UTF8>();  // no version resources here
    }
  }
  if (s.m_firstSeen == kNoFirstSeen)
    s.m_firstSeen = now;
  if (s.m_runStart == Instant())
    s.m_runStart = now;
  ++entry.m_currentCount;
  s.m_lastSeen = now;
}

// Counts one running process of path in the pass of time stamp now: the index of its
// entry (made when the path is new), or -1 for an empty or over-long path, which is ignored.
int64_t CountProcess(const UStringRef<UTF8>& path, Instant now) {
  size_t length = path.SizeInUnits();
  if (length == 0 || length >= 1024)
    return -1;
  for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
    if (SameText(g_appTable[i].m_path.Ref(), path)) {
      CountInstance(g_appTable[i], now);
      return i;
    }
  }
  Instant modified;
  uint64_t size = 0;
  bool readable = GetModificationTimeAndSize(path, modified, size);
  ProcessEntry* entry = g_appTable.Allocate(path, modified, size, readable);
  ProcessStatistics& s = entry->m_statistics;
  s.m_tracked = UsageConfigFlag().IsFlaggedBaseName(CutAtLastDot(entry->m_ident.Ref()));
  s.m_lastSeen = now;
  s.m_runStart = now;
  s.m_firstSeen = now;
  return int64_t(g_appTable.Count()) - 1;
}

bool FullPathsWork() {
  if (g_fullPaths < 0) {
    char buffer[1024];
    ssize_t n = ::readlink((g_root + "/self/exe").c_str(), buffer, sizeof buffer - 1);
    g_fullPaths = n > 0 ? 1 : 0;
  }
  return g_fullPaths == 1;
}

// The short name of the process folder's program, from its status record.
bool ProcessExecutable(const std::string& folder, char (&buffer)[1024]) {
  std::string stat;
  if (!ReadWholeFile(folder + "/stat", stat))
    return false;
  const char* name = nullptr;
  size_t length = 0;
  int64_t parent = -1;
  if (!process_info_internal::ParseProcStat(stat.data(), stat.size(), name, length, parent) ||
      length == 0 || length >= sizeof buffer)
    return false;
  std::memcpy(buffer, name, length);
  buffer[length] = 0;
  return true;
}

// A kernel thread by the flags of its status record.
bool IsKernelThread(const std::string& folder) {
  std::string stat;
  return ReadWholeFile(folder + "/stat", stat) && StatRecordIsKernelThread(stat);
}

// The executions since the last pass make their processes' links unknown; true when the
// watch vouches that no other known process executed a program. Only the agent's table
// over the machine's own process folder listens.
bool CollectExecutions() {
  if (g_root != "/proc" || ProcessTableForQueryTools() || !g_execNotices)
    return false;
  if (g_execWatch == nullptr)
    g_execWatch = std::make_unique<ExecWatch>();
  g_executed.clear();
  bool trusted = g_execWatch->Collect(g_executed);
  // Everything learnt of such a process is read again: where the kernel starts its helpers
  // as kernel threads, one of them becomes a process by executing a program.
  for (uint32_t pid : g_executed) {
    auto known = g_known.find(pid);
    if (known != g_known.end()) {
      KnownProcess fresh;
      fresh.inode = known->second.inode;
      fresh.pass = known->second.pass;
      known->second = fresh;
    }
  }
  return trusted;
}

void ForgetKnownProcesses() {
  g_known.clear();
  g_pass = 0;
  g_execWatch.reset();
}

void ForgetMissingProcesses() {
  for (auto known = g_known.begin(); known != g_known.end();)
    known = known->second.pass == g_pass ? std::next(known) : g_known.erase(known);
}

// What counting one known process took: nothing handed over (no executable, or one not
// decoded), a read of its folder, or only what earlier passes learnt.
enum class Counted { None, Read, Known };

// The exe link of a known process, read again unless the watch vouches for it; counts the
// process.
Counted CountByLink(KnownProcess& known, const std::string& folder, bool linksTrusted,
                    Instant now) {
  if (known.kernelThread)
    return Counted::None;
  if (!linksTrusted || !known.linkKnown) {
    char buffer[1024];
    ssize_t n = ::readlink((folder + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) {
      // Whatever the failure: a kernel thread's link is refused to all but the
      // administrator, and has no target for the administrator.
      known.linkKnown = false;
      if (!known.kernelChecked) {
        known.kernelChecked = true;
        known.kernelThread = IsKernelThread(folder);
      }
      return Counted::None;
    }
    if (!known.linkKnown || known.link.size() != size_t(n) ||
        std::memcmp(known.link.data(), buffer, size_t(n)) != 0) {
      known.linkKnown = false;
      AutoUString<UTF8> path;
      try {
        const auto* p = reinterpret_cast<const uint8_t*>(buffer);
        path = base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + n));
      } catch (...) {
        return Counted::None;  // a name the local character set does not decode
      }
      int64_t index = CountProcess(path.Ref(), now);
      if (index >= 0) {
        known.linkKnown = true;
        known.index = uint32_t(index);
        known.link.assign(buffer, size_t(n));
      }
      return Counted::Read;
    }
    CountInstance(g_appTable[known.index], now);
    return Counted::Read;
  }
  CountInstance(g_appTable[known.index], now);
  return Counted::Known;
}

// Processes counted from what earlier passes learnt between two yields to the budget: one
// costs less than the budget's own reading of the processor time, so a yield after each
// would be most of the pass.
constexpr unsigned kKnownPerBalance = 16;

void EnumProcs(ProcessTable& table, CpuBudget& budget, const uint64_t (&stamp)[2]) {
  DIR* dir = ::opendir(g_root.c_str());
  if (dir == nullptr)
    return;
  const bool fullPaths = FullPathsWork();
  const bool linksTrusted = fullPaths && CollectExecutions();
  const Instant now{int64_t(stamp[1])};
  ++g_pass;
  unsigned countedKnown = 0;
  while (dirent* entry = ::readdir(dir)) {
    uint32_t pid = 0;
    for (const char* p = entry->d_name; *p >= '0' && *p <= '9'; ++p)
      pid = pid * 10 + uint32_t(*p - '0');
    if (pid == 0)
      continue;
    // The entry's type comes with it on /proc, which spares a stat per process; only an
    // entry of unknown type, or a link (counted as what it names), is looked at again.
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
      continue;
    std::string folder = g_root + "/" + entry->d_name;
    struct stat status;
    if (entry->d_type != DT_DIR &&
        (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)))
      continue;
    if (fullPaths) {
      // Only a folder listed as one has its own inode number; an entry of unknown type may
      // carry a stand-in shared by others, so nothing learnt under it is kept.
      KnownProcess& known = g_known[pid];
      if (known.pass == 0 || known.inode != uint64_t(entry->d_ino) || entry->d_type != DT_DIR) {
        known = KnownProcess();
        known.inode = uint64_t(entry->d_ino);
      }
      known.pass = g_pass;
      Counted counted = CountByLink(known, folder, linksTrusted, now);
      if (counted == Counted::Read ||
          (counted == Counted::Known && ++countedKnown % kKnownPerBalance == 0))
        budget.Balance();
      continue;
    }
    char buffer[1024];
    if (!ProcessExecutable(folder, buffer))
      continue;
    AutoUString<UTF8> path;
    try {
      const auto* p = reinterpret_cast<const uint8_t*>(buffer);
      path = base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + std::strlen(buffer)));
    } catch (...) {
      continue;  // a name the local character set does not decode
    }
    table.AddEntry(path.Ref(), stamp, pid);
    budget.Balance();
  }
  ::closedir(dir);
  ForgetMissingProcesses();
}

}  // namespace

// ---------------------------------------------------------------------------------------

void ProcessStatistics::Reset(bool keepRunStart) {
  m_starts = 0;
  m_firstSeen = kNoFirstSeen;
  if (!keepRunStart)
    m_runStart = Instant();
  m_lastSeen = Instant();
  m_runTime = TimeInterval();
}

ProcessEntry::ProcessEntry(const UStringRef<UTF8>& path, Instant modificationTime, uint64_t size,
                           bool fileReadable)
    : m_ident(ComputeIdent(path)),
      m_path(path),
      m_modificationTime(modificationTime),
      m_size(size),
      m_fileStatus(fileReadable ? 0 : 2) {}

CopiedUString<UTF8> ProcessEntry::ComputeIdent(const UStringRef<UTF8>& path) {
  const uint8_t* begin = path.begin();
  const uint8_t* end = path.end();
  const uint8_t* start = begin;
  for (const uint8_t* p = begin; p != end; ++p)
    if (*p == '/' || *p == '\\')
      start = p + 1;
  return CopiedUString<UTF8>(UStringRef<UTF8>(start, end));
}

ProcessTable& ProcessTable::TheProcessTable() {
  static ProcessTable table;
  return table;
}

ProcessTable::~ProcessTable() {
  // A pass that no lookup asked for has nothing to write.
  m_refreshPending = false;
  if (UsageConfigFlag().m_summaryEnabled) {
    try {
      SerializeStatistics();
    } catch (...) {
      // At exit there is no one left to tell.
    }
  }
  g_appTable.ReleaseAll();
  g_conflictTable.ReleaseAll();
  g_trickleConflictTable.ReleaseAll();
}

bool ProcessTable::BeginLoop() {
  m_refreshRequested = false;
  m_refreshPending = false;
  CpuBudget plain;
  CpuBudget& budget = (!ProcessTableForQueryTools() && g_budget != nullptr) ? *g_budget : plain;
  return RefreshTable(budget);
}

bool ProcessTable::RefreshTable(CpuBudget& budget) {
  m_now = ProcessTableClock();
  if (m_firstPass == Instant())
    m_firstPass = m_now;
  if (!g_lastSet) {
    g_last = m_now;
    g_lastSet = true;
  }
  TimeInterval elapsed = m_now - g_last;
  g_last = m_now;

  uint32_t before = g_appTable.Count();
  for (uint32_t i = 0; i < before; ++i) {
    ProcessEntry& entry = g_appTable[i];
    entry.m_currentCount = 0;
    entry.m_merged = false;
    entry.m_changed = false;
  }
  const uint64_t stamp[2] = {0, uint64_t(m_now.Microseconds())};
  EnumProcs(*this, budget, stamp);

  bool changed = false;
  bool statisticsChanged = false;
  unsigned updates = 0;
  for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
    ProcessEntry& entry = g_appTable[i];
    if (UsageConfigFlag().m_summaryEnabled && !entry.m_merged) {
      if (++updates % 16 == 0)
        budget.Balance();
      if (UpdateProcessStatistics(m_now, elapsed, entry, i))
        statisticsChanged = true;
    }
    if (entry.m_currentCount != entry.m_previousCount) {
      if (m_logger != nullptr) {
        for (uint32_t n = entry.m_previousCount; n > entry.m_currentCount; --n)
          m_logger->RecordEventApp(ApplicationEnd, m_now, n, entry.m_version.Ref(),
                                   entry.m_path.Ref(), entry.m_modificationTime);
        for (uint32_t n = entry.m_previousCount; n < entry.m_currentCount; ++n)
          m_logger->RecordEventApp(ApplicationStart, m_now, n, entry.m_version.Ref(),
                                   entry.m_path.Ref(), entry.m_modificationTime);
      }
      entry.m_previousCount = entry.m_currentCount;
      ++m_changeCount;
      changed = true;
    }
  }
  if (statisticsChanged) {
    for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
      ProcessEntry& entry = g_appTable[i];
      if (!entry.m_changed)
        continue;
      ProcessEntrySerialize(entry, i);
      for (uint32_t j = i + 1; j < g_appTable.Count(); ++j)
        if (SameText(g_appTable[j].m_ident.Ref(), entry.m_ident.Ref()))
          g_appTable[j].m_changed = false;
    }
  }
  if (g_appTable.Count() != before) {
    ++m_changeCount;
    changed = true;
  }
  if (m_logger != nullptr)
    m_logger->SampleTimeStamp(m_now);
  return changed;
}

void ProcessTable::BeginLoopOnFirstUse() {
  m_refreshPending = true;
}

void ProcessTable::SetMeasureLogger(MeasureLogger* logger) {
  if (m_logger == nullptr && logger != nullptr) {
    for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
      g_appTable[i].m_previousCount = 0;
      g_appTable[i].m_modificationTime = Instant();
    }
  }
  m_logger = logger;
}

unsigned ProcessTable::GetProcessCount() const {
  TakePendingRefresh();
  return g_appTable.Count();
}

const ProcessEntry* ProcessTable::GetProcessEntry(unsigned index) const {
  TakePendingRefresh();
  return index < g_appTable.Count() ? &g_appTable[index] : nullptr;
}

const ProcessEntry* ProcessTable::GetProcessEntryByName(const UStringRef<UTF8>& path) const {
  TakePendingRefresh();
  unsigned index = 0;
  return GetProcessIndexByName(path, index) ? &g_appTable[index] : nullptr;
}

bool ProcessTable::GetProcessIndexByName(const UStringRef<UTF8>& path, unsigned& index) const {
  TakePendingRefresh();
  for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
    if (SameText(g_appTable[i].m_path.Ref(), path)) {
      index = i;
      return true;
    }
  }
  return false;
}

bool ProcessTable::GetProcessName(unsigned index, AutoUString<UTF8>& path, bool& isFirst,
                                  bool& exists) const {
  TakePendingRefresh();
  if (index >= g_appTable.Count())
    return false;
  const ProcessEntry& entry = g_appTable[index];
  path = MakeUString(entry.m_path.Ref());
  unsigned first = 0;
  isFirst = GetProcessIndexByName(entry.m_path.Ref(), first) && first == index;
  exists = entry.m_fileStatus == 0;
  return true;
}

bool ProcessTable::GetProcessActive(unsigned index) const {
  TakePendingRefresh();
  return index < g_appTable.Count() && g_appTable[index].m_previousCount != 0;
}

bool ProcessTable::GetProcessActiveByName(const UStringRef<UTF8>& ident, AutoUString<UTF8>& path,
                                          bool& exists) const {
  TakePendingRefresh();
  for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
    const ProcessEntry& entry = g_appTable[i];
    if (entry.m_previousCount != 0 && SameText(entry.m_ident.Ref(), ident)) {
      path = MakeUString(entry.m_path.Ref());
      exists = entry.m_fileStatus == 0;
      return true;
    }
  }
  return false;
}

bool ProcessTable::GetProcessByName(const UStringRef<UTF8>& ident, AutoUString<UTF8>& path,
                                    bool& exists) const {
  TakePendingRefresh();
  for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
    const ProcessEntry& entry = g_appTable[i];
    if (SameText(entry.m_ident.Ref(), ident)) {
      path = MakeUString(entry.m_path.Ref());
      exists = entry.m_fileStatus == 0;
      return true;
    }
  }
  return false;
}

AutoUString<UTF8> ProcessTable::HighPriorityProcessActive() const {
  TakePendingRefresh();
  for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
    const ProcessEntry& entry = g_appTable[i];
    if (entry.m_previousCount == 0)
      continue;
    for (uint32_t k = 0; k < g_conflictTable.Count(); ++k)
      if (SameText(g_conflictTable[k].m_path.Ref(), entry.m_ident.Ref()))
        return MakeUString(g_conflictTable[k].m_path.Ref());
  }
  return AutoUString<UTF8>();
}

AutoUString<UTF8> ProcessTable::TrickleProcessActive() {
  TakePendingRefresh();
  AutoUString<UTF8> result;
  if (g_appTable.Count() == 0)
    return result;
  for (uint32_t k = 0; k < g_trickleConflictTable.Count(); ++k) {
    TrickleProcessEntry& trickle = g_trickleConflictTable[k];
    bool running = false;
    for (uint32_t i = 0; i < g_appTable.Count() && !running; ++i)
      running = g_appTable[i].m_previousCount != 0 &&
                SameText(g_appTable[i].m_ident.Ref(), trickle.m_name.Ref());
    if (running) {
      trickle.SetProcessActive();
      result = MakeUString(trickle.m_name.Ref());
    } else {
      trickle.SetProcessInActive();
    }
  }
  return result;
}

bool ProcessTable::Trickle() const {
  for (uint32_t k = 0; k < g_trickleConflictTable.Count(); ++k)
    if (g_trickleConflictTable[k].m_active)
      return true;
  return false;
}

void ProcessTable::RefreshConflictTable() {}
void ProcessTable::RefreshTrickleConflictTable() {}

void ProcessTable::AddEntry(const UStringRef<UTF8>& path, const void* stamp, unsigned /*pid*/) {
  if (path.SizeInUnits() == 0 || path.SizeInUnits() >= 1024)
    return;
  TakePendingRefresh();
  int64_t words[2];
  std::memcpy(words, stamp, sizeof words);
  CountProcess(path, Instant(words[1]));
}

// ---------------------------------------------------------------------------------------
// Statistics configuration and the merged view.

void ProcessTable::RefreshConfigurationStatistics(const FileLocation& folder) {
  ConfigFlag& cfl = UsageConfigFlag();
  const uint64_t changes = settings::SettingsChangeCount();
  if (changes == g_summaryOffAt && folder.IsEmpty() == g_summaryOffFolderEmpty)
    return;
  g_summaryOffAt = UINT64_MAX;
  g_serverStatisticsEnabled = SwitchOn(kEnableAppUsageKey);
  cfl.m_summaryEnabled = false;
  if (folder.IsEmpty() || !SwitchOn(kEnableAppUsageSummaryKey)) {
    g_summaryOffAt = changes;
    g_summaryOffFolderEmpty = folder.IsEmpty();
    return;
  }
  g_statDir = folder;
  TransformStatFiles();
  cfl.m_summaryEnabled = true;

  bool hadPathData = cfl.m_pathData;
  cfl.m_pathData = SwitchOn(kEnableAppUsageSummaryPathKey);
  if (hadPathData != cfl.m_pathData || g_firstConfiguration) {
    if (cfl.m_pathData)
      SerializeStatistics();  // the running applications' records gain their paths
    else
      PurgePathData();
  }
  g_firstConfiguration = false;

  AutoUString<UTF8> list = ReadList(kEnableAppUsageSummaryAppsKey);
  if (!cfl.Set(list.Ref()))
    return;
  try {
    for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
      ProcessEntry& entry = g_appTable[i];
      bool wasTracked = entry.m_statistics.m_tracked;
      entry.m_statistics.m_tracked = cfl.IsFlaggedBaseName(CutAtLastDot(entry.m_ident.Ref()));
      if (wasTracked || !entry.m_statistics.m_tracked || entry.m_previousCount == 0)
        continue;
      bool anyRunning = false;
      for (uint32_t j = i; j < g_appTable.Count(); ++j) {
        ProcessEntry& same = g_appTable[j];
        if (!SameText(same.m_ident.Ref(), entry.m_ident.Ref()))
          continue;
        same.m_statistics.Reset(false);
        same.m_statistics.m_tracked = true;
        if (same.m_previousCount > 0) {
          Instant now = LocalNow();
          ++same.m_statistics.m_starts;
          same.m_statistics.m_firstSeen = now;
          same.m_statistics.m_runStart = now;
          same.m_statistics.m_lastSeen = now;
          anyRunning = true;
        }
      }
      if (anyRunning)
        ProcessEntrySerialize(entry, i);
    }
  } catch (...) {
    // A new list is applied as far as it goes; the next change tries again.
  }
  try {
    std::string dir = Native(g_statDir);
    for (const std::string& name : StatFileNames())
      if (!cfl.IsFlaggedBaseName(CutAtLastDot(RefOf(name))))
        DeleteQuietly(dir + "/" + name);
  } catch (...) {
    // Best-effort removal of stale stat files; the next change tries again.
  }
}

bool ProcessTable::FindAppEvent(const UStringRef<UTF8>& ident, MeasureLoggerStream& stream) {
  TakePendingRefresh();
  if (!g_serverStatisticsEnabled)
    throw auInspectorDefinedError();
  if (m_logger == nullptr)
    throw NoInspectorContext();
  MeasureLogger& logger = *m_logger;
  if (!stream.m_initialized) {
    if (logger.m_startTime == Instant())
      logger.m_startTime = m_firstPass;
    stream.Initialize(logger.m_startTime);
  }
  if (stream.m_initialNeeded && !stream.m_initialDone) {
    stream.m_initialNeeded = false;
    uint64_t end = 0;
    Instant first, last;
    if (logger.EstablishInitialCounts(end, stream.m_position, stream.m_counts, ident, first,
                                      last)) {
      stream.m_initialDone = true;
      if (first < logger.m_startTime)
        first = logger.m_startTime;
      stream.m_rangeEnd = m_now;
      EstablishInitialCounts(stream.m_counts, ident);
      stream.PrepareForInitialCounts(first);
    } else if (end != 0) {
      stream.PrepareEmptyRange(first, last);
      stream.m_position = end;
      return logger.FindAppEvent(ident, stream);
    } else {
      stream.PrepareForInitialCounts(first);
    }
  }
  if (logger.FindAppEvent(ident, stream))
    return true;
  if (stream.m_flushed)
    return false;
  stream.m_flushed = true;
  stream.PrepareForFlushCounts(m_now);
  return logger.FindAppEvent(ident, stream);
}

void ProcessTable::EstablishInitialCounts(ProcessCounts& counts,
                                          const UStringRef<UTF8>& ident) const {
  for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
    const ProcessEntry& entry = g_appTable[i];
    if (entry.m_previousCount > 0 && SameText(entry.m_ident.Ref(), ident))
      counts.AddIdentify(entry.m_path.Ref(), entry.m_version.Ref(), entry.m_modificationTime,
                         entry.m_previousCount);
  }
}

bool ProcessTable::ServerStatisticsEnabled() const {
  return g_serverStatisticsEnabled;
}

void ProcessTable::SerializeStatistics() {
  TakePendingRefresh();
  for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
    ProcessEntry& entry = g_appTable[i];
    if (entry.m_statistics.m_tracked && entry.m_previousCount > 0)
      ProcessEntrySerialize(entry, i);
  }
}

bool ProcessTable::GetAppUsage(const UStringRef<UTF8>& ident, ProcessStatImage*& image,
                               unsigned& count, unsigned& running,
                               void* (*allocate)(unsigned long)) const {
  TakePendingRefresh();
  const ConfigFlag& cfl = UsageConfigFlag();
  if (!cfl.m_summaryEnabled)
    throw ausInspectorDefinedError();
  if (!cfl.IsFlaggedBaseName(CutAtLastDot(ident)))
    throw ausNameInspectorDefinedError();
  if (Contains(ident, "/") || Contains(ident, "\\") || Contains(ident, "..") || allocate == nullptr)
    return false;
  StatRecords merged = LoadForMerge(ident);
  unsigned entries = 0;
  for (uint32_t i = 0; i < g_appTable.Count(); ++i)
    if (SameText(g_appTable[i].m_ident.Ref(), ident))
      ++entries;
  if (entries == 0 && merged.records.empty())
    return false;
  running = 0;
  for (uint32_t i = 0; i < g_appTable.Count(); ++i) {
    const ProcessEntry& entry = g_appTable[i];
    if (!SameText(entry.m_ident.Ref(), ident))
      continue;
    running += entry.m_previousCount;
    MergeOrAddProcessEntry(entry, merged);
  }
  size_t n = merged.records.size();
  auto* result = static_cast<ProcessStatImage*>(
      allocate(static_cast<unsigned long>(cUsageHeaderLength + cUsageRecordLength * n)));
  if (result == nullptr)
    return false;
  result->m_formatVersion = cUsageVersion;
  result->m_count = uint32_t(n);
  ProcessEntryImage* out = result->Entries();
  for (size_t i = 0; i < n; ++i) {
    const StatRecord& r = merged.records[i];
    ProcessEntryImage& e = out[i];
    e.m_starts = r.starts;
    e.m_reserved = 0;
    e.m_firstSeen = r.firstSeen;
    e.m_lastStart = r.lastStart;
    e.m_lastSeen = r.lastSeen;
    e.m_runTime = r.runTime;
    e.m_size = r.size;
    std::memcpy(e.m_version, r.version, sizeof e.m_version);
    e.m_path = nullptr;
    if (!r.path.empty()) {
      e.m_path = static_cast<char*>(allocate(static_cast<unsigned long>(r.path.size() + 1)));
      if (e.m_path != nullptr)
        std::memcpy(e.m_path, r.path.c_str(), r.path.size() + 1);
    }
  }
  image = result;
  count = unsigned(n);
  return true;
}

// ---------------------------------------------------------------------------------------

void UpdateClientProcessTable(bool starting) {
  if (starting) {
    g_started = true;
    return;
  }
  if (g_started)
    ProcessTable::TheProcessTable().BeginLoop();
}

void UpdateClientProcessTableFlag() {
  if (g_started)
    ProcessTable::TheProcessTable().RequestRefresh();
}

Instant ProcessTableClock() {
  return g_clock != nullptr ? g_clock() : Instant::Now();
}

void SetProcessTableClock(ProcessTableClockHook hook) {
  base::seams::MarkInstalled(base::seams::Seam::ProcessTableClock, hook != nullptr);
  g_clock = hook;
}

void SetProcessTableLocalClock(ProcessTableClockHook hook) {
  g_localClock = hook;
}

void SetProcessTableCpuBudget(CpuBudget* budget) {
  base::seams::MarkInstalled(base::seams::Seam::ProcessTableCpuBudget, budget != nullptr);
  g_budget = budget;
}

void SetProcessTableRoot(const FileLocation& root) {
  g_root = root.IsEmpty() ? std::string("/proc") : Native(root);
  g_fullPaths = -1;
  ForgetKnownProcesses();
}

bool StatRecordIsKernelThread(std::string_view record) {
  constexpr unsigned long kKernelThreadFlag = 0x00200000;
  size_t close = record.rfind(')');
  if (close == std::string_view::npos)
    return false;
  // state, parent, group, session, terminal, terminal group, then the flags
  size_t at = close + 1;
  auto skipSpaces = [&] {
    while (at < record.size() && record[at] == ' ')
      ++at;
  };
  for (int field = 0; field < 6; ++field) {
    skipSpaces();
    if (at == record.size())
      return false;
    while (at < record.size() && record[at] != ' ')
      ++at;
  }
  skipSpaces();
  unsigned long flags = 0;
  size_t digits = 0;
  for (; at < record.size() && record[at] >= '0' && record[at] <= '9' && digits < 20; ++at) {
    flags = flags * 10 + unsigned(record[at] - '0');
    ++digits;
  }
  return digits > 0 && (flags & kKernelThreadFlag) != 0;
}

void SetProcessTableExecNoticesForTesting(bool listen) {
  g_execNotices = listen;
  ForgetKnownProcesses();
}

void ResetProcessTableForTesting() {
  ProcessTable& table = ProcessTable::TheProcessTable();
  table.m_now = Instant();
  table.m_firstPass = Instant();
  table.m_changeCount = 0;
  table.m_logger = nullptr;
  table.m_refreshRequested = false;
  table.m_refreshPending = false;
  g_appTable.ReleaseAll();
  g_conflictTable.ReleaseAll();
  g_trickleConflictTable.ReleaseAll();
  ConfigFlag& cfl = UsageConfigFlag();
  cfl.m_list = CopiedUString<UTF8>();
  cfl.m_summaryEnabled = false;
  cfl.m_pathData = false;
  g_started = false;
  g_serverStatisticsEnabled = false;
  g_statDir = FileLocation();
  g_firstConfiguration = true;
  g_summaryOffAt = UINT64_MAX;
  g_onetime = false;
  g_last = Instant();
  g_lastSet = false;
  g_clock = nullptr;
  g_localClock = nullptr;
  g_budget = nullptr;
  g_root = "/proc";
  g_fullPaths = -1;
  g_execNotices = true;
  ForgetKnownProcesses();
}

}  // namespace orv::system
