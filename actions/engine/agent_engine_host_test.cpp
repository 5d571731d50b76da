// The agent's restart seam: the system's shutdown command runs below the system root, never
// the machine's own, and without a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "actions/engine/agent_action_engine.h"
#include "actions/engine/agent_engine_host.h"
#include "actions/engine/group_actions.h"
#include "actions/engine/action_manager.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/url.h"
#include "agent/service/neighbour_services.h"
#include "runtime/control/control_commands.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "testing/content/advice_list_test_fixture.h"
#include "testing/foundation/test_support.h"
#include "foundation/settings/system_root.h"
#include "ui/agent/pelm_offer_manager.h"
#include "ui/agent/ui_data.h"
#include "ui/agent/ui_interface.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::script;
using namespace orv::agent_ui;
using namespace orv::messages;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;
using namespace orv::registry;

namespace orv::action_engine {

namespace {

class SystemRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.Path();
    ASSERT_EQ(std::system(("mkdir -p " + root_ + "/usr/sbin").c_str()), 0);
    SettingsSystemRoot::Set(FileLocation(root_.c_str()));
  }
  void TearDown() override { SettingsSystemRoot::Reset(); }
  // A recorder at the shutdown command's place: one argument a line, then its status.
  void Recorder(int status) {
    const std::string path = root_ + "/usr/sbin/shutdown";
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << root_
                        << "/args\nexit " << status << "\n";
    chmod(path.c_str(), 0755);
  }
  std::string Args() {
    std::ifstream in(root_ + "/args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempFolder dir_;
  std::string root_;
};

TEST_F(SystemRoot, TheShutdownCommandRunsBelowTheRootWithItsArgumentsWhole) {
  Recorder(0);
  SystemRootCommandRunner runner;
  const std::string message = "Restart; $(touch " + root_ + "/owned) \"now\"";
  EXPECT_EQ(runner.Run(ShutdownCommand(ActionShellParser::CMD_RESTART, 60, message)), 0);
  EXPECT_EQ(Args(), "-y\n-g60\n-i\n6\n" + message + "\n");
  struct stat st {};
  EXPECT_NE(stat((root_ + "/owned").c_str(), &st), 0) << "a shell ran the message";
}

TEST_F(SystemRoot, TheCommandsStatusComesBackAndAMissingProgramFails) {
  SystemRootCommandRunner runner;
  EXPECT_EQ(runner.Run(ShutdownCommand(ActionShellParser::CMD_SHUTDOWN, 0, "m")), -1);
  Recorder(3);
  EXPECT_EQ(runner.Run(ShutdownCommand(ActionShellParser::CMD_SHUTDOWN, 0, "m")), 3);
  EXPECT_EQ(Args(), "-y\n-g0\n-i\n5\nm\n");
  EXPECT_EQ(runner.Run({"relative/shutdown"}), -1);
  EXPECT_EQ(runner.Run({}), -1);
}

// The index's offers as the offer manager sees them: one offer message at index 0.
struct OneOffer : PelmOfferSource {
  std::uint32_t Count() override { return 1; }
  std::uint64_t ContentId(std::uint32_t) override { return 77; }
  bool Relevant(std::uint32_t) override { return true; }
  bool ActionContent(std::uint32_t) override { return true; }
  bool OfferAcceptedInNotation(std::uint32_t) override { return false; }
  std::uint32_t RunCount(std::uint32_t) override { return 0; }
  bool IsGroupLeader(std::uint32_t) override { return false; }
  void MarkRegistered(std::uint32_t) override {}
  PelmOfferHeaders ReadHeaders(std::uint32_t) override { return {}; }
  std::unique_ptr<UIOfferData> MakeOffer(std::uint32_t, const PelmOfferHeaders&) override {
    return std::make_unique<UIOfferData>();
  }
  void SendActionBody(std::uint32_t, bool, const PelmOfferHeaders&) override {}
  void EvaluateRelevance(std::uint32_t) override {}
  bool StopRequested() override { return false; }
  void Balance() override {}
};

TEST(AgentEngineHostOffers, EntriesLeavingTheIndexWithdrawTheirOffers) {
  OneOffer source;
  PelmOfferManager& offers = PelmOfferManager::The();
  offers.InstallSource(&source);
  offers.SetPelmV3(true);
  offers.AddPelmOffer(0, false);
  AgentEngineHost host;
  host.RemoveAdviceIndices(0, 1);
  std::list<std::unique_ptr<UIData>> sent;
  GetUIMainToIOManQueue().ReadMessages(sent);
  offers.SetPelmV3(false);
  offers.InstallSource(nullptr);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front()->GetKind(), UIRemoveOfferData::kTypeId);
  EXPECT_TRUE(offers.Items().empty());
}

}  // namespace

