#pragma once

// ProcessTable: the program's memory of the executables that run on the computer. It keeps
// one entry per executable path seen since start, counts each one's running instances at
// every refresh (a full scan of "/proc"), reports every instance start and end to the
// attached measure logger (measure_logger.h), gathers usage statistics for the identities
// on the tracking list and folds them into the ".stat" files (usage_statistics.h), and
// answers the lookups of the application inspectors. Entries are never removed while the
// program runs, so the table also answers for applications that have ended.
//
//   ProcessStatistics     usage gathered since the entry's statistics were last written
//   ProcessEntry          one executable: identity, path, file facts, counts, statistics
//   ProcessTable          the process-wide table (ProcessTable::TheProcessTable())
//   ProcessTableClock     the table's clock (installed by start-up; the local clock else)
//   UpdateClientProcessTable, UpdateClientProcessTableFlag   the main loop's entry points
//
// A refresh (BeginLoop) reads "<root>/<pid>" for every numeric entry of the process folder
// root ("/proc" unless SetProcessTableRoot names another): the executable is the target of
// "<root>/<pid>/exe" when executable links can be read (decided once per root from
// "<root>/self/exe"), otherwise the short name from "<root>/<pid>/stat". A process that
// vanishes or cannot be read is left out of that pass; nothing is reported. What cannot
// have changed is not read again: a kernel thread (known by its status record's flags) is
// never read again while it lives, and where the kernel's execution notices can be heard
// (exec_watch.h: the administrator in the kernel's own process-id namespace) a process's
// link is read again only after it executed a program. A process is known by its id and its
// folder's inode, which a new process under a reused id does not share.
//
// The agent's build and the query tools' build (build_variant.h) differ here: the tools
// refresh under a plain CpuBudget whatever is installed, and merge into an image without
// the starts and last start of an entry and never write or reset statistics.
//
// Hooks from above, installed once at start-up on the main thread: the clock (the agent
// installs the registration's apparent server time), the CPU budget (the agent's), and the
// local clock used when a tracking list starts tracking a running application.
//
// Failures: InvalidStatFile (usage_statistics.h) from a statistics write met during a
// refresh, passed to the caller; GetAppUsage raises the summary inspectors' errors. File
// write failures only keep the statistics in memory for the next write.
//
// Threads: none of this is locked; every call comes from the main thread (the agent's, or
// the query tools' only thread).
//
// Example:
//   UpdateClientProcessTable(true);                       // start-up: the table is started
//   ProcessTable& table = ProcessTable::TheProcessTable();
//   table.RefreshConfigurationStatistics(usageFolder);
//   UpdateClientProcessTable(false);                       // once per main-loop pass
//   AutoUString<UTF8> path; bool exists = false;
//   if (table.GetProcessActiveByName(U8("java"), path, exists)) Use(path);

#include <cstdint>
#include <string_view>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/cpu_budget.h"
#include "foundation/files/file_location.h"
#include "inspectors/system/measure_logger.h"
#include "inspectors/system/usage_statistics.h"

namespace orv::system {

// The largest Instant: a first sighting that is none.
inline constexpr base::Instant kNoFirstSeen = base::Instant(INT64_MAX);
// Run time beyond which a running tracked application's statistics are written.
inline constexpr base::TimeInterval kUnwrittenRunTimeLimit = base::TimeInterval(600000000);

struct ProcessStatistics {
  bool m_tracked = false;
  uint32_t m_starts = 0;
  base::Instant m_firstSeen = kNoFirstSeen;
  base::Instant m_runStart;
  base::Instant m_lastSeen;
  base::TimeInterval m_runTime;

  // Starts, first seen, last seen and run time back to none; the run start too unless
  // keepRunStart. m_tracked stays.
  void Reset(bool keepRunStart);
};

struct ProcessEntry {
  // The identity is the part of the path after its last "/" or "\" (the whole path when it
  // has neither, empty when it ends with one).
  ProcessEntry(const base::UStringRef<base::UTF8>& path, base::Instant modificationTime,
               uint64_t size, bool fileReadable);

