// Taking an action from real message files, signed at test time by the example deployment's
// signers: the messages are merged into the index and evaluated by the relevance engine,
// the signature checks read the action masthead and the site's certificates, and the host
// is the engine's fake over the index's notations. Only the download gating and the user
// interface are the test's.
#include "actions/engine/action_taking.h"
#include "content/evaluation/action_parameter_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/engine/action_inspectors.h"
#include "actions/engine/action_completion.h"
#include "actions/engine/action_message.h"
#include "actions/engine/agent_engine_host.h"
#include "actions/engine/group_actions.h"
#include "actions/script/action_syntax_error.h"
#include "runtime/control/options_manager.h"
#include "testing/content/background_evaluation_test_fixture.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/actions/fake_action_evaluation_services.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/actions/quiet_download_jobs.h"
#include "testing/actions/signed_action_file.h"
#include "testing/trust/masthead_fixtures.h"

using namespace orv::commands;
using namespace orv::script;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::values;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using namespace authoring;

// The engine's fake host whose action states are the index's notations.
class NotationHost : public FakeActionEngineHost {
 public:
  std::uint32_t AdviceCount() override { return AdviceList::TheAdviceList().Count(); }
  AdviceEntryInfo Entry(std::uint32_t i) override {
    const MessageLocation& l = AdviceList::TheAdviceList().At(i);
    AdviceEntryInfo info;
    info.flags = l.Flags();
    info.contentId = l.ContentId();
    info.actionSite = l.File().GetSite().GetSiteType().isActionSite;
    return info;
  }
  bool IsLeafOrGroupLeader(std::uint32_t i) override {
    AdviceList& list = AdviceList::TheAdviceList();
    return list.IsLeafOrGroupLeader(list.At(i), i);
  }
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
                     const std::string& partHead = "", const std::string& head = "") const {
    return "content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
           "boundary=\"r\"" +
           nl + "x-pragle-id: " + std::to_string(id) + nl + "subject: Action " +
           std::to_string(id) + nl + head + Relevance(relevance) + nl + "--r" + nl +
           "content-type: application/x-velkor-devuvazi-action" + nl +
           "site-context: " + SiteUrl() + nl + "pragle-context: " + std::to_string(id) + nl +
           partHead + nl + "run the fix" + nl + "--r--" + nl;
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
  // A request the user already approved.
  static TakeActionRequest Approved(std::uint32_t i) {
    TakeActionRequest r;
    r.adviceIndex = i;
    r.userApproved = true;
    return r;
  }
  bool Take(const TakeActionRequest& r, RelevantActionItem* item, bool& remove) {
    return taker->TakeAction(r, item, remove);
  }

  NotationHost host;
  TakingServices services;
  std::unique_ptr<FakeActionEvaluationServices> evaluation;
  // The gate's walk found one file the action needs.
  void RequireOneFile() {
    evaluation->downloadList.AddOrdinal(U8("http://relay.example/fix.bin"), U8("size:7"),
                                        U8("sha1:null"), U8(""), true, false);
  }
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
    std::string head = "";  // more header lines of the message
    bool offered = false;
  };
  const std::string ui = "action-ui-1: 1,0,1" + nl;
  const std::vector<Case> cases = {
      {"started",
       "operator",
       "true",
       nullptr,
       true,
       {},
       false,
       true,
       0,
       true,
       false,
       false,
       "Action signature verified for Execution"},
      {"unauthorized signer",
       "deputy",
       "true",
       nullptr,
       true,
       {},
       false,
       false,
       222,
       false,
       false,
       false,
       "action failed signature verification for Execution"},
      {"unsigned",
       "",
       "true",
       nullptr,
       true,
       {},
       false,
       false,
       222,
       false,
       false,
       false,
       "action failed signature verification for Execution"},
      {"blocked by its activation",
       "operator",
       "true",
       nullptr,
       true,
       {},
       false,
       false,
       1,
       false,
       false,
       false,
       "",
       "activate-when: 1 = 2" + nl},
      {"no longer relevant",
       "operator",
       "1 = 2",
       nullptr,
       true,
       {},
       false,
       false,
       0,
       false,
       false,
       false,
       ""},
      {"user asked",
       "operator",
       "true",
       nullptr,
       false,
       {},
       true,
       true,
       0,
       false,
       true,
       false,
       "Action signature verified for UI",
       ui},
      {"user asked, unauthorized signer",
       "deputy",
       "true",
       nullptr,
       false,
       {},
       true,
       false,
       222,
       false,
       false,
       false,
       "action failed signature verification for UI",
       ui},
      {"offer announced",
       "operator",
       "true",
       nullptr,
       false,
       {},
       true,
       true,
       0,
       false,
       false,
       false,
       "",
       "",
       "x-offer: 1" + nl,
       true},
      {"restart staged", "operator", "true", nullptr, false, kRestart, false, true, 220, false,
       false, true, ""},
      {"restart question", "operator", "true", nullptr, false, kRestart, true, true, 220, false,
       true, false, ""},
  };
  unsigned long long id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    Write("a" + std::to_string(id) + ".zqf", Action(id, c.relevance, c.partHead, c.head), c.signer);
    const std::uint32_t i = Of(id);
    std::unique_ptr<RelevantActionItem> item = Item(i, c.headers);
    host.constraints.localLogin = c.login;
    host.calls.clear();
    host.requests.clear();
    host.offers.clear();
    engine->SetRestartOnlyState(false);
    engine->StopActiveAction(false);
    TakeActionRequest r;
    r.adviceIndex = i;
    r.userApproved = c.userApproved;
    r.restartType = c.restartType;
    bool remove = true;
    const bool result =
        Take(r, c.restartType != ActionShellParser::CommandType(0) ? nullptr : item.get(), remove);
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(remove);
    const ActionState s = host.State(i);
    EXPECT_EQ(s.actionCode, c.code);
    if (c.code != 0) {
      EXPECT_NE(s.actionFlags & ActionStateFlag::codeInForce, 0);
    }
    ASSERT_EQ(engine->IsActiveAction(), c.started);
    if (c.started) {
      EXPECT_EQ(engine->ActiveAction()->ActionId(), id);
      EXPECT_NE(RunningActionParameters(*engine), nullptr);
      EXPECT_EQ(engine->CurrentParameterTable(), nullptr) << "only while the call runs";
      EXPECT_TRUE(Contains(host.calls, "log " + std::to_string(i) + " starting action"));
      EXPECT_EQ(busy.busyActionId, id);
      EXPECT_EQ(engine->CreateDeleteCount(), 1u);
      engine->ResetCreateDeleteCount();
    }
    EXPECT_EQ(host.requests.size(), c.requestSent ? 1u : 0u);
    ASSERT_EQ(host.offers.size(), c.offered ? 1u : 0u);
    if (c.offered) {
      EXPECT_EQ(host.offers[0].actionId, id);
      EXPECT_TRUE(host.offers[0].relevant);
      EXPECT_TRUE(Contains(host.calls, "analysis " + std::to_string(id)));
    }
    EXPECT_EQ(engine->RestartOnlyState(), c.restartOnly);
    if (*c.logLine != 0) {
      EXPECT_TRUE(Contains(host.calls, "log " + std::to_string(i) + " " + c.logLine));
    }
    EXPECT_EQ(item->walkHold, c.requestSent && c.restartType == ActionShellParser::CommandType(0));
    if (c.restartOnly) {
      EXPECT_NE(s.actionFlags & ActionStateFlag::restartPending, 0);
      EXPECT_NE(s.actionFlags & ActionStateFlag::restartNotShutdown, 0);
      EXPECT_TRUE(Contains(host.calls, "force report"));
      EXPECT_TRUE(Contains(host.calls, "restart pending"));
      EXPECT_EQ(engine->LastRestartAttempt(), Instant()) << "the first attempt comes next";
    }
    if (c.requestSent) {
      const UIActionRequest& q = host.requests.at(0);
      EXPECT_EQ(q.actionId, id);
      EXPECT_EQ(q.restartQuestion, c.restartType != ActionShellParser::CommandType(0));
      EXPECT_EQ(q.requestedRestartType, c.restartType);
      if (!q.restartQuestion) {
        // "action-ui-1: 1,0,1": a user is required, the request may be cancelled.
        EXPECT_TRUE(q.requireUser);
        EXPECT_FALSE(q.noUserRequired);
        EXPECT_TRUE(q.allowCancel);
        EXPECT_FALSE(q.secondFlag);
        EXPECT_EQ(StringOf(q.script.Ref()), "run the fix");
      }
    }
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
  bool remove = true;
  const TakeActionRequest r = Approved(leader);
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
  EXPECT_EQ(s.EndLine(), groupRunningMarker);
  EXPECT_EQ(s.CurrentLine(), 1u);
  engine->StopActiveAction(false);
}