namespace {

// In the V3 mode the manager announces offers: the engine's own offer path follows the mode,
// and takes the offers back when the mode goes off.
TEST(AgentEngineHostOffers, TheV3ModeTakesTheOffersFromTheEngine) {
  TemporarySettingsRoot root;  // the host reads the engine's settings
  OneOffer source;
  PelmOfferManager& offers = PelmOfferManager::The();
  offers.InstallSource(&source);
  AgentEngineHost host;
  EXPECT_FALSE(host.SelfServiceEnabled());
  offers.SetPelmV3(true);
  EXPECT_TRUE(host.SelfServiceEnabled());
  offers.SetPelmV3(false);
  offers.InstallSource(nullptr);
  EXPECT_FALSE(host.SelfServiceEnabled());
}

}  // namespace

namespace {

std::string Str(const UIText& t) {
  return std::string(reinterpret_cast<const char*>(t.Ref().begin()), t.Ref().SizeInUnits());
}

std::list<std::unique_ptr<UIData>> Sent() {
  std::list<std::unique_ptr<UIData>> sent;
  GetUIMainToIOManQueue().ReadMessages(sent);
  return sent;
}

// The engine's records for the user interface as the channel's queue receives them.
TEST(AgentEngineHostUI, TheCompletionAndDownloadRecordsReachTheQueue) {
  Sent();
  AgentEngineHost host;
  UIMessageRequest completion;
  completion.actionId = 501;
  completion.title = CopiedUString<UTF8>(U8("Done"));
  completion.text = CopiedUString<UTF8>(U8("It went well"));
  completion.completion = true;
  completion.stateText = CopiedUString<UTF8>(U8("Completed"));
  completion.timeoutSeconds = 45;
  completion.remoteConsoles = true;
  host.SendUIMessage(completion);
  host.TellUI(ActionEngineHost::UIRemoval::message, 502);
  host.SendUISetting(ActionEngineHost::UISetting::StartingDownload, 503);
  std::list<std::unique_ptr<UIData>> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  auto it = sent.begin();
  ASSERT_EQ((*it)->GetKind(), UIMessageData::kTypeId);
  const auto& m = static_cast<const UIMessageData&>(**it);
  EXPECT_EQ(m.messageId, 501u);
  EXPECT_EQ(Str(m.title), "Done");
  EXPECT_EQ(Str(m.message), "It went well");
  EXPECT_EQ(Str(m.targetGroup), "");
  EXPECT_EQ(Str(m.actionState), "Completed");
  EXPECT_EQ(m.timeoutSeconds, 45u);
  EXPECT_TRUE(m.completion);
  EXPECT_TRUE(m.remote);
  ++it;
  ASSERT_EQ((*it)->GetKind(), UIRemoveMessageData::kTypeId);
  EXPECT_EQ(static_cast<const UIRemoveMessageData&>(**it).messageId, 502u);
  ++it;
  ASSERT_EQ((*it)->GetKind(), UIStartingDownload::kTypeId);
  EXPECT_EQ(static_cast<const UIStartingDownload&>(**it).actionId, 503u);
}

// A request goes to the UI with each text in its field, so that the message to confirm opens
// its dialog before the action is taken; and the user's answer answers a restart only when the
// request asked for one: taking an action whose header names a restart runs the action first.
TEST(AgentEngineHostUI, ARequestsTextsKeepTheirFieldsAndOnlyARestartRequestsAnswerIsARestart) {
  struct Case {
    const char* name;
    std::vector<const char*> texts;
    ActionShellParser::CommandType requested;
    const char* description;
    const char* confirmation;
    const char* source;
  };
  const ActionShellParser::CommandType none{}, restart = ActionShellParser::CommandType(28);
  const Case cases[] = {
      {"an action to take",
       {"Brings the tools up to date.", "Save your work first."},
       none,
       "Brings the tools up to date.",
       "Save your work first.",
       ""},
      {"an action without a confirmation",
       {"Brings the tools up to date.", ""},
       none,
       "Brings the tools up to date.",
       "",
       ""},
      {"a restart request",
       {"Restart soon", "Restart soon", "Install the update"},
       restart,
       "Restart soon",
       "Restart soon",
       "Install the update"},
  };
  Sent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentEngineHost host;
    UIActionRequest request;
    request.actionId = 520;
    request.title = CopiedUString<UTF8>(U8("Install the update"));
    for (const char* t : c.texts)
      request.texts.push_back(CopiedUString<UTF8>(
          UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(t),
                           reinterpret_cast<const unsigned char*>(t) + std::strlen(t))));
    // The header's restart, shown with the request to take the action.
    request.restartType = c.requested == none ? restart : none;
    request.requestedRestartType = c.requested;
    host.SendActionRequest(request);
    std::list<std::unique_ptr<UIData>> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent.front()->GetKind(), UIActionData::kTypeId);
    auto& a = static_cast<UIActionData&>(*sent.front());
    EXPECT_EQ(Str(a.title), "Install the update");
    EXPECT_EQ(Str(a.shortDescription), c.description);
    EXPECT_EQ(Str(a.preActionMessage), c.confirmation);
    EXPECT_EQ(Str(a.sourceActionTitle), c.source);
    // The user takes it: the record comes back marked.
    a.accepted = true;
    GetIOManToUIMainQueue().WriteMessage(std::move(sent.front()));
    EngineUIReply reply;
    ASSERT_TRUE(host.NextUIReply(reply));
    const auto* answer = std::get_if<ui_reply::Action>(&reply);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->actionId, 520u);
    EXPECT_TRUE(answer->taken);
    EXPECT_EQ(answer->restartType, c.requested);
    EXPECT_FALSE(host.NextUIReply(reply));
  }
}

