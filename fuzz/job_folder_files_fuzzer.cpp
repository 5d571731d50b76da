// The files of a download job folder (actions/downloads/job_folder_files.h,
// job_retry_state.h) as a later agent reads them back: any bytes as "retry", "pending",
// "removed" and a digest file with its partial body.
//
// Checks:
// - "retry" reads exactly when it is 16 bytes, and writing the fields read gives them back;
// - "pending" reads exactly when it is whole slots, and the slots give the bytes back;
// - "removed" gives only whole lines, whose names and line feeds are the content up to its
//   last line feed;
// - the verified blocks of a digest file never outnumber its whole records or the partial
//   file's whole blocks, and a file without the header verifies nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "actions/downloads/job_folder_files.h"
#include "actions/downloads/job_retry_state.h"
#include "trust/crypto/startup.h"
#include "fuzz/fuzz_support.h"

using namespace orv::downloads;
using namespace orv::crypto;
using namespace orv::base;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeOpenSSL(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ConstData all(data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  uint32_t v = 0, c = 0, m = 0, r = 0;
  const bool read = JobRetryState::Decode(all, v, c, m, r);
  fuzz::Check(read == (size == JobRetryState::kFileSize), "retry read iff 16 bytes");
  if (read) {
    unsigned char again[JobRetryState::kFileSize];
    JobRetryState::Encode(v, c, m, r, again);
    fuzz::CheckEqual(std::string(reinterpret_cast<char*>(again), sizeof again), bytes,
                     "retry round trip");
  }

  std::vector<uint32_t> sizes;
  const bool slots = ParsePendingSizes(all, sizes);
  fuzz::Check(slots == (size % 4 == 0), "pending read iff whole slots");
  if (slots) {
    std::string again(sizes.size() * 4, '\0');
    if (!sizes.empty())
      std::memcpy(again.data(), sizes.data(), again.size());
    fuzz::CheckEqual(again, bytes, "pending round trip");
  }

  std::string lines;
  for (const std::string& name : ParseRemovedNames(all))
    lines += name + "\n";
  const std::size_t last = bytes.rfind('\n');
  fuzz::CheckEqual(lines, last == std::string::npos ? std::string() : bytes.substr(0, last + 1),
                   "removed names are the whole lines");

  // The first byte splits the rest into a digest file and a partial body; a verified run
  // of random records is rare, so seeds carry real ones.
  if (size > 0) {
    const std::size_t cut = std::min<std::size_t>(size - 1, std::size_t(data[0]) * 64);
    const ConstData digests(data + 1, cut);
    const ConstData partial(data + 1 + cut, size - 1 - cut);
    const std::uint64_t verified = CountVerifiedBlocks(digests, partial);
    const std::uint64_t records = digests.Length() / kDigestRecordSize;
    fuzz::Check(verified == 0 || DigestHeaderIsValid(digests), "no header, nothing verified");
    fuzz::Check(verified + 1 <= records || verified == 0, "no more blocks than records");
    fuzz::Check(verified <= partial.Length() / kDownloadBlockSize, "no more than whole blocks");
  }
  return 0;
}
