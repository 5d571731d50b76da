#pragma once
// binary_substring and binary_position: runs of bytes cut out of a binary string, and
// places between two bytes of one, each kept with the whole string it belongs to (its
// parent) so that the bytes before and after can still be asked for.
//
// binary_substring ("binary_substring", derived from "binary_string": every property,
// relation and cast of binary strings applies to it) is a binary_string whose bytes are
// its parent's and whose view is the cut. Cutting always starts from the bytes of the
// object's view: the parent of a cut from s is s's own bytes when s views all of them
// (plain strings), and a fresh copy of s's view otherwise (cutting from a substring starts
// from its bytes alone, so "preceding binary_string" stops at its edge). Parents are
// shared, never copied, between the cuts of one string: "bytes of" a string costs time
// and memory linear in its length.
//
//   first_bytes(n, s), last_bytes(n, s)   the first / last n bytes; NoSuchObject beyond
//   Binary_substring((a, b), s)           b bytes from a (from 0); NoSuchObject for a or b
//                                         negative, a + b overflowing or past the end
//   byte(n, s)                            byte n (from 0) as a one-byte substring
//   preceding_bytes(u), following_bytes(u)   the parent before / after the cut
//   byte_iterator                         every byte in order ("bytes of")
//   binary_substring_iterator             every occurrence of N in H, left to right,
//                                         never overlapping; an empty N has none
// Text form (the "string" cast): the view's bytes when they are UTF-8
// (UnrepresentableBinaryStringU8 otherwise, also for a cut inside a character of a UTF-8
// parent). Fingerprint: the parent's bytes, then the first index and the length (8 bytes
// each), so two cuts of one parent differ.
//
// binary_position ("binary position", derived from "integer": it adds and compares as its
// byte offset) is a byte offset into a whole string, with that string as a substring whose
// view is unused:
//   position(n, s)        offset n of s's bytes (0 to their length); NoSuchObject beyond
//   start(u), end(u)      the first and end index of u, in u's parent
//   preceding_text(p), following_text(p)   the parent's bytes before / after p, as a
//                         new whole string (a copy: its own parent is just those bytes)
//   binary_position_iterator   the positions 0 to the length ("positions of")
// Fingerprint: the parent's bytes, then the offset.
//
// Threads: values are immutable and share only immutable, counted buffers; any thread.
//
// Example:
//   binary_string s = binary_string_of(AsInspectorString(U8("68656c6c6f")));   // "hello"
//   binary_substring u = last_bytes(3, s);                                     // "llo"
//   preceding_bytes(u);                                                        // "he"
//   start(u).Value();                                                          // 2

#include <cstdint>

#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/structured_types.h"
#include "relevance/types/binary_string.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::types {

class binary_substring : public binary_string {
 public:
  // Empty, of an empty parent.
  binary_substring() = default;
  // The view [first, end) of the parent's bytes (shared).
  binary_substring(const base::SharedUString<base::Binary8Bit>& parent, std::uint64_t first,
                   std::uint64_t end)
      : binary_string(parent, first, end) {}

  // The view's bytes as a string (a copy); UnrepresentableBinaryStringU8 unless UTF-8.
  relevance_engine::inspector_string GetInspectorString() const override;

  std::uint64_t ParentLength() const { return Field().Ref().SizeInUnits(); }

  static const char* TypeName() { return "binary_substring"; }
};

relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const binary_substring& u);

// The bytes a cut from s starts from: s's own when s views all of them, else a copy of
// s's view.
base::SharedUString<base::Binary8Bit> CutParentOf(const binary_string& s);

binary_substring first_bytes(unsigned long long n, const binary_string& s);
binary_substring last_bytes(unsigned long long n, const binary_string& s);
binary_substring Binary_substring(
    const relevance_engine::InspectorTuple2<relevance_engine::integer, relevance_engine::integer>&
        startAndLength,
    const binary_string& s);
binary_substring byte(unsigned long long n, const binary_string& s);
binary_substring preceding_bytes(const binary_substring& u);
binary_substring following_bytes(const binary_substring& u);
relevance_engine::inspector_string AsString(const binary_substring& u);
binary_substring AsSubString(const binary_substring& u);

// "bytes of s": one one-byte substring per byte, first byte first, all of one parent.
class byte_iterator {
 public:
  binary_substring First(const binary_string& s);
  binary_substring Next(const binary_string& s);

 private:
  binary_string bytes_;
  std::uint64_t next_ = 0;
};

// "binary_substrings N of H": the occurrences of N's bytes in H, left to right.
class binary_substring_iterator {
 public:
  binary_substring First(const binary_string& sought, const binary_string& searched);
  binary_substring Next(const binary_string& sought, const binary_string& searched);

 private:
  binary_string bytes_;
  std::uint64_t position_ = 0;
};

class binary_position : public relevance_engine::integer {
 public:
  binary_position() = default;
  binary_position(std::uint64_t offset, const binary_substring& string)
      : integer(static_cast<long long>(offset)), string_(string) {}

  std::uint64_t Offset() const { return static_cast<std::uint64_t>(Value()); }
  const binary_substring& String() const { return string_; }

  static const char* TypeName() { return "binary position"; }

 private:
  binary_substring string_;
};

relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const binary_position& p);

binary_position position(unsigned long long n, const binary_string& s);
binary_position start(const binary_substring& u);
binary_position end(const binary_substring& u);
binary_substring preceding_text(const binary_position& p);
binary_substring following_text(const binary_position& p);

// "positions of s": 0 to the length of s's bytes, all of one parent.
class binary_position_iterator {
 public:
  binary_position First(const binary_string& s);
  binary_position Next(const binary_string& s);

 private:
  binary_substring whole_;
  std::uint64_t current_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace orv::types