// A restart request for an action with a post-action message, while a user is logged on:
// the request carries the message; a restart the script asked for is a restart question.
TEST_F(ActionTaking, ARestartRequestWithAPostActionMessageAsksWithThatMessage) {
  Write("message.zqf",
        Action(1701, "true",
               "post-action-ui-message-title: Restart%20needed" + nl +
                   "post-action-ui-message-text: Save%20your%20work" + nl +
                   "action-ui-name: Install the update" + nl),
        "operator");
  const std::uint32_t i = Of(1701);
  host.constraints.localLogin = true;
  for (const bool fromScript : {false, true}) {
    SCOPED_TRACE(fromScript ? "from the script" : "from the header");
    host.requests.clear();
    TakeActionRequest r;
    r.adviceIndex = i;
    r.restartType = kRestart;
    r.restartPreset = fromScript;
    r.delaySeconds = 60;
    bool remove = false;
    EXPECT_TRUE(Take(r, nullptr, remove));
    ASSERT_EQ(host.requests.size(), 1u);
    const UIActionRequest& q = host.requests[0];
    EXPECT_EQ(q.restartQuestion, fromScript);
    EXPECT_EQ(q.requestedRestartType, kRestart) << "the user's answer is the restart's";
    if (!fromScript) {
      EXPECT_EQ(StringOf(q.title.Ref()), "Restart needed");
      ASSERT_GE(q.texts.size(), 2u);
      EXPECT_EQ(StringOf(q.texts[0].Ref()), "Save your work");
    } else {
      EXPECT_EQ(q.postponeSeconds, 60u) << "the script's delay";
      // The question names the action it comes from, as its title too: the dialog lists a
      // request by its title.
      ASSERT_EQ(q.texts.size(), 1u);
      EXPECT_EQ(StringOf(q.texts[0].Ref()), "Install the update");
      EXPECT_EQ(StringOf(q.title.Ref()), "Install the update");
    }
    EXPECT_EQ(host.State(i).actionCode, 220);
    EXPECT_FALSE(engine->RestartOnlyState()) << "a user decides";
  }
}

