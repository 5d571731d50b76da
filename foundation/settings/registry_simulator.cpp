#include "foundation/settings/registry_simulator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/base_services/percent_decoder.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/trusted_path.h"
#include "foundation/settings/build_variant.h"
#include "foundation/settings/file_format.h"
#include "foundation/settings/internal/settings_file_watch.h"
#include "foundation/settings/internal/whole_file_rewrite.h"
#include "foundation/settings/system_root.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

constexpr int kNoRank = 99;
constexpr mode_t kAgentFileMode = 0644;

enum Role { kAgent, kRelay, kHexport, kServer, kQuorbel, kStelvane, kRoleCount };

// What tells that a file changed: its modification and change times to the nanosecond, and,
// because file times may be coarser than the moments of two writes, its identity and size (a
// rewrite by rename always makes a new file).
struct FileSignature {
  Instant modified;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  // A change of owner or mode changes whether the file may be trusted.
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

struct ConfigFile {
  ConfigFile(const char* p, int r) : path(p), rank(r) {}

  const char* path;
  int rank;
  DictionaryPointer dictionary;
  Instant lastLoad{0};  // modification time at the last load; 0: never loaded, or absent
  bool seen = false;    // signature holds the file as last loaded
  // The file was loaded (or written) within a tick of its times: a later write in the same
  // tick would leave the signature as it is, so the file is loaded again at its next
  // examination.
  bool racy = false;
  // The notices tell that the file may have changed and it has not been examined since.
  bool pending = true;
  FileSignature signature;
  std::string refused;  // why the file was last refused (others could change it), or empty
};

struct State {
  // In search order.
  ConfigFile files[kRoleCount] ORV_GUARDED_BY(lock) = {
      {"/var/opt/ORVClient/orvclient.config", 0},
      {"/var/opt/ORVRelay/orvrelay.config", 1},
      {"/var/opt/ORVHexport/orvhexport.config", 4},
      {"/var/opt/ORVServer/orvserver.config", 2},
      {"/var/opt/ORVQuorbelServer/orvquorbel.config", 3},
      {"/var/opt/ORVStelvane/orvstelvaneservice.config", 3},
  };
  std::atomic<bool> registryInitialized{false};
  bool noConfigChanges ORV_GUARDED_BY(lock) = false;
  // This process's changes that the agent file does not hold yet, because the rewrite that
  // should have written them failed: by lower-case entry name, the entry and its value
  // (none: erased). They are made again on every dictionary loaded from the file, so that a
  // reload keeps them until a rewrite succeeds.
  std::map<std::string, std::pair<std::string, std::optional<std::string>>> unwritten
      ORV_GUARDED_BY(lock);
  // The errno of the rewrite that last failed with changes left unwritten (0: none failed
  // since the last rewrite that succeeded); a full disk is said once, until it is written.
  int unwrittenError ORV_GUARDED_BY(lock) = 0;
  // How many rewrites succeeded after a full disk kept changes unwritten.
  unsigned writtenAgain ORV_GUARDED_BY(lock) = 0;
  // The errno of the last failed rewrite that left changes unwritten, whatever its kind;
  // none since a rewrite succeeded (a batch's changes wait unwritten without a failure).
  std::optional<int> lastUnwrittenError ORV_GUARDED_BY(lock);
  // What tells which files may have changed, over the files' paths as the root gives them
  // (made again when the root moves).
  SettingsFileWatch watch ORV_GUARDED_BY(lock);
  std::vector<std::string> watchPaths ORV_GUARDED_BY(lock);
  unsigned watchRoot ORV_GUARDED_BY(lock) = 0;
  // Every change of what the reads give, and every load of a file (SettingsChangeCount,
  // SettingsLoadCount).
  std::atomic<uint64_t> changes{0};
  std::atomic<uint64_t> loads{0};
  AccessLock lock;
};

// Whether this thread's last write that reported false failed for lack of space alone.
thread_local bool t_lastWriteKeptForSpace = false;
// How many SettingsWriteBatch objects of this thread are alive.
thread_local int t_batchDepth = 0;
// How many KeptSettingsWrites objects of this thread are alive.
thread_local int t_keptDepth = 0;

bool LackOfSpace(int error) {
  return error == ENOSPC || error == EDQUOT;
}

// Never destroyed: threads may still ask for settings while the process exits.
State& TheState() {
  static State* state = new State;
  return *state;
}

std::string Bytes(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

AutoUString<UTF8> TextOf(const char* text) {
  return MakeUString(EncodingCast<UStringRef<UTF8>>(text));
}

const char* CStr(const AutoUString<Local8Bit>& path) {
  return reinterpret_cast<const char*>(path.begin());
}

FileLocation PathOf(const ConfigFile& file) {
  return SettingsSystemRoot::Under(file.path);
}

// Something that the reads give changed: loaded is true for a file read again, gone or
// refused, false for a value set or erased in memory.
void Touched(State& state, bool loaded) ORV_REQUIRES(state.lock) {
  state.changes.fetch_add(1, std::memory_order_acq_rel);
  if (loaded)
    state.loads.fetch_add(1, std::memory_order_acq_rel);
}

// Within one tick of the clock that stamps files of now, either way. A file system that
// keeps fractions of a second stamps with the kernel's coarse clock (a few milliseconds);
// one that keeps whole seconds (the change time, which only the kernel sets, has none) may
// keep two.
bool Racy(const FileSignature& signature) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  const int64_t tickNs = signature.changedNs % 1000000000 != 0 ? 100000000 : 2000000000;
  auto near = [&](int64_t stamp) { return stamp >= nowNs - tickNs && stamp <= nowNs + tickNs; };
  return near(signature.modifiedNs) || near(signature.changedNs);
}

std::string DisplayPath(const FileLocation& location) {
  AutoUString<UTF8> text = location.GetDisplayPath();
  return Bytes(text.Ref());
}

// Makes the unwritten changes again on a dictionary just loaded from the agent file.
void ReapplyUnwritten(const State& state, _dictionary_* d) ORV_REQUIRES(state.lock) {
  if (d == nullptr)
    return;
  for (const auto& [lower, change] : state.unwritten)
    iniparser_setstr(d, change.first.c_str(), change.second ? change.second->c_str() : nullptr);
}

// The signature (modification time to the microsecond), when something is at the path.
std::optional<FileSignature> SignatureOf(const FileLocation& path, mode_t* mode = nullptr,
                                         int* error = nullptr) {
  files::UnixPlatform::UnixFileInfo info;
  int result = info.Set(path);
  if (error)
    *error = result;
  if (result != 0)
    return std::nullopt;
  const struct stat& status = info.TargetStatus();
  if (mode)
    *mode = status.st_mode;
  FileSignature signature;
  signature.modified =
      Instant(int64_t(status.st_mtim.tv_sec) * 1000000 + status.st_mtim.tv_nsec / 1000);
  signature.modifiedNs = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  signature.changedNs = int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
  signature.device = status.st_dev;
  signature.inode = status.st_ino;
  signature.size = status.st_size;
  signature.mode = status.st_mode;
  signature.owner = status.st_uid;
  signature.group = status.st_gid;
  return signature;
}

bool Changed(const ConfigFile& file, const FileLocation& path) {
  std::optional<FileSignature> signature = SignatureOf(path);
  if (signature)
    return !file.seen || file.racy || *signature != file.signature;
  return file.seen || file.lastLoad > Instant(0);
}

// Copies what is left to read from one descriptor to the other; false on a failed read or
// write.
bool CopyAll(int from, int to) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n == 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t written = ::write(to, chunk + done, std::size_t(n - done));
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        return false;
      done += written;
    }
  }
}

