#include "foundation/base/bytes/checksum.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#endif

namespace orv::base {

namespace {

constexpr std::array<uint32_t, 256> kChecksumTable = ChecksumReceiver::MakeTable();
static_assert(kChecksumTable[0] == 0 && kChecksumTable[1] == ChecksumReceiver::kPolynomial);

// Eight bytes at a time ("slicing by eight"): table k gives the effect of a byte followed by
// k zero bytes, so eight lookups fold eight bytes at once with the same result as the
// byte-wise update. Still one lookup per byte, without the dependency of each byte on the
// previous one.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSlices() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  t[0] = ChecksumReceiver::MakeTable();
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i)
      t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}
constexpr std::array<std::array<uint32_t, 256>, 8> kSlices = MakeSlices();

uint32_t TableUpdate(uint32_t r, const unsigned char* p, const unsigned char* e) {
  const auto& t = kSlices;
  for (; e - p >= 8; p += 8) {
    r ^= uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    r = t[7][r >> 24] ^ t[6][(r >> 16) & 0xFF] ^ t[5][(r >> 8) & 0xFF] ^ t[4][r & 0xFF] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; p < e; ++p)
    r = (r << 8) ^ kChecksumTable[((r >> 24) ^ *p) & 0xFF];
  return r;
}

#if defined(__x86_64__)

// Carry-less multiplication folding. The bytes are read as big-endian 128-bit polynomials
// (the first bit highest, as this CRC reads them). A 128-bit value X = H x^64 + L standing
// D bits before the end of what is folded so far moves onto the next block as
// H (x^(D+64) mod P) + L (x^D mod P): two products of at most 95 bits, congruent modulo P.
// The register is X x^32 mod P at the end: the 16 bytes of X through the table from 0.
constexpr uint64_t XPowerModP(unsigned n) {
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i)
    r = (r & 0x80000000u) ? (r << 1) ^ ChecksumReceiver::kPolynomial : r << 1;
  return r;
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Reverse() {
  return _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// 16 bytes as a big-endian polynomial.
__attribute__((target("pclmul,ssse3"))) inline __m128i Load(const unsigned char* at) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), Reverse());
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

// Folds whole 16-byte blocks of [p, p + n) (n >= 64) into the register; returns the bytes
// used (a multiple of 16).
__attribute__((target("pclmul,ssse3"))) size_t FoldUpdate(uint32_t& r, const unsigned char* p,
                                                          size_t n) {
  const __m128i reverse = Reverse();
  // _mm_set_epi64x takes the high half first: H's constant there, L's below.
  const __m128i by512 = _mm_set_epi64x(int64_t(XPowerModP(576)), int64_t(XPowerModP(512)));
  const __m128i by384 = _mm_set_epi64x(int64_t(XPowerModP(448)), int64_t(XPowerModP(384)));
  const __m128i by256 = _mm_set_epi64x(int64_t(XPowerModP(320)), int64_t(XPowerModP(256)));
  const __m128i by128 = _mm_set_epi64x(int64_t(XPowerModP(192)), int64_t(XPowerModP(128)));

  __m128i x0 = _mm_xor_si128(Load(p), _mm_set_epi32(int(r), 0, 0, 0));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  size_t used = 64;
  for (; n - used >= 64; used += 64) {
    x0 = _mm_xor_si128(Fold(x0, by512), Load(p + used));
    x1 = _mm_xor_si128(Fold(x1, by512), Load(p + used + 16));
    x2 = _mm_xor_si128(Fold(x2, by512), Load(p + used + 32));
    x3 = _mm_xor_si128(Fold(x3, by512), Load(p + used + 48));
  }
  __m128i x = _mm_xor_si128(_mm_xor_si128(Fold(x0, by384), Fold(x1, by256)),
                            _mm_xor_si128(Fold(x2, by128), x3));
  for (; n - used >= 16; used += 16)
    x = _mm_xor_si128(Fold(x, by128), Load(p + used));
  unsigned char bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(x, reverse));
  r = TableUpdate(0, bytes, bytes + 16);
  return used;
}

bool CanFold() {
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
  // What the C library's loader found already: no probe of the processor of our own (the
  // compiler's needs one more start-up step in every program).
  static const bool can = CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSSE3);
#else
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
#endif
  return can;
}

#endif

}  // namespace

const uint32_t* ChecksumReceiver::Table() {
  return kChecksumTable.data();
}

void ChecksumReceiver::Receive(ConstData d) {
  uint32_t r = register_;
  const uint32_t* table = table_;
  const unsigned char* p = d.Start();
  const unsigned char* const e = p + d.Length();
  if (table == kChecksumTable.data()) {
#if defined(__x86_64__)
    if (e - p >= 64 && CanFold())
      p += FoldUpdate(r, p, size_t(e - p));
#endif
    register_ = TableUpdate(r, p, e);
    return;
  }
  for (; p < e; ++p)
    r = (r << 8) ^ table[((r >> 24) ^ *p) & 0xFF];
  register_ = r;
}

}  // namespace orv::base
