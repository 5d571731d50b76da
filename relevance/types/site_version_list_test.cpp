// SiteVersionList's functions called directly.
#include "relevance/types/site_version_list.h"

#include <gtest/gtest.h>

#include <string>

#include "relevance/engine/as_inspector_string.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// The bytes are passed as a begin and end pointer into text, which outlives the call.
SiteVersionList L(const std::string& text) {
  return StringToSiteVersionList(
      AsInspectorString(ConstData(text.data(), text.data() + text.size())));
}
std::string T(const SiteVersionList& list) {
  inspector_string s = SiteVersionListToString(list);
  return std::string(s.Begin(), s.End());
}

TEST(SiteVersionList, TextRoundTrip) {
  // The output is the normal form, so it often differs from the input: separators become single
  // commas, trailing zeros go, and a run of digits too large for 32 bits becomes 4294967295.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"1,2,3", "1,2,3"},
               {"1, 2 ,3", "1,2,3"},
               {"1 2 3", "1,2,3"},
               {"1,,2", "1,2"},
               {"1.2.3", "1"},
               {"5,0,0", "5"},
               {"", ""},
               {"0", ""},
               {"x1,2", ""},
               {"\t1\r\n,2", "1,2"},
               {"4294967295", "4294967295"},
               {"99999999999999999999999", "4294967295"}};
  for (const auto& c : cases)
    EXPECT_EQ(T(L(c.in)), c.out) << c.in;
}

TEST(SiteVersionList, KeepsAtMost128Components) {
  std::string text;
  // Component i gets the value i + 1, so index 127 must hold 128. The values 129 and 130 have no
  // place, and index 128 must answer 0 rather than 129. The comma after the last number adds no
  // component.
  for (int i = 1; i <= 130; ++i)
    text += std::to_string(i) + ",";
  SiteVersionList list = L(text);
  EXPECT_EQ(list.Component(127), 128u);
  EXPECT_EQ(SiteVersionListComponent(integer(127), list).Value(), 128);
  EXPECT_EQ(SiteVersionListComponent(integer(128), list).Value(), 0);
}

TEST(SiteVersionList, Components) {
  SiteVersionList list = L("5,6");
  EXPECT_EQ(SiteVersionListComponent(integer(0), list).Value(), 5);
  EXPECT_EQ(SiteVersionListComponent(integer(1), list).Value(), 6);
  // Index 2 lies inside the list and reads a stored zero; 1000 lies past the end and is answered
  // without reading the list.
  EXPECT_EQ(SiteVersionListComponent(integer(2), list).Value(), 0);
  EXPECT_EQ(SiteVersionListComponent(integer(1000), list).Value(), 0);
  EXPECT_THROW(SiteVersionListComponent(integer(-1), list), NoSuchObject);
  // The largest component must come back positive, which a step through a signed 32-bit type would
  // break.
  EXPECT_EQ(SiteVersionListComponent(integer(0), L("4294967295")).Value(), 4294967295);
}

TEST(SiteVersionList, Order) {
  EXPECT_TRUE(L("1,2") == L("1,2,0"));
  // Compared as text, "1,10" would come first; as numbers, 2 is below 10.
  EXPECT_TRUE(L("1,2") < L("1,10"));
  EXPECT_TRUE(L("1,2,3") < L("1,3"));
  EXPECT_TRUE(L("1,99") < L("2"));
  EXPECT_FALSE(L("2") < L("1,99"));
  EXPECT_FALSE(L("1,2") < L("1,2"));
  EXPECT_TRUE(L("1,2") <= L("1,2"));
  // The first components differ by one, so the 7 must not count. Compared as 32-bit floats they
  // would tie, and the 7 would then decide wrongly.
  EXPECT_TRUE(L("4294967294,7") < L("4294967295"));
  EXPECT_TRUE(bool(Contains(L("1,5"), L("1,2"))));
  EXPECT_TRUE(bool(Contains(L("1,5"), L("1,5"))));
  // The first component fails here, 1 against 2, and the second fails in the reverse case, 1
  // against 5.
  EXPECT_FALSE(bool(Contains(L("1,5"), L("2,1"))));
  EXPECT_FALSE(bool(Contains(L("2,1"), L("1,5"))));
}

}  // namespace

}  // namespace orv::types