void InitDefaultConfig(const FileLocation& path) {
  if (files::UnixPlatform::Exists(path))
    return;
  CopiedUString<UTF8> defaultText = path.PathRef();
  defaultText += U8(".default");
  FileLocation defaultPath(defaultText.Ref());
  if (!files::UnixPlatform::Exists(defaultPath)) {
    std::fprintf(stderr, "No default config file found: %s\n", DisplayPath(defaultPath).c_str());
    return;
  }
  // Copied as a whole-file rewrite under the file's lock: no reader ever loads a part of
  // the copy, and of two processes starting at once only the first copies.
  RewriteLock held(path);
  if (held.Held() && files::UnixPlatform::Exists(path))
    return;
  AutoUString<Local8Bit> source = defaultPath.LibPath();
  int in = held.Held() ? files::UnixPlatform::RETRY_open(CStr(source), O_RDONLY | O_CLOEXEC) : -1;
  bool copied = in != -1 && RewriteFileWhole(path, held, kAgentFileMode, std::nullopt,
                                             [in](int fd) { return CopyAll(in, fd); });
  if (in != -1)
    files::UnixPlatform::RETRY_close(in);
  if (!copied)
    std::fprintf(stderr, "Error copying default config file\n");
}

// Why a settings file that others could change is not read, or empty; logged once per
// reason.
std::string Refusal(ConfigFile& file, const FileLocation& path) {
  AutoUString<Local8Bit> local = path.LibPath();
  std::string why = UntrustedPathReason(CStr(local));
  if (!why.empty() && why != file.refused)
    std::fprintf(stderr, "Refusing the settings file: %s\n", why.c_str());
  file.refused = why;
  return why;
}

