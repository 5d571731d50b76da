// The html value's parts: order, sharing and long chains.
#include "inspectors/markup/html_rope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "inspectors/markup/html_escaping.h"

namespace orv::markup {

using namespace orv::relevance_engine;

namespace {

// MarkupString takes unsigned bytes as a begin and end pair, hence the cast.
inspector_string S(const std::string& t) {
  auto p = reinterpret_cast<const unsigned char*>(t.data());
  return MarkupString(p, p + t.size());
}

std::string Text(const html_rope& h) {
  inspector_string s = AsString(h);
  return std::string(s.Begin(), s.End());
}

TEST(HTMLRope, ConcatenationsKeepTextOrderAndEscapeOnlyStrings) {
  html_rope a = Concatenate(html_rope_of(S("<p>")), S("a<b"));
  html_rope b = Concatenate(S("&"), html_rope_of(S("<br>")));
  html_rope both = Concatenate(a, b);
  EXPECT_EQ(Text(both), "<p>a&lt;b&amp;<br>");
  EXPECT_EQ(both.Length(), Text(both).size());
  EXPECT_EQ(Text(Concatenate(both, both)), Text(both) + Text(both));
}

// Both operands are destroyed before the text is read, so joined must itself keep alive whatever
// it still needs of them.
TEST(HTMLRope, OutlivesTheValuesItWasMadeFrom) {
  auto left = std::make_unique<html_rope>(html_rope_of(S(std::string(100, 'l'))));
  auto right = std::make_unique<html_rope>(AsHTML(S("<r>")));
  html_rope joined = Concatenate(*left, *right);
  left.reset();
  right.reset();
  EXPECT_EQ(Text(joined), std::string(100, 'l') + "&lt;r&gt;");
}

TEST(HTMLRope, LongChainsAreWrittenAndFreedWithoutDeepRecursion) {
  // Deeper than any thread stack would allow one frame per node.
  const int kNodes = 200000;
  // Starts as an empty rope; its destruction at the end of the test is part of what is tested.
  html_rope chain;
  // Even steps append an escaped "<", odd steps prepend "x", so the chain nests on both sides,
  // with the x's gathering in front and the &lt;'s at the back.
  for (int i = 0; i < kNodes; ++i)
    chain = (i % 2 == 0) ? Concatenate(chain, S("<")) : Concatenate(S("x"), chain);
  // Each pair of steps adds "&lt;" (4) and "x" (1), so 100000 pairs make 500000.
  EXPECT_EQ(chain.Length(), std::uint64_t(kNodes / 2) * 5);
  std::string text;
  chain.AppendTo(text);
  EXPECT_EQ(text.size(), chain.Length());
  EXPECT_EQ(text.substr(0, 3), "xxx");
  EXPECT_EQ(text.substr(text.size() - 8), "&lt;&lt;");
}

}  // namespace

}  // namespace orv::markup
