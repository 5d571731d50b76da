#include "relevance/engine/evaluation_fingerprint.h"

#include <bit>
#include <cstdint>

#include "foundation/base/bytes/crc24.h"
#include "foundation/base/time/instant.h"
#include "relevance/engine/global_dependencies.h"

namespace orv::relevance_engine {

using namespace orv::base;

void Fingerprinter::Accumulate(ConstData bytes) {
  CRC24 crc;
  crc.Receive(bytes);
  sum = sum * inputMultiplier + crc.Value();
  globals |= directInputBit;
}

EvaluationPathWriter::EvaluationPathWriter(std::uint32_t& path) : path_(path), count_(0) {
  for (std::uint32_t p = path; p != 0; p >>= 1)
    ++count_;
}

EvaluationPathReader::EvaluationPathReader(std::uint32_t& path) : path_(path) {
  while (path_ != 0 && (path_ & 0x80000000u) == 0)
    path_ <<= 1;
}

void Fingerprint_Byte_Range(Fingerprinter* fingerprinter, const void* begin, const void* end) {
  fingerprinter->Accumulate(
      ConstData(static_cast<const unsigned char*>(begin), static_cast<const unsigned char*>(end)));
}

std::uint32_t FingerprintGlobalBits(std::uint32_t globals, std::uint32_t sum) {
  Fingerprinter g;
  // The set bits only, lowest first: most results depend on no global at all.
  for (std::uint32_t rest = globals; rest != 0; rest &= rest - 1) {
    const std::uint32_t i = static_cast<std::uint32_t>(std::countr_zero(rest));
    const GlobalDependency* dependency = LookupGlobalDependency(i);
    if (dependency == nullptr)
      continue;
    if (dependency->fingerprint != nullptr)
      dependency->fingerprint(g);
    g.Accumulate(dependency->name);
  }
  std::uint32_t s = sum + g.sum;
  return s + TimeDependentPart(s);
}

std::uint32_t TimeDependentPartAt(std::uint32_t x, std::int64_t nowMicroseconds) {
  constexpr std::int64_t week = 604800000000;
  std::int64_t shift = (static_cast<std::int64_t>(x % 1024) * week) / 1024;
  return static_cast<std::uint32_t>((nowMicroseconds + shift) / week);
}

std::uint32_t TimeDependentPart(std::uint32_t x) {
  return TimeDependentPartAt(x, Instant::Now().Microseconds());
}

}  // namespace orv::relevance_engine