// Loads the file again when it changed. False only for a missing file with maintenance,
// which ends the pass.
bool GetAndParseConfigFile(State& state, ConfigFile& file, bool maintenance)
    ORV_REQUIRES(state.lock) {
  FileLocation path = PathOf(file);
  file.pending = false;
  if (maintenance)
    InitDefaultConfig(path);
  mode_t mode = 0;
  int error = 0;
  std::optional<FileSignature> signature = SignatureOf(path, &mode, &error);
  if (signature) {
    if (!file.seen || file.racy || *signature != file.signature) {
      Touched(state, true);
      if (!Refusal(file, path).empty()) {
        // As a file that cannot be read, examined again at every pass until it is mended.
        file.lastLoad = Instant(0);
        file.seen = false;
        file.racy = false;
        file.dictionary.reset();
        return true;
      }
      file.lastLoad = signature->modified;
      file.signature = *signature;
      file.seen = true;
      file.racy = Racy(*signature);
      file.dictionary.reset();
      AutoUString<Local8Bit> local = path.LibPath();
      file.dictionary.reset(iniparser_load(CStr(local)));
      if (&file == &state.files[kAgent])
        ReapplyUnwritten(state, file.dictionary.get());
      if (!file.dictionary && SettingsWritesDisabled())
        std::fprintf(stderr, "Cannot load %s file. Possible permissions error.\n",
                     DisplayPath(path).c_str());
    }
    if (maintenance && (mode & 0444) != 0444) {
      files::UnixPlatform::Chmod(path, (mode & 07777) | 0444);
      if (file.seen)
        file.signature.mode = mode | 0444;
      // A file that could not be read for its mode is read now, not at its next change.
      if (!file.dictionary) {
        Touched(state, true);
        AutoUString<Local8Bit> local = path.LibPath();
        file.dictionary.reset(iniparser_load(CStr(local)));
        if (&file == &state.files[kAgent])
          ReapplyUnwritten(state, file.dictionary.get());
      }
    }
    return true;
  }
  if (file.seen || file.dictionary)
    Touched(state, true);
  file.lastLoad = Instant(0);
  file.seen = false;
  file.racy = false;
  file.dictionary.reset();
  file.refused.clear();
  if (maintenance) {
    std::fprintf(stderr, "Could not find config file '%s': %s\n", DisplayPath(path).c_str(),
                 std::strerror(error != 0 ? error : ENOENT));
    return false;
  }
  return true;
}

// The value of the entry in the first file of the search order that has one, with that
// file's rank; kNoRank and null when none has.
std::pair<int, const char*> FirstInSearchOrder(const State& state, const std::string& entry)
    ORV_REQUIRES(state.lock) {
  DictionaryName name(entry);
  for (const ConfigFile& file : state.files) {
    if (const char* value = dictionary_get(file.dictionary.get(), name))
      return {file.rank, value};
  }
  return {kNoRank, nullptr};
}

std::string SectionOf(const UStringRef<UTF8>& keyPath) {
  // Key paths nearly always need no escape.
  if (SafeByteSet().ContainsAll(EncodingCast<ConstData>(keyPath)))
    return Bytes(keyPath);
  return Bytes(SectionNameOfKey(keyPath).Ref());
}

// Under the rewrite lock, a file that another process rewrote since it was loaded is
// loaded again, so that the rewrite keeps what that process wrote (and this process's
// unwritten changes over it). A file that has gone or cannot be read keeps the dictionary in
// memory, which the rewrite then puts back.
void ReloadWhenChanged(State& state) ORV_REQUIRES(state.lock) {
  ConfigFile& agent = state.files[kAgent];
  FileLocation path = PathOf(agent);
  std::optional<FileSignature> signature = SignatureOf(path);
  if (!signature || (agent.seen && !agent.racy && *signature == agent.signature))
    return;
  // What others could have written is not taken over: the rewrite puts back this
  // process's own settings.
  if (!Refusal(agent, path).empty())
    return;
  AutoUString<Local8Bit> local = path.LibPath();
  DictionaryPointer loaded(iniparser_load(CStr(local)));
  if (!loaded)
    return;
  ReapplyUnwritten(state, loaded.get());
  Touched(state, true);
  agent.dictionary = std::move(loaded);
  agent.lastLoad = signature->modified;
  agent.signature = *signature;
  agent.seen = true;
  agent.racy = Racy(*signature);
}

