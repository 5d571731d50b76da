#pragma once
// What the cache and client download tests share about the files they make: contents that
// differ from block to block, their SHA-256 digests, and the existence and times of paths.
//
//   const std::string bytes = DownloadTestContent(400000, 1);
//   WriteFile(path, bytes);
//   SetFileAgeDays(path, 10);                 // modified ten days ago
//   EXPECT_EQ(DownloadTestSha256(bytes).size(), 64u);
//   RecordingPeerCache peer;                  // the peer cache's side, recorded
//   manager.SetPeerCache(&peer);

#include <openssl/obj_mac.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <string>

#include <vector>

#include "actions/downloads/download_cache.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/digest_table.h"

// Printable bytes that change every few bytes, so that a misplaced block shows.
inline std::string DownloadTestContent(std::size_t size, char seed) {
  std::string out(size, ' ');
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>('a' + (i / 3 + static_cast<std::size_t>(seed)) % 26);
  return out;
}

inline std::string DownloadTestSha256(const std::string& bytes) {
  return orv::crypto::HashData(orv::base::ConstData(bytes.data(), bytes.data() + bytes.size()),
                               NID_sha256)
      .AsHexString();
}

// Without following a final link.
inline bool PathExists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// Whole seconds since 1970; 0 when the path cannot be read.
inline std::int64_t ModifiedSeconds(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : 0;
}

inline void SetFileAgeDays(const std::string& path, std::int64_t days) {
  const std::int64_t when = orv::base::Instant::Now().Microseconds() / 1000000 - days * 86400;
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ::utimes(path.c_str(), times);
}

// A peer cache that records the hashes it is told of; active decides whether it takes part.
class RecordingPeerCache : public orv::downloads::PeerDownloadCache {
 public:
  explicit RecordingPeerCache(bool isActive = true) : active(isActive) {}
  bool IsPeerClientActive() const override { return active; }
  void PeerDownloadFileComplete(const orv::base::UStringRef<orv::base::UTF8>& hash) override {
    completed.emplace_back(reinterpret_cast<const char*>(hash.begin()), hash.SizeInUnits());
  }
  bool active;
  std::vector<std::string> completed;
};