// A group whose last sub-action ran ends, and the restart its "post-action-shutdown" names is
// staged through a nested call (nobody is logged on).
TEST_F(ActionTaking, AFinishedGroupTakesTheRestartItNames) {
  const std::string group = Digest(
      {Action(1601, "2 = 2")},
      "x-pragle-id: 1600" + nl + "x-action-component-type: Group Header" + nl + Relevance("true"));
  Write("finished.zqf", group, "operator");
  {
    NotationReference n(index().At(Of(1601)));
    n.Set()->GetActionState().actionFlags |= action_state_flags::action;
  }
  const std::uint32_t leader = Of(1600);
  for (std::uint32_t k = 0; k <= leader; ++k)
    index().At(k).SetRelevant(true, k, kRelevanceEvaluated);
  // The group runs and its one sub-action is behind it.
  ActionState running = host.State(leader);
  SetGroupActive(running, Instant::Now());
  running.SetCurrentLine(2);
  host.SetState(leader, running);
  std::unique_ptr<RelevantActionItem> item = Item(leader, [](ActionGroupHeaderSet& h) {
    const std::string restart = "restart";
    h.postActionShutdown << ConstData(restart.data(), restart.size());
  });
  bool remove = false;
  EXPECT_FALSE(Take(Approved(leader), item.get(), remove)) << "nothing started";
  EXPECT_FALSE(engine->IsActiveAction());
  EXPECT_TRUE(
      Contains(host.calls, "log " + std::to_string(leader) + " ending group action (completed)"));
  EXPECT_TRUE(Contains(services.calls, "completion 1600"));
  EXPECT_TRUE(engine->RestartOnlyState()) << "the restart is staged";
  const ActionState s = host.State(leader);
  EXPECT_EQ(s.EndLine(), 0u) << "the group no longer runs";
  EXPECT_NE(s.actionFlags & ActionStateFlag::restartPending, 0);
  EXPECT_EQ(s.actionCode, 220);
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
  bool remove = false;
  const TakeActionRequest r = Approved(leader);
  EXPECT_FALSE(lockedTaker.TakeAction(r, item.get(), remove));
  const ActionState s = host.State(leader);
  EXPECT_EQ(s.actionCode, 245);
  EXPECT_NE(s.actionFlags & ActionStateFlag::codeInForce, 0);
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
  std::unique_ptr<RelevantActionItem> item =
      Item(i, [](ActionGroupHeaderSet& h) { h.distributor = U8("distributor-site"); });
  bool remove = false;
  const TakeActionRequest r = Approved(i);
  EXPECT_FALSE(Take(r, item.get(), remove));
  const ActionState s = host.State(i);
  EXPECT_EQ(s.actionCode, 235);
  EXPECT_NE(s.actionFlags & ActionStateFlag::codeInForce, 0);
  OneSiteEnvironment env;
  EXPECT_TRUE(item->constraint.ConstraintNotChanged(s, i, nullptr, env)) << "still missing";
  env.actionSiteName = "distributor-site";
  EXPECT_FALSE(item->constraint.ConstraintNotChanged(s, i, nullptr, env))
      << "the distributor's site arrived";
}

