#pragma once

// StringPL: the narrow, NUL-terminated, mutable string of the portable layer. It knows no
// encoding: it holds bytes up to a NUL and offers the classic C-string operations (find,
// replace, parts, case mapping, printf-style formatting, comparison) with 32-bit signed
// lengths and positions.
//
// Storage. The characters live in one heap buffer preceded by an 8-byte BufferInfo header
// (buffer size including the NUL, then the length); the string's one field points just
// after the header. Every requested size of 0 or 1 uses one process-wide static empty
// buffer, which is never freed; its size field holds the last requested size (0 or 1) and
// is accessed atomically, since all threads share it.
//
// Failures: StringPLOutOfBoundsException (derived from std::exception only; what() is its
// name) for a buffer size above 0xFFFFFFF7, a text of more than 2^31 - 1 characters (from a
// source, an append, a replacement; lengths are read as ints), GetAt outside
// [0, length), Mid (and Left, Right, FindNoCase through it) with a negative or too large
// position or a negative count, Find with a negative start, ReverseFind with a negative
// fromEnd, and a Format whose expansion fails (the string is then empty). The string is
// unchanged when an exception leaves any other operation. Exhausted memory surfaces as
// the failure of array new.
//
// Aliasing: operator=(const char*) may be given a pointer into the string's own text;
// operator+=, Append and Format arguments must not point into it.
//
// Threads: a StringPL is used by one thread at a time.
//
// Example:
//   StringPL s("Hello");
//   s += ", world";                       // buffer 5+1 doubled to 16
//   s.Replace("o", "0");                  // "Hell0, w0rld"
//   s.Find("w0", 0);                      // 7
//   StringPL n;
//   n.Format("%d-%s", 42, "x");           // "42-x"

#include <cstdint>
#include <exception>

namespace orv::base {

class StringPLOutOfBoundsException : public std::exception {
 public:
  const char* what() const noexcept override;
};

struct BufferInfo {
  std::uint32_t bufferSize;  // characters the buffer holds, the NUL included
  std::uint32_t length;
};

// A data pointer with size characters of room (length left to the caller); 0 and 1 give the
// static empty buffer. Above 0xFFFFFFF7 throws StringPLOutOfBoundsException.
char* AllocateStringBufferOfSize(unsigned size);
// Frees the block unless data is the static buffer's.
void DeleteStringBuffer(char* data);
// The header 8 bytes before data.
BufferInfo& GetBufferInfoOfString(char* data);

class StringPL {
 public:
  StringPL();
  StringPL(const char* s);
  // At most n characters of s as strncpy copies them (NUL-filled), a NUL at n, length n.
  StringPL(const char* s, unsigned n);
  StringPL(const StringPL& other);
  ~StringPL();

  StringPL& operator=(const char* s);
  StringPL& operator=(const StringPL& other);

  const char* AsChar() const { return data_; }
  operator const char*() const { return data_; }
  int GetLength() const;
  // Writes the header's length only.
  void SetStringLength(unsigned length);
  unsigned GetBufferLength() const;
  bool IsEmpty() const { return GetLength() == 0; }
  char GetAt(int i) const;
  // Length 0, keeping the buffer.
  void MakeEmpty();

  // -1, 0 or 1 by unsigned bytes up to the first difference or the common NUL.
  int Compare(const char* s) const;
  bool Equals(const char* s) const { return Compare(s) == 0; }
  // strcasecmp's result.
  int CompareNoCase(const char* s) const;
  bool EqualsIgnoringCase(const char* s) const { return CompareNoCase(s) == 0; }

  StringPL& operator+=(const char* s);
  // At most n characters of s, as strncpy; the length grows by exactly n.
  void Append(const char* s, unsigned n);
  StringPL operator+(const char* s) const;
  void MakeUpper();
  void MakeLower();
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Every occurrence, left to right without overlap; an empty old changes nothing.
  void Replace(const char* oldText, const char* newText);
  void ReplaceNoCase(const char* oldText, const char* newText);

  StringPL Mid(int i, int n) const;
  StringPL Mid(int i) const;
  StringPL Left(int n) const;
  StringPL Right(int n) const;
  // Positions, or -1 when nothing is found.
  int Find(const char* s, int start) const;
  int Find(char c, int start) const;
  bool Contains(const char* s) const { return Find(s, 0) != -1; }
  bool Contains(char c) const { return Find(c, 0) != -1; }
  int FindNoCase(const char* s, int start) const;
  bool ContainsNoCase(const char* s) const { return FindNoCase(s, 0) != -1; }
  // Backwards from position length - fromEnd - 1 down to 0.
  int ReverseFind(char c, int fromEnd) const;

 private:
  // Appends n characters taken as strncpy takes them.
  void Grow(const char* s, unsigned n);

  char* data_;
};

bool operator==(const StringPL& a, const StringPL& b);
bool operator!=(const StringPL& a, const StringPL& b);
bool operator<(const StringPL& a, const StringPL& b);
bool operator>(const StringPL& a, const StringPL& b);
bool operator<=(const StringPL& a, const StringPL& b);
bool operator>=(const StringPL& a, const StringPL& b);
bool operator==(const StringPL& a, const char* b);
bool operator!=(const StringPL& a, const char* b);
bool operator<(const StringPL& a, const char* b);
bool operator>(const StringPL& a, const char* b);
bool operator<=(const StringPL& a, const char* b);
bool operator>=(const StringPL& a, const char* b);
bool operator==(const char* a, const StringPL& b);
bool operator!=(const char* a, const StringPL& b);
bool operator<(const char* a, const StringPL& b);
bool operator>(const char* a, const StringPL& b);
bool operator<=(const char* a, const StringPL& b);
bool operator>=(const char* a, const StringPL& b);

}  // namespace orv::base
