// Taking an action from real message files, signed at test time by the example deployment's
// signers: the messages are merged into the index and evaluated by the relevance engine,
// the signature checks read the action masthead and the site's certificates, and the host
// is the engine's fake over the index's notations. Only the download gating and the user
// interface are the test's.
#include "actions/engine/action_taking.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/engine/action_inspectors.h"
#include "actions/engine/action_message.h"
#include "actions/engine/group_actions.h"
#include "actions/script/action_syntax_error.h"
#include "agent/control/options_manager.h"
#include "content/evaluation/background_evaluation_test_fixture.h"
#include "files/file_operations.h"
#include "settings/option_cache.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/actions/fake_action_evaluation_services.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/actions/signed_action_file.h"
#include "testing/sites/masthead_fixtures.h"

namespace {

using namespace authoring;

// The engine's fake host whose action states are the index's notations.
class NotationHost : public FakeActionEngineHost {
 public:
  std::uint32_t AdviceCount() override { return AdviceList::TheAdviceList().Count(); }
  bool IsMultiActionGroupLeader(std::uint32_t i) override {
    return AdviceList::TheAdviceList().IsMultiActionGroupLeader(i);
  }
  std::uint32_t GroupLeaderIndex(std::uint32_t i) override {
    AdviceList& list = AdviceList::TheAdviceList();
    for (std::uint32_t k = i; k-- > 0;)
      if (list.IsMultiActionGroupLeader(k))
        for (std::uint32_t sub : SubActionIndices(k))
          if (sub == i)
            return k;
    return i;
  }
  ActionState State(std::uint32_t i) override {
    NotationReference n(AdviceList::TheAdviceList().At(i));
    return n->GetActionState();
  }
  void SetState(std::uint32_t i, const ActionState& s) override {
    NotationReference n(AdviceList::TheAdviceList().At(i));
    n.Set()->GetActionState() = s;
  }
  void SetInActionList(std::uint32_t, bool) override {}
};

class TakingServices : public ActionTakingServices {
 public:
  bool PreCacheStageEnabled() override { return false; }
  bool PreCacheContinueWhenDiskLimited() override { return false; }
  EvaluationContext& ActionContext() override { return context; }
  ActiveActionRecords* ActionRecords() override { return nullptr; }
  FileLocation DataFolder() override { return dataFolder; }
  void GoNormal() override { calls.push_back("go normal"); }
  void ActionProcessingStarted() override { calls.push_back("processing"); }
  void ResampleOfferAnalysis(std::uint32_t i) override {
    calls.push_back("resample " + std::to_string(i));
  }
  void SendCompletionMessage(std::uint64_t id) override {
    calls.push_back("completion " + std::to_string(id));
  }
  FakeEvaluationContext context;
  FileLocation dataFolder;
  std::vector<std::string> calls;
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line)
      return true;
  return false;
}

class ActionTaking : public EvaluationFixture {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    EvaluationFixture::SetUp();
    StartCryptoForTests();
    ActionMessageHooks::Install(nullptr);
    OptionCache::The().MarkForReload();
    OptionsManager::The().ResetActionLockOmit();
    site = MakeSite("actionsite", SiteType(true, 0, U8(""), U8(""), false));
    ASSERT_NE(site, nullptr);
    CreateDirectoryTree(site->SiteFolder());
    services.dataFolder = FileLocation(TextRef(Data()));
    evaluation = std::make_unique<FakeActionEvaluationServices>(context.get());
    engine = std::make_unique<ActionManager>(host);
    taker = std::make_unique<ActionTaker>(*engine, host, *evaluation, services, busy);
    taker->SetMasthead(FileLocation(TextRef(MastheadFixtures::The().File("action.masthead"))));
  }
  void TearDown() override {
    taker.reset();
    engine.reset();
    OptionCache::The().MarkForReload();
    EvaluationFixture::TearDown();
  }

  std::string SiteUrl() const { return StringOf(site->SiteLocator().Text()); }
  std::string Action(unsigned long long id, const std::string& relevance,
                     const std::string& partHead = "") const {
    return "content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
           "boundary=\"r\"" + nl + "x-pragle-id: " + std::to_string(id) + nl +
           "subject: Action " + std::to_string(id) + nl + Relevance(relevance) + nl + "--r" + nl +
           "content-type: application/x-velkor-devuvazi-action" + nl + "site-context: " +
           SiteUrl() + nl + "pragle-context: " + std::to_string(id) + nl + partHead + nl +
           "run the fix" + nl + "--r--" + nl;
  }
  // The message file signed by signer ("operator" may issue actions, "deputy" may not; ""
  // leaves it unsigned), merged into the index.
  void Write(const std::string& name, const std::string& message, const std::string& signer) {
    const ExampleDeployment& d = ExampleDeployment::The();
    const std::string bytes =
        signer.empty() ? message
        : signer == "operator"
            ? SignedActionBytes(message, d.File("operator.pem"), d.File("operator.key"),
                                d.File("owner-chain.pem"))
            : SignedActionBytes(message, d.File(signer + ".pem"), d.File(signer + ".key"),
                                d.File("operator-chain.pem"));
    MessageFile* f = AddFile(*site, name, bytes);
    Merge(*f);
  }
  std::uint32_t Of(unsigned long long id) {
    const std::uint32_t i = index().FindContentId(id);
    EXPECT_NE(i, AdviceList::kNone) << id;
    return i;
  }
  // An item of the list for the message, with its group headers already read.
  std::unique_ptr<RelevantActionItem> Item(std::uint32_t i,
                                           const std::function<void(ActionGroupHeaderSet&)>& h) {
    auto item = std::make_unique<RelevantActionItem>(i, index().At(i).ContentId());
    item->groupHeaders = std::make_unique<ActionGroupHeaderSet>();
    if (h)
      h(*item->groupHeaders);
    return item;
  }
  bool Take(const TakeActionRequest& r, RelevantActionItem* item, bool& remove) {
    return taker->TakeAction(r, item, remove);
  }

  NotationHost host;
  TakingServices services;
  std::unique_ptr<FakeActionEvaluationServices> evaluation;
  std::unique_ptr<ActionManager> engine;
  std::unique_ptr<ActionTaker> taker;
  ActionBusyState busy;
};

