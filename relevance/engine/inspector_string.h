#pragma once
// inspector_string: the relevance "string" value.
//
// An immutable view onto a shared, reference-counted UTF-8 text body (SharedUString): the
// view is given by two character positions (first, end) and the two byte pointers they
// stand for. Copies share the body (a body of up to 64 bytes is copied instead, see
// foundation/base/text/shared_ustring.h) and work their pointers out again over their own body, so
// a copy is always consistent. Substring values of other modules are views with a first character
// above 0 and override GetInspectorString; nothing here calls that virtual function, so every
// operation works on them unchanged.
//
// The value of a string, for every relation, property, cast and fingerprint, is its byte
// range [Begin(), End()); the text outside the view is never read. Characters are counted
// as CharLength counts UTF-8 (each lead byte starts one character).
//
// Text from outside becomes a string through AsInspectorString (relevance/engine/
// as_inspector_string.h), which puts it in Normalisation Form C once. Nothing after that
// normalises again: relations are byte-wise (so "B" < "a" and "z" < "é"), and "&" and the
// case casts keep what they make. A string may hold a NUL byte ("%00" in a literal,
// "character 0"): code that turns a string into a path or a C string must refuse one.
//
// Functions (called directly by many modules):
//   operator== / != / < / <=         byte-wise; the empty string is less than any other
//   Contains, StartsWith, EndsWith   byte-wise; an empty part is always found
//   Concatenate(a, b)                a fresh value with a's bytes then b's
//   AsUppercase, AsLowercase         ICU full case mapping of the root locale ("ß" -> "SS")
//   AsString, string_of(string)      a copy (sharing the body)
//   string_of(bytes, count)          AsInspectorString of UTF-8 bytes
//   character_of(n)                  the one-byte string of code n (0..255); NoSuchObject
//                                    above 255
//   length_of(s)                     the character count, as an integer
//   operator<<(Fingerprinter&, s)    feeds the view's bytes
//
// Threads: a value is immutable; copies on several threads may share one body (its
// sharers are counted under a lock).
//
// Example:
//   inspector_string s = AsInspectorString(U8("Stra\xc3\x9f" "e"));   // 6 characters
//   AsUppercase(s) == AsInspectorString(U8("STRASSE"));                // True
//   length_of(s);                                                      // integer(6)

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/boolean.h"

namespace orv::relevance_engine {

class integer;

class inspector_string {
 public:
  using Byte = std::uint8_t;

  // The empty string.
  inspector_string() { SetView(0, 0); }
  // A fresh value taking the text over: the whole text, from character 0.
  explicit inspector_string(base::AutoUString<base::UTF8>&& text) : text_(text) {
    // The view of the whole text ends at its last byte, however the count of characters
    // falls: the text is walked once, to count them.
    endCharacter_ = CharLength(text_.Ref());
    begin_ = text_.begin();
    end_ = text_.end();
  }
  // A view of characters [firstCharacter, endCharacter) of the shared text (positions
  // past the text's end stand for its end).
  inspector_string(const base::SharedUString<base::UTF8>& text, std::uint64_t firstCharacter,
                   std::uint64_t endCharacter)
      : text_(text) {
    SetView(firstCharacter, endCharacter);
  }
  // The same view when its byte offsets are known already (searches that found it): no walk
  // over the text. The offsets must be those of the two character positions; offsets past
  // the end stand for the end.
  inspector_string(const base::SharedUString<base::UTF8>& text, std::uint64_t firstCharacter,
                   std::uint64_t endCharacter, std::uint64_t firstByte, std::uint64_t endByte)
      : text_(text), firstCharacter_(firstCharacter), endCharacter_(endCharacter) {
    std::uint64_t size = text_.Ref().SizeInUnits();
    if (endByte > size)
      endByte = size;
    if (firstByte > endByte)
      firstByte = endByte;
    begin_ = text_.begin() + firstByte;
    end_ = text_.begin() + endByte;
  }
  inspector_string(const inspector_string& other)
      : text_(other.text_),
        firstCharacter_(other.firstCharacter_),
        endCharacter_(other.endCharacter_) {
    CopyPositions(other);
  }
  inspector_string& operator=(const inspector_string& other) {
    if (this != &other) {
      text_ = other.text_;
      firstCharacter_ = other.firstCharacter_;
      endCharacter_ = other.endCharacter_;
      CopyPositions(other);
    }
    return *this;
  }
  virtual ~inspector_string() = default;

