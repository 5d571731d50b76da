#pragma once

// File hashing: digests of a file's contents, or of a byte range of it, streamed through a
// digest receiver (trust/crypto/hash_receiver.h) by the file layer's ReadFile
// (foundation/files/read_file.h), so the file is never held in memory.
//
//   HashFile(file, digest, offset)            bytes [offset, end of file)
//   HashFile(file, digest, offset, length)    bytes [offset, offset + length)
//   HashFile(file, algorithms, result)        the whole file, once, with every algorithm
//
// The digests are the crypto layer's, so file hashing lives with it rather than with the
// file layer, which it also calls.
//
// With several algorithms, a file larger than half a megabyte is digested by each
// algorithm on a thread of its own while the caller's thread reads it, so one pass takes
// about as long as the slowest algorithm; the threads end before HashFile returns.
//
// Failures: the file errors of the file layer (a missing or unreadable file, a range beyond
// the end of the file) and the crypto layer's; no partial digest is returned. The read is
// not paced (no CPU budget).
//
// Threads: the digests are made on the calling thread, or, in the set form, on threads that
// end before it returns; the result is only touched by the caller.
//
// Example:
//   OpenSSLHashValue v = HashFile(location, SHA256(), 0);
//   HashSet both;
//   HashFile(location, HashAlgorithmSet(NID_sha1, NID_sha256), both);
//   both.Get(NID_sha1)->Value();

#include <openssl/evp.h>

#include <cstdint>

#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/hash_value.h"
#include "foundation/files/file_location.h"

namespace orv::crypto {

OpenSSLHashValue HashFile(const files::FileLocation& file, const EVP_MD* digest,
                          std::uint64_t offset);
OpenSSLHashValue HashFile(const files::FileLocation& file, const EVP_MD* digest,
                          std::uint64_t offset, std::uint64_t length);
void HashFile(const files::FileLocation& file, const HashAlgorithmSet& algorithms, HashSet& result);

}  // namespace orv::crypto