// One change of the agent dictionary: each entry set is noted, so that a failed rewrite
// keeps it among the unwritten changes.
class AgentEdit {
 public:
  explicit AgentEdit(_dictionary_* d) : d_(d) {}

  // value null erases the entry (or, for a section name, makes the section's entry).
  void Set(const std::string& entry, const char* value) {
    iniparser_setstr(d_, entry.c_str(), value);
    made_.emplace_back(entry, value ? std::optional<std::string>(value) : std::nullopt);
  }
  const _dictionary_* Dictionary() const { return d_; }
  const std::vector<std::pair<std::string, std::optional<std::string>>>& Made() const {
    return made_;
  }

 private:
  _dictionary_* d_;
  std::vector<std::pair<std::string, std::optional<std::string>>> made_;
};

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// What a failed rewrite does with its change. A write whose caller is told of the failure
// keeps it only when the disk was full, the one failure that a later rewrite mends by itself;
// otherwise the caller gave up on it, and a later rewrite must not write it unasked. A write
// that was already reported done (a batch's, the bulk deleter's) or of state the agent keeps
// for itself (KeptSettingsWrites) keeps it whatever failed.
enum class FailedChange { keptForLackOfSpace, kept };

// Makes the change in the agent dictionary and rewrites the agent file, the two under the
// file's rewrite lock. The rewrite carries every change still unwritten; when it fails, this
// change joins them or is undone (FailedChange). A full disk is written to standard error
// when it first keeps changes unwritten and again when they are written, never at each
// failed write.
template <class Change>
bool ChangeAgentFile(State& state, const Change& change,
                     FailedChange onFailure = FailedChange::keptForLackOfSpace)
    ORV_REQUIRES(state.lock) {
  ConfigFile& agent = state.files[kAgent];
  // Counted before the change and whatever comes of it: a reader that saw the count before
  // reads again.
  Touched(state, false);
  if (t_batchDepth > 0) {
    // Written with the batch's end, by one rewrite; a reload meanwhile keeps it.
    AgentEdit edit(agent.dictionary.get());
    change(edit);
    for (const auto& made : edit.Made())
      state.unwritten[LowerAscii(made.first)] = made;
    return true;
  }
  if (t_keptDepth > 0)
    onFailure = FailedChange::kept;
  FileLocation path = PathOf(agent);
  RewriteLock held(path);
  const int lockError = held.Held() ? 0 : errno;
  if (held.Held())
    ReloadWhenChanged(state);
  // The dictionary as the file (and the changes kept unwritten) had it, for a change that
  // is undone.
  std::optional<_dictionary_> before;
  if (onFailure == FailedChange::keptForLackOfSpace)
    before.emplace(*agent.dictionary);
  AgentEdit edit(agent.dictionary.get());
  change(edit);
  int error = lockError;
  const _dictionary_* dictionary = agent.dictionary.get();
  if (held.Held() &&
      RewriteFileWhole(
          path, held, kAgentFileMode, std::nullopt,
          [dictionary](int fd) { return iniparser_dump_ini(dictionary, fd) == 0; }, &error)) {
    if (LackOfSpace(state.unwrittenError)) {
      std::fprintf(stderr, "Settings written again: %s\n", DisplayPath(path).c_str());
      ++state.writtenAgain;
    }
    state.unwritten.clear();
    state.unwrittenError = 0;
    state.lastUnwrittenError.reset();
    // The file now holds the dictionary: only another process's rewrite makes it change.
    if (std::optional<FileSignature> written = SignatureOf(path)) {
      agent.signature = *written;
      agent.seen = true;
      agent.racy = Racy(*written);
    }
    return true;
  }
  if (before && !LackOfSpace(error))
    *agent.dictionary = std::move(*before);
  else
    for (const auto& made : edit.Made())
      state.unwritten[LowerAscii(made.first)] = made;
  if (!state.unwritten.empty()) {
    state.lastUnwrittenError = error;
    if (LackOfSpace(error) && !LackOfSpace(state.unwrittenError))
      std::fprintf(stderr,
                   "Settings kept in memory: %s cannot be written (%s); they are written when "
                   "space returns\n",
                   DisplayPath(path).c_str(), std::strerror(error));
    // A failure of another kind does not end the full disk's episode.
    if (!LackOfSpace(state.unwrittenError) || LackOfSpace(error))
      state.unwrittenError = error;
  }
  t_lastWriteKeptForSpace = LackOfSpace(error);
  return false;
}

bool ReadNumberText(int32_t root, const UStringRef<UTF8>& keyPath,
                    const UStringRef<UTF8>& valueName, AutoUString<UTF8>& text) {
  return GetRegString(root, keyPath, valueName, text, nullptr);
}

