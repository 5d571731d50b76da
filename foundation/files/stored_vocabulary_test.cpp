// The stored texts: exact values, the writer's order of the action-state tags, and exact
// stamp comparison.
#include "foundation/files/stored_vocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::files {

using namespace orv::base;

namespace {

// The text is copied by its length, so it needs no terminating zero.
std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

// The accepted range is pinned from both sides: 1.0.5 and 1.1.8 are known, while their neighbours
// 1.0.4 and 1.1.9 are not.
TEST(HeaderStamps, ValuesAndKnownVersions) {
  EXPECT_EQ(Str(FILESTR_SITE), ">RazovazevuDedoro Site Data File");
  EXPECT_EQ(Str(FILESTR_SITEVARS), ">PragSite Vars File");
  EXPECT_EQ(Str(FILESTR_SITEVARS_VERSION), ">Version 1.0.1");
  EXPECT_EQ(Str(FILESTR_LASTCOUNTEDTAG), ">LastCountedtag");
  EXPECT_TRUE(IsKnownSiteDataVersion(U8(">Version 1.1.8")));
  EXPECT_TRUE(IsKnownSiteDataVersion(U8(">Version 1.0.5")));
  EXPECT_TRUE(IsKnownSiteDataVersion(FILESTR_SITE_VERSION_1_1_0));
  EXPECT_FALSE(IsKnownSiteDataVersion(U8(">Version 1.0.4")));
  EXPECT_FALSE(IsKnownSiteDataVersion(U8(">Version 1.1.9")));
  EXPECT_FALSE(IsKnownSiteDataVersion(U8(">version 1.1.8")));  // case matters
  // One trailing space is enough to fail, so a caller has to cut the line exactly before it asks.
  EXPECT_FALSE(IsKnownSiteDataVersion(U8(">Version 1.1.8 ")));
  EXPECT_FALSE(IsKnownSiteDataVersion(FILESTR_SITEVARS_VERSION));
}

// Each tag carries its own colon and equals sign, so tag plus value needs no separator, and the
// end tag supplies the last colon. Moving, adding or dropping a table entry changes the joined
// text and fails here.
TEST(ActionStateTags, WriterOrderEndsWithTheEndTag) {
  // A state text written in the table's order, every value "0".
  std::string text;
  for (ConstData tag : cActionStateTags)
    text += MakeString(tag) + "0";
  text += MakeString(cActionTagEnd);
  EXPECT_EQ(text,
            ":pending=0:id=0:pt=0:ct=0:constrained=0:constraint=0:sysconstraint=0:df=0:fac=0"
            ":ac=0:al=0:ast=0:lal=0:lat=0:lct=0:wfd=0:act=0:s=0:pr=0:pl=0:aid=0:sao=0:ec=0:");
  EXPECT_EQ(MakeString(cActionValueTrue), "1");
  EXPECT_EQ(MakeString(cActionValueFalse), "0");
  EXPECT_EQ(Str(cActionValueNotRelevant), "Not Relevant");
  EXPECT_EQ(Str(cActionValueNotExecuted), "Not Executed");
}

// These names and values are compared as literals, so renaming one in the vocabulary fails here.
TEST(ActionLock, NamesAndValues) {
  EXPECT_EQ(Str(cActionLockSettingName), "__LockState");
  EXPECT_EQ(Str(cActionLockControllerValueName), "ActionLockController");
  EXPECT_EQ(Str(cActionLockIndefiniteValue), "true");
  EXPECT_EQ(Str(cActionLockUnlockedValue), "false");
  EXPECT_EQ(Str(cActionLockEffectiveValueName), "ActionLockEffective");
  EXPECT_EQ(Str(cActionLockExpireValueName), "ActionLockExpire");
  // Five strings are checked in one comparison; a failure shows the joined text, not which of them
  // changed.
  EXPECT_EQ(Str(cActionLockNobodyString) + Str(cActionLockClientString) +
                Str(cActionLockConsoleString) + Str(cActionLockOnString) +
                Str(cActionLockOffString),
            "nobodyclientconsoleonoff");
}

}  // namespace

}  // namespace orv::files
