#pragma once
// What a fingerprinted evaluation feeds: the accumulator of inputs and the branch path.
//
//   Fingerprinter          a 32-bit fold of every input (CRC-24 of the bytes fed, and
//                          small constants for a node's own structure), plus a 32-bit set
//                          of global dependencies (bits 0-30, global_dependencies.h; bit
//                          31: some input was fed directly as bytes)
//   EvaluationPathWriter   appends branch decisions, one bit each, to a path word
//   EvaluationPathReader   reads them back, oldest first, while a tree re-fingerprints
//   EvaluationPathsDontMatch  a re-evaluated child took another path than the recorded one
//   FingerprintGlobalBits  the check word: the current state of the globals used, the sum
//                          and the current week
//
// The fold is order-sensitive: every input multiplies what came before by an odd
// constant before it is added (sum = sum * M + crc), so a fingerprint changes when two
// inputs swap, not only when one of them changes. A re-fingerprint therefore has to feed
// the same inputs in the same order as the evaluation it checks; one that feeds them
// otherwise only makes the result look changed.
//
// A path word starts with a marker 1 bit; every decision after it is shifted in at the
// low end, so the word holds at most 31 decisions. A writer counts the bits it holds so
// that its owner can tell an overflowing path (count above 32) from a full one.
//
// Threads: these are values used by one evaluation on one thread.
//
// Example:
//   Fingerprinter f;
//   f.Accumulate(ConstData("abc"));      // sum = CRC-24("abc"), globals bit 31 set
//   std::uint32_t path = 0;
//   EvaluationPathWriter writer(path);
//   writer << true;                      // the marker
//   writer << false;                     // a decision: path == 0b10, count 2
//   EvaluationPathReader reader(path);
//   bool marker, decision;
//   reader >> marker >> decision;        // true, false

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::relevance_engine {

class GlobalDependency;

class Fingerprinter {
 public:
  static constexpr std::uint32_t directInputBit = 0x80000000u;
  // Odd, so the fold never loses what came before; M - 1 has a single factor 2, so two
  // different CRC-24 values fed one after the other give different sums in either order
  // (and so do two fed up to 127 inputs apart).
  static constexpr std::uint32_t inputMultiplier = 0x01000193u;

  Fingerprinter() = default;
  void Reset() {
    sum = 0;
    globals = 0;
  }

  // sum = sum * inputMultiplier + CRC-24 of the bytes (wrapping); marks a direct input.
  void Accumulate(base::ConstData bytes);
  // sum = sum * 17 + c, wrapping: folds a node's own structure into the sum.
  void AccumulateConstant(unsigned char c) { sum = sum * 17u + c; }
  // Records the use of a global fact: sets its bit, or for a dependency numbered 31 or
  // above feeds its current state at once (global_dependencies.h).
  void AccumulateGlobalDependency(const GlobalDependency& dependency);
  // Folds other's sum in after what this one holds (order-sensitive like Accumulate) and
  // joins the global bits.
  void Combine(const Fingerprinter& other) {
    sum = sum * inputMultiplier + other.sum;
    globals |= other.globals;
  }

  std::uint32_t sum = 0;
  std::uint32_t globals = 0;
};

class EvaluationPathWriter {
 public:
  // The count starts at the number of significant bits already in path.
  explicit EvaluationPathWriter(std::uint32_t& path);

  EvaluationPathWriter& operator<<(bool decision) {
    ++count_;
    path_ = (path_ << 1) | (decision ? 1u : 0u);
    return *this;
  }

  // Bits written, the marker included; above 32 the path has overflowed.
  std::uint32_t Count() const { return count_; }
  std::uint32_t Path() const { return path_; }

 private:
  std::uint32_t& path_;
  std::uint32_t count_;
};

class EvaluationPathReader {
 public:
  // path must not be 0 (it holds at least the marker); it is shifted so that the marker
  // is the top bit.
  explicit EvaluationPathReader(std::uint32_t& path);

  EvaluationPathReader& operator>>(bool& decision) {
    decision = (path_ & 0x80000000u) != 0;
    path_ <<= 1;
    return *this;
  }

 private:
  std::uint32_t& path_;
};

class EvaluationPathsDontMatch : public base::DebuggableException {};

// For inspectors: Accumulate of the bytes from begin up to end.
void Fingerprint_Byte_Range(Fingerprinter* fingerprinter, const void* begin, const void* end);

// The check word of a fingerprint: a fresh fingerprinter is fed, for every bit set in
// globals from bit 0 up (bit 31 included), the current state of the dependency of that
// number (when one is registered) and then its name; with s = sum + that fold the result
// is s + TimeDependentPart(s). Runs the dependencies' fingerprint functions, which may
// read the thread's current inspector context.
std::uint32_t FingerprintGlobalBits(std::uint32_t globals, std::uint32_t sum);

// The number of the current week, with the week boundary moved forward by (x mod 1024)
// 1024ths of a week, truncated to 32 bits: every fingerprint stops matching at least once
// a week, and fingerprints with different sums at different moments.
std::uint32_t TimeDependentPart(std::uint32_t x);
// The same at a given moment (microseconds since 1970-01-01 00:00:00 GMT).
std::uint32_t TimeDependentPartAt(std::uint32_t x, std::int64_t nowMicroseconds);

}  // namespace orv::relevance_engine