ConstData DataOf(const AutoUString<UTF8>& text) {
  return EncodingCast<ConstData>(text);
}

}  // namespace

const ByteSet& SafeByteSet() {
  static const ByteSet set = [] {
    ByteSet s = Ascii::Alphanumeric_();
    for (unsigned char c : {' ', '-', '[', '\\', ']'})
      s.Add(c);
    return s;
  }();
  return set;
}

AutoUString<UTF8> SectionNameOfKey(const UStringRef<UTF8>& keyPath) {
  return PercentEncodeUTF8(keyPath, SafeByteSet());
}

AutoUString<UTF8> KeyOfSectionName(const UStringRef<UTF8>& sectionName) {
  // A flushed decoder: a "%" not followed by two hexadecimal digits stays as it is.
  std::string decoded;
  StringReceiver collect(decoded);
  PercentDecoder decoder;
  StartReceiveAndEnd(decoder(collect), EncodingCast<ConstData>(sectionName));
  const auto* p = reinterpret_cast<const uint8_t*>(decoded.data());
  return MakeUString(UStringRef<UTF8>(p, p + decoded.size()));
}

// The file's path is fixed when the state is made: read without the lock.
FileLocation AgentSettingsFileLocation() ORV_NO_THREAD_SAFETY_ANALYSIS {
  return PathOf(TheState().files[kAgent]);
}

std::vector<std::string> RefusedSettingsFiles() {
  ReparseConfigFile();
  State& state = TheState();
  AccessLocker held(state.lock);
  std::vector<std::string> found;
  for (const ConfigFile& file : state.files) {
    if (!file.refused.empty())
      found.push_back(file.refused);
  }
  return found;
}

// ---------------------------------------------------------------------------------------
// Maintenance.

void ReparseConfigFile() {
  State& state = TheState();
  if (SettingsWritesDisabled())
    SetConfigFileToReparse();
  if (state.registryInitialized.load(std::memory_order_acquire))
    return;
  AccessLocker held(state.lock);
  state.registryInitialized.store(true, std::memory_order_release);
  bool maintenance = !state.noConfigChanges && !SettingsWritesDisabled();
  if (!GetAndParseConfigFile(state, state.files[kAgent], maintenance))
    return;
  GetAndParseConfigFile(state, state.files[kRelay], false);
  GetAndParseConfigFile(state, state.files[kHexport], false);
  if (!state.files[kRelay].dictionary)
    GetAndParseConfigFile(state, state.files[kServer], false);
  GetAndParseConfigFile(state, state.files[kQuorbel], false);
  GetAndParseConfigFile(state, state.files[kStelvane], false);
}

void SetConfigFileToReparse() {
  State& state = TheState();
  AccessLocker held(state.lock);
  if (AnyConfigIsNewer())
    state.registryInitialized.store(false, std::memory_order_release);
}

bool AnyConfigIsNewer() {
  State& state = TheState();
  AccessLocker held(state.lock);
  // The agent looks only at the files that the kernel's notices say may have changed. The
  // query tools, which answer and end, make no watches: they look at every file's status
  // each time, which tells them of every change as well.
  std::vector<bool> maybe(kRoleCount, true);
  if (!SettingsWritesDisabled()) {
    if (state.watchPaths.empty() || state.watchRoot != SettingsSystemRoot::Changes()) {
      state.watchRoot = SettingsSystemRoot::Changes();
      state.watchPaths.clear();
      for (const ConfigFile& file : state.files) {
        AutoUString<Local8Bit> local = PathOf(file).LibPath();
        state.watchPaths.emplace_back(CStr(local));
      }
    }
    maybe = state.watch.Collect(state.watchPaths);
  }
  // A file refused for who may write it is looked at every time, until it is mended.
  for (std::size_t i = 0; i < kRoleCount; ++i) {
    ConfigFile& file = state.files[i];
    file.pending = file.pending || maybe[i] || !file.refused.empty();
  }
  for (ConfigFile& file : state.files) {
    if (!file.pending)
      continue;
    if (Changed(file, PathOf(file)))
      return true;  // pending until it is loaded again
    file.pending = false;
  }
  return false;
}

bool ConfigFileIsNewer(const FileLocation& path, Instant lastLoad) {
  std::optional<FileSignature> signature = SignatureOf(path);
  if (signature)
    return signature->modified != lastLoad;
  return lastLoad > Instant(0);
}

void DoNotChangeConfigFile() {
  State& state = TheState();
  AccessLocker held(state.lock);
  state.noConfigChanges = true;
}

