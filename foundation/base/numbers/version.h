#pragma once

// Multi-part versions: lists of up to 128 unsigned 32-bit parts compared part by part,
// written as decimal numbers separated by commas ("12,4,0,7"). Site file lists carry them
// ("source-versions"), sites store them, and the agent compares, merges, prints, stores and
// checksums them.
//
//   ManyVersionOfSize<N>   a value of exactly N parts (the system uses N = 128); parts a
//                          version does not use are zero, so trailing zeros never matter
//   ConstManyVersionRef    a read-only view of a run of parts; every operation on two views
//                          treats the parts missing from the shorter one as zero
//   TextToManyVersion      the text grammar; never fails
//   ManyVersionMaker       the same grammar at the end of any receiver chain
//   ManyVersionToText      the text form: no trailing zero parts, "" for all zeros
//   ManyVersionToDottedText the same parts joined by "." ("12.4.0.7"): the form of the
//                          gather directory request, in its many-version header and, as a
//                          SHA-1, in its "ManyVersionSha1" query field
//   ==, <=, Dominates, StrictlyDominates, Conflicts, Sup, Inf, SameVersions, CRC
//   DataSerialize          the stored form: a count byte n (0..128) after removing trailing
//                          zero parts, then n parts of 4 bytes little-endian
//
// Grammar: each maximal run of decimal digits is the next part (a run too large for 32
// bits is 4294967295); commas and white space only separate ("1,,2" and "1 2" are 1,2);
// the first other byte ends the useful text and the rest is ignored ("1.2.3" is 1, "x3"
// is all zeros); parts after the 128th are ignored; unwritten parts become zero.
//
// Failures: parsing and printing never fail. Reading a stored count above 128 throws
// RequiredValueWouldOverflow; a truncated stored form fails in the reader (NoMoreData).
// Writing a view that keeps more than 128 parts after trimming throws
// RequiredValueWouldOverflow, writing nothing.
//
// Lifetimes and threads: a view must not outlive the parts it shows. Values are plain
// data; a maker serves one stream at a time on the caller's thread.
//
// Example:
//   ManyVersionOfSize<128> a = TextToManyVersion(ConstData("12,4,0,7"));
//   ManyVersionOfSize<128> b = TextToManyVersion(ConstData("12,5"));
//   a <= b;                                        // true
//   ConstData(ManyVersionToText(Sup(a, b)));       // "12,5,0,7"
//   CRC(a) == CRC(TextToManyVersion(ConstData("12,4,0,7,0")));   // true

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/lexer.h"

namespace orv::base {

class ConstManyVersionRef {
 public:
  constexpr ConstManyVersionRef() = default;
  constexpr ConstManyVersionRef(const std::uint32_t* first, const std::uint32_t* end)
      : first_(first), end_(end > first ? end : first) {}

  constexpr const std::uint32_t* begin() const { return first_; }
  constexpr const std::uint32_t* end() const { return end_; }
  constexpr std::size_t Size() const { return static_cast<std::size_t>(end_ - first_); }
  constexpr bool IsEmpty() const { return first_ == end_; }
  // Part i, or 0 beyond the view.
  constexpr std::uint32_t Part(std::size_t i) const { return i < Size() ? first_[i] : 0; }

 private:
  const std::uint32_t* first_ = nullptr;
  const std::uint32_t* end_ = nullptr;
};

template <std::size_t N>
class ManyVersionOfSize {
 public:
  static constexpr std::size_t size = N;

  // All parts zero.
  constexpr ManyVersionOfSize() = default;

  std::uint32_t* begin() { return parts_; }
  std::uint32_t* end() { return parts_ + N; }
  const std::uint32_t* begin() const { return parts_; }
  const std::uint32_t* end() const { return parts_ + N; }
  std::uint32_t& operator[](std::size_t i) { return parts_[i]; }
  std::uint32_t operator[](std::size_t i) const { return parts_[i]; }

  // The view of all N parts.
  operator ConstManyVersionRef() const { return ConstManyVersionRef(parts_, parts_ + N); }
  ConstManyVersionRef Ref() const { return *this; }