constexpr auto kRestart = ActionShellParser::CommandType(28);

TEST_F(ActionTaking, EachOutcomeOfOneCall) {
  using H = ActionGroupHeaderSet;
  struct Case {
    const char* name;
    std::string signer;
    std::string relevance;
    std::function<void(H&)> headers;
    bool userApproved;
    ActionShellParser::CommandType restartType;
    bool login;
    bool result;
    std::uint8_t code;  // the state's code after the call; failed bit set when not 0
    bool started;
    bool requestSent;
    bool restartOnly;
    const char* logLine;  // a line the call logs for the action, "" none
    std::string partHead = "";
  };
  const std::string ui = "action-ui-1: 1,0,1" + nl;
  const std::vector<Case> cases = {
      {"started", "operator", "true", nullptr, true, {}, false, true, 0, true, false, false,
       "Action signature verified for Execution"},
      {"unauthorized signer", "deputy", "true", nullptr, true, {}, false, false, 222, false,
       false, false, "action failed signature verification for Execution"},
      {"unsigned", "", "true", nullptr, true, {}, false, false, 222, false, false, false,
       "action failed signature verification for Execution"},
      {"blocked by its activation", "operator", "true", nullptr, true, {}, false, false, 1, false,
       false, false, "", "activate-when: 1 = 2" + nl},
      {"no longer relevant", "operator", "1 = 2", nullptr, true, {}, false, false, 0, false,
       false, false, ""},
      {"user asked", "operator", "true", nullptr, false, {}, true, true, 0, false, true, false,
       "Action signature verified for UI", ui},
      {"user asked, unauthorized signer", "deputy", "true", nullptr, false, {}, true, false, 222,
       false, false, false, "action failed signature verification for UI", ui},
      {"restart staged", "operator", "true", nullptr, false, kRestart, false, true, 220, false,
       false, true, ""},
      {"restart question", "operator", "true", nullptr, false, kRestart, true, true, 220, false,
       true, false, ""},
  };
  unsigned long long id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    Write("a" + std::to_string(id) + ".zqf", Action(id, c.relevance, c.partHead), c.signer);
    const std::uint32_t i = Of(id);
    std::unique_ptr<RelevantActionItem> item = Item(i, c.headers);
    host.constraints.localLogin = c.login;
    host.calls.clear();
    host.requests.clear();
    engine->SetRestartOnlyState(false);
    engine->StopActiveAction(false);
    TakeActionRequest r;
    r.adviceIndex = i;
    r.userApproved = c.userApproved;
    r.restartType = c.restartType;
    bool remove = true;
    const bool result = Take(r, c.restartType != ActionShellParser::CommandType(0) ? nullptr
                                                                                  : item.get(),
                             remove);
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(remove);
    const ActionState s = host.State(i);
    EXPECT_EQ(s.actionCode, c.code);
    if (c.code != 0) {
      EXPECT_NE(s.actionFlags & ActionStateFlag::failed, 0);
    }
    ASSERT_EQ(engine->IsActiveAction(), c.started);
    if (c.started) {
      EXPECT_EQ(engine->ActiveAction()->ActionId(), id);
      EXPECT_TRUE(Contains(host.calls, "log " + std::to_string(i) + " starting action"));
      EXPECT_EQ(busy.busyActionId, id);
      EXPECT_EQ(engine->CreateDeleteCount(), 1u);
      engine->ResetCreateDeleteCount();
    }
    EXPECT_EQ(host.requests.size(), c.requestSent ? 1u : 0u);
    EXPECT_EQ(engine->RestartOnlyState(), c.restartOnly);
    if (*c.logLine != 0) {
      EXPECT_TRUE(Contains(host.calls, "log " + std::to_string(i) + " " + c.logLine));
    }
    EXPECT_EQ(item->walkHold, c.requestSent && c.restartType == ActionShellParser::CommandType(0));
  }
  engine->StopActiveAction(false);
}

