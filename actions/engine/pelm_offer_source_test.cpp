// Offers read from real message files in the message index, through the offer manager.
#include "actions/engine/pelm_offer_source.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "actions/engine/group_actions.h"
#include "runtime/control/evaluation_pacing.h"
#include "testing/exchange/fake_report_content_services.h"
#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/notation_cache.h"
#include "relevance/engine/inspector_expression.h"
#include "testing/agent/fake_evaluation_services.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"

using namespace orv::agent_ui;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

constexpr F kOffer =
    kLeaf | MessageFlag::offer | MessageFlag::actionContent70 | MessageFlag::relevant;

std::string OfferMessage(const std::string& headers, const std::string& part) {
  return "Subject: Offer\r\nContent-Type: multipart/related; "
         "type=\"application/x-velkor-devuvazi-action\"; boundary=r\r\n" +
         headers + "\r\n" + part + "--r--\r\n";
}
const std::string kScriptPart =
    "--r\r\nContent-Type: application/x-Velkor-DeVuvazi-Action\r\n\r\nrun the fix\r\n";

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

class OfferSource : public AdviceListFixture {
 protected:
  // No agent's reports: no action site.
  FakeReportContentServices reportContent;
  void SetUp() override {
    AdviceListFixture::SetUp();
    reports::SetReportContentServices(&reportContent);
    // The processor budget balanced between offers is the main loop's.
    static FakeEvaluationServices evaluation;
    InstallEvaluationServices(&evaluation);
    // The offer's page is evaluated for the relevance written in it.
    InstallGuardExpressionEngine();
    InstallMessageIndexOfferSource();
  }
  void TearDown() override {
    PelmOfferManager::The().SetPelmV3(false);
    PelmOfferManager::The().InstallSource(nullptr);
    Sent();
    reports::SetReportContentServices(nullptr);
    AdviceListFixture::TearDown();
  }
  static std::vector<std::unique_ptr<UIData>> Sent() {
    std::list<std::unique_ptr<UIData>> sent;
    GetUIMainToIOManQueue().ReadMessages(sent);
    std::vector<std::unique_ptr<UIData>> out;
    for (auto& r : sent)
      out.push_back(std::move(r));
    return out;
  }
  // The one record sent since the last look, when it is a T; null (and a failure) otherwise.
  template <class T>
  static std::unique_ptr<T> One() {
    auto sent = Sent();
    if (sent.size() != 1 || sent[0]->GetKind() != T::kTypeId) {
      ADD_FAILURE() << sent.size() << " records, the first of kind "
                    << (sent.empty() ? -1 : static_cast<int>(sent[0]->GetKind()));
      return nullptr;
    }
    return std::unique_ptr<T>(static_cast<T*>(sent[0].release()));
  }
  // The offer at the index registered in the V3 mode and announced by the next pass.
  static std::unique_ptr<UIOfferData> Announce(std::uint32_t index = 0) {
    PelmOfferManager& offers = PelmOfferManager::The();
    offers.SetPelmV3(true);
    offers.AddPelmOffer(index, false);
    offers.DoWork();
    return One<UIOfferData>();
  }
  // The messages at indexes 0.. with ids from 100, each carrying the flags.
  void Messages(const std::vector<std::string>& messages, F flags) {
    std::string content;
    for (const std::string& m : messages)
      content += m;
    MessageFile* f = AddFile(*site, "offers.zqf", content);
    std::uint32_t at = 0;
    for (std::size_t k = 0; k < messages.size(); ++k) {
      const auto end = at + static_cast<std::uint32_t>(messages[k].size());
      Add(*f, PersistentMessageLocationData{flags, at, end, 0}, 100 + k);
      at = end;
    }
  }
};

TEST_F(OfferSource, AnOfferIsAnnouncedWithItsHeadersAndItsScriptFollowsAcceptance) {
  Messages({OfferMessage("action-ui-name: Fix%20the%20printer\r\n"
                         "offer-ui-category: Printing\r\n"
                         "offer-ui-html: %3Cp%3EFixes%3C/p%3E\r\n"
                         "offer-announce: 1\r\n"
                         "action-ui-end-user-group: staff\r\n"
                         "action-ui-remote-consoles: 1\r\n"
                         "x-pragle-correlation: printers\r\n",
                         kScriptPart)},
           kOffer);
  PelmOfferManager& offers = PelmOfferManager::The();
  const auto announced = Announce();
  ASSERT_NE(announced, nullptr);
  const UIOfferData& offer = *announced;
  EXPECT_EQ(offer.offerId, 100u);
  EXPECT_EQ(Text(offer.title.Ref()), "Fix the printer");
  EXPECT_EQ(Text(offer.category.Ref()), "Printing");
  EXPECT_EQ(Text(offer.description.Ref()), "<p>Fixes</p>");
  EXPECT_EQ(Text(offer.targetGroup.Ref()), "staff");
  EXPECT_EQ(Text(offer.correlationTag.Ref()), "printers");
  EXPECT_TRUE(offer.remote);
  EXPECT_TRUE(offer.announce);
  EXPECT_TRUE(offer.relevant);

  // Not run and not accepted: no script yet; the acceptance sends it at once.
  offers.SetOffersChanged();
  offers.DoWork();
  EXPECT_TRUE(Sent().empty());
  offers.OfferAccepted(0);
  const auto sentScript = One<UIActionScriptData>();
  ASSERT_NE(sentScript, nullptr);
  const UIActionScriptData& script = *sentScript;
  EXPECT_EQ(script.actionId, 100u);
  EXPECT_EQ(Text(script.scriptBody.Ref()), "run the fix");
  EXPECT_EQ(Text(script.targetGroup.Ref()), "staff");
  EXPECT_TRUE(script.remote);

  // The message leaves the index: the offer is withdrawn.
  offers.RemoveAdviceIndices(0, 1);
  EXPECT_NE(One<UIRemoveOfferData>(), nullptr);
}

