#include "trust/crypto/random.h"

#include <openssl/rand.h>

#include <cstring>
#include <limits>

#include "trust/crypto/startup.h"

namespace orv::crypto {

void RandomBytes(unsigned char* destination, std::int32_t count) {
  CheckOpenSSLInitialized();
  if (count < 1)
    return;
  if (RAND_bytes(destination, count) != 1)
    throw RAND_bytesFailed();
}

namespace crypto_internal {

void RandomBytesInPieces(unsigned char* destination, std::uint64_t count, std::int32_t piece) {
  while (count > 0) {
    std::int32_t n = count < std::uint64_t(piece) ? std::int32_t(count) : piece;
    RandomBytes(destination, n);
    destination += n;
    count -= std::uint64_t(n);
  }
}

}  // namespace crypto_internal

std::vector<unsigned char> SecureRandomBytes(std::uint64_t count) {
  std::vector<unsigned char> bytes(count);
  // One library call takes a signed 32-bit count: larger vectors are filled in pieces
  // rather than handing it a count that has wrapped to a negative number.
  crypto_internal::RandomBytesInPieces(bytes.data(), count,
                                       std::numeric_limits<std::int32_t>::max());
  return bytes;
}

std::uint32_t SecureRandom32() {
  unsigned char bytes[4];
  RandomBytes(bytes, sizeof bytes);
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::uint32_t SecureRandom32(std::uint32_t n) {
  std::uint32_t r = SecureRandom32();
  // r / 2^32 is below 1, so the product stays below n.
  return std::uint32_t(double(r) / 4294967296.0 * double(n));
}

std::uint64_t SecureRandom64() {
  unsigned char bytes[8];
  RandomBytes(bytes, sizeof bytes);
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::uint64_t SecureRandom64(std::uint64_t m) {
  // m + 1 has no room in 64 bits for the largest bound, whose range is every draw.
  if (m == std::numeric_limits<std::uint64_t>::max())
    return SecureRandom64();
  const std::uint64_t bucket = std::numeric_limits<std::uint64_t>::max() / (m + 1);
  for (;;) {
    std::uint64_t r = SecureRandom64() / bucket;
    if (r <= m)
      return r;
  }
}

}  // namespace orv::crypto