  static base::CopiedUString<base::UTF8> ComputeIdent(const base::UStringRef<base::UTF8>& path);

  base::CopiedUString<base::UTF8> m_ident;
  base::CopiedUString<base::UTF8> m_path;     // unique in the table, compared exactly
  base::CopiedUString<base::UTF8> m_version;  // always empty on this platform
  base::Instant m_modificationTime;           // 0 when the file cannot be examined
  uint64_t m_size = 0;                        // 0 when the file cannot be examined
  uint32_t m_previousCount = 0;               // instances counted by the last completed pass
  uint32_t m_currentCount = 1;                // instances counted so far in this pass
  uint32_t m_fileStatus = 0;                  // 0 readable when made, 2 not
  bool m_merged = false;
  bool m_changed = false;
  ProcessStatistics m_statistics;
};

class ProcessTable {
 public:
  // The table, built empty on first use, destroyed at process exit (writing the statistics
  // of every running tracked entry first when summaries are on).
  static ProcessTable& TheProcessTable();
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // One refresh under the installed CPU budget: true when an instance count changed or
  // entries were added.
  bool BeginLoop();
  // One refresh under the given budget (Balance() after every process handed over and
  // before every 16th statistics update).
  bool RefreshTable(files::CpuBudget& budget);
  // The query tools' refresh point: the pass itself runs at the next lookup of the table
  // (never earlier than this call, at most once), so a run whose questions read no process
  // pays no scan. A BeginLoop before that lookup takes its place.
  void BeginLoopOnFirstUse();
  bool RefreshPending() const { return m_refreshPending; }

  // Attaches the logger (not owned). The first attachment of a logger first clears every
  // entry's previous count and modification time, so the next pass reports every running
  // instance as started and reads every executable again.
  void SetMeasureLogger(MeasureLogger* logger);

  unsigned GetProcessCount() const;
  // The entry, or null when the index is not below the count. Valid for the table's life.
  const ProcessEntry* GetProcessEntry(unsigned index) const;
  const ProcessEntry* GetProcessEntryByName(const base::UStringRef<base::UTF8>& path) const;
  bool GetProcessIndexByName(const base::UStringRef<base::UTF8>& path, unsigned& index) const;
  // Path of the entry at index; isFirst when it is the first entry of that path (always),
  // exists when its file was readable. False when the index is not below the count.
  bool GetProcessName(unsigned index, base::AutoUString<base::UTF8>& path, bool& isFirst,
                      bool& exists) const;
  bool GetProcessActive(unsigned index) const;
  // The first running entry (in table order) whose identity equals ident exactly.
  bool GetProcessActiveByName(const base::UStringRef<base::UTF8>& ident,
                              base::AutoUString<base::UTF8>& path, bool& exists) const;
  // The first entry, running or not, whose identity equals ident exactly.
  bool GetProcessByName(const base::UStringRef<base::UTF8>& ident,
                        base::AutoUString<base::UTF8>& path, bool& exists) const;

  // The conflict and trickle tables stay empty on this platform: both texts are empty and
  // Trickle() is false, and the refresh operations do nothing.
  base::AutoUString<base::UTF8> HighPriorityProcessActive() const;
  base::AutoUString<base::UTF8> TrickleProcessActive();
  bool Trickle() const;
  void RefreshConflictTable();
  void RefreshTrickleConflictTable();

  // Counts one running process of the pass whose time stamp is the second word of stamp.
  void AddEntry(const base::UStringRef<base::UTF8>& path, const void* stamp, unsigned pid);

