#include "foundation/base/time/substring_search.h"

#include <algorithm>

namespace orv::base {

void PatternMatcher::SetTarget(ConstData pattern) {
  pattern_ = pattern;
  const std::uint64_t length = pattern.Length();
  const unsigned n = unsigned(std::min<std::uint64_t>(length, 255));
  std::fill(skip_, skip_ + 256, std::uint8_t(n));
  // Later (smaller) shifts win; only the last n bytes count, so no shift exceeds 255.
  for (unsigned k = n; k-- > 1;)
    skip_[pattern[length - 1 - k]] = std::uint8_t(k);
}

void MatchLoop::Start(ConstData piece) {
  piece_ = piece.Start();
  pieceLength_ = piece.Length();
  alignment_ = matcher_.Pattern().Length();
  carried_ = 0;
  Advance();
}

void MatchLoop::Continue(ConstData piece) {
  piece_ = piece.Start();
  pieceLength_ = piece.Length();
  alignment_ = matcher_.Pattern().Length() - carried_;
  Advance();
}

MatchLoop& MatchLoop::operator++() {
  if (matcher_.Pattern().IsEmpty() || alignment_ == 0) {
    alignment_ = pieceLength_ + 1;  // nothing to shift by: no further match here
    carried_ = 0;
    return *this;
  }
  alignment_ += matcher_.Skip(piece_[alignment_ - 1]);
  Advance();
  return *this;
}

// The window is [alignment - L, alignment) in a stream where the earlier pieces end at
// offset 0 with the first carried_ bytes of the pattern itself.
bool MatchLoop::Matching() const {
  const ConstData pattern = matcher_.Pattern();
  const std::uint64_t L = pattern.Length();
  const std::int64_t windowStart = std::int64_t(alignment_) - std::int64_t(L);
  // Pattern bytes beyond the piece end are not compared.
  std::int64_t t = std::int64_t(std::min(alignment_, pieceLength_)) - 1;
  for (; t >= 0 && t >= windowStart; --t) {
    if (piece_[t] != pattern[std::uint64_t(t - windowStart)])
      return false;
  }
  // The rest lies in the earlier pieces, which ended with the carried prefix.
  for (; t >= windowStart; --t) {
    const std::int64_t carriedIndex = std::int64_t(carried_) + t;
    if (carriedIndex < 0 ||
        pattern[std::uint64_t(carriedIndex)] != pattern[std::uint64_t(t - windowStart)])
      return false;
  }
  return true;
}

void MatchLoop::Advance() {
  const std::uint64_t L = matcher_.Pattern().Length();
  while (alignment_ <= pieceLength_) {
    if (Matching())
      return;
    alignment_ += matcher_.Skip(piece_[alignment_ - 1]);
  }
  // No match ends in this piece. No alignment below p + skip[byte at p - 1] can match
  // for any tail byte inside the window, so jump over those first.
  for (std::uint64_t p = pieceLength_; p > 0 && p + L > alignment_; --p)
    alignment_ = std::max<std::uint64_t>(alignment_, p + matcher_.Skip(piece_[p - 1]));
  // Holds at the latest once no pattern byte is left inside the piece.
  while (!Matching())
    ++alignment_;
  carried_ = L + pieceLength_ - alignment_;
}

}  // namespace orv::base
