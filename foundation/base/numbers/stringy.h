#pragma once

// Stringy: the small portable string of narrow characters used by the process table, the
// executable location, the I/O channel of child processes, start-up and DNS-name code.
// And WriteUTF8File / ReadUTF8File: one UTF-8 text as a short bracketed, length-prefixed
// record, the form in which site data, saved property lists, report sequence data,
// omitted-file lists and profile variables keep short texts.
//
// A Stringy holds a NUL-terminated text and its size (characters + 1, or 0). Up to 127
// characters live in the object's own 128-byte area, longer texts in a heap block of
// exactly size bytes that the Stringy owns. Copies never share storage.
//
// The empty string has two forms that every length-based operation treats alike (length
// 0): no text at all (size 0: the default, a count of 0, a null C string, copies of an
// empty Stringy, trimming a text of white space only) and a text holding only the NUL
// (size 1: made from ""). Compare sees them as equal; CompareNoCase and EqualIgnoringCase
// tell them apart (a text, even "", is more than none).
//
// Failures: StringyLengthTooLong for a text of more than 2^31 - 1 characters (positions and
// counts are ints), so from the counted constructors with a count of 0xFFFFFFFF;
// indexes, positions and counts out of range are clamped or answered with 0 or -1; the
// record functions throw FormatError for a text too long to write (1023 bytes or more) and
// for a record whose brackets or count are wrong; a short read fails with the reader's own
// error (NoMoreData, or EndOfFileError for a FileReader).
//
// Threads: a Stringy is used by one thread at a time. MakeUpper and MakeLower follow the
// C library's case mapping of the current locale.
//
// Example:
//   Stringy s("usr/local/ bin ");
//   s.SubstringAfterLastSeparator('/');                     // "bin"
//   std::vector<Stringy> parts;
//   Stringy::SplitSeparatedStringsIntoArray("a,,b", ',', parts, 10, false);  // a, "", b
//   WriteUTF8File(U8("abc"), writer);        // 5B 04 00 00 00 5D 61 62 63 00
//   AutoUString<UTF8> back = ReadUTF8File(reader);                 // "abc"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/exception_pl.h"  // FormatError
#include "foundation/base/text/ustring.h"

namespace orv::base {

class StringyLengthTooLong : public DebuggableException {};

class Stringy {
 public:
  static constexpr std::uint32_t kInlineSize = 128;

  Stringy() = default;
  // A null pointer gives the empty string without text, "" the NUL-only form.
  Stringy(const char* text);
  Stringy(const Stringy& other);
  // The first n bytes (NULs included) and a NUL; n = 0 gives the empty string.
  Stringy(const char* bytes, unsigned n);
  Stringy(const unsigned char* bytes, unsigned n);
  Stringy(const ConstData& bytes);
  // Decimal text.
  explicit Stringy(int value);
  explicit Stringy(unsigned value);
  explicit Stringy(unsigned long long value);
  ~Stringy();

  Stringy& operator=(const Stringy& other);
  // The text may lie inside this string's own storage.
  Stringy& operator=(const char* text);

  Stringy& operator+=(const Stringy& other);
  Stringy& operator+=(const char* text);
  Stringy& operator+=(char c);
  Stringy& operator+=(const ConstData& bytes);
  friend Stringy operator+(const Stringy& a, const Stringy& b);
  friend Stringy operator+(const Stringy& a, char c);

  // The text (null for the empty string without text) and its length.
  const char* Text() const { return text_; }
  std::uint32_t Size() const { return size_; }
  unsigned Length() const { return size_ == 0 ? 0 : size_ - 1; }
  bool IsEmpty() const { return size_ < 2; }
  bool IsInline() const { return text_ == inline_; }