TEST_F(OfferSource, TheTitleFallsBackAndAMessageWithoutOneActionPartSendsNoScript) {
  const std::string twoParts = kScriptPart + kScriptPart;
  Messages({OfferMessage("post-action-ui-message-title: Done%21\r\n", twoParts)}, kOffer);
  const auto offer = Announce();
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(Text(offer->title.Ref()), "Done!");
  PelmOfferManager::The().OfferAccepted(0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(OfferSource, OutsideTheV3ModeNothingIsRegisteredOrSent) {
  Messages({OfferMessage("action-ui-name: A\r\n", kScriptPart)}, kOffer);
  PelmOfferManager& offers = PelmOfferManager::The();
  offers.AddPelmOffer(0, false);
  offers.DoWork();
  offers.OfferAccepted(0);
  EXPECT_TRUE(offers.Items().empty());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(OfferSource, UnreadableGroupHeadersTakeTheErrorScriptOnceTheBodyIsDue) {
  // A plain message is no action group: its headers cannot be read.
  Messages({Msg("not an action")}, kOffer);
  PelmOfferManager& offers = PelmOfferManager::The();
  offers.SetPelmV3(true);
  offers.AddPelmOffer(0, false);
  offers.DoWork();
  EXPECT_TRUE(Sent().empty());
  offers.OfferAccepted(0);
  const auto script = One<UIActionScriptData>();
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(Text(script->scriptBody.Ref()), "Error collecting action script");
}

TEST_F(OfferSource, ARelevanceChangeIsPassedOnAndTheScriptFollowsTheFirstRun) {
  Messages({OfferMessage("action-ui-name: A\r\naction-ui-end-user-group: staff\r\n", kScriptPart)},
           kOffer);
  PelmOfferManager& offers = PelmOfferManager::The();
  ASSERT_NE(Announce(), nullptr);

  // The message is no longer relevant.
  index().At(0).PatchFlags(kOffer & ~MessageFlag::relevant);
  offers.AddPelmOffer(0, true);
  const auto change = One<UIOfferRelevanceChangeData>();
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->offerId, 100u);
  EXPECT_FALSE(change->relevant);
  EXPECT_EQ(Text(change->targetGroup.Ref()), "staff");
  EXPECT_FALSE(change->remote);

  // The action ran once (its notation's run counter): the next pass sends its script.
  {
    BufferedNotationReference n(index().At(0));
    n.Set()->GetActionState().SetRunCount(1);
  }
  offers.SetOffersChanged();
  offers.DoWork();
  const auto script = One<UIActionScriptData>();
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(Text(script->scriptBody.Ref()), "run the fix");
}

// A group leader: a digest of two action messages, each a sub-action of its own.
TEST_F(OfferSource, AGroupIsAnnouncedWithItsSubActionsAndSendsEachScript) {
  const std::string first = OfferMessage("", kScriptPart);
  std::string second = OfferMessage("", kScriptPart);
  second.replace(second.find("run the fix"), 11, "run the next");
  const std::string head =
      "Subject: Group\r\nContent-Type: multipart/digest; boundary=d\r\n"
      "action-ui-name: Both\r\naction-ui-end-user-group: staff\r\n\r\n--d\r\n";
  const std::string between = "\r\n--d\r\n";
  const std::string content = head + first + between + second + "\r\n--d--\r\n";
  MessageFile* f = AddFile(*site, "group.zqf", content);
  const auto at = [&](std::size_t n) { return static_cast<std::uint32_t>(n); };
  const std::uint32_t firstAt = at(head.size());
  const std::uint32_t secondAt = at(head.size() + first.size() + between.size());
  // The file's container, then the leader in it.
  Add(*f, PersistentMessageLocationData{0, 0, at(content.size()), 0}, 99);
  Add(*f,
      PersistentMessageLocationData{kGroup | MessageFlag::offer | MessageFlag::complete |
                                        MessageFlag::actionContent70 | MessageFlag::relevant,
                                    0, at(content.size()), 1},
      100);
  {
    BufferedNotationReference n(index().At(1));
    n.Set()->GetActionState().actionFlags = action_state_flags::action;
  }
  for (std::uint32_t begin : {firstAt, secondAt}) {
    const std::uint32_t i =
        Add(*f,
            PersistentMessageLocationData{
                kGroup | kLeaf, begin,
                begin == firstAt ? at(firstAt + first.size()) : at(secondAt + second.size()),
                begin == firstAt ? 1u : 2u},
            begin == firstAt ? 5 : 7);
    BufferedNotationReference n(index().At(i));
    n.Set()->GetActionState().actionFlags = action_state_flags::action;
  }
  const auto offer = Announce(1);
  ASSERT_NE(offer, nullptr);
  EXPECT_TRUE(offer->group);
  EXPECT_EQ(offer->subActionCount, 2u);
  EXPECT_EQ(Text(offer->subActionIds.Ref()), "5,7");
  EXPECT_EQ(Text(offer->title.Ref()), "Both");

  PelmOfferManager::The().OfferAccepted(1);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  std::vector<std::string> scripts;
  for (const auto& r : sent) {
    ASSERT_EQ(r->GetKind(), UIActionScriptData::kTypeId);
    const auto& script = static_cast<const UIActionScriptData&>(*r);
    scripts.push_back(std::to_string(script.actionId) + " " + Text(script.scriptBody.Ref()) + " " +
                      Text(script.targetGroup.Ref()));
  }
  EXPECT_EQ(scripts, (std::vector<std::string>{"5 run the fix staff", "7 run the next staff"}));
}

}  // namespace

}  // namespace orv::action_engine
