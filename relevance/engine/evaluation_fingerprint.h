#pragma once
// What a fingerprinted evaluation feeds: the accumulator of inputs and the branch path.
//
//   Fingerprinter          sum of the CRC-24 values of every input fed as bytes, plus a
//                          32-bit set of global dependencies (bit 31: some input was fed
//                          directly as bytes)
//   EvaluationPathWriter   appends branch decisions, one bit each, to a path word
//   EvaluationPathReader   reads them back, oldest first, while a tree re-fingerprints
//   EvaluationPathsDontMatch  a re-evaluated child took another path than the recorded one
//
// A path word starts with a marker 1 bit; every decision after it is shifted in at the
// low end, so the word holds at most 31 decisions. A writer counts the bits it holds so
// that its owner can tell an overflowing path (count above 32) from a full one.
//
// Threads: these are values used by one evaluation on one thread.
//
// Example:
//   Fingerprinter f;
//   f.Accumulate(ConstData("abc"));      // sum += CRC-24("abc"), globals bit 31 set
//   std::uint32_t path = 0;
//   EvaluationPathWriter writer(path);
//   writer << true;                      // the marker
//   writer << false;                     // a decision: path == 0b10, count 2
//   EvaluationPathReader reader(path);
//   bool marker, decision;
//   reader >> marker >> decision;        // true, false

#include <cstdint>

#include "base/bytes/data.h"
#include "base/errors/debuggable_exception.h"

class Fingerprinter {
 public:
  static constexpr std::uint32_t directInputBit = 0x80000000u;

  Fingerprinter() = default;
  void Reset() {
    sum = 0;
    globals = 0;
  }

  // Adds the CRC-24 of the bytes to sum and marks a direct input.
  void Accumulate(ConstData bytes);
  // sum = sum * 17 + c, wrapping: folds a node's own structure into the sum.
  void AccumulateConstant(unsigned char c) { sum = sum * 17u + c; }
  void Combine(const Fingerprinter& other) {
    sum += other.sum;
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

class EvaluationPathsDontMatch : public DebuggableException {};

// For inspectors: Accumulate of the bytes from begin up to end.
void Fingerprint_Byte_Range(Fingerprinter* fingerprinter, const void* begin, const void* end);