// A group of two sub-actions, signed by the operator: its first sub-action starts, and the
// group's start is logged and shown before the sub-action's.
TEST_F(ActionTaking, AGroupStartsItsFirstSubAction) {
  const std::string group =
      Digest({Action(701, "2 = 2"), Action(702, "2 = 2")},
             "x-pragle-id: 700" + nl + "subject: Group 700" + nl +
                 "x-action-component-type: Group Header" + nl + Relevance("true"));
  Write("group.zqf", group, "operator");
  for (unsigned long long id : {701ULL, 702ULL}) {
    NotationReference n(index().At(Of(id)));
    n.Set()->GetActionState().actionFlags |= action_state_flags::action;
  }
  const std::uint32_t leader = Of(700);
  ASSERT_TRUE(index().IsMultiActionGroupLeader(leader));
  // The signed wrapper and the group are relevant, as the background evaluation found.
  for (std::uint32_t k = 0; k <= leader; ++k)
    index().At(k).SetRelevant(true, k, kRelevanceEvaluated);
  std::unique_ptr<RelevantActionItem> item = Item(leader, nullptr);
  TakeActionRequest r;
  r.adviceIndex = leader;
  r.userApproved = true;
  bool remove = true;
  EXPECT_TRUE(Take(r, item.get(), remove));
  EXPECT_FALSE(remove);
  ASSERT_TRUE(engine->IsActiveAction());
  EXPECT_EQ(engine->ActiveAction()->ActionId(), 701u);
  EXPECT_EQ(engine->ActiveAction()->AdviceIndex(), Of(701));
  EXPECT_TRUE(Contains(host.calls, "log " + std::to_string(leader) + " starting group action"));
  EXPECT_TRUE(Contains(host.calls, "log " + std::to_string(Of(701)) + " starting sub action"));
  ASSERT_EQ(host.progressRecords.size(), 2u);
  EXPECT_TRUE(host.progressRecords[0].group);
  EXPECT_EQ(host.progressRecords[0].actionId, 700u);
  EXPECT_EQ(StringOf(host.progressRecords[0].subActionIds.Ref()), "701,702");
  EXPECT_EQ(host.progressRecords[1].actionId, 701u);
  // The group runs: its marker is set and its current sub-action is the first.
  const ActionState s = host.State(leader);
  EXPECT_EQ(s.fourthCounter, groupRunningMarker);
  EXPECT_EQ(s.thirdCounter, 1u);
  engine->StopActiveAction(false);
}

// The constraint environment with one subscribed site, locked or not.
class OneSiteEnvironment : public FakeConstraintEnvironment {
 public:
  bool HasSiteWithUrl(const UStringRef<UTF8>& url) override { return StringOf(url) == siteUrl; }
  bool LockedSiteEnabled() override { return true; }
  bool IsLockedSite(const UStringRef<UTF8>& url) override {
    return locked && StringOf(url) == siteUrl;
  }
  bool IsActionSiteName(const UStringRef<UTF8>& name) override {
    return StringOf(name) == actionSiteName;
  }
  std::string siteUrl;
  bool locked = true;
  std::string actionSiteName;
};

class LockingEvaluationServices : public FakeActionEvaluationServices {
 public:
  using FakeActionEvaluationServices::FakeActionEvaluationServices;
  bool LockedSiteEnabled() override { return true; }
  bool IsLockedSite(const Site&) override { return locked; }
  bool locked = true;
};

