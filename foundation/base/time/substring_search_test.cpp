/*
 * Checks the piecewise search against known positions and against std::string::find. LoopEnds
 * feeds the pieces in order to one loop and turns its piece-relative match ends into offsets in
 * the joined text, so a search over cut text can be compared with one over the whole. BruteEnds
 * yields the same kind of offsets from the joined text. The remaining tests drive the loop or read
 * the skip table directly.
 */
#include "foundation/base/time/substring_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orv::base {

namespace {

// The result points into s, so s must stay alive and unchanged for as long as the matcher or the
// loop reads it.
ConstData D(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// Ends (offsets into the joined text) of every match the loop reports, walking all pieces.
std::vector<std::size_t> LoopEnds(const std::string& pattern,
                                  const std::vector<std::string>& pieces) {
  PatternMatcher m;
  m.SetTarget(D(pattern));
  MatchLoop loop(m);
  std::vector<std::size_t> ends;
  // Total length of the pieces already finished; added to a piece-relative end it gives the end in
  // the joined text.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i == 0)
      loop.Start(D(pieces[i]));
    else
      loop.Continue(D(pieces[i]));
    // One piece can hold several match ends, so it is drained before Continue; the ++ that finds
    // no more leaves the carried length the next piece starts from.
    while (loop.Found()) {
      ends.push_back(offset + std::size_t(loop.MatchEnd() - reinterpret_cast<const unsigned char*>(
                                                                pieces[i].data())));
      ++loop;
    }
    offset += pieces[i].size();
  }
  return ends;
}

// Every occurrence, overlapping ones included.
std::vector<std::size_t> BruteEnds(const std::string& pattern, const std::string& text) {
  std::vector<std::size_t> ends;
  // Restarting at p + 1 rather than behind the match keeps overlaps: "aa" in "aaa" ends at 2 and
  // at 3.
  for (std::size_t p = text.find(pattern); p != std::string::npos; p = text.find(pattern, p + 1))
    ends.push_back(p + pattern.size());
  return ends;
}

TEST(SubstringSearch, PatternSplitOverThreePieces) {
  // The pieces start at 0, 5 and 8, and the match ends at offset 2 of the third: 8 + 2 = 10.
  EXPECT_EQ(LoopEnds("needle", {"hay n", "eed", "le and more"}), std::vector<std::size_t>{10});
  // The empty piece must leave the carried "ab" intact for the final "c".
  EXPECT_EQ(LoopEnds("abc", {"xa", "b", "", "c"}), std::vector<std::size_t>{4});
}

TEST(SubstringSearch, FalseStartAtAPieceBorderIsNotReported) {
  // "nee" at the end of the first piece, but the next piece goes on differently and holds
  // the real occurrence later.
  PatternMatcher m;
  m.SetTarget(ConstData("needle"));
  std::string first = "hay nee", second = "dxx needle!";
  MatchLoop loop(m, D(first));
  EXPECT_FALSE(loop.Found());
  EXPECT_EQ(loop.CarriedLength(), 3u);
  loop.Continue(D(second));
  ASSERT_TRUE(loop.Found());
  EXPECT_EQ(loop.MatchEnd() - reinterpret_cast<const unsigned char*>(second.data()), 10);
  EXPECT_TRUE(loop.Matching());
}

TEST(SubstringSearch, LongPatternsKeepShiftsAt255) {
  std::string pattern;
  for (int i = 0; i < 300; ++i)
    pattern.push_back(char('a' + (i * 7) % 26));
  PatternMatcher m;
  m.SetTarget(D(pattern));
  for (int b = 0; b < 256; ++b)
    EXPECT_LE(m.Skip(static_cast<unsigned char>(b)), 255);
  std::string text = std::string(1000, 'a') + pattern + "zz";
  EXPECT_EQ(LoopEnds(pattern, {text}), std::vector<std::size_t>{1300});
  // The pattern starts at 1000, so the cuts split it into 100, 150 and 50 bytes.
  EXPECT_EQ(LoopEnds(pattern, {text.substr(0, 1100), text.substr(1100, 150), text.substr(1250)}),
            std::vector<std::size_t>{1300});
}

TEST(SubstringSearch, SkipTable) {
  PatternMatcher m;
  m.SetTarget(ConstData("abcab"));
  EXPECT_EQ(m.Skip('a'), 1);  // the last 'a' before the final byte is 1 from the end
  EXPECT_EQ(m.Skip('b'), 3);  // the final byte itself does not count
  EXPECT_EQ(m.Skip('c'), 2);
  EXPECT_EQ(m.Skip('z'), 5);
}

TEST(SubstringSearch, AgreesWithBruteForceHoweverTheTextIsCut) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    // With only two to four letters, partial and overlapping matches are frequent.
    const int alphabet = 2 + int(random() % 3);
    std::string text, pattern;
    const std::size_t textLength = random() % 60;
    const std::size_t patternLength = 1 + random() % 8;
    for (std::size_t i = 0; i < textLength; ++i)
      text.push_back(char('a' + random() % alphabet));
    for (std::size_t i = 0; i < patternLength; ++i)
      pattern.push_back(char('a' + random() % alphabet));
    std::vector<std::string> pieces;
    // The pieces.empty() test gives an empty text its one piece; an n of 0 adds an empty piece
    // without moving on.
    for (std::size_t at = 0; at < text.size() || pieces.empty();) {
      const std::size_t n = std::min<std::size_t>(random() % 6, text.size() - at);
      pieces.push_back(text.substr(at, n));
      at += n;
    }
    ASSERT_EQ(LoopEnds(pattern, pieces), BruteEnds(pattern, text))
        << "text " << text << " pattern " << pattern << " pieces " << pieces.size();
  }
}

TEST(SubstringSearch, Example) {
  PatternMatcher m;
  m.SetTarget(ConstData("needle"));
  std::string a = "hay ne", b = "edle and";
  MatchLoop loop(m, D(a));
  EXPECT_FALSE(loop.Found());
  loop.Continue(D(b));
  ASSERT_TRUE(loop.Found());
  EXPECT_EQ(loop.MatchEnd() - reinterpret_cast<const unsigned char*>(b.data()), 4);
}

}  // namespace

}  // namespace orv::base
