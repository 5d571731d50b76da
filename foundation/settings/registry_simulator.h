#pragma once

// The registry simulator: a registry-shaped interface (keys named by backslash paths that
// hold named text values) over the six INI settings files of the product roles that may be
// installed on the machine. Every read merges the files by a fixed priority; every write
// changes the agent's own file only, rewriting it whole at once.
//
//   role                    file (below SettingsSystemRoot)                search  rank
//   agent                   /var/opt/ORVClient/orvclient.config               1      0
//   relay                   /var/opt/ORVRelay/orvrelay.config                 2      1
//   plug-in portal          /var/opt/ORVHexport/orvhexport.config             3      4
//   server                  /var/opt/ORVServer/orvserver.config               4      2
//   quorbel                 /var/opt/ORVQuorbelServer/orvquorbel.config       5      3
//   web user interface      /var/opt/ORVStelvane/orvstelvaneservice.config    6      3
//
// Keys and values. A key's section in a file is its path percent-encoded with lower-case
// digits; letters, digits, "_", space, "-", "[", "\" and "]" stay as they are (so a dot is
// %2e and a colon %3a, and section names never hold a colon). A value named N of key K is
// the entry "section of K" + ":" + N; names compare without regard to ASCII case.
//
// Dated settings. A key holding the values "value" and "effective date" is a dated setting
// (foundation/settings/dated_setting.h). Reading either of them looks both up, each in the first
// file (in search order) that has it, and compares the ranks of those files: "value" is found only
// when its file ranks no lower than the date's, and the mirror rule holds for the date. So a
// setting deleted in the agent file (date without value) is not revived by another role's file.
//
// Re-reading. A file is read again only when the files are re-examined (ReparseConfigFile
// after SetConfigFileToReparse, which the platform option refresh calls) and its
// signature (modification and change times to the nanosecond, identity, size, owner and
// mode) differs from the one it had when it was last loaded, or it appeared or disappeared,
// or it was loaded (or written here) within a tick of its own times, when a later write in
// the same tick could have left the signature as it was. The kernel's notices about the files
// and the folders on their paths (foundation/settings/internal/settings_file_watch.h) tell
// which files may have changed, so that a re-examination after which nothing was noticed
// looks at no file; a file the notices cannot cover is looked at every time. With maintenance (the
// agent file, unless DoNotChangeConfigFile was called) a missing agent file is first copied from
// its ".default" sibling (as a whole-file rewrite under the file's rewrite lock, so no reader finds
// a part of it), and the file is made readable by everyone (a file that could not be read for its
// mode is read again at once).
//
// Writing. Each write takes the agent file's rewrite lock, which excludes the writers of
// other processes; loads the file again when another process rewrote it since it was
// loaded (so each process's settings are kept, the last writer of a value winning); sets
// the agent dictionary in memory; and rewrites the agent file whole
// (foundation/settings/internal/whole_file_rewrite.h: a temporary file of its own, fsync, rename,
// folder fsync; mode 0644). Without an agent file nothing can be written. A write that
// fails for lack of space (ENOSPC, EDQUOT, at any step of the rewrite, its close included)
// reports false and leaves its change in memory, so the next successful write of this
// process carries it; a reload of the file (another process's rewrite) keeps such unwritten
// changes over what it loads. A write that fails for any other reason (permissions, a
// read-only file system, an I/O error) reports false and changes nothing, in memory or in
// the file: the caller was told, and nothing writes it later. The writes of a batch and of
// the bulk deleter, reported done before their rewrite, and those the agent keeps for itself
// (KeptSettingsWrites) stay in memory whatever the rewrite met.
// WriteUnwrittenSettings writes the kept changes without a new one, for a retry once space
// may have returned. A full disk is written
// to standard error once when it first keeps changes unwritten ("Settings kept in memory:
// ...") and once when they are written ("Settings written again: ..."). A value is refused
// (false, nothing changed) when it holds a NUL byte or would not fit a line of the file
// (FitsSettingsFileLine), and a name when the file format refuses it.
//
// Enumeration. GetRegNextSectionName walks the section names of the agent file, then the
// relay file (or the server file when no relay file is loaded), the quorbel file and the
// plug-in portal file, percent-decoded. The handle starts at kRegEnumerationStart; every
// section of every file is visited, the first ones included.
//
// The query tools' build (foundation/settings/build_variant.h): every access re-examines the files,
// the agent file is read without maintenance, an existing file that cannot be loaded is
// reported on standard error, and every write and delete does nothing and reports false.
//
// Threads: every operation holds the module's recursive lock; RegStringBulkDeleter holds it
// for its whole life. Any thread may call.
//
// Example:
//   SetRegString(0, U8("Software\\Velkor\\RazovazevuDedoro\\GlobalOptions"), U8("BootTime"),
//                U8("1700000000"));
//   AutoUString<UTF8> text;
//   bool inAgentFile = false;
//   GetRegString(0, U8("Software\\Velkor\\RazovazevuDedoro\\GlobalOptions"), U8("BootTime"),
//                text, &inAgentFile);                                // true, "1700000000"
//   int32_t handle = kRegEnumerationStart;
//   AutoUString<UTF8> key;
//   while (GetRegNextSectionName(handle, key)) Use(key);

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"

