#include "trust/mime/internal/lone_break.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orv::mime {

namespace {

using mime_internal::FindLoneBreak;
using mime_internal::HasLoneBreakScan;
using mime_internal::LoneBreakScan;

// Every vector form finds what the byte-by-byte form finds, from every start, on bodies of
// CR, LF and other bytes with runs long enough for the wide steps and their tails.
TEST(LoneBreak, EveryFormAgreesWithTheByteByByteScan) {
  std::mt19937 random(2718);
  const LoneBreakScan forms[] = {LoneBreakScan::Best, LoneBreakScan::Sse2, LoneBreakScan::Avx2};
  unsigned checked = 0;
  for (int round = 0; round < 400; ++round) {
    std::size_t size = random() % 300;
    // Mostly CR LF lines, now and then a lone CR or LF, so that the wide steps see both.
    std::vector<unsigned char> body;
    while (body.size() < size) {
      unsigned pick = random() % 100;
      if (pick < 8)
        body.push_back(0x0D);
      else if (pick < 16)
        body.push_back(0x0A);
      else if (pick < 30) {
        body.push_back(0x0D);
        body.push_back(0x0A);
      } else
        body.push_back(static_cast<unsigned char>('a' + pick % 26));
    }
    if (round % 4 == 0) {  // long stretches without a lone break
      body.assign(size, 'x');
      for (std::size_t i = 10; i + 1 < body.size(); i += 37) {
        body[i] = 0x0D;
        body[i + 1] = 0x0A;
      }
      if (!body.empty() && round % 8 == 0)
        body[body.size() - 1 - random() % body.size()] = 0x0A;
    }
    const unsigned char* start = body.data();
    const unsigned char* end = body.data() + body.size();
    for (std::size_t at = 0; at <= body.size(); ++at) {
      const unsigned char* expected = FindLoneBreak(start + at, end, start, LoneBreakScan::ByByte);
      for (LoneBreakScan form : forms) {
        if (!HasLoneBreakScan(form))
          continue;
        ASSERT_EQ(FindLoneBreak(start + at, end, start, form) - start, expected - start)
            << "round " << round << " from " << at << " form " << static_cast<int>(form);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0u);
}

TEST(LoneBreak, FindsEachKindOfLoneBreak) {
  struct Case {
    const char* text;
    std::ptrdiff_t from;
    std::ptrdiff_t expected;  // -1: none
  };
  const Case cases[] = {
      {"abc\r\ndef", 0, -1}, {"abc\rdef", 0, 3},
      {"abc\ndef", 0, 3},    {"abc\r", 0, 3},  // a CR that ends the range is a break of its own
      {"\ndef", 0, 0},                         // an LF at the start is a break of its own
      {"a\r\nb", 2, -1},                       // an LF after its CR is part of the CR LF
  };
  for (const Case& c : cases) {
    std::string text(c.text);
    auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    auto* end = begin + text.size();
    for (LoneBreakScan form : {LoneBreakScan::ByByte, LoneBreakScan::Sse2, LoneBreakScan::Avx2}) {
      if (!HasLoneBreakScan(form))
        continue;
      const unsigned char* found = FindLoneBreak(begin + c.from, end, begin, form);
      EXPECT_EQ(found == end ? -1 : found - begin, c.expected) << c.text;
    }
  }
}

}  // namespace

}  // namespace orv::mime
