#pragma once

// Random bytes and numbers from the crypto library's generator (seeded by start-up,
// trust/crypto/startup.h), for keys and initialisation vectors, MIME boundaries, salts, retry
// skews and every other draw the system makes.
//
//   RandomBytes(destination, count)   fills count bytes (a count below 1 fills nothing)
//   SecureRandomBytes(count)          a vector of count random bytes; counts beyond what one
//                                     library call takes (2^31 - 1) are filled in pieces
//   SecureRandom32()                  4 random bytes in host order
//   SecureRandom32(n)                 0 to n - 1 (0 for n 0): the draw over 2^32, times n,
//                                     truncated, in double precision
//   SecureRandom64()                  8 random bytes in host order
//   SecureRandom64(m)                 uniform over 0 to m, m included, by rejection: draws
//                                     divided by (2^64 - 1) / (m + 1) until one is at most m;
//                                     for m = 2^64 - 1 every draw is taken as it is
//
// Failures: OpenSSLNotInitialized before start-up; RAND_bytesFailed when the generator
// reports failure (its text is the library's queued reasons).
//
// Threads: any thread, once start-up has run (the library's generator locks itself).
//
// Example:
//   std::vector<unsigned char> iv = SecureRandomBytes(16);
//   std::uint64_t die = SecureRandom64(5) + 1;     // 1 to 6

#include <cstdint>
#include <vector>

#include "trust/crypto/openssl_error.h"

namespace orv::crypto {

class RAND_bytesFailed : public OpenSSLError {};

void RandomBytes(unsigned char* destination, std::int32_t count);
std::vector<unsigned char> SecureRandomBytes(std::uint64_t count);
std::uint32_t SecureRandom32();
std::uint32_t SecureRandom32(std::uint32_t n);
std::uint64_t SecureRandom64();
std::uint64_t SecureRandom64(std::uint64_t m);

namespace crypto_internal {

// count bytes at destination in library calls of at most piece bytes each (piece at least
// 1); SecureRandomBytes passes the largest count one call takes.
void RandomBytesInPieces(unsigned char* destination, std::uint64_t count, std::int32_t piece);

}  // namespace crypto_internal

}  // namespace orv::crypto
