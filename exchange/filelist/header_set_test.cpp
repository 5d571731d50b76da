/*
 * Tests the values a header set derives from its raw fields, at the edges of buffer length,
 * version distance and epoch caching. Fill puts text into a buffer through the same receiver calls
 * a header reader would make, and the Str overloads turn results into strings for comparison.
 */
#include "exchange/filelist/header_set.h"

#include <gtest/gtest.h>

#include "testing/foundation/test_support.h"

#include <string>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/time/time_text.h"

namespace orv::filelist {

using namespace orv::base;
using namespace orv::files;

namespace {

// Text beyond the buffer's 256 bytes is cut without a failure, which the URL tests below rely on.
void Fill(FileListHeaderSet::ByteBuffer& b, const std::string& text) {
  BufferFiller filler;
  StartReceiveAndEnd(filler(b), ConstData(text.data(), text.size()));
}

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}
std::string Str(const URL& u) {
  UStringRef<UTF8> t = u.Text();
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

TEST(FileListHeaderSet, Examples) {
  FileListHeaderSet h;
  h.version = 12;
  Fill(h.differenceBaseURL, "http://r/diff/");
  Fill(h.differenceList, "001");
  EXPECT_EQ(Str(h.SiteDifferenceURL(9)), "http://r/diff/9");
  EXPECT_TRUE(h.SiteDifferenceURL(10).IsEmpty());
}

TEST(FileListHeaderSet, FullSiteURLCutAtTheBufferCountsAsAbsent) {
  // 255 is the longest usable length. A text of exactly 256 bytes fills the buffer and looks the
  // same as a cut one of 400, so both count as absent.
  struct Case {
    std::size_t length;
    bool usable;
  } cases[] = {{0, false}, {1, true}, {255, true}, {256, false}, {400, false}};
  for (const Case& c : cases) {
    FileListHeaderSet h;
    // The prefix has 9 characters, so 255 gets 246 letters after it. The condition stops the
    // unsigned subtraction from wrapping for shorter lengths, which resize then trims: length 1
    // leaves "h".
    std::string url = "http://r/" + std::string(c.length > 9 ? c.length - 9 : 0, 'a');
    url.resize(c.length);
    Fill(h.fullSiteURL, url);
    Fill(h.differenceBaseURL, url);
    EXPECT_EQ(h.FullSiteURLText().Length(), c.usable ? c.length : 0) << c.length;
    EXPECT_EQ(h.SiteDifferenceBaseURL().Length(), c.usable ? c.length : 0) << c.length;
    EXPECT_EQ(h.FullSiteURL().IsEmpty(), !c.usable) << c.length;
    if (c.usable) {
      EXPECT_EQ(Str(h.FullSiteURL()), url);
    }
  }
}

TEST(FileListHeaderSet, DifferenceURLTable) {
  // The rows give each reason for no URL its own case. With held version 0 the list does have a
  // "1" at position 12, so the zero itself must be what refuses it. "01" ends before position 3,
  // and "110" has a "0" there. At the top of the 32-bit range the distance is still 1.
  struct Case {
    std::uint32_t version;
    std::uint32_t held;
    const char* list;
    const char* base;
    const char* url;  // "" for none
  } cases[] = {
      {12, 12, "111", "http://r/d/", ""},
      {12, 13, "111", "http://r/d/", ""},
      {12, 0, "111111111111", "http://r/d/", ""},
      {0, 3, "111", "http://r/d/", ""},
      {12, 9, "001", "http://r/d/", "http://r/d/9"},
      {12, 9, "01", "http://r/d/", ""},
      {12, 9, "110", "http://r/d/", ""},
      {12, 9, "111", "", ""},
      {4294967295u, 4294967294u, "1", "b", "b4294967294"},
      {100, 90, "0000000001", "http://r/d/", "http://r/d/90"},
  };
  for (const Case& c : cases) {
    FileListHeaderSet h;
    h.version = c.version;
    Fill(h.differenceList, c.list);
    Fill(h.differenceBaseURL, c.base);
    EXPECT_EQ(Str(h.SiteDifferenceURL(c.held)), c.url) << c.version << " " << c.held;
  }
}

TEST(FileListHeaderSet, DifferenceURLOfTheLongestBase) {
  FileListHeaderSet h;
  // 255 bytes of base and 10 digits make 265, the longest URL that can be composed.
  h.version = 4000000000u;
  std::string base(255, 'u');
  Fill(h.differenceBaseURL, base);
  Fill(h.differenceList, "1");
  EXPECT_EQ(Str(h.SiteDifferenceURL(3999999999u)), base + "3999999999");
}

TEST(FileListHeaderSet, EpochIsParsedOnceAndClearForgetsIt) {
  FileListHeaderSet h;
  EXPECT_FALSE(h.UseActionSiteEpochFlag());
  EXPECT_TRUE(h.ActionSiteEpoch() == TimeObject());

  h.epochText = U8("Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_TRUE(h.UseActionSiteEpochFlag());
  const TimeObject first = TextToTime(U8("Sun, 06 Nov 1994 08:49:37 GMT"));
  EXPECT_TRUE(h.ActionSiteEpoch() == first);

  // Cached: a changed text is not read again until Clear.
  h.epochText = U8("07 Nov 1994 08:49:37 GMT");
  EXPECT_TRUE(h.UseActionSiteEpochFlag());
  EXPECT_TRUE(h.ActionSiteEpoch() == first);

  // Clear drops the text along with the cache, so the flag is false until a new text is set.
  h.Clear();
  EXPECT_FALSE(h.UseActionSiteEpochFlag());
  h.epochText = U8("07 Nov 1994 08:49:37 GMT");
  EXPECT_TRUE(h.UseActionSiteEpochFlag());
  EXPECT_TRUE(h.ActionSiteEpoch() == TextToTime(U8("07 Nov 1994 08:49:37 GMT")));
}

TEST(FileListHeaderSet, UnparsableEpochRaisesAndLeavesTheFlagFalse) {
  FileListHeaderSet h;
  h.epochText = U8("not a time");
  EXPECT_THROW(h.UseActionSiteEpochFlag(), ParsingFailure);
  // The second call must throw as well: a failure is not cached, and the bad text is parsed again.
  EXPECT_THROW(h.UseActionSiteEpochFlag(), ParsingFailure);
  EXPECT_TRUE(h.ActionSiteEpoch() == TimeObject());
}

TEST(FileListHeaderSet, CopiesAreIndependentValues) {
  FileListHeaderSet h;
  h.version = 7;
  h.sourceVersions[3] = 9;
  h.displayName = U8("Site \xc3\xa9");
  Fill(h.fullSiteURL, "http://r/full");
  FileListHeaderSet copy = h;
  // Clearing the source after the copy shows that the two share no buffer or string.
  h.Clear();
  EXPECT_EQ(copy.version, 7u);
  EXPECT_EQ(copy.sourceVersions[3], 9u);
  EXPECT_EQ(Str(copy.FullSiteURLText()), "http://r/full");
  // Units are UTF-8 bytes: "Site " has 5 and the accented letter 2.
  EXPECT_EQ(copy.displayName.SizeInUnits(), 7u);
  EXPECT_EQ(h.version, 0u);
  EXPECT_EQ(h.FullSiteURLText().Length(), 0u);
  EXPECT_EQ(h.displayName.SizeInUnits(), 0u);
}

}  // namespace

}  // namespace orv::filelist