// The restart a user accepted in the UI held reports and properties back; once the engine
// begins it, they go on.
TEST(AgentEngineHostUI, BeginningTheRestartClearsTheUsersRestartMark) {
  std::atomic<bool>& mark = GetIOManToCtrlManQueue().restartCommand;
  mark = true;
  AgentEngineHost host;
  host.ClearRestartCommand();
  EXPECT_FALSE(mark.load());
}

// What the user interface answers the engine is kept where the rest of the agent reads it:
// the reminder choices in the options manager's settings, the run-at time in the action's
// state; and a masthead that named another content encoding has the agent restart once.
class AgentEngineHostAnswers : public AdviceListFixture {
 protected:
  void SetUp() override {
    AdviceListFixture::SetUp();
    ResetOptionsManagerState();
  }
  void TearDown() override {
    ResetOptionsManagerState();
    AdviceListFixture::TearDown();
  }
};

TEST_F(AgentEngineHostAnswers, TheRemindersAreTheOptionsManagersSettings) {
  AgentEngineHost host;
  const Instant later(std::int64_t{1900000000} * 1000000);
  host.SetRemindTime(later);
  host.SetRemindIntervalSeconds(600);
  OptionsManager& options = OptionsManager::The();
  Instant kept;
  ASSERT_TRUE(options.GetPostponedActionRemindTime(kept));
  EXPECT_EQ(kept, later);
  EXPECT_EQ(options.GetPostponedActionRemindIntervalSeconds(), 600u);
}

