/*
 * Digests a file by reading it into a receiver, with one algorithm or with several in a single
 * read.
 */
#include "trust/crypto/hash_file.h"

#include "trust/crypto/internal/parallel_fan_out.h"
#include "foundation/files/read_file.h"

namespace orv::crypto {

using namespace orv::base;
using namespace orv::files;

OpenSSLHashValue HashFile(const FileLocation& file, const EVP_MD* digest, std::uint64_t offset) {
  OpenSSLHashReceiver receiver;
  ReadFile(file, receiver(digest), offset, nullptr);
  return receiver.Value();
}

OpenSSLHashValue HashFile(const FileLocation& file, const EVP_MD* digest, std::uint64_t offset,
                          std::uint64_t length) {
  OpenSSLHashReceiver receiver;
  // ReadFile takes an end position, not a length: offset 100 and length 50 read bytes 100 up to
  // 150.
  ReadFile(file, receiver(digest), offset, offset + length, nullptr);
  return receiver.Value();
}

void HashFile(const FileLocation& file, const HashAlgorithmSet& algorithms, HashSet& result) {
  // Sets up the algorithms first, since the receivers are taken from the result next.
  result(algorithms);
  std::vector<DataReceiver*> receivers = result.Receivers();
  // With fewer than two receivers there is nothing to run in parallel, so the file is read
  // straight into the result.
  if (receivers.size() < 2) {
    ReadFile(file, result, 0, nullptr);
    return;
  }
  // Each algorithm digests on a thread of its own while the file is read.
  crypto_internal::ParallelFanOut fanOut(receivers);
  ReadFile(file, fanOut, 0, nullptr);
}

}  // namespace orv::crypto