// An action script that downloads starts only with its files moved into the site's download
// folder: a download manager that cannot move them fails the action with 213.
TEST_F(ActionTaking, AFailedMoveOfTheDownloadedFilesFailsTheAction) {
  Write("moving.zqf", Action(1401, "true"), "operator");
  const std::uint32_t i = Of(1401);
  std::unique_ptr<RelevantActionItem> item = Item(i, nullptr);
  // Syntax-checked, with download commands.
  item->downloadStateFlags = {false, true, false, false};
  RequireOneFile();
  bool remove = false;
  const TakeActionRequest r = Approved(i);
  EXPECT_THROW(Take(r, item.get(), remove), DownloadJobFailed);
  EXPECT_TRUE(
      Contains(host.calls, "log " + std::to_string(i) + " MoveFiles before running action failed"));
  ASSERT_TRUE(engine->IsActiveAction()) << "the failure record";
  const auto* failure = dynamic_cast<const ActiveAction*>(engine->ActiveAction());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->State(), ActiveActionState::Failed);
  EXPECT_EQ(failure->FailureCode(), 213);
  EXPECT_FALSE(Contains(host.calls, "log " + std::to_string(i) + " starting action"));
  engine->StopActiveAction(false);
}

// A secure parameter this agent cannot open ends the action failed, as a badly formed one
// does, so that it is not taken again on every pass.
TEST_F(ActionTaking, ASecureParameterThatDoesNotOpenFailsTheAction) {
  Write("sealed.zqf", Action(1402, "true", "action-parameter: \"key\" = secure \"c2VjcmV0\"" + nl),
        "operator");
  const std::uint32_t i = Of(1402);
  std::unique_ptr<RelevantActionItem> item = Item(i, nullptr);
  evaluation->decryptionFails = true;
  bool remove = false;
  EXPECT_THROW(Take(Approved(i), item.get(), remove), ActionParameterDecryptionFailure);
  EXPECT_EQ(evaluation->decrypted, 1);
  EXPECT_TRUE(
      Contains(host.calls, "log " + std::to_string(i) + " Action Parameter Decryption Failure."));
  ASSERT_TRUE(engine->IsActiveAction()) << "the failure record";
  const auto* failure = dynamic_cast<const ActiveAction*>(engine->ActiveAction());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->State(), ActiveActionState::Failed);
  EXPECT_EQ(failure->FailureCode(), taking_codes::badlyFormed);
  EXPECT_FALSE(Contains(host.calls, "log " + std::to_string(i) + " starting action"));
  engine->StopActiveAction(false);
}

// A download manager whose finished job holds one file.
class MovingJobs : public QuietDownloadJobs {
 public:
  void Cancel(std::uint64_t id, const UStringRef<UTF8>&) override { cancelled.push_back(id); }
  bool MoveFiles(std::uint64_t id, const UStringRef<UTF8>&, const FileLocation& folder) override {
    moved.push_back(id);
    WriteFile(StringOf(folder.PathRef().Ref()) + "/fix.bin", "payload");
    return true;
  }
  std::vector<std::uint64_t> moved;
  std::vector<std::uint64_t> cancelled;
};