void ResetRegistrySimulator() {
  State& state = TheState();
  AccessLocker held(state.lock);
  Touched(state, true);
  state.watch.Forget();
  state.watchPaths.clear();
  for (ConfigFile& file : state.files) {
    file.dictionary.reset();
    file.lastLoad = Instant(0);
    file.seen = false;
    file.racy = false;
    file.pending = true;
    file.refused.clear();
  }
  state.noConfigChanges = false;
  state.unwritten.clear();
  state.unwrittenError = 0;
  state.lastUnwrittenError.reset();
  state.writtenAgain = 0;
  state.registryInitialized.store(false, std::memory_order_release);
}

uint64_t SettingsChangeCount() {
  return TheState().changes.load(std::memory_order_acquire);
}

uint64_t SettingsLoadCount() {
  return TheState().loads.load(std::memory_order_acquire);
}

Instant GetLastConfigParsedTime() {
  State& state = TheState();
  AccessLocker held(state.lock);
  Instant latest = state.files[kAgent].lastLoad;
  for (const ConfigFile& file : state.files) {
    if (file.lastLoad > latest)
      latest = file.lastLoad;
  }
  return latest;
}

// ---------------------------------------------------------------------------------------
// Reading.

bool GetRegString(int32_t, const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName,
                  AutoUString<UTF8>& text, bool* inAgentFile) {
  ReparseConfigFile();
  State& state = TheState();
  AccessLocker held(state.lock);
  text = AutoUString<UTF8>();
  try {
    std::string section = SectionOf(keyPath);
    bool isValue = EqualIgnoringCase(valueName, U8("value"));
    if (isValue || EqualIgnoringCase(valueName, U8("effective date"))) {
      std::size_t sectionLength = section.size();
      section += ":value";
      auto [valueRank, value] = FirstInSearchOrder(state, section);
      section.resize(sectionLength);
      section += ":effective date";
      auto [dateRank, date] = FirstInSearchOrder(state, section);
      int wantedRank = isValue ? valueRank : dateRank;
      int otherRank = isValue ? dateRank : valueRank;
      if (wantedRank > otherRank)
        return false;
      if (inAgentFile)
        *inAgentFile = wantedRank == 0;
      if (wantedRank == kNoRank)
        return false;
      text = TextOf(isValue ? value : date);
      return true;
    }
    std::string entry = section + ":" + Bytes(valueName);
    auto [rank, value] = FirstInSearchOrder(state, entry);
    if (inAgentFile)
      *inAgentFile = rank == 0;
    if (value == nullptr)
      return false;
    text = TextOf(value);
    return true;
  } catch (const std::exception&) {
    text = AutoUString<UTF8>();
    return false;
  }
}

bool GetRegUint32(int32_t root, const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName,
                  uint32_t& number) {
  AutoUString<UTF8> text;
  unsigned value = 0;
  if (!ReadNumberText(root, keyPath, valueName, text) ||
      TryReadAsciiDecimalNumeral(DataOf(text), value) != ReadNumeralResult::Success)
    return false;
  number = value;
  return true;
}

bool GetRegInt64(int32_t root, const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName,
                 int64_t& number) {
  AutoUString<UTF8> text;
  long long value = 0;
  if (!ReadNumberText(root, keyPath, valueName, text) ||
      TryReadAsciiDecimalNumeral(DataOf(text), value) != ReadNumeralResult::Success)
    return false;
  number = value;
  return true;
}

bool GetRegUint64(int32_t root, const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName,
                  uint64_t& number) {
  AutoUString<UTF8> text;
  unsigned long long value = 0;
  if (!ReadNumberText(root, keyPath, valueName, text) ||
      TryReadAsciiDecimalNumeral(DataOf(text), value) != ReadNumeralResult::Success)
    return false;
  number = value;
  return true;
}

bool RegKeyExists(int32_t, const UStringRef<UTF8>& keyPath) {
  ReparseConfigFile();
  State& state = TheState();
  AccessLocker held(state.lock);
  std::string section = SectionOf(keyPath);
  for (const ConfigFile& file : state.files) {
    if (iniparser_find_entry(file.dictionary.get(), section.c_str()))
      return true;
  }
  return false;
}