  // The value as a plain string; substring types of other modules override it.
  virtual inspector_string GetInspectorString() const { return *this; }

  const Byte* Begin() const { return begin_; }
  const Byte* End() const { return end_; }
  std::uint64_t ByteLength() const { return std::uint64_t(end_ - begin_); }
  std::uint64_t FirstCharacter() const { return firstCharacter_; }
  std::uint64_t EndCharacter() const { return endCharacter_; }
  base::ConstData Bytes() const { return base::ConstData(begin_, end_); }
  base::UStringRef<base::UTF8> Ref() const { return base::UStringRef<base::UTF8>(begin_, end_); }
  const base::SharedUString<base::UTF8>& Text() const { return text_; }

  static const char* TypeName() { return "string"; }

 private:
  void SetView(std::uint64_t first, std::uint64_t end) {
    base::UStringRef<base::UTF8> whole = text_.Ref();
    std::uint64_t size = whole.SizeInUnits();
    std::uint64_t b = first == 0 ? 0 : CharBytePosition(whole, first);
    std::uint64_t e = CharBytePosition(whole, end);
    if (b > size)
      b = size;
    if (e > size)
      e = size;
    if (e < b)
      e = b;
    firstCharacter_ = first;
    endCharacter_ = end;
    begin_ = whole.begin() + b;
    end_ = whole.begin() + e;
  }
  // The byte offsets of other's view stand for the same character positions in this
  // value's body, which holds the same units: no need to walk the text again.
  void CopyPositions(const inspector_string& other) {
    const Byte* base = text_.begin();
    begin_ = base + (other.begin_ - other.text_.begin());
    end_ = base + (other.end_ - other.text_.begin());
  }

  base::SharedUString<base::UTF8> text_;
  std::uint64_t firstCharacter_ = 0;
  std::uint64_t endCharacter_ = 0;
  const Byte* begin_ = nullptr;
  const Byte* end_ = nullptr;
};

boolean operator==(const inspector_string& a, const inspector_string& b);
boolean operator!=(const inspector_string& a, const inspector_string& b);
boolean operator<(const inspector_string& a, const inspector_string& b);
boolean operator<=(const inspector_string& a, const inspector_string& b);
boolean Contains(const inspector_string& text, const inspector_string& part);
boolean StartsWith(const inspector_string& text, const inspector_string& start);
boolean EndsWith(const inspector_string& text, const inspector_string& end);
// The same over plain UTF-8 text.
bool EndsWith(const base::UStringRef<base::UTF8>& text, const base::UStringRef<base::UTF8>& end);

inspector_string Concatenate(const inspector_string& a, const inspector_string& b);
inspector_string AsUppercase(const inspector_string& s);
inspector_string AsLowercase(const inspector_string& s);
inspector_string AsString(const inspector_string& s);

inline Fingerprinter& operator<<(Fingerprinter& fingerprinter, const inspector_string& s) {
  Fingerprint_Byte_Range(&fingerprinter, s.Begin(), s.End());
  return fingerprinter;
}

// NFC of the UTF-8 bytes; InvalidTextEncoding for bytes that are not UTF-8.
inspector_string string_of(const std::uint8_t* bytes, std::uint32_t count);
inspector_string string_of(const inspector_string& s);
inspector_string character_of(unsigned long long code);
integer length_of(const inspector_string& s);

// An owned copy of the string's UTF-8 bytes (its view, as every string operation sees it).
base::AutoUString<base::UTF8> InspectorStringToUTF8(const inspector_string& s);

}  // namespace orv::relevance_engine
