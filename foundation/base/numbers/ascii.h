#pragma once

// Ascii: the one authority on 7-bit character classes and ASCII case.
//
// Lexers, numeral readers, header parsers, the hex and percent codecs and every
// case-insensitive comparison ask Ascii which bytes are letters, digits, white
// space or hex digits, and change case through its two 256-byte tables.
//
// Case is strictly ASCII: only A..Z and a..z change. Bytes 0x80..0xFF are never
// changed or folded, whatever the text's encoding, so the same code is safe on
// UTF-8, Latin-1 and arbitrary bytes.
//
// Ascii is a scope of static functions and data; it has no instances.
//
// Contracts:
// - The tables and classes are constant and built before main; they may be read
//   from any thread. Each class accessor returns the same object on every call.
// - The two case filters hold no state: the process has one of each, and it may
//   run in several streams and threads at once.
// - Comparisons treat bytes as unsigned values.
// - The two orderings differ on [ \ ] ^ _ ` (0x5B..0x60): lowered they sort
//   before every letter, raised after every letter. Stringy records compare
//   raised; every other case-insensitive ordering of the system compares lowered.
//
// Example:
//   Ascii::Alphabetic().Contains('q');                       // true
//   Ascii::EqualIgnoringCase(ConstData("Host"), "HOST");      // true
//   std::string s = Ascii::LowerCase(ConstData("Content-Type"));  // "content-type"
//   DataFilterer lower(next, Ascii::LowerCase());            // lowers a stream
//   Ascii::HexDigitValue('F');                               // 15
//   Ascii::HexDigit(11);                                     // 'b'

#include <array>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"

namespace orv::base {

namespace ascii_internal {

constexpr std::array<unsigned char, 256> MakeCaseTable(unsigned char first, unsigned char last,
                                                       int offset) {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = static_cast<unsigned char>(b >= first && b <= last ? b + offset : b);
  }
  return table;
}

}  // namespace ascii_internal

class Ascii {
 public:
  Ascii() = delete;

  // Entry b is b + 0x20 for A..Z, b otherwise.
  static constexpr std::array<unsigned char, 256> lowercaseTable =
      ascii_internal::MakeCaseTable(0x41, 0x5A, 0x20);
  // Entry b is b - 0x20 for a..z, b otherwise.
  static constexpr std::array<unsigned char, 256> uppercaseTable =
      ascii_internal::MakeCaseTable(0x61, 0x7A, -0x20);

  // ---- Classes ------------------------------------------------------------
  static const ByteSet& Printable();          // 0x21..0x7E (no space)
  static const ByteSet& Unprintable();        // 0x00..0x20, 0x7F..0xFF
  static const ByteSet& PlainText();          // 0x20..0x7E
  static const ByteSet& Control();            // 0x00..0x1F, 0x7F
  static const ByteSet& High();               // 0x80..0xFF
  static const ByteSet& Low();                // 0x00..0x7F
  static const ByteSet& WhiteSpace();         // tab, LF, CR, space (not VT, not FF)
  static const ByteSet& LinearWhiteSpace();   // tab, space
  static const ByteSet& Alphabetic();         // A..Z, a..z
  static const ByteSet& Numeric();            // 0..9
  static const ByteSet& Alphanumeric();       // 0..9, A..Z, a..z
  static const ByteSet& Punctuation();        // graphic, neither letter nor digit
  static const ByteSet& HexDigits();          // 0..9, A..F, a..f
  static const ByteSet& Alphabetic_();        // letters and '_'
  static const ByteSet& Alphanumeric_();      // letters, digits and '_'
  static const ByteSet& LowercaseAlphabet();  // a..z
  static const ByteSet& UppercaseAlphabet();  // A..Z
  static const ByteSet& Newline();            // LF, CR

  // ---- Case filters -------------------------------------------------------
  // Push-stream stages that map every byte through a case table. Each step is
  // the cursor form of LowerCase/RaiseCase below; Flush writes nothing.
  class CaseLoweringFilter : public DataFilter {
   public:
    using DataFilter::operator();
    void operator()(ConstBuffer& in, Buffer& out) override;

   private:
    friend class Ascii;
    CaseLoweringFilter() = default;
    CaseLoweringFilter(const CaseLoweringFilter&) = delete;
    CaseLoweringFilter& operator=(const CaseLoweringFilter&) = delete;
  };
  class CaseRaisingFilter : public DataFilter {
   public:
    using DataFilter::operator();
    void operator()(ConstBuffer& in, Buffer& out) override;

   private:
    friend class Ascii;
    CaseRaisingFilter() = default;
    CaseRaisingFilter(const CaseRaisingFilter&) = delete;
    CaseRaisingFilter& operator=(const CaseRaisingFilter&) = delete;
  };

  // ---- Case mapping -------------------------------------------------------
  // Byte i of source, mapped, into byte i of target. Source and target may be
  // the same range. When target is shorter, the bytes that fit are written and
  // DataOverflow is thrown.
  static void LowerCase(ConstData source, Data target);
  static void RaiseCase(ConstData source, Data target);
  // Moves min(unread, room) bytes, mapping each; never throws. Both cursors
  // advance by the count moved.
  static void LowerCase(ConstBuffer& source, Buffer& target);
  static void RaiseCase(ConstBuffer& source, Buffer& target);
  // A mapped copy.
  static std::string LowerCase(ConstData source);
  static std::string RaiseCase(ConstData source);
  // The process's one filter of each direction.
  static CaseLoweringFilter& LowerCase();
  static CaseRaisingFilter& RaiseCase();

  // No byte A..Z (IsLowercase) or a..z (IsUppercase); true when empty.
  static bool IsLowercase(ConstData d);
  static bool IsUppercase(ConstData d);

  // ---- Case-insensitive comparison ----------------------------------------
  // Equal lengths and equal bytes after lowering.
  static bool EqualIgnoringCase(ConstData a, ConstData b);
  // At the first differing position mapped(a) - mapped(b); otherwise -1 when a
  // is shorter, 1 when a is longer, 0 when equal.
  static std::int32_t CompareLowercase(ConstData a, ConstData b);
  static std::int32_t CompareUppercase(ConstData a, ConstData b);
  // The same for two NUL-terminated strings (neither may be null); a proper
  // prefix orders first.
  static std::int32_t CompareLowercase(const char* a, const char* b);

  // ---- Hex digits ---------------------------------------------------------
  // 0..15 for a member of HexDigits(), either case. Nothing is checked:
  // callers test membership first.
  static constexpr unsigned HexDigitValue(unsigned char c) {
    return c < 0x3A ? c - 0x30u : (c | 0x20u) - 0x57u;
  }
  // '0'..'9', 'a'..'f' for v up to 15 (lower case always).
  static constexpr unsigned char HexDigit(unsigned v) {
    return static_cast<unsigned char>(v < 10 ? 0x30 + v : 0x61 + (v - 10));
  }

  // ---- Self-check ---------------------------------------------------------
  // Both tables hold exactly the mapping above over all 256 entries.
  static bool CaseTablesAreCorrect();
  // Builds the filters and touches every class, so that all static data of
  // Ascii exists before a second thread is started. Run during static
  // initialisation; calling it again does nothing new.
  static void InitializeStaticDataAtStartup();
};

// assert(Ascii::CaseTablesAreCorrect()); run once during static initialisation.
void AssertCaseTablesAreCorrect();

}  // namespace orv::base
