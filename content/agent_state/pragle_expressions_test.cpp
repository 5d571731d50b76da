// Content items and their headers as expressions ask for them: the agent's message index over
// real message files of two sites, read in the agent's context; the query tools' context
// has no content-item area, and a context with only the co-process's two operations refuses
// what needs the others.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/pragle_callbacks.h"
#include "testing/inspectors/state_test_contexts.h"
#include "testing/relevance/expression_table.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;

namespace orv::agent_state {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::files;

namespace {

using expression_table::Row;

constexpr F kRelevant = kLeaf | MessageFlag::relevant;

std::string Message(const std::string& headers) {
  return headers + "\r\n" + "body\r\n";
}

// The index the rows read, made once: sites "news" and "other", whose files interleave.
class World : public AdviceListFixture {
 public:
  void TestBody() override {}
  void Up() {
    SetUp();
    other = MakeSite("other", OperatorSite(4));
    news = site;
    Add(*news, "a",
        {{Message("Subject: x\r\nX-Tag: y\r\n"), kRelevant, 10},
         {Message("Subject: not\r\n"), kLeaf, 11},
         {Message("Subject : z\r\n" + std::string(48, 'L') + ": long\r\n" + std::string(47, 'K') +
                  ": kept\r\n"),
          kRelevant, 12},
         // Not read to its end: never an item.
         {Message("Subject: half\r\n"), MessageFlag::leaf | MessageFlag::relevant, 13}});
    Add(*other, "b",
        {{Message("Subject: o\r\n"), kRelevant, 20},
         {Message("Subject: big\r\n"), kLeaf, 9223372036854775808ULL}});
    // A multipart container, the leader of a multiple-action group and one of its members.
    Add(*news, "c",
        {{Message("Subject: container\r\n"), MessageFlag::complete, 30, 0},
         {Message("Subject: leader\r\n"), MessageFlag::complete | kGroup | MessageFlag::relevant,
          31, 1},
         {Message("Subject: member\r\n"), MessageFlag::complete | kGroup | MessageFlag::relevant,
          32, 1},
         {Message(""), kRelevant, 33}});
    // Computer groups are items of a custom site (or the master action site).
    lab = MakeSite("CustomSite_Lab", CustomSite("Lab"));
    Add(*lab, "g",
        {{Message("Subject: in\r\n"), kRelevant, 50}, {Message("Subject: out\r\n"), kLeaf, 51}});
    index().SetEvaluatingPragleRelevance(false);
    state_test::Current() = new state_test::StateContexts;
  }
  void Down() {
    delete state_test::Current();
    state_test::Current() = nullptr;
    TearDown();
  }

  struct Item {
    std::string text;
    F flags;
    unsigned long long id;
    uint32_t parentDistance = 0;
  };
  void Add(Site& s, const std::string& name, const std::vector<Item>& items) {
    std::string content;
    for (const Item& i : items)
      content += i.text;
    MessageFile* f = AddFile(s, name, content);
    uint32_t at = 0;
    for (const Item& i : items) {
      const uint32_t end = at + static_cast<uint32_t>(i.text.size());
      AdviceListFixture::Add(*f, PersistentMessageLocationData{i.flags, at, end, i.parentDistance},
                             i.id);
      at = end;
    }
  }
  uint32_t At(unsigned long long id) { return index().FindContentId(id); }
  MessageLocation& Entry(unsigned long long id) { return index().At(At(id)); }