 private:
  std::uint32_t parts_[N] = {};
};

// ---- Parsing ------------------------------------------------------------------------

class ManyVersionMaker;

// Chooses by the first byte: "," a character, a digit a numeral, white space ignored text,
// anything else a text over all bytes, which therefore runs to the end of the input.
class ManyVersionLexer : public Lexer {
 public:
  explicit ManyVersionLexer(ManyVersionMaker& maker);
  Lexeme& ChooseLexeme(unsigned char b) override;

 private:
  CharacterLexeme comma_;
  NumeralLexeme numeral_;
  IgnoredTextLexeme blanks_;
  TextLexeme rest_;
};

// Fills a target version from text pushed through the lexer:
//   ManyVersionOfSize<128> v;
//   ReadReader(reader, maker(v));       // Start, Receive..., ReceiveEnd
// operator() only positions the next part at the target's first part; parts after the last
// one written are set to zero at the end of the text. The target is borrowed.
class ManyVersionMaker : public NumeralLexemeAcceptor,
                         public CharacterLexemeAcceptor,
                         public EndLexemeAcceptor,
                         public TextLexemeAcceptor {
 public:
  ManyVersionMaker();
  ~ManyVersionMaker() override;
  ManyVersionMaker(const ManyVersionMaker&) = delete;
  ManyVersionMaker& operator=(const ManyVersionMaker&) = delete;

  DataReceiver& operator()(ManyVersionOfSize<128>& target);

  void AcceptNumeral(Range<unsigned> range, unsigned long long value) override;
  void AcceptNumeralOverflow(Range<unsigned> range) override;
  void AcceptCharacter(Range<unsigned> range, unsigned char c) override;
  void AcceptEnd(unsigned position) override;
  void AcceptText(Range<unsigned> range, ConstData text) override;
  void AcceptEndOfText(Range<unsigned> range) override;
  void Reset() override;

 private:
  void Store(std::uint32_t part);

  ManyVersionOfSize<128>* target_ = nullptr;
  std::uint32_t* next_ = nullptr;
  ManyVersionLexer lexer_;
};

ManyVersionOfSize<128> TextToManyVersion(ConstData text);

// ---- Text, comparison, lattice ---------------------------------------------------------

// 128 parts of at most 10 digits and 127 commas.
USAsciiStringOfCapacity<1407> ManyVersionToText(ConstManyVersionRef version);
// The same with "." between the parts; "" for all zeros.
USAsciiStringOfCapacity<1407> ManyVersionToDottedText(ConstManyVersionRef version);

// Part by part, missing parts zero: 1,2 == 1,2,0.
bool operator==(ConstManyVersionRef a, ConstManyVersionRef b);
// Lexicographic on the parts: at the first differing part, whether a's is smaller;
// true when no part differs.
bool operator<=(ConstManyVersionRef a, ConstManyVersionRef b);

// Every part of a is at least the same part of b.
bool Dominates(ConstManyVersionRef a, ConstManyVersionRef b);
bool StrictlyDominates(ConstManyVersionRef a, ConstManyVersionRef b);
// Neither dominates the other.
bool Conflicts(ConstManyVersionRef a, ConstManyVersionRef b);
// Part-wise maximum and minimum.
ManyVersionOfSize<128> Sup(ConstManyVersionRef a, ConstManyVersionRef b);
ManyVersionOfSize<128> Inf(ConstManyVersionRef a, ConstManyVersionRef b);

// The view shortened so that it does not end in a zero part (possibly empty).
ConstManyVersionRef WithoutTrailingZeroes(ConstManyVersionRef version);

// Both views empty: x == y; otherwise a == b (x and y are not compared).
bool SameVersions(unsigned x, ConstManyVersionRef a, unsigned y, ConstManyVersionRef b);

// CRC-32 (polynomial 0x04C11DB7, MSB first, register 0xFFFFFFFF, result complemented) of
// the parts without trailing zeros, each as 4 bytes little-endian; all zeros give 0.
std::uint32_t CRC(ConstManyVersionRef version);

// ---- Stored form ------------------------------------------------------------------------

void DataSerialize(DataWriter& out, ConstManyVersionRef version);
// Replaces the value only when the whole stored form was read.
void DataSerialize(DataReader& in, ManyVersionOfSize<128>& version);

}  // namespace orv::base