TEST_F(AgentEngineHostAnswers, TheRunAtTimeIsTheActionsState) {
  MessageFile* f = AddFile(*site, "action.zqf", "action");
  const std::uint32_t i = Add(*f, PersistentMessageLocationData{kLeaf, 0, 6, 0}, 42);
  AgentEngineHost host;
  const Instant at(std::int64_t{1900000000} * 1000000);
  host.SetRunAtTime(i, at);
  EXPECT_EQ(host.State(i).RunAt().Microseconds(), at.Microseconds());
  host.SetRunAtTime(AdviceList::kNone, at);  // an action no longer in the index: nothing
}

TEST_F(AgentEngineHostAnswers, ANewContentEncodingRestartsTheAgentOnce) {
  AgentEngineHost host;
  EXPECT_FALSE(host.TakeTranscodeRestartNeeded());
  OptionsManager::The().SetTranscodeRestartNeeded(true);
  EXPECT_TRUE(host.TakeTranscodeRestartNeeded());
  EXPECT_FALSE(OptionsManager::The().GetTranscodeRestartNeeded());
  EXPECT_FALSE(host.TakeTranscodeRestartNeeded());
}

// An action held by the download size limit is tested again once the agent is on a relay it
// prefers: the host answers the registration triggers' test (here: the relay it registers
// through is one of its download relays, and it is registered).
TEST_F(AgentEngineHostAnswers, ThePreferredRelayIsTheRegistrationTriggersAnswer) {
  OptionsManager& options = OptionsManager::The();
  options.SetActionSiteInfo(URL(U8("http://server.example:52311/cgi-bin/vkenterprise/actionsite")));
  options.SetConfiguration(false, U8("relay1.example:52311"));
  ControlManager& control = ControlManager::The();
  control.Registered();
  // No action site known: no saved relay few hops away either.
  auto& actionSite = service::NeighbourServices::The().actions.getActionSite;
  actionSite = []() -> Site* { return nullptr; };
  AgentEngineHost host;
  options.SetSecondaryDownloadRelayUrl(U8("http://other.example:52311/vkmirror/downloads/"));
  EXPECT_FALSE(host.IsPreferredRelay());
  options.SetSecondaryDownloadRelayUrl(U8("http://RELAY1.example:52311/vkmirror/downloads/"));
  EXPECT_TRUE(host.IsPreferredRelay());
  control.RunUnregistered(true);
  EXPECT_FALSE(host.IsPreferredRelay()) << "not registered";
  control.Registered();
  EXPECT_TRUE(host.IsPreferredRelay());
  options.SetSecondaryDownloadRelayUrl(U8(""));
  actionSite = nullptr;
}

// A run taken from the action history leaves on the message the marks a run's start leaves,
// in its notation too (the site's save keeps them): failed as the engine found it, that mark
// valid, and no longer newly applicable.
TEST_F(AgentEngineHostAnswers, ARunTakenFromTheHistoryMarksItsMessageAsItsStartWould) {
  MessageFile* f = AddFile(*site, "action.zqf", "action");
  const std::uint32_t i =
      Add(*f, PersistentMessageLocationData{kLeaf | MessageFlag::becameApplicable, 0, 6, 0}, 42);
  AgentEngineHost host;
  const auto marks = [&] {
    NotationReference n(index().At(i));
    return n->Flags() &
           (MessageFlag::failed | MessageFlag::failedValid | MessageFlag::becameApplicable);
  };
  host.MarkRunTaken(i, true);
  EXPECT_EQ(marks(), MessageFlag::failed | MessageFlag::failedValid);
  EXPECT_TRUE(index()[i].Has(MessageFlag::failed | MessageFlag::failedValid));
  host.MarkRunTaken(i, false);
  EXPECT_EQ(marks(), MessageFlag::failedValid);
  host.MarkRunTaken(AdviceList::kNone, true);  // an entry no longer in the index: nothing
}