// A group whose site is outside the allow-list waits with 245, and is taken again once the
// site leaves the locked list.
TEST_F(ActionTaking, AGroupOfALockedSiteWaitsUntilItsSiteIsUnlocked) {
  LockingEvaluationServices locking(context.get());
  ActionTaker lockedTaker(*engine, host, locking, services, busy);
  Write("locked.zqf",
        Digest({Action(801, "2 = 2")}, "x-pragle-id: 800" + nl +
                                           "x-action-component-type: Group Header" + nl +
                                           Relevance("true")),
        "operator");
  const std::uint32_t leader = Of(800);
  std::unique_ptr<RelevantActionItem> item = Item(leader, nullptr);
  TakeActionRequest r;
  r.adviceIndex = leader;
  r.userApproved = true;
  bool remove = false;
  EXPECT_FALSE(lockedTaker.TakeAction(r, item.get(), remove));
  const ActionState s = host.State(leader);
  EXPECT_EQ(s.actionCode, 245);
  EXPECT_NE(s.actionFlags & ActionStateFlag::failed, 0);
  EXPECT_FALSE(engine->IsActiveAction());
  OneSiteEnvironment env;
  env.siteUrl = SiteUrl();
  EXPECT_TRUE(item->constraint.ConstraintNotChanged(s, leader, nullptr, env)) << "still locked";
  env.locked = false;
  EXPECT_FALSE(item->constraint.ConstraintNotChanged(s, leader, nullptr, env))
      << "the unlocked site's group is taken again";
}

// A distributor's action waits with 235 while the distributor's site is not subscribed, and
// is taken again once it is.
TEST_F(ActionTaking, ADistributorsActionWaitsForTheDistributorsSite) {
  site = MakeSite("mailbox", MailboxSite());
  ASSERT_NE(site, nullptr);
  CreateDirectoryTree(site->SiteFolder());
  Write("mail.zqf", Action(901, "true"), "");
  const std::uint32_t i = Of(901);
  std::unique_ptr<RelevantActionItem> item = Item(i, [](ActionGroupHeaderSet& h) {
    h.distributor = U8("distributor-site");
  });
  TakeActionRequest r;
  r.adviceIndex = i;
  r.userApproved = true;
  bool remove = false;
  EXPECT_FALSE(Take(r, item.get(), remove));
  const ActionState s = host.State(i);
  EXPECT_EQ(s.actionCode, 235);
  EXPECT_NE(s.actionFlags & ActionStateFlag::failed, 0);
  OneSiteEnvironment env;
  EXPECT_TRUE(item->constraint.ConstraintNotChanged(s, i, nullptr, env)) << "still missing";
  env.actionSiteName = "distributor-site";
  EXPECT_FALSE(item->constraint.ConstraintNotChanged(s, i, nullptr, env))
      << "the distributor's site arrived";
}

// The inspectors reach the engine's action data through the agent's evaluation context: the
// running action, the action under evaluation and an action named by its id.
TEST_F(ActionTaking, TheInspectorsReadTheEnginesActions) {
  const InspectorContext* evaluationContext = context.get();
  const auto* area = dynamic_cast<const InspectorActionContext*>(evaluationContext);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->Operations().activeAction, nullptr) << "no engine installed";
  EXPECT_EQ(area->Operations().actionById, nullptr);

  Write("run.zqf", Action(1301, "true"), "operator");
  Write("other.zqf", Action(1302, "true"), "operator");
  const std::uint32_t i = Of(1301);
  std::unique_ptr<RelevantActionItem> item = Item(i, nullptr);
  TakeActionRequest r;
  r.adviceIndex = i;
  r.userApproved = true;
  bool remove = false;
  ASSERT_TRUE(Take(r, item.get(), remove));

  EngineActionInspectors inspectors(*engine);
  context->InstallActionData(&inspectors);
  const InspectorActionContext::Table& t = area->Operations();
  InspectorActionData data;
  ASSERT_TRUE(t.activeAction(*area, data));
  EXPECT_TRUE(data.active);
  EXPECT_EQ(data.id, 1301u);
  EXPECT_EQ(data.adviceIndex, i);
  EXPECT_EQ(data.originId, 1301u) << "its pragle-context";

  InspectorActionData other;
  ASSERT_TRUE(t.actionById(*area, 1302, other, nullptr));
  EXPECT_EQ(other.id, 1302u);
  EXPECT_FALSE(other.active);
  InspectorActionData running;
  ASSERT_TRUE(t.actionById(*area, 1301, running, nullptr));
  EXPECT_TRUE(running.active);
  InspectorActionData none;
  EXPECT_FALSE(t.actionById(*area, 999999, none, nullptr));

  index().SetCurrentEvaluationIndex(i);
  InspectorActionData current;
  EXPECT_TRUE(t.currentAction(*area, current));
  EXPECT_EQ(current.id, 1301u);
  EXPECT_TRUE(current.active);
  index().SetCurrentEvaluationIndex(0xFFFFFFFF);

  engine->StopActiveAction(false);
  InspectorActionData after;
  EXPECT_FALSE(t.activeAction(*area, after)) << "nothing runs";
  context->InstallActionData(nullptr);
  EXPECT_EQ(area->Operations().currentAction, nullptr);
}

}  // namespace
