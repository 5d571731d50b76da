#include "trust/mime/internal/line_start.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orv::mime {

namespace {

using mime_internal::FindLineStartingWith;
using mime_internal::HasLineStartScan;
using mime_internal::LineStartScan;

// The vector form finds what the byte search finds, from every start, on parts whose lines
// begin with, hold and end in pieces of the delimiter, across the sixteen-byte steps and
// their tails, for delimiters shorter and longer than a step.
TEST(LineStart, TheVectorFormAgreesWithTheByteSearch) {
  std::mt19937 random(1618);
  const std::string needles[] = {"--p", "-", "--a-much-longer-boundary-than-a-step"};
  const char* const pieces[] = {"\r\n", "\n",    "\r", "-",  "--",
                                "--p",  "--p--", "x-", "ab", "--a-much"};
  unsigned checked = 0;
  for (int round = 0; round < 600; ++round) {
    const std::string& needle = needles[round % 3];
    std::string text;
    const std::size_t size = random() % 200;
    while (text.size() < size) {
      const unsigned pick = random() % 12;
      text += pick < 10 ? std::string(pieces[pick]) : needle;
    }
    const auto* start = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = start + text.size();
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    for (std::size_t at = 0; at <= text.size(); ++at) {
      const unsigned char* expected =
          FindLineStartingWith(start + at, end, n, needle.size(), LineStartScan::ByteSearch);
      for (LineStartScan form : {LineStartScan::Best, LineStartScan::Sse2, LineStartScan::Avx2}) {
        if (!HasLineStartScan(form))
          continue;
        ASSERT_EQ(FindLineStartingWith(start + at, end, n, needle.size(), form) - start,
                  expected - start)
            << "round " << round << " from " << at << " form " << static_cast<int>(form);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0u);
}

TEST(LineStart, FindsOnlyWholeDelimitersAtLineStarts) {
  struct Case {
    const char* text;
    std::ptrdiff_t expected;  // -1: none
  };
  const Case cases[] = {
      {"--p", 0},                         // from starts a line
      {"a--p\r\n--p", 6},                 // not inside a line
      {"x-pragle-id: 1\r\n--p\r\n", 16},  // a name's "-" is no line start
      {"ab\r\n--", -1},                   // the delimiter must lie wholly before the end
      {"0123456789abcde\n--p", 16},       // a break that ends a step starts the next
  };
  const unsigned char needle[] = {'-', '-', 'p'};
  for (const Case& c : cases) {
    const std::string text(c.text);
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    for (LineStartScan form :
         {LineStartScan::ByteSearch, LineStartScan::Sse2, LineStartScan::Avx2}) {
      if (!HasLineStartScan(form))
        continue;
      const unsigned char* found = FindLineStartingWith(begin, end, needle, 3, form);
      EXPECT_EQ(found == end ? -1 : found - begin, c.expected)
          << c.text << " form " << static_cast<int>(form);
    }
  }
}

}  // namespace

}  // namespace orv::mime
