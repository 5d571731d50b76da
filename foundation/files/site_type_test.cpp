// Site kinds: text forms both ways, the constructor from parts, and site map entries.
#include "foundation/files/site_type.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/numbers/numeral.h"

namespace orv::files {

using namespace orv::registry;
using namespace orv::base;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

enum Kind { kRemote, kMaster, kOperator, kCustom, kMailbox };

Kind KindOf(const SiteType& t) {
  if (t.isCustomSite)
    return kCustom;
  if (t.isMailboxSite)
    return kMailbox;
  if (t.isOperatorSite)
    return kOperator;
  return t.isActionSite ? kMaster : kRemote;
}

TEST(SiteType, ParsesTextForms) {
  struct Case {
    std::string text;
    Kind kind;
    uint32_t number;
    std::string name;
    std::string tag;
  } cases[] = {
      {">Pragle Remote Site", kRemote, 0, "", ""},
      {">Master Action Site", kMaster, 0, "", ""},
      {">Mailbox Site", kMailbox, 0, "", ""},
      {">Custom Site:tag:with:colons", kCustom, 0, "", "tag:with:colons"},
      {">Custom Site:", kCustom, 0, "", ""},
      {">Custom Site", kRemote, 0, "", ""},
      {">Custom Sitex:tag", kRemote, 0, "", ""},
      {">Operator Action Site:12:jo:smith", kOperator, 12, "jo:smith", ""},
      {">Operator Action Site:007:jo", kOperator, 7, "jo", ""},
      {">Operator Action Site:12", kRemote, 0, "", ""},
      {">Operator Action Site:4294967194:top", kOperator, 4294967194u, "top", ""},
      {">Operator Action Site:4294967195:top", kRemote, 4294967195u, "", ""},
      {">master action site", kRemote, 0, "", ""},
      {"", kRemote, 0, "", ""},
      {"anything", kRemote, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SiteType t(Ref(c.text));
    EXPECT_EQ(KindOf(t), c.kind);
    EXPECT_EQ(t.isActionSite, c.kind == kMaster || c.kind == kOperator || c.kind == kMailbox);
    EXPECT_EQ(t.GetSequenceNumber(), c.number);
    EXPECT_EQ(Str(t.GetOperatorName()), c.name);
    EXPECT_EQ(Str(t.GetCustomSiteTag()), c.tag);
  }
  EXPECT_THROW(SiteType(U8(">Operator Action Site:x1:jo")), NotANumeral);
  EXPECT_THROW(SiteType(U8(">Operator Action Site::jo")), NotANumeral);
  EXPECT_THROW(SiteType(U8(">Operator Action Site:4294967296:jo")), NumeralTooLarge);
}

TEST(SiteType, TextFormsRoundTrip) {
  const SiteType kinds[] = {SiteType(), SiteType(true, 0, U8(""), U8(""), false),
                            SiteType(true, 42, U8("op:name"), U8(""), false),
                            SiteType(true, 0, U8(""), U8("t:1"), false),
                            SiteType(false, 0, U8(""), U8(""), true)};
  const char* texts[] = {">Pragle Remote Site", ">Master Action Site",
                         ">Operator Action Site:42:op:name", ">Custom Site:t:1", ">Mailbox Site"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(Str(kinds[i].AsString()), texts[i]);
    EXPECT_EQ(SiteType(kinds[i].AsString()), kinds[i]);
  }
  SiteType zero(true, 0, U8("n"), U8(""), false);
  EXPECT_EQ(Str(zero.AsString()), ">Operator Action Site:0:n");
}

TEST(SiteType, ConstructorFromParts) {
  // Not an action site: the tag and the name are kept but not used.
  SiteType plain(false, 5, U8("name"), U8("tag"), false);
  EXPECT_EQ(KindOf(plain), kRemote);
  EXPECT_EQ(Str(plain.GetCustomSiteTag()), "tag");
  EXPECT_EQ(Str(plain.GetOperatorName()), "name");
  EXPECT_EQ(plain.GetSequenceNumber(), 5u);
  EXPECT_EQ(KindOf(SiteType(false, 0, U8("name"), U8("tag"), true)), kMailbox);
  EXPECT_TRUE(SiteType(false, 0, U8(""), U8(""), true).isActionSite);
  SiteType custom(true, 0, U8("name"), U8("tag"), true);
  EXPECT_EQ(KindOf(custom), kCustom);
  EXPECT_FALSE(custom.isActionSite);
  EXPECT_FALSE(custom.isMailboxSite);
  EXPECT_EQ(KindOf(SiteType(true, 3, U8("name"), U8(""), false)), kOperator);
  EXPECT_EQ(KindOf(SiteType(true, 3, U8(""), U8(""), false)), kMaster);
}

TEST(SiteType, EqualityIgnoresTheCacheAndAssignmentCopiesIt) {
  SiteType a(true, 1, U8("x"), U8(""), false);
  SiteType b(true, 1, U8("x"), U8(""), false);
  a.AsString();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, SiteType(true, 1, U8("y"), U8(""), false));
  EXPECT_NE(a, SiteType(true, 2, U8("x"), U8(""), false));
  SiteType c;
  c = a;
  EXPECT_EQ(Str(c.AsString()), ">Operator Action Site:1:x");
  c.SetMasterActionType();
  EXPECT_EQ(Str(c.AsString()), ">Master Action Site");
  EXPECT_EQ(c, SiteType(U8(">Master Action Site")));
  EXPECT_EQ(c.GetSequenceNumber(), 0u);
}

TEST(SiteMap, DecodesTheLocatorAndKeepsVersionParts) {
  uint32_t parts[130];
  for (uint32_t i = 0; i < 130; ++i)
    parts[i] = i + 1;
  SiteMap map(FileLocation(U8("/var/opt/ORVClient/__ORVData/site")), U8("site"),
              URL(U8("http://relay:52311/cgi-bin/a%20b%2Fc%")), SiteType(), 3, Instant(1),
              Instant(2), ScheduleOption(0), 7, ConstManyVersionRef(parts, parts + 3), 1, 2);
  EXPECT_EQ(Str(map.SiteLocatorDecoded()), "http://relay:52311/cgi-bin/a b/c%");
  EXPECT_EQ(map.next, nullptr);
  EXPECT_EQ(map.unprocessedMessageFiles, 0u);
  EXPECT_EQ(map.currentManyVersion[2], 3u);
  EXPECT_EQ(map.currentManyVersion[3], 0u);
  map.SetSiteLocator(URL(U8("http://other/x%41")));
  EXPECT_EQ(Str(map.SiteLocatorDecoded()), "http://other/xA");
  EXPECT_EQ(Str(map.SiteLocator().Text()), "http://other/x%41");

  SiteMap big(FileLocation(U8("/s")), U8("s"), URL(U8("")), SiteType(), 0, Instant(), Instant(),
              ScheduleOption(0), 0, ConstManyVersionRef(parts, parts + 130), 0, 0);
  EXPECT_EQ(big.currentManyVersion[127], 128u);
  EXPECT_EQ(big.SiteLocatorDecoded().SizeInUnits(), 0u);
}

}  // namespace

}  // namespace orv::files
