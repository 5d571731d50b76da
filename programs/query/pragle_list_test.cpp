#include "programs/query/pragle_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/base_services/sqlite.h"
#include "trust/registry/notation_buffer.h"
#include "inspectors/agent/pragle_context.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::agent_inspectors;

namespace orv::vantel {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

constexpr char kUrlA[] = "http://a.example:52311/cgi-bin/gather?id=1";
constexpr char kUrlB[] = "http://b.example:52311/cgi-bin/gather?id=2";
constexpr char kUrlC[] = "http://c.example:52311/cgi-bin/gather?id=3";

// The stored notation of one item, as hexadecimal for an SQL blob literal.
std::string Notation(std::uint32_t flags, std::uint64_t id) {
  NotationBuffer b;
  b.Set<std::uint32_t>(0, flags);
  b.Set<std::uint32_t>(8, 9);
  b.Set<std::uint64_t>(16, id);
  std::string hex;
  char two[3];
  for (unsigned char c : b.bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return "X'" + hex + "'";
}

std::string Row(const char* site, int file, int sequence, const std::string& blob) {
  return "INSERT INTO NOTATION_FILE VALUES ('" + std::string(site) + "', " + std::to_string(file) +
         ", " + std::to_string(sequence) + ", " + blob + ");";
}

constexpr std::uint32_t kLeaf = 0x10, kRelevant = 0x8, kOffer = 0x2000;

class PragleListTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    ORV_REQUIRE_TOOL("sqlite3");
    Add("alpha", 1, kUrlA);
    Add("beta", 2, kUrlB);
    Add("gamma", 3, kUrlC);
    Add("delta", 4, kUrlA);  // a second site with alpha's locator
    Sql("CREATE TABLE NOTATION_FILE (Site_Name TEXT, File_Id INTEGER, Sequence_Number "
        "INTEGER, NotationBuffer BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number));" +
        Row("alpha", 1, 0, Notation(kLeaf, 11)) +
        Row("alpha", 1, 1, Notation(kLeaf | kRelevant, 12)) +
        Row("alpha", 1, 2, Notation(kRelevant, 13)) +  // not a leaf
        Row("alpha", 2, 0, Notation(kLeaf | kOffer | kRelevant, 14)) +
        Row("alpha", 2, 1, Notation(kLeaf | kOffer, 15)) +
        Row("alpha", 2, 2, "X'00112233445566778899'") +  // not a notation
        Row("beta", 1, 0, Notation(kLeaf | kRelevant, 21)) +
        Row("nobody", 1, 0, Notation(kLeaf, 99)) +  // no such site
        Row("delta", 1, 0, Notation(kLeaf, 41)));
    VantelPragleList::ThePragleList().Reload();
  }
  void TearDown() override {
    // Later tests start from whatever they make; an empty list is the neutral one.
    std::remove(Db().c_str());
    VantelPragleList::ThePragleList().Reload();
    SiteFixture::TearDown();
  }

  static const SiteMap* Add(const char* name, std::uint32_t position, const char* url) {
    return SiteMapHolder::SiteAdded(StoragePath::SiteAdviceLocation(TextRef(name)), TextRef(name),
                                    URL(TextRef(url)), SiteType(), position, Instant(), Instant(),
                                    PublisherSchedule, 0, ManyVersionOfSize<128>(), 86400, 86400);
  }
  static const SiteMap* Site(const char* name) {
    return SiteMapHolder::SearchForSiteName(TextRef(name));
  }

  // Every item the hook gives for the site, in order, moving past each one found.
  static std::vector<std::uint64_t> Walk(const SiteMap* site, bool relevantOnly, bool offersOnly) {
    std::vector<std::uint64_t> ids;
    InspectorPragleData data;
    while (VantelGetPragleProperties(site, &data, relevantOnly, offersOnly)) {
      EXPECT_EQ(StringOf(data.siteUrl), StringOf(site->SiteLocator().Text()));
      ids.push_back(data.id);
      ++data.index;
    }
    return ids;
  }
};

using Ids = std::vector<std::uint64_t>;

TEST_F(PragleListTest, ListsTheRowsOfEverySiteInRegistryOrder) {
  const VantelPragleList& list = VantelPragleList::ThePragleList();
  ASSERT_EQ(list.Count(), 8u);
  struct Item {
    const char* url;
    std::uint64_t id;
    bool relevant, offer, leaf;
  } expected[] = {
      {kUrlA, 11, false, false, true}, {kUrlA, 12, true, false, true},
      {kUrlA, 13, true, false, false}, {kUrlA, 14, true, true, true},
      {kUrlA, 15, false, true, true},  {kUrlA, 0, false, false, false},
      {kUrlB, 21, true, false, true},  {kUrlA, 41, false, false, true},
  };
  for (unsigned i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(StringOf(list[i].siteLocator), expected[i].url) << i;
    EXPECT_EQ(list[i].contentId, expected[i].id) << i;
    EXPECT_EQ(list[i].relevant, expected[i].relevant) << i;
    EXPECT_EQ(list[i].offer, expected[i].offer) << i;
    EXPECT_EQ(list[i].leaf, expected[i].leaf) << i;
    EXPECT_EQ(list[i].sequence, i);
  }
  EXPECT_THROW(list[8], std::out_of_range);
}