  Site* news = nullptr;
  Site* other = nullptr;
  Site* lab = nullptr;
};
World* world = nullptr;

class WorldEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    world = new World;
    world->Up();
  }
  void TearDown() override {
    world->Down();
    delete world;
  }
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

using state_test::InAgent;
using state_test::InTool;

#define NEWS "site \"http://relay.example:52311/gather/news\""
#define ITEM(id) "pragle whose (id of it = " #id ") of " NEWS

const Row kItems[] = {
    {"all", "ids of pragles of " NEWS, "plural integer: 10 | 11 | 12 | 31 | 33"},
    {"relevant", "ids of relevant pragles of " NEWS, "plural integer: 10 | 12 | 31 | 33"},
    {"count", "number of relevant pragles of sites", "integer: 6"},
    {"other-site", "ids of pragles of site \"http://relay.example:52311/gather/other\"",
     "plural integer: 20 | -9223372036854775808"},
    {"relevance", "relevances of pragles of " NEWS,
     "plural boolean: True | False | True | True | True"},
    {"site", "url of site of " ITEM(11), "string: http://relay.example:52311/gather/news"},
    {"header-names", "names of headers of " ITEM(10), "plural string: Subject | X-Tag"},
    {"header-values", "values of headers of " ITEM(10), "plural string: x | y"},
    {"named-as-asked", "names of headers \"subject\" of " ITEM(10), "plural string: subject"},
    {"named-any-case", "values of headers \"SUBJECT\" of " ITEM(10), "plural string: x"},
    {"named-empty", "names of headers \"\" of " ITEM(10), "plural string: Subject | X-Tag"},
    {"space-before-colon", "exists header \"subject\" of " ITEM(12), "boolean: False"},
    {"long-names", "names of headers of " ITEM(12),
     "plural string: Subject  | KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK"},
    {"no-headers", "number of headers of " ITEM(33), "integer: 0"},
};
ORV_EXPRESSION_TABLE_WITH(ContentItemsInTheAgent, kItems, &InAgent);

#define LAB "site \"http://relay.example:52311/gather/CustomSite_Lab\""

const Row kGroups[] = {
    {"member", "member of group 50 of " LAB, "boolean: True"},
    {"not-member", "(member of it, id of it) of group 51 of " LAB,
     "( boolean, integer ): False, 51"},
    {"no-such-group", "exists group 52 of " LAB, "boolean: False"},
    {"negative", "exists group (-50) of " LAB, "boolean: False"},
    {"not-a-group-site", "exists group 10 of " NEWS, "boolean: False"},
};
ORV_EXPRESSION_TABLE_WITH(SiteGroupsInTheAgent, kGroups, &InAgent);

TEST(SiteGroupsInTheQueryTools, AreRefusedWithoutTheLookUp) {
  const std::string answer = InTool("exists group 50 of " LAB, {});
  EXPECT_NE(answer.find("InspectorSiteContextError"), std::string::npos) << answer;
}

const Row kNoArea[] = {
    {"items", "ids of pragles of " NEWS, state_test::kNoContext},
    {"analysis", "exists current analysis", state_test::kNoContext},
};
ORV_EXPRESSION_TABLE_WITH(ContentItemsInTheQueryTools, kNoArea, &InTool);

// While content relevance is evaluated, an item made then has no relevance to tell.
TEST(ContentItemsWhileEvaluating, RelevanceCannotBeAskedButTheRestCan) {
  AdviceList::TheAdviceList().SetEvaluatingPragleRelevance(true);
  EXPECT_EQ(InAgent("ids of pragles of " NEWS, {}), "plural integer: 10 | 11 | 12 | 31 | 33");
  EXPECT_EQ(InAgent("names of headers of " ITEM(10), {}), "plural string: Subject | X-Tag");
  EXPECT_EQ(InAgent("relevances of pragles of " NEWS, {}),
            "error: Cannot evaluate expression now or in this context.");
  EXPECT_EQ(InAgent("number of relevant pragles of " NEWS, {}),
            "error: Cannot evaluate expression now or in this context.");
  AdviceList::TheAdviceList().SetEvaluatingPragleRelevance(false);
}

InspectorPragleData analysis;
bool FixedAnalysis(InspectorPragleData* data) {
  *data = analysis;
  return true;
}
bool NoAnalysis(InspectorPragleData*) {
  return false;
}

TEST(ContentItemsCurrentAnalysis, IsTheItemWhosePropertiesAreEvaluated) {
  InspectorPragleContext& items = *state_test::Current()->agent;
  analysis.index = world->At(12);
  analysis.id = 12;
  analysis.relevant = true;
  analysis.siteUrl = world->news->SiteLocator().Text();
  items.analysisProperties = &NoAnalysis;
  EXPECT_EQ(InAgent("exists current analysis", {}), "boolean: False");
  items.analysisProperties = &FixedAnalysis;
  EXPECT_EQ(InAgent("(id of it, relevance of it) of current analysis", {}),
            "( integer, boolean ): 12, True");
  EXPECT_EQ(InAgent("values of headers \"x-tag\" of current analysis", {}), "plural string:");
  items.analysisProperties = nullptr;
}

// The co-process's area: the walk and the evaluating test only.
bool WalkOnly(const SiteMap* site, InspectorPragleData* data, bool relevantOnly, bool offers) {
  return FRGetPragleProperties(site, data, relevantOnly, offers);
}
bool NeverEvaluating() {
  return false;
}
struct CoProcessContext : EvalContext, InspectorPragleContext {
  CoProcessContext() : EvalContext(nullptr) {
    SetEvalContext(*this, false);
    properties = &WalkOnly;
    evaluatingRelevance = &NeverEvaluating;
  }
};

TEST(ContentItemsInTheCoProcess, WalkWorksAndHeadersAreRefused) {
  CoProcessContext context;
  auto eval = [&](const std::string& text) {
    return expression_table::Evaluate(text, {}, &context);
  };
  EXPECT_EQ(eval("ids of relevant pragles of " NEWS), "plural integer: 10 | 12 | 31 | 33");
  const std::string refused = eval("names of headers of " ITEM(10));
  EXPECT_NE(refused.find("InspectorPragleContextError"), std::string::npos) << refused;
  EXPECT_NE(eval("exists current analysis").find("InspectorPragleContextError"), std::string::npos);
}

// A kept answer about the items changes when an item's relevance does, or an item comes.
TEST(ContentItemsFingerprint, FollowsRelevanceAndNewItems) {
  InspectorContext* agent = state_test::Current()->agent.get();
  const std::string count = "number of relevant pragles of " NEWS;
  EXPECT_TRUE(state_test::SeemsUnchangedAfter(count, agent, [] {}));
  EXPECT_FALSE(state_test::SeemsUnchangedAfter(count, agent, [] {
    world->Entry(11).SetRelevant(true, world->At(11), kRelevanceEvaluated);
  }));
  EXPECT_EQ(InAgent("ids of relevant pragles of " NEWS, {}),
            "plural integer: 10 | 11 | 12 | 31 | 33");
  EXPECT_FALSE(state_test::SeemsUnchangedAfter(count, agent, [] {
    world->Entry(11).SetRelevant(false, world->At(11), kRelevanceEvaluated);
  }));
  EXPECT_EQ(InAgent("ids of relevant pragles of " NEWS, {}), "plural integer: 10 | 12 | 31 | 33");
}

}  // namespace

}  // namespace orv::agent_state