bool GetRegNextSectionName(int32_t& handle, AutoUString<UTF8>& keyPath) {
  ReparseConfigFile();
  State& state = TheState();
  AccessLocker held(state.lock);
  const ConfigFile& second =
      state.files[kRelay].dictionary ? state.files[kRelay] : state.files[kServer];
  const ConfigFile* order[] = {&state.files[kAgent], &second, &state.files[kQuorbel],
                               &state.files[kHexport]};
  int32_t total = 0;
  for (const ConfigFile* file : order) {
    const _dictionary_* d = file->dictionary.get();
    if (d == nullptr)
      continue;
    int found = iniparser_getnextsection(d, handle - total);
    if (found >= 0) {
      const char* name = nullptr;
      iniparser_getsecname_fromhandle(d, found, &name);
      keyPath = KeyOfSectionName(EncodingCast<UStringRef<UTF8>>(name));
      handle = found + total;
      return true;
    }
    total += d->entryCount;
    // The next file is searched from its first entry on.
    if (handle < total - 1)
      handle = total - 1;
  }
  return false;
}

bool RegKeyClientExists(const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName) {
  State& state = TheState();
  AccessLocker held(state.lock);
  std::string entry = SectionOf(keyPath) + ":" + Bytes(valueName);
  return iniparser_getstr(state.files[kAgent].dictionary.get(), entry.c_str()) != nullptr;
}

bool RegKeyForComponentExists(const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName,
                              AutoUString<UTF8>& text) {
  text = AutoUString<UTF8>();
  if (SettingsWritesDisabled())
    return false;
  State& state = TheState();
  AccessLocker held(state.lock);
  std::string entry = SectionOf(keyPath) + ":" + Bytes(valueName);
  const char* value = iniparser_getstr(state.files[kAgent].dictionary.get(), entry.c_str());
  if (value == nullptr)
    return false;
  text = TextOf(value);
  return true;
}

// ---------------------------------------------------------------------------------------
// Writing.

bool ChangeRegValues(int32_t, const UStringRef<UTF8>& keyPath,
                     std::initializer_list<RegValueChange> changes) {
  t_lastWriteKeptForSpace = false;
  if (SettingsWritesDisabled())
    return false;
  ReparseConfigFile();
  State& state = TheState();
  AccessLocker held(state.lock);
  ConfigFile& agent = state.files[kAgent];
  if (!agent.dictionary)
    return false;
  try {
    std::string section = SectionOf(keyPath);
    CheckSettingsEntryName(section.c_str());
    std::vector<std::pair<std::string, std::optional<std::string>>> entries;
    for (const RegValueChange& change : changes) {
      std::string name = Bytes(change.name);
      if (name.find('\0') != std::string::npos)
        return false;
      std::string entry = section + ":" + name;
      CheckSettingsEntryName(entry.c_str());
      std::optional<std::string> value;
      if (change.value) {
        value = Bytes(*change.value);
        if (value->find('\0') != std::string::npos ||
            !FitsSettingsFileLine(name.c_str(), value->c_str()))
          return false;
      }
      entries.emplace_back(std::move(entry), std::move(value));
    }
    return ChangeAgentFile(state, [&](AgentEdit& edit) {
      edit.Set(section, nullptr);
      for (const auto& [entry, value] : entries)
        edit.Set(entry, value ? value->c_str() : nullptr);
    });
  } catch (const std::exception&) {
    return false;
  }
}

bool SetRegString(int32_t root, const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName,
                  const UStringRef<UTF8>& value) {
  return ChangeRegValues(root, keyPath, {{valueName, value}});
}

bool SetRegUint32(int32_t root, const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName,
                  uint32_t number, bool) {
  USAsciiStringOfCapacity<10> text = MakeAsciiDecimalNumeral(number, 1);
  return SetRegString(root, keyPath, valueName, EncodingCast<UStringRef<UTF8>>(ConstData(text)));
}

bool SetRegInt64(int32_t root, const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName,
                 int64_t number) {
  USAsciiStringOfCapacity<21> text = MakeAsciiSignedDecimalNumeral64(number, 1);
  return SetRegString(root, keyPath, valueName, EncodingCast<UStringRef<UTF8>>(ConstData(text)));
}

bool SetRegUint64(int32_t root, const UStringRef<UTF8>& keyPath, const UStringRef<UTF8>& valueName,
                  uint64_t number) {
  USAsciiStringOfCapacity<20> text = MakeAsciiDecimalNumeral64(number, 1);
  return SetRegString(root, keyPath, valueName, EncodingCast<UStringRef<UTF8>>(ConstData(text)));
}

bool DeleteRegString(int32_t root, const UStringRef<UTF8>& keyPath,
                     const UStringRef<UTF8>& valueName) {
  return ChangeRegValues(root, keyPath, {{valueName, std::nullopt}});
}