  // The character at i, or 0 at or past the length.
  char operator[](unsigned i) const { return i < Length() ? text_[i] : '\0'; }
  // Index of the first (last) occurrence within the length, or -1.
  int Find(char c) const;
  int FindFromRight(char c) const;
  // The empty pattern occurs in every text; a string without text contains no pattern but
  // answers true for a null one.
  bool Contains(const char* pattern) const;
  // An empty or null prefix gives true, a prefix longer than the text false.
  bool StartsWith(const char* prefix) const;
  bool StartsWithIgnoringCase(const Stringy& prefix) const;
  bool StartsWithIgnoringCase(const char* prefix) const;

  // Negative counts and positions count as 0.
  Stringy Left(int n) const;
  Stringy Right(int n) const;
  Stringy Mid(int start, int count) const;
  Stringy Mid(int start) const;
  // The text after the last separator, white space stripped; empty without a separator.
  Stringy SubstringAfterLastSeparator(char separator) const;

  // White space here is tab, line feed, carriage return and space.
  void TrimLeft();
  void StripLeadingAndTrailingWhite();
  // Returns the number of characters replaced.
  unsigned Replace(char from, char to);
  void MakeUpper();
  void MakeLower();

  // -1, 0 or 1; both empty forms are equal and below every non-empty string; otherwise
  // unsigned bytes up to the first NUL.
  int Compare(const Stringy& other) const;
  // Ascii::CompareUppercase over both texts with their NULs; no text < any text.
  int CompareNoCase(const Stringy& other) const;
  bool EqualIgnoringCase(const Stringy& other) const;

  // Appends at most maxCount pieces of text to out and returns how many. A NUL separator
  // takes text as a sequence of NUL-terminated strings (the caller guarantees maxCount of
  // them); any other separator ends a piece at each occurrence. strip strips each piece.
  static unsigned SplitSeparatedStringsIntoArray(const char* text, char separator,
                                                 std::vector<Stringy>& out, unsigned maxCount,
                                                 bool strip);

 private:
  // Makes the text the n bytes at p and a NUL; p may point into this string's storage.
  void Assign(const char* p, std::uint32_t n);
  void Append(const char* p, std::uint32_t n);
  void Free();

  char* text_ = nullptr;
  std::uint32_t size_ = 0;
  char inline_[kInlineSize];
};

bool operator==(const Stringy& a, const Stringy& b);
bool operator!=(const Stringy& a, const Stringy& b);
bool operator<(const Stringy& a, const Stringy& b);
bool operator>(const Stringy& a, const Stringy& b);
bool operator<=(const Stringy& a, const Stringy& b);
bool operator>=(const Stringy& a, const Stringy& b);
bool operator==(const Stringy& a, const char* b);
bool operator!=(const Stringy& a, const char* b);
bool operator<(const Stringy& a, const char* b);
bool operator>(const Stringy& a, const char* b);
bool operator<=(const Stringy& a, const char* b);
bool operator>=(const Stringy& a, const char* b);
bool operator==(const char* a, const Stringy& b);
bool operator!=(const char* a, const Stringy& b);
bool operator<(const char* a, const Stringy& b);
bool operator>(const char* a, const Stringy& b);
bool operator<=(const char* a, const Stringy& b);
bool operator>=(const char* a, const Stringy& b);

// The longest text WriteUTF8File writes. ReadUTF8File takes one byte more (a record of count
// 1023 without the final 0x00); a reader that saves what it read must refuse that itself.
inline constexpr std::size_t kLongestUTF8FileText = 1022;

// "[", the count c = length + 1 as 4 bytes little-endian, "]", the text, a 0x00 byte. A
// text of 1023 bytes or more throws FormatError before anything is written.
void WriteUTF8File(const UStringRef<UTF8>& text, DataWriter& out);
// Reads one record and stops right after it; the count must be at most 1023 and a final
// 0x00 byte is dropped. Usually given a FileReader (foundation/files/open_file.h).
AutoUString<UTF8> ReadUTF8File(DataReader& in);

}  // namespace orv::base
