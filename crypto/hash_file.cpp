/*
 * Hashes a whole file or a range of it by streaming it through a hash receiver. The receiver is
 * bound to its digest before the read and asked for its value afterwards.
 */
#include "crypto/hash_file.h"

#include "files/read_file.h"

OpenSSLHashValue HashFile(const FileLocation& file, const EVP_MD* digest, std::uint64_t offset) {
  OpenSSLHashReceiver receiver;
  ReadFile(file, receiver(digest), offset, nullptr);
  return receiver.Value();
}

OpenSSLHashValue HashFile(const FileLocation& file, const EVP_MD* digest, std::uint64_t offset,
                          std::uint64_t length) {
  OpenSSLHashReceiver receiver;
  // ReadFile takes an end position here: offset 100 and length 50 read up to 150.
  ReadFile(file, receiver(digest), offset, offset + length, nullptr);
  return receiver.Value();
}

void HashFile(const FileLocation& file, const HashAlgorithmSet& algorithms, HashSet& result) {
  ReadFile(file, result(algorithms), 0, nullptr);
}
