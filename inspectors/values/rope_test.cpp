// The rope value on its own: the text, length and search of ropes of many pieces, their
// lifetime apart from the values they were built from, and deep ropes.
#include "inspectors/values/rope.h"

#include <gtest/gtest.h>

#include <string>

#include "relevance/engine/as_inspector_string.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

inspector_string S(const std::string& s) {
  return AsInspectorString(ConstData(s.data(), s.data() + s.size()));
}
std::string Text(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

// A rope of the given pieces, built by alternating the three concatenations.
rope Build(const std::vector<std::string>& pieces) {
  rope r;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    switch (i % 3) {
      case 0:
        r = Concatenate(r, S(pieces[i]));
        break;
      case 1:
        r = Concatenate(r, rope_of(S(pieces[i])));
        break;
      default:
        r = Concatenate(r, Concatenate(S(pieces[i]), rope()));
    }
  }
  return r;
}

TEST(Rope, SearchFindsOccurrencesAcrossAnyNumberOfPieces) {
  const std::vector<std::string> pieces = {"ab", "", "c", "dxa", "b", "", "cde", "f"};
  rope r = Build(pieces);
  std::string whole;
  for (const auto& p : pieces)
    whole += p;
  ASSERT_EQ(Text(AsString(r)), whole);
  EXPECT_EQ(r.Length(), whole.size());
  // Every substring is found, every near miss is not.
  for (std::size_t from = 0; from < whole.size(); ++from)
    for (std::size_t n = 1; from + n <= whole.size(); ++n)
      EXPECT_TRUE(bool(Contains(r, S(whole.substr(from, n))))) << whole.substr(from, n);
  for (const char* absent : {"abcdxabcdeg", "ce", "D", "xac", "fa", "bb"})
    EXPECT_FALSE(bool(Contains(r, S(absent)))) << absent;
}

TEST(Rope, OutlivesTheValuesItWasBuiltFrom) {
  rope r;
  {
    rope a = rope_of(S("left "));
    inspector_string b = S("middle ");
    rope c = Concatenate(b, rope_of(S("right")));
    r = Concatenate(Concatenate(a, b), c);
  }
  EXPECT_EQ(Text(AsString(r)), "left middle middle right");
  rope copy = r;
  r = rope();
  EXPECT_EQ(Text(AsString(copy)), "left middle middle right");
  EXPECT_EQ(Text(AsString(r)), "");
}

TEST(Rope, DeepRopesAreWalkedAndReleasedWithoutDeepRecursion) {
  const int kDepth = 300000;
  rope r = rope_of(S("x"));
  for (int i = 0; i < kDepth; ++i)
    r = (i % 2 == 0) ? Concatenate(r, S("y")) : Concatenate(S("z"), r);
  EXPECT_EQ(r.Length(), std::uint64_t(kDepth) + 1);
  EXPECT_TRUE(bool(Contains(r, S("zxy"))));
  EXPECT_FALSE(bool(Contains(r, S("yz"))));
}

}  // namespace

}  // namespace orv::values