bool DeleteRegSection(int32_t, const UStringRef<UTF8>& keyPath) {
  t_lastWriteKeptForSpace = false;
  if (SettingsWritesDisabled())
    return false;
  ReparseConfigFile();
  State& state = TheState();
  bool written = false;
  {
    AccessLocker held(state.lock);
    ConfigFile& agent = state.files[kAgent];
    if (!agent.dictionary)
      return false;
    try {
      std::string prefix = SectionOf(keyPath) + ":";
      UStringRef<UTF8> prefixText(reinterpret_cast<const uint8_t*>(prefix.data()),
                                  reinterpret_cast<const uint8_t*>(prefix.data()) + prefix.size());
      written = ChangeAgentFile(state, [&](AgentEdit& edit) {
        const _dictionary_* d = edit.Dictionary();
        std::vector<std::string> erased;
        for (int32_t i = 0; i < d->entryCount; ++i) {
          const std::string& key = d->keyList[i];
          UStringRef<UTF8> keyText(reinterpret_cast<const uint8_t*>(key.data()),
                                   reinterpret_cast<const uint8_t*>(key.data()) + key.size());
          if (d->valueList[i] && StartsWithIgnoringCase(keyText, prefixText))
            erased.push_back(key);
        }
        for (const std::string& key : erased)
          edit.Set(key, nullptr);
      });
    } catch (const std::exception&) {
      return false;
    }
  }
  if (written) {
    // The next access reloads the agent file without the erased entries, whatever the
    // resolution of its modification time.
    AccessLocker held(state.lock);
    state.files[kAgent].seen = false;
    state.registryInitialized.store(false, std::memory_order_release);
  }
  return written;
}

bool LastWriteKeptForLackOfSpace() {
  return t_lastWriteKeptForSpace;
}

unsigned SettingsWrittenAgainCount() {
  State& state = TheState();
  AccessLocker held(state.lock);
  return state.writtenAgain;
}

std::optional<int> UnwrittenSettingsError() {
  State& state = TheState();
  AccessLocker held(state.lock);
  if (state.unwritten.empty())
    return std::nullopt;
  return state.lastUnwrittenError;
}

bool WriteUnwrittenSettings() {
  if (SettingsWritesDisabled())
    return true;
  State& state = TheState();
  AccessLocker held(state.lock);
  if (state.unwritten.empty())
    return true;
  if (!state.files[kAgent].dictionary)
    return false;
  try {
    return ChangeAgentFile(
        state, [](AgentEdit&) {}, FailedChange::kept);
  } catch (const std::exception&) {
    return false;
  }
}

SettingsWriteBatch::SettingsWriteBatch() {
  ++t_batchDepth;
}

SettingsWriteBatch::~SettingsWriteBatch() {
  if (--t_batchDepth == 0)
    WriteUnwrittenSettings();
}

KeptSettingsWrites::KeptSettingsWrites() {
  ++t_keptDepth;
}

KeptSettingsWrites::~KeptSettingsWrites() {
  --t_keptDepth;
}

RegStringBulkDeleter::RegStringBulkDeleter() {
  TheState().lock.Lock();
  if (!SettingsWritesDisabled()) {
    try {
      ReparseConfigFile();
    } catch (...) {
      TheState().lock.Unlock();
      throw;
    }
  }
}

RegStringBulkDeleter::~RegStringBulkDeleter() {
  State& state = TheState();
  if (!SettingsWritesDisabled() && !erased_.empty() && state.files[kAgent].dictionary) {
    try {
      // The erasures are made again on what the lock finds, in case another process
      // rewrote the file meanwhile.
      ChangeAgentFile(
          state,
          [this](AgentEdit& edit) {
            for (const auto& [section, entry] : erased_) {
              edit.Set(section, nullptr);
              edit.Set(entry, nullptr);
            }
          },
          FailedChange::kept);
    } catch (...) {
      // A destructor reports nothing; the change stays in memory for the next write.
    }
  }
  state.lock.Unlock();
}

// The deleter holds the module's lock from its construction to its destruction, which the
// analysis cannot follow across the calls between.
bool RegStringBulkDeleter::DeleteRegStringBulk(int32_t, const UStringRef<UTF8>& keyPath,
                                               const UStringRef<UTF8>& valueName) const
    ORV_NO_THREAD_SAFETY_ANALYSIS {
  if (SettingsWritesDisabled())
    return false;
  State& state = TheState();
  _dictionary_* d = state.files[kAgent].dictionary.get();
  if (d == nullptr)
    return false;
  try {
    std::string section = SectionOf(keyPath);
    std::string entry = section + ":" + Bytes(valueName);
    CheckSettingsEntryName(entry.c_str());
    Touched(state, false);
    iniparser_setstr(d, section.c_str(), nullptr);
    iniparser_setstr(d, entry.c_str(), nullptr);
    erased_.emplace_back(std::move(section), std::move(entry));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orv::settings