  // ---- application-usage statistics (usage_statistics.h)
  // Reads the four settings and applies them to the statistics folder: conversion of old
  // files (once per process run), path stripping, tracking-list changes and deletion of
  // the files of identities no longer tracked.
  void RefreshConfigurationStatistics(const files::FileLocation& folder);
  bool ServerStatisticsEnabled() const;
  // Writes the statistics of every running tracked entry.
  void SerializeStatistics();
  // The file's records merged with the table's entries of that identity, in an image
  // allocated with allocate (the image and its path texts, likewise allocated, belong to
  // the caller); count is the number of records, running the instances now running.
  // ausInspectorDefinedError when summaries are off, ausNameInspectorDefinedError when
  // the name is not tracked, InvalidStatFile for a bad file; false for a name holding "/",
  // "\" or "..", no allocate, or nothing to report.
  bool GetAppUsage(const base::UStringRef<base::UTF8>& ident, ProcessStatImage*& image,
                   unsigned& count, unsigned& running, void* (*allocate)(unsigned long)) const;

  // ---- the application-usage log (measure_logger.h)
  // One step of a walk over the identity's events: true when stream.m_event holds the
  // next one. auInspectorDefinedError when the log is off, NoInspectorContext when no
  // logger is attached.
  bool FindAppEvent(const base::UStringRef<base::UTF8>& ident, MeasureLoggerStream& stream);
  // Adds every running entry of the identity (instances of the last pass) to the counts.
  void EstablishInitialCounts(ProcessCounts& counts,
                              const base::UStringRef<base::UTF8>& ident) const;

  base::Instant Now() const {
    TakePendingRefresh();
    return m_now;
  }
  base::Instant FirstPass() const {
    TakePendingRefresh();
    return m_firstPass;
  }
  uint32_t ChangeCount() const {
    TakePendingRefresh();
    return m_changeCount;
  }
  bool RefreshRequested() const { return m_refreshRequested; }
  void RequestRefresh() { m_refreshRequested = true; }

 private:
  ProcessTable() = default;
  friend void ResetProcessTableForTesting();
  // Runs the pass BeginLoopOnFirstUse put off. The table is the one process-wide object,
  // never const itself, so a lookup may complete its pass.
  void TakePendingRefresh() const {
    if (m_refreshPending)
      const_cast<ProcessTable*>(this)->BeginLoop();
  }

  base::Instant m_now;
  base::Instant m_firstPass;
  uint32_t m_changeCount = 0;
  MeasureLogger* m_logger = nullptr;
  bool m_refreshRequested = false;
  bool m_refreshPending = false;
};

// Start-up calls it with true once (the table is started); every later call refreshes the
// table. Nothing before the start.
void UpdateClientProcessTable(bool starting);
// Asks for a refresh before the next lookup through an evaluation context, once started.
void UpdateClientProcessTableFlag();

// The table's clock: the installed hook, else the local clock (Instant::Now).
base::Instant ProcessTableClock();
using ProcessTableClockHook = base::Instant (*)();
void SetProcessTableClock(ProcessTableClockHook hook);
// The local clock of the statistics configuration; null puts Instant::Now back.
void SetProcessTableLocalClock(ProcessTableClockHook hook);
// The agent's CPU budget (not owned); null puts a budget that never sleeps back. The query
// tools' build never uses it.
void SetProcessTableCpuBudget(files::CpuBudget* budget);
// The process folder ("/proc" at first); reading it again decides afresh whether
// executable links can be read.
void SetProcessTableRoot(const files::FileLocation& root);

// Whether a "/proc/<pid>/stat" record's flags mark a kernel thread, which has no program of
// its own; false for a record not of that form.
bool StatRecordIsKernelThread(std::string_view record);

// Test support: whether the table may listen to the kernel's execution notices (true at
// first and after a reset); without them it reads every executable link at each pass.
void SetProcessTableExecNoticesForTesting(bool listen);
// Test support: an empty, unstarted table and statistics state with every hook and the
// root back to their defaults.
void ResetProcessTableForTesting();

}  // namespace orv::system