namespace orv::settings {

inline constexpr int32_t kRegEnumerationStart = -1;

// The bytes a key path keeps unchanged in a section name.
const base::ByteSet& SafeByteSet();
// The section name of a key path, and back.
base::AutoUString<base::UTF8> SectionNameOfKey(const base::UStringRef<base::UTF8>& keyPath);
base::AutoUString<base::UTF8> KeyOfSectionName(const base::UStringRef<base::UTF8>& sectionName);

// ---------------------------------------------------------------------------------------
// Reading. The root selector is accepted and ignored on this platform.

bool GetRegString(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                  const base::UStringRef<base::UTF8>& valueName,
                  base::AutoUString<base::UTF8>& text, bool* inAgentFile = nullptr);
// Found and a plain decimal numeral within range (digits only).
bool GetRegUint32(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                  const base::UStringRef<base::UTF8>& valueName, uint32_t& number);
// Found and an optionally signed decimal numeral within range.
bool GetRegInt64(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                 const base::UStringRef<base::UTF8>& valueName, int64_t& number);
bool GetRegUint64(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                  const base::UStringRef<base::UTF8>& valueName, uint64_t& number);
// Whether any loaded file has the key's section.
bool RegKeyExists(int32_t root, const base::UStringRef<base::UTF8>& keyPath);
// The next key path of the enumeration; false at the end.
bool GetRegNextSectionName(int32_t& handle, base::AutoUString<base::UTF8>& keyPath);
// Whether the agent file has the value; the files are not re-examined.
bool RegKeyClientExists(const base::UStringRef<base::UTF8>& keyPath,
                        const base::UStringRef<base::UTF8>& valueName);
// True and the value when the agent file has it; else false and empty text. The files are
// not re-examined. Always false in the query tools.
bool RegKeyForComponentExists(const base::UStringRef<base::UTF8>& keyPath,
                              const base::UStringRef<base::UTF8>& valueName,
                              base::AutoUString<base::UTF8>& text);
// The latest of the six last-load times.
base::Instant GetLastConfigParsedTime();
// Counts every change of what the reads give: a file loaded again, gone or refused, a value
// set or erased in memory (counted before the change). While it stays the same, every read
// gives what it gave, so a caller may keep what it read.
uint64_t SettingsChangeCount();
// Counts the loads alone: a file read again (its modification time moved or not), gone or
// refused. The option cache follows it, so that a file edited within its old modification
// time, or put back with an older one, is seen as well.
uint64_t SettingsLoadCount();

// ---------------------------------------------------------------------------------------
// Writing: the agent file only, rewritten at each call. True when the file was written.

bool SetRegString(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                  const base::UStringRef<base::UTF8>& valueName,
                  const base::UStringRef<base::UTF8>& value);
// The flag is accepted and ignored.
bool SetRegUint32(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                  const base::UStringRef<base::UTF8>& valueName, uint32_t number, bool flag);
bool SetRegInt64(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                 const base::UStringRef<base::UTF8>& valueName, int64_t number);
bool SetRegUint64(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                  const base::UStringRef<base::UTF8>& valueName, uint64_t number);
// Erases the value (the key's section entry stays in memory until the file is reloaded).
bool DeleteRegString(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                     const base::UStringRef<base::UTF8>& valueName);
// Erases every value of the key itself (deeper keys stay) and asks for a reload.
bool DeleteRegSection(int32_t root, const base::UStringRef<base::UTF8>& keyPath);

// One change of ChangeRegValues: the value to set, or none to erase it.
struct RegValueChange {
  base::UStringRef<base::UTF8> name;
  std::optional<base::UStringRef<base::UTF8>> value;
};
// Several values of one key set or erased with one rewrite of the agent file, so that a
// crash never leaves some of them changed and others not. All are checked before any is
// made; true when the file was written.
bool ChangeRegValues(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                     std::initializer_list<RegValueChange> changes);

// Whether the last write of this thread that reported false failed for lack of space alone
// (ENOSPC, EDQUOT): its change is in memory, and the next rewrite that succeeds carries it.
// False after a write that succeeded, failed otherwise (its change undone) or was refused (no
// agent file, a name or value the file cannot hold, the query tools).
bool LastWriteKeptForLackOfSpace();
// Rewrites the agent file when failed rewrites left changes unwritten; true when the file
// then holds them all (also when none were left), false while they stay in memory.
bool WriteUnwrittenSettings();
// How many times a rewrite of the agent file succeeded after a full disk had kept changes
// unwritten (each "Settings written again" line): a change of it says that space returned.
unsigned SettingsWrittenAgainCount();
// While failed rewrites leave changes of this process in memory, the errno of the last of
// them (0 when it gave none, as when its lock could not be taken); none once the file holds
// them all.
std::optional<int> UnwrittenSettingsError();

// Batches the writes of this thread: from construction to destruction, each write (and each
// deletion) changes the settings in memory, where every thread reads them at once, and reports
// true; the destruction of the outermost batch rewrites the agent file once with all of them
// (WriteUnwrittenSettings), so that a crash leaves either none of them or all. A rewrite that
// fails keeps them in memory, whatever it failed for: each was reported done. Writes whose
// failure the caller must see (one that throws when the file cannot take it) stay outside a
// batch. Other threads and processes are not held up: the batch takes no lock.
class SettingsWriteBatch {
 public:
  SettingsWriteBatch();
  SettingsWriteBatch(const SettingsWriteBatch&) = delete;
  SettingsWriteBatch& operator=(const SettingsWriteBatch&) = delete;
  ~SettingsWriteBatch();
};

// Marks the writes of this thread, from construction to destruction, as state the agent keeps
// for itself (its report sequence numbers, times and counters, what it records of its relay):
// nobody gives such a change up when its rewrite fails, so a failure of any kind (not only
// lack of space) keeps the change in memory, where every read finds it, and the next rewrite
// that succeeds writes it (WriteUnwrittenSettings tries that). Each write still rewrites the
// file at once and reports whether it did. A write whose caller is told of its failure and
// gives up (an action's setting command, a verb) stays outside. Scopes nest; the batch takes
// no lock.
class KeptSettingsWrites {
 public:
  KeptSettingsWrites();
  KeptSettingsWrites(const KeptSettingsWrites&) = delete;
  KeptSettingsWrites& operator=(const KeptSettingsWrites&) = delete;
  ~KeptSettingsWrites();
};

// Batches deletions: the lock is held from construction to destruction, which writes the
// agent file once.
class RegStringBulkDeleter {
 public:
  RegStringBulkDeleter();
  RegStringBulkDeleter(const RegStringBulkDeleter&) = delete;
  RegStringBulkDeleter& operator=(const RegStringBulkDeleter&) = delete;
  ~RegStringBulkDeleter();

