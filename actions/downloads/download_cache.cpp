#include "actions/downloads/download_cache.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_relations.h"
#include "actions/downloads/internal/plain_files.h"
#include "actions/downloads/job_folder_files.h"
#include "actions/downloads/job_thread.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/text/text_ops.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_receiver.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/read_file.h"
#include "foundation/files/retry.h"
#include "foundation/settings/setting_value.h"

using namespace orv::commands;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using download_files::Ref;
using download_files::Str;

constexpr std::uint64_t kMegabyte = 1048576;
constexpr std::size_t kCacheNameLimit = 129;

// Raised by the hashing budget when the agent is asked to stop.
struct HashStopped {};

class PacedHashing : public CpuBudget {
 public:
  void Balance() override {
    const DownloadPacingHooks& hooks = DownloadPacing();
    if (hooks.balance)
      hooks.balance();
    if (hooks.stopRequested && hooks.stopRequested())
      throw HashStopped();
  }
};

void Debug(const std::string& text) {
  const DownloadPacingHooks& hooks = DownloadPacing();
  if (hooks.debug)
    hooks.debug(Ref(text));
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A digest text or algorithm name joined to a cache folder must stay a plain name inside
// it: hexadecimal digits, and letters, digits and "-" for the algorithm.
bool IsHexText(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}
bool IsAlgorithmName(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool IsRegularFile(const FileLocation& location) {
  struct stat status;
  return ::lstat(download_files::Native(location).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::uint64_t FileSize(const FileLocation& location) {
  struct stat status;
  if (::stat(download_files::Native(location).c_str(), &status) != 0)
    throw FileNotFoundError(location, ENOENT);
  return static_cast<std::uint64_t>(status.st_size);
}

std::uint32_t Setting(const char* name, std::uint32_t minimum, std::uint32_t fallback) {
  std::uint32_t value = fallback;
  GetSettingValueNumeric(Ref(name), value, minimum, 0xFFFFFFFFu, fallback);
  return value;
}

TimeInterval Days(std::uint32_t days) {
  return TimeInterval(static_cast<std::int64_t>(days) * TimeInterval::Day().Microseconds());
}

void Touch(const FileLocation& file) {
  FileItem item(file);
  item.SetModificationTimeWithRetry(Instant::Now());
}

// The shares of work in a speed's time; false when work and sleep add up to 0.
bool WorkShare(std::uint32_t speed, double& share) {
  const DownloadPacingHooks& hooks = DownloadPacing();
  if (!hooks.workAndSleep)
    return false;
  std::uint32_t work = 0, sleep = 0;
  hooks.workAndSleep(speed, work, sleep);
  if (work + sleep == 0)
    return false;
  share = static_cast<double>(work) / (static_cast<double>(work) + sleep);
  return true;
}

constexpr std::uint32_t kIdle = 0, kNormal = 1, kUserInterface = 2, kFastHashVerify = 3;

}  // namespace

DownloadPacingHooks& DownloadPacing() {
  static DownloadPacingHooks hooks;
  return hooks;
}

// ---------------------------------------------------------------------------------------
// Pace

void TemporaryCpuKick::KickIt() {
  if (savedSpeed_ != -1 || mode_ == NoAcceleration)
    return;
  const DownloadPacingHooks& hooks = DownloadPacing();
  const std::uint32_t current = hooks.speed ? hooks.speed() : kIdle;
  savedSpeed_ = static_cast<std::int32_t>(current);
  const std::uint32_t target = mode_ == UserInterface ? kUserInterface : kFastHashVerify;
  bool raise = false;
  if (current == kIdle) {
    raise = true;
  } else if ((mode_ == UserInterface && current == kNormal) ||
             (mode_ == FastHashVerify && (current == kNormal || current == kUserInterface))) {
    double now = 0, then = 0;
    raise = WorkShare(current, now) && WorkShare(target, then) && then > now;
  }
  if (!raise)
    return;
  if (hooks.setSpeed)
    hooks.setSpeed(target);
  Debug(mode_ == UserInterface ? "Pelm - Starting childUI acceleration for hash verify."
                               : "Fast Verify Hash - Starting acceleration for hash verify.");
}

void TemporaryCpuKick::Restore() {
  if (savedSpeed_ == -1)
    return;
  const DownloadPacingHooks& hooks = DownloadPacing();
  const std::uint32_t current = hooks.speed ? hooks.speed() : kIdle;
  const std::int32_t saved = savedSpeed_;
  savedSpeed_ = -1;
  if (static_cast<std::int32_t>(current) == saved)
    return;
  if (hooks.setSpeed)
    hooks.setSpeed(saved == static_cast<std::int32_t>(kNormal) ? kNormal : kIdle);
  Debug("Ending childUI acceleration for hash verify.");
}

// ---------------------------------------------------------------------------------------
// Names and hashes

CopiedUString<UTF8> MakeFilenameFromHash(const UStringRef<UTF8>& hashValue,
                                         const UStringRef<UTF8>& hashAlgorithm) {
  std::string value = AsciiLower(Str(hashValue));
  if (value.size() > kCacheNameLimit)
    value.resize(kCacheNameLimit);
  if (EqualIgnoringCase(hashAlgorithm, U8("sha1")))
    return CopiedUString<UTF8>(Ref(value));
  const std::string name = Str(hashAlgorithm) + "_" + value;
  return CopiedUString<UTF8>(Ref(name));
}

void ClientHashFile(const FileLocation& file, DataReceiver& receiver, std::uint64_t offset) {
  PacedHashing budget;
  try {
    ReadFile(file, receiver, offset, &budget);
  } catch (const HashStopped&) {
    receiver.ReceiveEnd();
  }
}

VerifyHashResult VerifyHash(const FileLocation& file, const UStringRef<UTF8>& expected,
                            const UStringRef<UTF8>& hashAlgorithm, CopiedUString<UTF8>& computed,
                            TemporaryCpuKick& kick) {
  computed = CopiedUString<UTF8>();
  if (!Exists(file))
    return HashFileMissing;
  const EVP_MD* digest = GetEVP_MD(hashAlgorithm);
  if (digest == nullptr)
    return HashMismatch;
  Debug("Starting evaluation of hash for file='" + download_files::Native(file) + "'");
  const Instant start = Instant::Now();
  kick.KickIt();
  OpenSSLHashReceiver receiver;
  ClientHashFile(file, receiver(digest), 0);
  const std::string hex = receiver.Value().AsHexString();
  computed = CopiedUString<UTF8>(Ref(hex));
  const bool matches = AsciiLower(Str(expected)) == hex;
  Debug("Evaluation of hash ended in " +
        std::to_string((Instant::Now() - start).Microseconds() / 1000000) + " secs, the hash is " +
        (matches ? "correct." : "wrong."));
  return matches ? HashMatches : HashMismatch;
}

// ---------------------------------------------------------------------------------------
// Cleaning

std::vector<CacheFileEntry> ListCacheFolder(const FileLocation& folder, std::uint64_t& total) {
  std::vector<CacheFileEntry> files;
  total = 0;
  if (folder.IsEmpty())
    return files;
  try {
    for (FileLoop loop(folder, U8(""), false); loop.Unfinished(); ++loop) {
      try {
        const FileLocation entry = loop->Location();
        struct stat status;
        if (::lstat(download_files::Native(entry).c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode))
          continue;
        CacheFileEntry file;
        file.location = entry;
        file.size = static_cast<std::uint64_t>(status.st_size);
        // Whole seconds, as "now" is: a file written this second is not younger than now.
        file.modified = Instant(static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000);
        total += file.size;
        files.push_back(file);
      } catch (...) {
        // A file that vanished or cannot be examined is not counted.
      }
    }
  } catch (...) {
    // A cache folder that cannot be listed holds nothing to count.
  }
  return files;
}

bool CleanLRU(std::vector<CacheFileEntry> files, std::uint64_t limit, std::uint64_t total,
              std::uint32_t minimumCount, TimeInterval minimumAge, TimeInterval maximumAge,
              Instant now) {
  std::stable_sort(
      files.begin(), files.end(),
      [](const CacheFileEntry& a, const CacheFileEntry& b) { return a.modified < b.modified; });
  auto removeIfThere = [&total](const CacheFileEntry& file) {
    try {
      if (!Exists(file.location))
        return;
      DeleteFile(file.location);
      total -= std::min(total, file.size);
    } catch (...) {
      // A file that cannot be removed stays counted; the next trim tries again.
    }
  };
  if (maximumAge > TimeInterval::Zero()) {
    for (const CacheFileEntry& file : files) {
      if (now - file.modified < maximumAge)
        break;
      removeIfThere(file);
    }
  }
  std::size_t count = files.size();
  for (const CacheFileEntry& file : files) {
    if (count <= minimumCount || total <= limit)
      break;
    // No minimum age spares nothing: a file system's clock may stamp a file a second after
    // the current second, and such a file is not younger than no age at all.
    if (minimumAge > TimeInterval::Zero() && now - file.modified < minimumAge)
      break;
    --count;
    removeIfThere(file);
  }
  return total <= limit;
}

// ---------------------------------------------------------------------------------------
// The manager's cache side

void ClientDownloadManager::SetCacheLoc(const FileLocation& folder) {
  m_cacheRoot = folder;
  m_utilityCacheFolder = folder.Child(U8("Utilities"));
  m_downloadCacheFolder = folder.Child(U8("Downloads"));
  for (const FileLocation* each : {&m_cacheRoot, &m_utilityCacheFolder, &m_downloadCacheFolder})
    ForceDirectoryExistence(*each, DirectoryCreatingInfo(0777));
}

void ClientDownloadManager::SetKestrinCacheLoc(const FileLocation& folder) {
  m_kestrinCacheFolder = folder;
  ForceDirectoryExistence(folder, DirectoryCreatingInfo(0777));
}

bool ClientDownloadManager::FindFileInCache(const UStringRef<UTF8>& hashValue,
                                            const UStringRef<UTF8>& hashAlgorithm,
                                            FileLocation& found) const {
  if (!IsHexText(Str(hashValue)) || !IsAlgorithmName(Str(hashAlgorithm)))
    return false;
  const CopiedUString<UTF8> name = MakeFilenameFromHash(hashValue, hashAlgorithm);
  std::vector<FileLocation> candidates;
  if (!m_utilityCacheFolder.IsEmpty())
    candidates.push_back(m_utilityCacheFolder.Child(name));
  if (!m_downloadCacheFolder.IsEmpty())
    candidates.push_back(m_downloadCacheFolder.Child(name));
  if (!m_kestrinCacheFolder.IsEmpty())
    candidates.push_back(m_kestrinCacheFolder.Child(hashValue));
  for (const FileLocation& candidate : candidates) {
    if (IsRegularFile(candidate)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

bool ClientDownloadManager::AddOrTouchFile(const FileLocation& source,
                                           const FileLocation& destination,
                                           std::uint64_t cacheLimit, std::uint64_t minimumFree,
                                           std::uint32_t minimumCount,
                                           SourceDisposition disposition, TimeInterval minimumAge,
                                           TimeInterval maximumAge) const {
  try {
    if (Exists(destination)) {
      Touch(destination);
      if (disposition == MoveSource)
        DeleteFileWithRetry(source);
      return false;
    }
    const std::uint64_t size = FileSize(source);
    if (cacheLimit != 0) {
      if (size > cacheLimit || !CleanKestrinCache(cacheLimit - size))
        return false;
    }
    if (minimumFree != 0) {
      const FileLocation folder = destination.Parent();
      const std::uint64_t needed = minimumFree + size;
      std::uint64_t free = CalculateFreeSpace(folder);
      if (free < needed) {
        std::vector<CacheFileEntry> files;
        const std::uint64_t total = MakePeerUsedList(files);
        if (free + total < needed || !CleanLRU(files, free + total - needed, total, minimumCount,
                                               minimumAge, maximumAge, Instant::Now()))
          return false;
        // The cache may lie on another file system than the destination: only what the
        // disk now says counts.
        free = CalculateFreeSpace(folder);
        if (free < needed)
          return false;
      }
    }
    if (disposition == CopySource)
      CopyFileWithRetry(source, destination);
    else
      MoveFileWithRetry(source, destination);
    return true;
  } catch (...) {
    JobThread::DebugOut(MakeUString(U8("Could not add a file to the download cache: ")) +
                        CurrentExceptionText());
    return false;
  }
}

void ClientDownloadManager::AddOrTouchPostActionFile(const FileLocation& file, bool utility,
                                                     const UStringRef<UTF8>& hashValue,
                                                     const UStringRef<UTF8>& hashAlgorithm) const {
  if (hashAlgorithm.SizeInUnits() == 0)
    return;
  if (!IsHexText(Str(hashValue)) || !IsAlgorithmName(Str(hashAlgorithm)))
    return;
  const FileLocation& folder = utility ? m_utilityCacheFolder : m_downloadCacheFolder;
  if (folder.IsEmpty())
    return;
  AddOrTouchFile(file, folder.Child(MakeFilenameFromHash(hashValue, hashAlgorithm)), 0, 0, 0,
                 CopySource, TimeInterval::Zero(), TimeInterval::Zero());
}

void ClientDownloadManager::AddOrTouchKestrinFile(const FileLocation& file,
                                                  const UStringRef<UTF8>& hashValue,
                                                  SourceDisposition disposition) const {
  if (m_kestrinCacheFolder.IsEmpty() || !IsHexText(Str(hashValue)))
    return;
  const FileLocation destination = m_kestrinCacheFolder.Child(hashValue);
  const bool held = IsRegularFile(destination);
  const bool added = AddOrTouchFile(
      file, destination, kMegabyte * Setting("_ORVClient_Kestrin_DownloadsCacheLimitMB", 0, 2048),
      kMegabyte * Setting("_ORVClient_Kestrin_MinimumDiskFreeMB", 0, 20), 0, disposition,
      Days(Setting("_ORVClient_Kestrin_MinimumCacheDays", 0, 0)),
      Days(Setting("_ORVClient_Kestrin_MaximumCacheDays", 1, 20)));
  // A refreshed file is announced as well: peers waiting on it would otherwise learn of it
  // only when their wait runs out.
  if ((added || (held && IsRegularFile(destination))) && m_peerCache != nullptr)
    m_peerCache->PeerDownloadFileComplete(hashValue);
}

void ClientDownloadManager::AddListToKestrinCache(const UStringRef<UTF8>& siteName,
                                                  std::uint64_t actionId, const DownloadList& list,
                                                  SourceDisposition disposition) const {
  if (m_peerCache == nullptr || !m_peerCache->IsPeerClientActive())
    return;
  const DownloadListRelator relator(list);
  const FileLocation named = JobFolder(actionId, siteName).Child(U8(cNamed));
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    const DownloadFileInfo& record = list.GetDownloadFileInfo(i);
    if (!record.Required() || record.HashValue().SizeInUnits() == 0 || relator[i].NameCount() == 0)
      continue;
    AddOrTouchKestrinFile(named.Child(relator[i].GetAt(0).name), record.HashValue(), disposition);
  }
}

std::uint64_t ClientDownloadManager::MakePeerUsedList(std::vector<CacheFileEntry>& files) const {
  std::uint64_t total = 0;
  files = ListCacheFolder(m_kestrinCacheFolder, total);
  return total;
}

bool ClientDownloadManager::CleanKestrinCache(std::uint64_t limit) const {
  std::vector<CacheFileEntry> files;
  const std::uint64_t total = MakePeerUsedList(files);
  return CleanLRU(files, limit, total, 0,
                  Days(Setting("_ORVClient_Kestrin_MinimumCacheDays", 0, 0)),
                  Days(Setting("_ORVClient_Kestrin_MaximumCacheDays", 1, 20)), Instant::Now());
}

void ClientDownloadManager::CleanUtilityCache() const {
  std::uint64_t total = 0;
  std::vector<CacheFileEntry> files = ListCacheFolder(m_utilityCacheFolder, total);
  CleanLRU(files, kMegabyte * Setting("_ORVClient_Download_UtilitiesCacheLimitMB", 0, 10), total, 1,
           TimeInterval::Day(), TimeInterval::Zero(), Instant::Now());
}

void ClientDownloadManager::CleanDownloadCache() const {
  std::uint64_t total = 0;
  std::vector<CacheFileEntry> files = ListCacheFolder(m_downloadCacheFolder, total);
  CleanLRU(files, kMegabyte * Setting("_ORVClient_Download_DownloadsCacheLimitMB", 0, 20), total, 1,
           TimeInterval::Day(), TimeInterval::Zero(), Instant::Now());
}

void ClientDownloadManager::CleanUpOldCacheFiles() const {
  CleanUtilityCache();
  CleanDownloadCache();
  CleanKestrinCache(kMegabyte * Setting("_ORVClient_Kestrin_DownloadsCacheLimitMB", 0, 2048));
}

}  // namespace orv::downloads