// An action the engine's list holds is marked in its index entry: the index's evaluation
// does not hand it over again (a done action the engine dropped stays out) until the engine
// drops it from a walk that clears the mark, or the message stops being relevant.
TEST_F(AgentEngineHostAnswers, TheEnginesListMarksItsEntriesSoTheIndexHandsThemOverOnce) {
  Site* master = MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
  MessageFile* f = AddFile(*master, "action.zqf", "action");
  const std::uint32_t i =
      Add(*f, PersistentMessageLocationData{kLeaf | MessageFlag::relevant, 0, 6, 0}, 42);
  {
    NotationReference n(index().At(i));
    n.Set()->GetActionState().actionFlags = action_state_flags::action;
  }
  AgentEngineHost host;
  ActionManager engine(host);
  const auto handed = [&] {
    recorder.calls.clear();
    index().AddRelevantAction(false, true, index().At(i), i, false);
    return recorder.calls == std::vector<std::string>{"action 42 at " + std::to_string(i) + " 0"};
  };
  ASSERT_TRUE(handed());
  engine.AddRelevantAction(i, 42, false);
  EXPECT_TRUE(engine.IsRelevantAction(42));
  EXPECT_FALSE(handed()) << "held by the engine";
  host.SetInActionList(i, false);
  EXPECT_TRUE(handed()) << "dropped: the index hands it over again";
  host.SetInActionList(AdviceList::kNone, true);  // an entry no longer in the index: nothing
}

// A group member whose pre-cached files another job evicted has a "removed" mark in its own
// download folder (global data / "__Download" / site / id): the group's evaluation takes it
// for each member, and only for the group's members.
TEST_F(AgentEngineHostAnswers, TheMembersRemovedMarksAreTakenFromTheirDownloadFolders) {
  // The file's message holds the group: its leader (101) and the members 5 and 7.
  MessageFile* f = AddFile(*site, "group.zqf", "group");
  Add(*f, PersistentMessageLocationData{MessageFlag::complete, 0, 1000, 0}, 100);
  const std::uint32_t leader =
      Add(*f, PersistentMessageLocationData{kGroup | MessageFlag::complete, 10, 900, 1}, 101);
  for (const std::uint32_t member :
       {Add(*f, PersistentMessageLocationData{kGroup | kLeaf, 20, 100, 1}, 5),
        Add(*f, PersistentMessageLocationData{kGroup | kLeaf, 100, 200, 2}, 7)}) {
    NotationReference n(index().At(member));
    n.Set()->GetActionState().actionFlags = action_state_flags::action;
  }
  MessageFile* other = AddFile(*site, "other.zqf", "other");
  Add(*other, PersistentMessageLocationData{kLeaf, 0, 5, 0}, 9);
  StoragePath::CreateGlobalLocation();
  const FileLocation downloads = StoragePath::GetGlobalLocation().Child(U8("__Download"));
  std::vector<FileLocation> marks;
  for (const char* id : {"5", "7", "9"}) {
    const FileLocation folder = downloads.Child(site->Name()).Child(TextRef(id));
    CreateDirectoryTree(folder);
    marks.push_back(folder.Child(U8("removed")));
    const auto owned = marks.back().PathRef();
    const UStringRef<UTF8> path = owned.Ref();
    std::ofstream(std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits()))
        << "a.bin\n";
  }
  auto& actionSite = service::NeighbourServices::The().actions.getActionSite;
  Site* const theSite = site;
  actionSite = [theSite]() -> Site* { return theSite; };
  AgentEngineHost host;
  ActionManager engine(host);
  AgentEvaluationServices services(host, engine);
  services.LogRemovedFiles(leader, site);
  actionSite = nullptr;
  EXPECT_FALSE(Exists(marks[0]));
  EXPECT_FALSE(Exists(marks[1]));
  EXPECT_TRUE(Exists(marks[2])) << "not a member of the group";
}

}  // namespace

}  // namespace orv::action_engine