  // Erases one value in memory; false when no agent file is loaded (always in the query
  // tools).
  bool DeleteRegStringBulk(int32_t root, const base::UStringRef<base::UTF8>& keyPath,
                           const base::UStringRef<base::UTF8>& valueName) const;

 private:
  // The section and entry names of each erased value.
  mutable std::vector<std::pair<std::string, std::string>> erased_;
};

// ---------------------------------------------------------------------------------------
// Maintenance.

// Re-examines the files when asked to (see Re-reading).
void ReparseConfigFile();
// Asks for a re-examination when any file changed.
void SetConfigFileToReparse();
bool AnyConfigIsNewer();
// When the file exists: its modification time differs from lastLoad; when not: lastLoad is
// above 0.
bool ConfigFileIsNewer(const files::FileLocation& path, base::Instant lastLoad);
// From now on the agent file is only read: never created, copied or re-moded while parsing.
void DoNotChangeConfigFile();

// Back to the state at start: nothing loaded, no-change mode off. For a new system root.
void ResetRegistrySimulator();

// The settings file of the agent, below the system root.
files::FileLocation AgentSettingsFileLocation();

// Trust. A settings file that others could change (files::UntrustedPathReason: the file or
// a folder above it, through links, not root's or this user's, or writable by others) steers
// whatever runs as root here, so it is not read: it counts as a file that cannot be read (no
// dictionary; an agent file refused so takes no writes), its mode is left alone, and it is
// examined again at every pass until it is mended. A write never takes over such a file's
// content: it puts back this process's own settings. Each new reason is written once to
// standard error as "Refusing the settings file: <why>"; RefusedSettingsFiles answers the
// reasons of the files refused now (after a re-examination), for the agent's log.
std::vector<std::string> RefusedSettingsFiles();

}  // namespace orv::settings
