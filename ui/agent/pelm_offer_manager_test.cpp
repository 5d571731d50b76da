#include "ui/agent/pelm_offer_manager.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"

using namespace orv::messages;
using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::agent_ui {

namespace {

struct Message {
  std::uint64_t id = 0;
  bool relevant = true;
  bool content70 = true;
  bool acceptedBit = false;
  std::uint32_t runs = 0;
  bool registered = false;
  bool headersFail = false;
  std::string correlation = "";
};

// The message index as the manager sees it; a re-evaluation flips the message's relevance
// and reports it back, as the index does.
struct Index : PelmOfferSource {
  std::uint32_t Count() override { return static_cast<std::uint32_t>(messages.size()); }
  std::uint64_t ContentId(std::uint32_t i) override { return messages.at(i).id; }
  bool Relevant(std::uint32_t i) override { return messages.at(i).relevant; }
  bool ActionContent(std::uint32_t i) override { return messages.at(i).content70; }
  bool OfferAcceptedInNotation(std::uint32_t i) override { return messages.at(i).acceptedBit; }
  std::uint32_t RunCount(std::uint32_t i) override { return messages.at(i).runs; }
  bool IsGroupLeader(std::uint32_t) override { return false; }
  void MarkRegistered(std::uint32_t i) override { messages.at(i).registered = true; }
  PelmOfferHeaders ReadHeaders(std::uint32_t i) override {
    if (messages.at(i).headersFail)
      throw std::runtime_error("unreadable");
    PelmOfferHeaders headers;
    headers.group = CopiedUString<UTF8>(U8("staff"));
    headers.remote = false;
    headers.correlation = CopiedUString<UTF8>(TextRef(messages.at(i).correlation));
    return headers;
  }
  std::unique_ptr<UIOfferData> MakeOffer(std::uint32_t i, const PelmOfferHeaders&) override {
    auto offer = std::make_unique<UIOfferData>();
    offer->title = CopiedUString<UTF8>(TextRef("offer " + std::to_string(messages.at(i).id)));
    return offer;
  }
  void SendActionBody(std::uint32_t i, bool, const PelmOfferHeaders& headers) override {
    WriteToIOMan(std::make_unique<UIActionScriptData>(messages.at(i).id, U8("sh"), U8("script"),
                                                      headers.group.Ref(), headers.remote));
  }
  void EvaluateRelevance(std::uint32_t i) override {
    evaluated.push_back(i);
    messages.at(i).relevant = !messages.at(i).relevant;
    manager->AddPelmOffer(i, true);
  }
  bool StopRequested() override { return false; }
  void Balance() override {}

  std::vector<Message> messages;
  std::vector<std::uint32_t> evaluated;
  PelmOfferManager* manager = nullptr;
};

// What reached the UI side, one short text per record.
std::vector<std::string> Sent() {
  std::list<std::unique_ptr<UIData>> records;
  GetUIMainToIOManQueue().ReadMessages(records);
  std::vector<std::string> texts;
  for (std::unique_ptr<UIData>& record : records) {
    switch (record->GetKind()) {
      case UIOfferData::kTypeId: {
        std::unique_ptr<UIOfferData> r;
        DynamicCast(r, record);
        texts.push_back("offer " + std::to_string(r->offerId) + " " + StringOf(r->title) +
                        (r->relevant ? " relevant" : "") + " group=" + StringOf(r->targetGroup) +
                        (r->correlationTag.SizeInUnits() ? " tag=" + StringOf(r->correlationTag)
                                                         : std::string()));
        break;
      }
      case UIActionScriptData::kTypeId: {
        std::unique_ptr<UIActionScriptData> r;
        DynamicCast(r, record);
        texts.push_back("script " + std::to_string(r->actionId) + " " + StringOf(r->scriptBody));
        break;
      }
      case UIOfferRelevanceChangeData::kTypeId: {
        std::unique_ptr<UIOfferRelevanceChangeData> r;
        DynamicCast(r, record);
        texts.push_back("relevance " + std::to_string(r->offerId) +
                        (r->relevant ? " true" : " false"));
        break;
      }
      case UIRemoveOfferData::kTypeId: {
        std::unique_ptr<UIRemoveOfferData> r;
        DynamicCast(r, record);
        texts.push_back("remove " + std::to_string(r->offerId) + (r->deleted ? " deleted" : ""));
        break;
      }
      default:
        texts.push_back("kind " + std::to_string(record->GetKind()));
    }
  }
  return texts;
}

using Texts = std::vector<std::string>;

class UiAgentPelmOffers : public ::testing::Test {
 protected:
  void SetUp() override {
    Sent();
    index.manager = &manager;
    manager.InstallSource(&index);
  }
  void TearDown() override { Sent(); }
  void Add(std::uint64_t id, Message m = {}) {
    m.id = id;
    index.messages.push_back(m);
  }
  PelmOfferManager manager;
  Index index;
};

TEST_F(UiAgentPelmOffers, OutsideV3ModeNothingHappens) {
  Add(5);
  manager.AddPelmOffer(0, false);
  manager.DoWork();
  manager.OfferAccepted(0);
  manager.RemoveAdviceIndices(0, 1);
  EXPECT_FALSE(index.messages[0].registered);
  EXPECT_TRUE(manager.Items().empty());
  EXPECT_EQ(Sent(), Texts{});

  // Turning the mode off again forgets the offers without telling the UI.
  manager.SetPelmV3(true);
  manager.AddPelmOffer(0, false);
  EXPECT_TRUE(index.messages[0].registered);
  manager.SetPelmV3(false);
  EXPECT_TRUE(manager.Items().empty());
  manager.DoWork();
  EXPECT_EQ(Sent(), Texts{});
}

TEST_F(UiAgentPelmOffers, OffersAreAnnouncedOnceAndTheirScriptsSentWhenAcceptedOrRun) {
  manager.SetPelmV3(true);
  Add(5);
  Add(3, {.relevant = false});
  manager.AddPelmOffer(0, false);
  manager.AddPelmOffer(1, false);
  manager.AddPelmOffer(1, false);  // known already
  ASSERT_EQ(manager.Items().size(), 2u);
  EXPECT_EQ(manager.Items().front().actionId, 3u);  // sorted by action id
  manager.DoWork();
  EXPECT_EQ(Sent(), (Texts{"offer 3 offer 3 group=staff", "offer 5 offer 5 relevant group=staff"}));
  manager.SetOffersChanged();
  manager.DoWork();
  EXPECT_EQ(Sent(), Texts{});

  manager.OfferAccepted(0);  // the script at once
  EXPECT_EQ(Sent(), Texts{"script 5 script"});
  index.messages[1].runs = 1;  // the action ran: the next pass sends it
  manager.SetOffersChanged();
  manager.DoWork();
  EXPECT_EQ(Sent(), Texts{"script 3 script"});
  manager.OfferAccepted(0);
  manager.SetOffersChanged();
  manager.DoWork();
  EXPECT_EQ(Sent(), Texts{});
}

TEST_F(UiAgentPelmOffers, AnOfferWithoutActionContentIsNeverAnnounced) {
  manager.SetPelmV3(true);
  Add(7, {.content70 = false});
  manager.AddPelmOffer(0, false);
  manager.DoWork();
  index.messages[0].content70 = true;
  manager.SetOffersChanged();
  manager.DoWork();
  EXPECT_EQ(Sent(), Texts{});
  EXPECT_EQ(manager.Items().size(), 1u);
}

TEST_F(UiAgentPelmOffers, UnreadableHeadersGiveAnErrorScriptWhenTheScriptIsDue) {
  manager.SetPelmV3(true);
  Add(8, {.acceptedBit = true, .headersFail = true});
  manager.AddPelmOffer(0, false);
  manager.DoWork();
  EXPECT_EQ(Sent(), Texts{"script 8 Error collecting action script"});

  // The first script is still due and tried again; the new offer's is not due yet.
  Add(9, {.headersFail = true});
  manager.AddPelmOffer(1, false);
  manager.DoWork();
  EXPECT_EQ(Sent(), Texts{"script 8 Error collecting action script"});
  // Accepted: the error record takes the script's place at once.
  index.messages[0].headersFail = false;
  manager.OfferAccepted(1);
  EXPECT_EQ(Sent(), Texts{"script 9 Error collecting action script"});
}

TEST_F(UiAgentPelmOffers, RelevanceChangesArePassedOn) {
  manager.SetPelmV3(true);
  Add(4);
  manager.AddPelmOffer(0, false);
  manager.DoWork();
  Sent();
  struct Step {
    bool relevant;
    bool accept;
    Texts sent;
  } steps[] = {
      {false, false, {"relevance 4 false"}},
      {false, false, {}},  // unchanged
      {true, false, {"relevance 4 true"}},
      // Accepted and relevant: passed on once more, which clears the acceptance.
      {true, true, {"script 4 script", "relevance 4 true"}},
      {true, false, {}},
  };
  for (const Step& step : steps) {
    index.messages[0].relevant = step.relevant;
    if (step.accept)
      manager.OfferAccepted(0);
    manager.AddPelmOffer(0, true);
    EXPECT_EQ(Sent(), step.sent) << step.relevant << step.accept;
  }
}

TEST_F(UiAgentPelmOffers, CorrelatedOffersAreEvaluatedAgainWithoutBouncingBack) {
  manager.SetPelmV3(true);
  Add(10, {.correlation = "pair"});
  Add(11, {.correlation = "pair"});
  Add(12, {.correlation = "other"});
  for (std::uint32_t i = 0; i < 3; ++i)
    manager.AddPelmOffer(i, false);
  manager.DoWork();
  EXPECT_EQ(Sent().size(), 3u);
  index.messages[0].relevant = false;
  manager.AddPelmOffer(0, true);
  EXPECT_EQ(index.evaluated, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(Sent(), (Texts{"relevance 10 false", "relevance 11 false"}));
}

TEST_F(UiAgentPelmOffers, RemovedMessagesWithdrawTheirOffersAndTheRestMoveDown) {
  manager.SetPelmV3(true);
  for (std::uint64_t i = 0; i < 10; ++i)
    Add(100 + i);
  for (std::uint32_t i = 0; i < 10; ++i)
    if (i != 8)
      manager.AddPelmOffer(i, false);
  manager.DoWork();
  Sent();
  manager.RemoveAdviceIndices(8, 5);  // reversed: nothing
  manager.RemoveAdviceIndices(5, 5);  // empty: nothing
  EXPECT_EQ(Sent(), Texts{});
  manager.RemoveAdviceIndices(5, 8);
  EXPECT_EQ(Sent(), (Texts{"remove 105 deleted", "remove 106 deleted", "remove 107 deleted"}));
  std::set<std::uint32_t> indexes;
  for (const PelmOfferManager::PelmOfferItem& item : manager.Items())
    indexes.insert(item.adviceIndex);
  EXPECT_EQ(indexes, (std::set<std::uint32_t>{0, 1, 2, 3, 4, 6}));
  EXPECT_EQ(manager.Items().back().actionId, 109u);
  EXPECT_EQ(manager.Items().back().adviceIndex, 6u);
}

// An offer's file left the index from the middle and came back at the end before its old
// entry was swept out: the old entry's going leaves the offer offered; its last entry's
// going withdraws it.
TEST_F(UiAgentPelmOffers, AnOfferListedAgainElsewhereStaysOfferedWhenItsOldEntryGoes) {
  manager.SetPelmV3(true);
  for (std::uint64_t i = 0; i < 9; ++i)
    Add(100 + i);
  Add(103);  // index 9: the same offer, read again
  manager.AddPelmOffer(3, false);
  manager.AddPelmOffer(9, false);
  manager.DoWork();
  Sent();
  manager.RemoveAdviceIndices(3, 4);
  EXPECT_EQ(Sent(), Texts{});
  ASSERT_EQ(manager.Items().size(), 1u);
  EXPECT_EQ(manager.Items().front().adviceIndex, 8u);
  manager.RemoveAdviceIndices(8, 9);
  EXPECT_EQ(Sent(), (Texts{"remove 103 deleted"}));
  EXPECT_TRUE(manager.Items().empty());
}

}  // namespace

}  // namespace orv::agent_ui
