#pragma once

// Streaming substring search: whether a byte pattern occurs in text held as several
// separate pieces (a long text stored as a tree of pieces), without joining the pieces.
//
//   PatternMatcher   the pattern and its Boyer-Moore-Horspool skip table
//   MatchLoop        the search through one piece after the other
//
// A match may straddle piece borders: at the end of each piece the loop remembers how many
// bytes of the pattern's beginning the tail of the pieces so far already matches (the
// carried length), and the next piece continues from there. After Start, Continue or ++,
// Found() tells whether the pattern ends within the current piece (at MatchEnd()); the
// caller walks the pieces in order and stops at the first piece for which it holds.
//
// Contracts: the pattern's bytes and each piece are the caller's and must outlive the
// matcher and the loop while they are used. The pattern must not be empty: an empty
// pattern is contained in everything, and callers answer that before searching. Shifts
// come from the pattern's last 255 bytes, so any pattern length works. Nothing allocates;
// one thread at a time per loop (a matcher may be shared read-only).
//
// Example:
//   PatternMatcher m;
//   m.SetTarget(ConstData("needle"));
//   MatchLoop loop(m, ConstData("hay ne"));      // not found; "ne" is carried
//   loop.Continue(ConstData("edle and"));        // loop.Found(): ends at offset 4

#include <cstdint>

#include "foundation/base/bytes/data.h"

namespace orv::base {

class PatternMatcher {
 public:
  PatternMatcher() = default;
  // Stores the pattern (not copied) and builds the skip table.
  void SetTarget(ConstData pattern);

  ConstData Pattern() const { return pattern_; }
  std::uint8_t Skip(unsigned char b) const { return skip_[b]; }

 private:
  ConstData pattern_;
  std::uint8_t skip_[256] = {};
};

class MatchLoop {
 public:
  // Idle: no piece.
  explicit MatchLoop(const PatternMatcher& matcher) : matcher_(matcher) {}
  MatchLoop(const PatternMatcher& matcher, ConstData firstPiece) : matcher_(matcher) {
    Start(firstPiece);
  }

  // Begins a search in a first piece.
  void Start(ConstData piece);
  // Goes on in the next piece, continuing a match begun at the end of the earlier ones.
  void Continue(ConstData piece);
  // After a match, looks for the next one in the same piece.
  MatchLoop& operator++();

  // Whether the pattern matches at the current alignment.
  bool Matching() const;
  // A match ends within the current piece.
  bool Found() const { return alignment_ <= pieceLength_; }
  // Where the match ends (one past its last byte); meaningful when Found().
  const unsigned char* MatchEnd() const { return piece_ + alignment_; }
  // Pattern bytes that the end of the pieces so far matches; meaningful when !Found().
  std::uint64_t CarriedLength() const { return carried_; }

 private:
  void Advance();

  const PatternMatcher& matcher_;
  const unsigned char* piece_ = nullptr;
  std::uint64_t pieceLength_ = 0;
  // Offset from the piece start where the pattern's end is aligned; may lie beyond the end.
  std::uint64_t alignment_ = 0;
  std::uint64_t carried_ = 0;
};

}  // namespace orv::base