TEST_F(PragleListTest, GivesTheLeafItemsOfASiteThroughTheFilters) {
  struct Case {
    const char* site;
    bool relevantOnly, offersOnly;
    Ids ids;
  } cases[] = {
      // Items of every site with the same locator count, the non-leaf one never.
      {"alpha", false, false, {11, 12, 14, 15, 41}},
      {"delta", false, false, {11, 12, 14, 15, 41}},
      {"alpha", true, false, {12, 14}},
      {"alpha", false, true, {14, 15}},
      {"alpha", true, true, {14}},
      {"beta", false, false, {21}},
      {"beta", false, true, {}},
      // A site without rows has no items.
      {"gamma", false, false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Walk(Site(c.site), c.relevantOnly, c.offersOnly), c.ids)
        << c.site << " " << c.relevantOnly << c.offersOnly;
}

TEST_F(PragleListTest, FillsTheRecordFromTheStoredPositionOn) {
  InspectorPragleData data;
  data.index = 2;
  data.headerSize = 77;
  data.headersUnavailable = true;
  data.evaluatingRelevance = true;
  ASSERT_TRUE(VantelGetPragleProperties(Site("alpha"), &data, false, false));
  EXPECT_EQ(data.index, 3u);
  EXPECT_EQ(data.id, 14u);
  EXPECT_TRUE(data.relevant);
  EXPECT_EQ(StringOf(data.siteUrl), kUrlA);
  EXPECT_EQ(data.headerSize, 0u);
  EXPECT_FALSE(data.headersUnavailable);
  EXPECT_TRUE(data.evaluatingRelevance);  // not the hook's field
  // The search starts at the stored position itself: the same item again.
  ASSERT_TRUE(VantelGetPragleProperties(Site("alpha"), &data, false, false));
  EXPECT_EQ(data.index, 3u);
  // Past the last match nothing changes.
  data.index = 8;
  data.id = 5;
  EXPECT_FALSE(VantelGetPragleProperties(Site("alpha"), &data, false, false));
  EXPECT_EQ(data.index, 8u);
  EXPECT_EQ(data.id, 5u);
  EXPECT_FALSE(VantelGetPragleProperties(nullptr, &data, false, false));
  EXPECT_FALSE(VantelGetPragleProperties(Site("alpha"), nullptr, false, false));
  EXPECT_FALSE(VantelPragleList::ContextGetEvaluatingPragleRelevance());
}

TEST_F(PragleListTest, ReadsAgainOnlyBetweenRequestsAndOnlyWhenTheDatabaseChanged) {
  VantelPragleList& list = VantelPragleList::ThePragleList();
  EXPECT_FALSE(list.RefreshIfChanged());
  Sql(Row("beta", 2, 0, Notation(kLeaf | kOffer, 22)));
  // Within a request the list stays as it was.
  EXPECT_EQ(VantelPragleList::ThePragleList().Count(), 8u);
  EXPECT_EQ(Walk(Site("beta"), false, false), (Ids{21}));
  VantelPragleList::CheckForChangesOnNextUse();
  EXPECT_EQ(VantelPragleList::ThePragleList().Count(), 9u);
  EXPECT_EQ(Walk(Site("beta"), false, false), (Ids{21, 22}));
  EXPECT_EQ(Walk(Site("delta"), false, false), (Ids{11, 12, 14, 15, 41}));
  // Nothing changed since: no reading.
  EXPECT_FALSE(list.RefreshIfChanged());
}

TEST_F(PragleListTest, NoSiteDatabaseMeansNoItems) {
  std::remove(Db().c_str());
  VantelPragleList::CheckForChangesOnNextUse();
  EXPECT_EQ(VantelPragleList::ThePragleList().Count(), 0u);
  EXPECT_EQ(Walk(Site("alpha"), false, false), Ids{});
}

TEST_F(PragleListTest, ADatabaseErrorGoesToTheCallerAndKeepsTheList) {
  struct Case {
    const char* id;
    std::string bytes;  // of the replaced database file; empty: sqlite3 makes it
    std::string sql;
  } cases[] = {
      {"not-a-database", std::string(4096, 'x'), ""},
      {"no-notation-table", "", "CREATE TABLE OTHER (a);"},
  };
  const VantelPragleList& list = VantelPragleList::ThePragleList();
  for (const Case& c : cases) {
    std::remove(Db().c_str());
    if (c.sql.empty())
      WriteFile(Db(), c.bytes);
    else
      Sql(c.sql);
    VantelPragleList::CheckForChangesOnNextUse();
    EXPECT_THROW(VantelPragleList::ThePragleList(), SQLite::Error) << c.id;
    // The failed reading is tried again by the next use (the hook's too), and the old
    // items stay.
    EXPECT_THROW(VantelPragleList::ThePragleList(), SQLite::Error) << c.id;
    InspectorPragleData data;
    EXPECT_THROW(VantelGetPragleProperties(Site("beta"), &data, false, false), SQLite::Error);
    ASSERT_EQ(list.Count(), 8u) << c.id;
    EXPECT_EQ(list[6].contentId, 21u) << c.id;
  }
}

}  // namespace

}  // namespace orv::vantel