TEST_F(ActionTaking, TheDownloadedFilesAreMovedIntoAnEmptiedFolder) {
  MovingJobs jobs;
  engine->SetDownloadJobs(&jobs);
  Write("moved.zqf", Action(1501, "true"), "operator");
  const std::uint32_t i = Of(1501);
  const std::string folder =
      StringOf(StoragePath::SiteDownloadLocation(site->SiteFolder()).PathRef().Ref());
  CreateDirectoryTree(FileLocation(TextRef(folder)));
  WriteFile(folder + "/stale.bin", "left by another action");
  std::unique_ptr<RelevantActionItem> item = Item(i, nullptr);
  item->downloadStateFlags = {false, true, false, false};
  RequireOneFile();
  bool remove = false;
  const TakeActionRequest r = Approved(i);
  EXPECT_TRUE(Take(r, item.get(), remove));
  EXPECT_EQ(jobs.moved, std::vector<std::uint64_t>{1501});
  EXPECT_TRUE(jobs.cancelled.empty());
  EXPECT_EQ(ReadFile(folder + "/fix.bin"), "payload");
  EXPECT_FALSE(Exists(FileLocation(TextRef(folder + "/stale.bin"))));
  ASSERT_TRUE(engine->IsActiveAction());
  EXPECT_EQ(engine->ActiveAction()->ActionId(), 1501u);
  engine->StopActiveAction(false);
  engine->SetDownloadJobs(nullptr);
}

// Download lines only in branches the walk did not take: no job ever ran, nothing is moved,
// and the action runs with an empty download folder.
TEST_F(ActionTaking, DownloadsOnlyInBranchesNotTakenAreNotMoved) {
  MovingJobs jobs;
  engine->SetDownloadJobs(&jobs);
  Write("skipped.zqf", Action(1502, "true"), "operator");
  const std::uint32_t i = Of(1502);
  std::unique_ptr<RelevantActionItem> item = Item(i, nullptr);
  item->downloadStateFlags = {false, true, false, false};
  evaluation->downloadList.AddOrdinal(U8("http://relay.example/fix.bin"), U8("size:7"),
                                      U8("sha1:null"), U8(""), false, false);
  bool remove = false;
  EXPECT_TRUE(Take(Approved(i), item.get(), remove));
  EXPECT_TRUE(jobs.moved.empty());
  EXPECT_FALSE(
      Contains(host.calls, "log " + std::to_string(i) + " MoveFiles before running action failed"));
  ASSERT_TRUE(engine->IsActiveAction());
  EXPECT_EQ(engine->ActiveAction()->ActionId(), 1502u);
  engine->StopActiveAction(false);
  engine->SetDownloadJobs(nullptr);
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
  bool remove = false;
  const TakeActionRequest r = Approved(i);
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

  // A record answers only for its own action's parameters: the table being prepared for
  // 1302 is not the running action's.
  ActionParameterTable prepared;
  ASSERT_EQ(prepared.Add(U8("\"site\" = \"east\"\n"), false), ActionParameterTable::added);
  engine->SetCurrentParameterTable(&prepared, 1302);
  UStringRef<UTF8> value;
  ASSERT_NE(other.findParameter, nullptr);
  EXPECT_TRUE(other.findParameter(other.id, U8("site"), value));
  EXPECT_EQ(std::string(value.begin(), value.end()), "east");
  EXPECT_FALSE(running.findParameter(running.id, U8("site"), value));
  engine->SetCurrentParameterTable(nullptr);
  EXPECT_FALSE(other.findParameter(other.id, U8("site"), value));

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

namespace {

// The agent's side of UpdateActionState over the real index: the message's failed mark
// follows the outcome, and sampling the analysis again of an entry outside the master
// action site changes nothing.
TEST_F(ActionTaking, TheAgentsBookkeepingKeepsTheFailedMark) {
  Write("kept.zqf", Action(1403, "true"), "operator");
  const std::uint32_t i = Of(1403);
  AgentEngineHost agent;
  EXPECT_FALSE(agent.MessageFailed(i));
  UpdateActionState(*engine, host, agent, i, true, false, true, true, true);
  EXPECT_TRUE(agent.MessageFailed(i));
  EXPECT_TRUE(index().At(i).Has(MessageFlag::failed));
  UpdateActionState(*engine, host, agent, i, true, false, false, true, true);
  EXPECT_TRUE(agent.MessageFailed(i)) << "only with record failed";
  UpdateActionState(*engine, host, agent, i, false, false, true, true, true);
  EXPECT_FALSE(agent.MessageFailed(i));
  EXPECT_FALSE(agent.MessageFailed(index().Count())) << "an index past the end";
  agent.SetMessageFailed(index().Count(), true);
}

}  // namespace

}  // namespace orv::action_engine
