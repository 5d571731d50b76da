#pragma once

// The download caches and the hash checks of downloaded files.
//
// Three folders keep files after an action so that a later action with the same content
// needs no transfer:
//   cache root / "Utilities"   files of downloads an action marked as utilities
//   cache root / "Downloads"   every other file of a finished action
//   peer cache folder          files handed to the peer download cache (PeerDownloadCache),
//                              which serves them to other agents
// A file is kept by its digest: MakeFilenameFromHash in the first two ("abc..." for sha1,
// "sha256_abc..." otherwise, lower-cased, at most 129 bytes), the hash value unchanged in
// the peer cache. Every reuse sets the file's modification time to now, and the cleaners
// remove the oldest first (CleanLRU), so the time is the cache's whole memory: it survives
// a restart of the agent with the files.
//
// VerifyHash streams a file through the named digest in 2048-byte pieces, balancing the
// main loop's CPU budget after each and stopping early on the agent's stop request (a cut
// hash simply does not match). The pacing hooks (DownloadPacing) are the agent's: start-up
// installs the CPU budget, the stop request and the evaluation speed; without them nothing
// is balanced or raised.
//
// Threads: everything here runs on the main thread, except that the pacing hooks are set
// once at start-up before any job.
//
// Example:
//   MakeFilenameFromHash(U8("AbC"), U8("SHA1"));      // "abc"
//   MakeFilenameFromHash(U8("AbC"), U8("sha256"));    // "sha256_abc"
//   CopiedUString<UTF8> digest;
//   TemporaryCpuKick kick(TemporaryCpuKick::FastHashVerify);
//   if (VerifyHash(file, hex, U8("sha256"), digest, kick) == HashMatches) ...

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"

namespace orv::downloads {

// What the peer download cache takes from the downloads; the agent installs its own
// (ClientDownloadManager::SetPeerCache). Called on the main thread.
class PeerDownloadCache {
 public:
  virtual ~PeerDownloadCache() = default;
  // This agent takes part in peer caching.
  virtual bool IsPeerClientActive() const = 0;
  // The file with this hash value is now in the peer cache folder.
  virtual void PeerDownloadFileComplete(const base::UStringRef<base::UTF8>& hashValue) = 0;
};

// The main loop's pacing as the hashing uses it. Speeds: 0 idle, 1 normal, 2 user
// interface, 3 fast hash verify. An empty hook does nothing (stop: never; speed: idle).
struct DownloadPacingHooks {
  std::function<void()> balance;
  std::function<bool()> stopRequested;
  std::function<std::uint32_t()> speed;
  std::function<void(std::uint32_t speed)> setSpeed;
  std::function<void(std::uint32_t speed, std::uint32_t& work, std::uint32_t& sleep)> workAndSleep;
  // Diagnostic and client log lines.
  std::function<void(const base::UStringRef<base::UTF8>& text)> debug;
  std::function<void(const base::UStringRef<base::UTF8>& text)> log;
};
DownloadPacingHooks& DownloadPacing();

// Raises the evaluation pace while hashes are computed on the main thread; the destructor
// (or Restore) puts it back.
class TemporaryCpuKick {
 public:
  enum Mode : std::int32_t { NoAcceleration = 0, UserInterface = 1, FastHashVerify = 2 };

  explicit TemporaryCpuKick(std::int32_t mode) : mode_(mode) {}
  TemporaryCpuKick(const TemporaryCpuKick&) = delete;
  TemporaryCpuKick& operator=(const TemporaryCpuKick&) = delete;
  ~TemporaryCpuKick() { Restore(); }

  // Only the first call while nothing is saved changes the pace.
  void KickIt();
  void Restore();
  std::int32_t SavedSpeed() const { return savedSpeed_; }

 private:
  std::int32_t savedSpeed_ = -1;
  std::int32_t mode_;
};

enum VerifyHashResult : std::uint32_t { HashFileMissing = 0, HashMatches = 1, HashMismatch = 2 };

base::CopiedUString<base::UTF8> MakeFilenameFromHash(
    const base::UStringRef<base::UTF8>& hashValue,
    const base::UStringRef<base::UTF8>& hashAlgorithm);

// Streams the file from offset into receiver (Start .. ReceiveEnd). Read errors propagate.
void ClientHashFile(const files::FileLocation& file, base::DataReceiver& receiver,
                    std::uint64_t offset);

// computed: the lower-case hex digest (empty when nothing was hashed).
VerifyHashResult VerifyHash(const files::FileLocation& file,
                            const base::UStringRef<base::UTF8>& expected,
                            const base::UStringRef<base::UTF8>& hashAlgorithm,
                            base::CopiedUString<base::UTF8>& computed, TemporaryCpuKick& kick);

// One file of a cache as the cleaning sees it.
struct CacheFileEntry {
  files::FileLocation location;
  std::uint64_t size = 0;
  base::Instant modified;
};
// The regular files of a folder (none when it is missing); total: their sizes.
std::vector<CacheFileEntry> ListCacheFolder(const files::FileLocation& folder,
                                            std::uint64_t& total);

// Least-recently-used cleaning of one cache's files: expiry from the oldest while a file is
// at least maximumAge old (a zero maximumAge expires nothing), then removal from the oldest
// while more than minimumCount files are counted and the total is above the limit, stopped
// by a file younger than minimumAge. True when the total ends within the limit.
bool CleanLRU(std::vector<CacheFileEntry> files, std::uint64_t limit, std::uint64_t total,
              std::uint32_t minimumCount, base::TimeInterval minimumAge,
              base::TimeInterval maximumAge, base::Instant now);

}  // namespace orv::downloads
