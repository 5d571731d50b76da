/*
 * Checks the re-test against a scripted agent, and the container that holds a blocked group's
 * sub-actions. World answers the environment's questions from plain fields, which a test sets
 * before it calls ConstraintNotChanged, and logs the relevance evaluations so that site, index and
 * origin id can be checked afterwards. A table runs the single conditions, each with a fresh World
 * and record; the tests after it cover what needs several passes, nested origin ids, exceptions or
 * group records. The last test uses GroupActivationConstraint alone.
 */
#include "actions/engine/test_constraint.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/engine/constraint_tests.h"
#include "foundation/base/text/text_ops.h"
#include "content/evaluation/action_data.h"
#include "content/evaluation/notation.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "trust/mime/relevance_guard.h"

using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// Points into s without copying, so s must outlive the view. The record's text fields are copying
// strings, which is why helpers may pass temporaries.
UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}
// Makes an owned copy of the bytes, used as a lookup key and for the evaluation log, where a view
// could outlast its text.
std::string Str(const UStringRef<UTF8>& t) {
  return std::string(t.begin(), t.end());
}

const std::string siteA = "http://sites.example/a";
const std::string siteB = "http://sites.example/b";

// The agent as the re-test sees it. Relevance is evaluated for real by a guard over a plain
// inspector context, so the recorded texts are expressions of the relevance language.
class World : public ConstraintEnvironment {
 public:
  // Done in the constructor so that the guard in EvaluateRelevance has its expression engine
  // before a test can evaluate anything.
  World() { InstallGuardExpressionEngine(); }

  bool HasSiteWithUrl(const UStringRef<UTF8>& url) override { return sites.count(Str(url)) != 0; }
  bool EvaluateRelevance(const UStringRef<UTF8>& siteUrl, unsigned messageIndex,
                         const UStringRef<UTF8>& relevance) override {
    // Logged before the possible throw and while the caller's OriginPragleID is in force, so
    // origin shows the id the evaluation really ran under.
    evaluations.push_back({Str(siteUrl), messageIndex, Str(relevance), OriginPragleID::Current()});
    // The text "throw" is a signal to this fake and never reaches the guard; it plays the
    // interruption that the environment is allowed to throw.
    if (Str(relevance) == "throw")
      throw std::runtime_error("interrupted");
    GuardReceiver guard(&context);
    return EvaluateConstraintText(guard, relevance);
  }
  bool ExistsUILocalLogin() override { return localLogin; }
  bool ExistsUIRemoteLogin() override { return remoteLogin; }
  bool IsActionLockActive() override { return agentLock; }
  // Reads lockedSites, the action locks of single sites. It is independent of agentLock and of
  // allowListed, which answers IsLockedSite.
  bool IsActionLockActiveForSite(const UStringRef<UTF8>& url) override {
    return lockedSites.count(Str(url)) != 0;
  }
  Instant ApparentServerDate() override { return serverDate; }
  bool MirrorDownloadUrlConfigured() override { return mirrorConfigured; }
  bool DownloadsAvailable(std::uint64_t, const PendingDownloadList*) override {
    return downloadsAvailable;
  }
  std::uint32_t DownloadManagerStatus(std::uint64_t, const UStringRef<UTF8>&,
                                      bool withEngineMode) override {
    // Kept so that a test can tell the group path, which asks with true, from the single-action
    // path, which asks with false.
    askedWithEngineMode = withEngineMode;
    return managerStatus;
  }
  std::uint32_t EngineDownloadStatus(std::uint64_t) override { return engineStatus; }
  // Only counts the calls; the count runs on for as long as the World lives.
  void PeerUpdateDownloadStatus(std::uint64_t) override { ++peerUpdates; }
  bool IsActionSiteName(const UStringRef<UTF8>& name) override {
    return actionSiteNames.count(Str(name)) != 0;
  }
  std::uint32_t DownloadSizeLimitMB() override { return sizeLimit; }
  bool IsPreferredRelay() override { return preferredRelay; }
  bool LockedSiteEnabled() override { return lockedSiteEnabled; }
  bool IsLockedSite(const UStringRef<UTF8>& url) override {
    return allowListed.count(Str(url)) != 0;
  }
  CopiedUString<UTF8> ContentEncodingName() override { return View(encodingName); }

  // Owns its strings, because the views handed to EvaluateRelevance need not live until the test
  // checks the log.
  struct Evaluation {
    std::string site;
    unsigned messageIndex;
    std::string relevance;
    std::uint64_t origin;
  };

  struct Context : InspectorContext {
  } context;
  std::set<std::string> sites{siteA, siteB};
  std::vector<Evaluation> evaluations;
  bool localLogin = false, remoteLogin = false, agentLock = false;
  std::set<std::string> lockedSites;
  // The clock stands still unless a test moves it. Against 1000, a wait until 2000 is still
  // running and a wait until 1000 has just ended.
  Instant serverDate{1000};
  bool mirrorConfigured = false, downloadsAvailable = false;
  std::uint32_t managerStatus = 0, engineStatus = 0;
  bool askedWithEngineMode = false;
  int peerUpdates = 0;
  std::set<std::string> actionSiteNames;
  // Matches the "100" recorded by the size-limit cases, so that without further changes the limit
  // counts as unchanged.
  std::uint32_t sizeLimit = 100;
  bool preferredRelay = false, lockedSiteEnabled = false;
  std::set<std::string> allowListed;
  std::string encodingName = "windows-1252";
};

// record fills the constraint as the refusing evaluation would, world then sets up the agent as
// the re-test finds it, and notChanged is the expected answer.
struct Case {
  const char* name;
  std::function<void(TestConstraint&)> record;
  std::function<void(World&, ActionState&)> world;  // the agent now
  bool notChanged;
};

// Fills a record without relevance. With a code the switch does not name, such as 6, the re-test
// therefore gives the record up at once. Extra fields must be set after this call, since its Reset
// clears most of them.
void Plain(TestConstraint& c, std::uint32_t code, const std::string& text) {
  c.Reset();
  c.actionId = 42;
  c.code = code;
  c.text = View(text);
}

// count is the remote-consoles value: 0 makes the re-test ignore remote logins, 1 makes it ask for
// them.
void User(TestConstraint& c, const char* requirement, unsigned count, bool ui) {
  Plain(c, TestConstraint::userRequirement, requirement);
  c.count = count;
  c.hasUserInterface = ui;
}

// For cases where World's defaults are the situation wanted: two known sites, nobody logged in, no
// locks and no downloads available.
auto Nothing = [](World&, ActionState&) {};

// Cases mostly come in pairs, one where the condition still holds and one where it has gone, so a
// rule that always gave the same answer would fail one of the two.
TEST(TestConstraint, EachRecordedConditionIsRetestedByItsOwnRule) {
  const std::vector<Case> cases = {
      {"empty record", [](TestConstraint& c) { c.Reset(); }, Nothing, false},
      {"relevance still false",
       [](TestConstraint& c) { c.SetConstraint(42, 5, View(siteA), U8("1 = 2")); }, Nothing, true},
      {"relevance now true",
       [](TestConstraint& c) { c.SetConstraint(42, 5, View(siteA), U8("2 = 2")); }, Nothing, false},
      {"relevance that does not parse counts as false",
       [](TestConstraint& c) { c.SetConstraint(42, 5, View(siteA), U8("(1 = ")); }, Nothing, true},
      {"relevance of a site that went away",
       [](TestConstraint& c) { c.SetConstraint(42, 5, U8("http://gone.example/"), U8("false")); },
       Nothing, false},
      {"other code without relevance (self-service retry)",
       [](TestConstraint& c) { Plain(c, 6, siteA); }, Nothing, false},
      {"activation code without a record falls to its relevance",
       [](TestConstraint& c) {
         // SetConstraint leaves activationRecord null, so the activation code falls through to the
         // recorded relevance; "false" on a known site keeps the record.
         c.SetConstraint(42, TestConstraint::activation, View(siteA), U8("false"));
       },
       Nothing, true},
      {"no user requirement", [](TestConstraint& c) { User(c, "", 0, false); }, Nothing, true},
      {"RequireUser with a user interface",
       [](TestConstraint& c) { User(c, "RequireUser", 0, true); },
       [](World& w, ActionState&) { w.localLogin = true; }, true},
      {"RequireUser, a local login came",
       [](TestConstraint& c) { User(c, "RequireUser", 0, false); },
       [](World& w, ActionState&) { w.localLogin = true; }, false},
      {"RequireUser, remote login, remote consoles 0",
       [](TestConstraint& c) { User(c, "RequireUser", 0, false); },
       [](World& w, ActionState&) { w.remoteLogin = true; }, true},
      {"RequireUser, remote login, remote consoles allowed",
       [](TestConstraint& c) { User(c, "RequireUser", 1, false); },
       [](World& w, ActionState&) { w.remoteLogin = true; }, false},
      {"RequireUser, nobody", [](TestConstraint& c) { User(c, "RequireUser", 1, false); }, Nothing,
       true},
      {"RequireNoUser, still a local login",
       [](TestConstraint& c) { User(c, "RequireNoUser", 0, false); },
       [](World& w, ActionState&) { w.localLogin = true; }, true},
      {"RequireNoUser, local user gone, remote consoles 0",
       [](TestConstraint& c) { User(c, "RequireNoUser", 0, false); }, Nothing, false},
      {"RequireNoUser, remote user still there",
       [](TestConstraint& c) { User(c, "RequireNoUser", 1, false); },
       [](World& w, ActionState&) { w.remoteLogin = true; }, true},
      {"RequireNoUser, remote user gone",
       [](TestConstraint& c) { User(c, "RequireNoUser", 1, false); }, Nothing, false},
      {"user requirement of another case",
       [](TestConstraint& c) { User(c, "requireuser", 0, false); },
       [](World& w, ActionState&) { w.localLogin = true; }, true},
      {"site still not found",
       [](TestConstraint& c) { Plain(c, TestConstraint::siteNotFound, "http://later.example/"); },
       Nothing, true},
      {"site found now",
       [](TestConstraint& c) { Plain(c, TestConstraint::siteNotFound, "http://later.example/"); },
       [](World& w, ActionState&) { w.sites.insert("http://later.example/"); }, false},
      {"agent lock still active",
       [](TestConstraint& c) { Plain(c, TestConstraint::actionLock, ""); },
       [](World& w, ActionState&) { w.agentLock = true; }, true},
      {"agent lock released", [](TestConstraint& c) { Plain(c, TestConstraint::actionLock, ""); },
       Nothing, false},
      {"site lock still active",
       [](TestConstraint& c) { Plain(c, TestConstraint::actionLock, siteA); },
       [](World& w, ActionState&) { w.lockedSites.insert(siteA); }, true},
      {"site lock released", [](TestConstraint& c) { Plain(c, TestConstraint::actionLock, siteA); },
       [](World& w, ActionState&) { w.agentLock = true; }, false},
      {"locked site gone",
       [](TestConstraint& c) { Plain(c, TestConstraint::actionLock, "http://gone.example/"); },
       Nothing, false},
      {"time not reached",
       [](TestConstraint& c) {
         // The server date of 1000 is before 2000, so the wait goes on.
         Plain(c, TestConstraint::timeWait, siteA);
         c.time = Instant(2000);
       },
       Nothing, true},
      {"time reached exactly",
       [](TestConstraint& c) {
         // The comparison is >=, so 1000 against 1000 already ends the wait.
         Plain(c, TestConstraint::timeWait, siteA);
         c.time = Instant(1000);
       },
       Nothing, false},
      {"mirror wait without time, downloads not there",
       [](TestConstraint& c) {
         // The branch for mirror waits needs all three: the mirror flag, a configured mirror URL
         // and a default time. It then asks for the downloads and not for the clock.
         Plain(c, TestConstraint::timeWait, siteA);
         c.mirror = true;
         c.time = Instant();
       },
       [](World& w, ActionState&) { w.mirrorConfigured = true; }, true},
      {"mirror wait without time, downloads there",
       [](TestConstraint& c) {
         Plain(c, TestConstraint::timeWait, siteA);
         c.mirror = true;
         c.time = Instant();
       },
       [](World& w, ActionState&) {
         w.mirrorConfigured = true;
         w.downloadsAvailable = true;
       },
       false},
      {"mirror wait with a time not reached",
       [](TestConstraint& c) {
         // Downloads are there, yet the time of 5000 keeps the re-test out of the mirror branch;
         // 1000 has not reached 5000, so the record stays.
         Plain(c, TestConstraint::timeWait, siteA);
         c.mirror = true;
         c.time = Instant(5000);
       },
       [](World& w, ActionState&) {
         w.mirrorConfigured = true;
         w.downloadsAvailable = true;
       },
       true},
      {"downloads pending, status busy",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadsPending, siteA); },
       [](World& w, ActionState&) { w.managerStatus = 0; }, true},
      {"downloads pending, status 4",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadsPending, siteA); },
       [](World& w, ActionState&) { w.managerStatus = 4; }, false},
      {"downloads pending, status 11",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadsPending, siteA); },
       [](World& w, ActionState&) { w.managerStatus = 11; }, false},
      {"downloads pending, downloads available",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadsPending, siteA); },
       [](World& w, ActionState&) { w.downloadsAvailable = true; }, false},
      {"downloads pending, engine says no space",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadsPending, siteA); },
       [](World& w, ActionState&) { w.engineStatus = 11; }, false},
      {"downloads pending, site gone",
       [](TestConstraint& c) {
         // The missing site is noticed before any download status is asked, so World's status
         // fields play no part.
         Plain(c, TestConstraint::downloadsPending, "http://gone.example/");
       },
       Nothing, false},
      {"group downloads, same status",
       [](TestConstraint& c) {
         // Set after Plain, whose Reset turns groupDownloads off. The manager reports the recorded
         // 2 again, so nothing has changed.
         Plain(c, TestConstraint::downloadsPending, siteA);
         c.groupDownloads = true;
         c.downloadStatus = 2;
       },
       [](World& w, ActionState&) { w.managerStatus = 2; }, true},
      {"group downloads, other status",
       [](TestConstraint& c) {
         // The manager now reports 3 against the recorded 2, which is enough for a group to be
         // evaluated again.
         Plain(c, TestConstraint::downloadsPending, siteA);
         c.groupDownloads = true;
         c.downloadStatus = 2;
       },
       [](World& w, ActionState&) { w.managerStatus = 3; }, false},
      {"group downloads, status 6 is not a change",
       [](TestConstraint& c) {
         // 6 differs from the recorded 2 as well, but it is the one status the group rule does not
         // take as a change.
         Plain(c, TestConstraint::downloadsPending, siteA);
         c.groupDownloads = true;
         c.downloadStatus = 2;
       },
       [](World& w, ActionState&) { w.managerStatus = 6; }, true},
      {"restart still required",
       [](TestConstraint& c) { Plain(c, TestConstraint::restartRequired, siteA); },
       [](World&, ActionState& s) { s.actionFlags |= TestConstraint::restartRequiredFlag; }, true},
      {"restart done", [](TestConstraint& c) { Plain(c, TestConstraint::restartRequired, siteA); },
       [](World&, ActionState& s) { s.actionFlags = TestConstraint::loginRequiredFlag; }, false},
      {"login still required",
       [](TestConstraint& c) { Plain(c, TestConstraint::loginRequired, siteA); },
       [](World&, ActionState& s) { s.actionFlags |= TestConstraint::loginRequiredFlag; }, true},
      {"login done", [](TestConstraint& c) { Plain(c, TestConstraint::loginRequired, siteA); },
       [](World&, ActionState& s) { s.actionFlags = TestConstraint::restartRequiredFlag; }, false},
      {"named site not an action site",
       [](TestConstraint& c) { Plain(c, TestConstraint::actionSiteName, "Patches"); }, Nothing,
       true},
      {"named site is an action site now",
       [](TestConstraint& c) { Plain(c, TestConstraint::actionSiteName, "Patches"); },
       [](World& w, ActionState&) { w.actionSiteNames.insert("Patches"); }, false},
      {"size limit unchanged",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadSizeLimit, "100"); }, Nothing,
       true},
      {"size limit changed",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadSizeLimit, "100"); },
       [](World& w, ActionState&) { w.sizeLimit = 200; }, false},
      {"size limit, preferred relay now",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadSizeLimit, "100"); },
       [](World& w, ActionState&) { w.preferredRelay = true; }, false},
      {"site-locked mode ended",
       [](TestConstraint& c) { Plain(c, TestConstraint::siteLocked, siteA); }, Nothing, false},
      {"site-locked mode, site outside the list",
       [](TestConstraint& c) { Plain(c, TestConstraint::siteLocked, siteA); },
       [](World& w, ActionState&) { w.lockedSiteEnabled = true; }, true},
      {"site-locked mode, site gone",
       [](TestConstraint& c) { Plain(c, TestConstraint::siteLocked, "http://gone.example/"); },
       [](World& w, ActionState&) { w.lockedSiteEnabled = true; }, true},
      {"site-locked mode, site allowed now",
       [](TestConstraint& c) { Plain(c, TestConstraint::siteLocked, siteA); },
       [](World& w, ActionState&) {
         // The mode has to be on here: with it off the re-test would also answer false, and the
         // case would say nothing about the list.
         w.lockedSiteEnabled = true;
         w.allowListed.insert(siteA);
       },
       false},
      {"awaited downloads not there",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadsAwaited, siteA); }, Nothing, true},
      {"awaited downloads there",
       [](TestConstraint& c) { Plain(c, TestConstraint::downloadsAwaited, siteA); },
       [](World& w, ActionState&) { w.downloadsAvailable = true; }, false},
      {"encoding still the one that failed",
       [](TestConstraint& c) { c.SetEncodingConstraint(42, U8("windows-1252")); }, Nothing, true},
      {"activate-when kind goes by relevance whatever the code",
       [](TestConstraint& c) {
         // The restart flag is still set, so the rule for restartRequired alone would keep the
         // record. The expected false shows that the true relevance decides.
         c.SetActivateWhenConstraint(42, TestConstraint::restartRequired, View(siteA), U8("true"));
       },
       [](World&, ActionState& s) { s.actionFlags |= TestConstraint::restartRequiredFlag; }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // World, state and record are new for each case, so no login, lock or status carries over to
    // the next one.
    World world;
    ActionState state;
    TestConstraint c;
    k.record(c);
    k.world(world, state);
    // The downloads list may be null because World ignores it; the re-test itself only hands it
    // on.
    EXPECT_EQ(c.ConstraintNotChanged(state, 3, nullptr, world), k.notChanged);
    // The answer and the record must agree: false leaves an empty record, true leaves the code in
    // place for the next pass.
    if (!k.notChanged) {
      EXPECT_EQ(c.code, 0u);  // reset on the spot
      EXPECT_EQ(c.actionId, 0u);
      EXPECT_FALSE(c.hasRelevance);
    } else {
      EXPECT_NE(c.code, 0u);
    }
  }
}

// Both statuses keep the record, 4 because it equals the recorded status and 6 because it is
// exempt from the comparison. Each must also refresh the peer status, and since one World serves
// both rounds the count ends at 2.
TEST(TestConstraint, GroupDownloadsInProgressRefreshThePeerStatus) {
  World world;
  ActionState state;
  for (std::uint32_t status : {4u, 6u}) {
    TestConstraint c;
    Plain(c, TestConstraint::downloadsPending, siteA);
    c.groupDownloads = true;
    c.downloadStatus = 4;
    world.managerStatus = status;
    EXPECT_TRUE(c.ConstraintNotChanged(state, 0, nullptr, world));
    EXPECT_TRUE(world.askedWithEngineMode);
  }
  EXPECT_EQ(world.peerUpdates, 2);
}

// Repeated passes show that a positive answer does not use the record up. Only the new encoding
// name ends it, and the record is then empty, so the action can be evaluated again.
TEST(TestConstraint, UnconvertibleEncodingIsRetestedWhenTheContentEncodingChanges) {
  World world;
  ActionState state;
  TestConstraint c;
  c.SetEncodingConstraint(42, U8("windows-1252"));
  for (int pass = 0; pass < 3; ++pass)
    EXPECT_TRUE(c.ConstraintNotChanged(state, 0, nullptr, world));
  world.encodingName = "UTF-8";
  EXPECT_FALSE(c.ConstraintNotChanged(state, 0, nullptr, world));
  EXPECT_EQ(c.code, 0u);
}

TEST(TestConstraint, RelevanceIsEvaluatedForTheRecordedContentIdInTheItemsSite) {
  World world;
  ActionState state;
  TestConstraint c;
  // siteB and 77 differ from the values used elsewhere, so a wrong site or an origin id that was
  // not applied would show in the log.
  c.SetActivateWhenConstraint(42, 5, View(siteB), U8("false"), U8("77"));
  // Gives the current id a value of its own, so the check for 9 after the call proves that the
  // former id came back and was not merely cleared.
  OriginPragleID outer(9);
  // For a single relevance the index is passed on as it is: 12 in, 12 logged. Only group records
  // add an offset.
  EXPECT_TRUE(c.ConstraintNotChanged(state, 12, nullptr, world));
  ASSERT_EQ(world.evaluations.size(), 1u);
  EXPECT_EQ(world.evaluations[0].site, siteB);
  EXPECT_EQ(world.evaluations[0].messageIndex, 12u);
  EXPECT_EQ(world.evaluations[0].origin, 77u);
  EXPECT_EQ(OriginPragleID::Current(), 9u);

  // Digits followed by a letter are not accepted in part: "7x" gives 0, not 7.
  TestConstraint notNumber;
  notNumber.SetActivateWhenConstraint(42, 5, View(siteB), U8("false"), U8("7x"));
  EXPECT_EQ(notNumber.originContentId, 0u);
}

// Covers both places that set the origin id, the single relevance and the loop over a group, since
// each has its own scope to unwind.
TEST(TestConstraint, AnEvaluationThatThrowsRestoresTheOriginAndPropagates) {
  World world;
  ActionState state;
  OriginPragleID outer(9);
  TestConstraint single;
  single.SetActivateWhenConstraint(42, 5, View(siteA), U8("throw"), U8("77"));
  // The exception leaves before Changed() is reached, so it empties no record; the id is restored
  // by the unwinding alone.
  EXPECT_THROW(single.ConstraintNotChanged(state, 0, nullptr, world), std::runtime_error);
  EXPECT_EQ(OriginPragleID::Current(), 9u);

  auto record = std::make_unique<GroupActivationConstraint>();
  // The arguments are the origin id, the offset from the leader's index, the site and the
  // relevance. Id 5 must not remain current after the throw.
  record->AddSubAction(5, 1, View(siteA), U8("throw"));
  TestConstraint group;
  group.SetActivation(42, std::move(record));
  EXPECT_THROW(group.ConstraintNotChanged(state, 0, nullptr, world), std::runtime_error);
  EXPECT_EQ(OriginPragleID::Current(), 9u);
}

TEST(TestConstraint, BlockedGroupWaitsUntilOneSkippedSubActionBecomesActive) {
  World world;
  ActionState state;
  // The first sub-action is false on a known site each time, so the result hangs on the second
  // one, whose relevance and site the test chooses.
  auto make = [](const std::string& second, const std::string& site) {
    auto record = std::make_unique<GroupActivationConstraint>();
    record->AddSubAction(11, 1, View(siteA), U8("false"));
    record->AddSubAction(12, 3, View(site), View(second));
    return record;
  };
  TestConstraint c;
  c.SetActivation(42, make("1 = 2", siteA));
  EXPECT_TRUE(c.ConstraintNotChanged(state, 20, nullptr, world));
  // Both were evaluated because neither was relevant; the loop stops at the first one that is.
  ASSERT_EQ(world.evaluations.size(), 2u);
  EXPECT_EQ(world.evaluations[0].messageIndex, 21u);  // leader's index plus the offset
  EXPECT_EQ(world.evaluations[0].origin, 11u);
  EXPECT_EQ(world.evaluations[1].messageIndex, 23u);
  EXPECT_EQ(world.evaluations[1].origin, 12u);

  // The second sub-action is relevant now, which frees the whole group although the first is still
  // false. The record is deleted with the reset.
  c.SetActivation(42, make("2 = 2", siteA));
  EXPECT_FALSE(c.ConstraintNotChanged(state, 20, nullptr, world));
  EXPECT_EQ(c.activationRecord, nullptr);

  // c was emptied by the previous call and can be filled again. This time the relevance is
  // "false", so the answer can only come from the missing site.
  c.SetActivation(42, make("false", "http://gone.example/"));
  EXPECT_FALSE(c.ConstraintNotChanged(state, 20, nullptr, world));
}

// Sub-actions and texts are counted apart: two sub-actions with equal relevance and site make
// Count 2, but one stored relevance and one stored site.
TEST(GroupActivationConstraint, DistinctTextsAreKeptOnceAndAnEleventhOverflows) {
  GroupActivationConstraint shared;
  shared.AddSubAction(1, 1, View(siteA), U8("exists file \"/x\""));
  shared.AddSubAction(2, 2, View(siteA), U8("exists file \"/x\""));
  EXPECT_EQ(shared.Count(), 2u);
  EXPECT_EQ(shared.RelevanceCount(), 1u);
  EXPECT_EQ(shared.SiteContextCount(), 1u);
  // The second sub-action finds the shared text by its own index, while its offset of 2 remains
  // its own.
  EXPECT_EQ(Str(shared.GetRelevanceExpression(1)), "exists file \"/x\"");
  EXPECT_EQ(shared.GetSubActionOffset(1), 2u);

  GroupActivationConstraint many;
  // Eleven different relevances meet room for ten. "clause 10" is refused and sets Overflow, and
  // its sub-action is not counted, so Count stays at 10. The sites only alternate between two.
  for (int i = 0; i < 11; ++i) {
    std::string relevance = "clause " + std::to_string(i);
    many.AddSubAction(std::uint64_t(i), std::uint32_t(i), View(i % 2 ? siteA : siteB),
                      View(relevance));
  }
  EXPECT_TRUE(many.Overflow());
  EXPECT_EQ(many.Count(), 10u);
  EXPECT_EQ(many.RelevanceCount(), 10u);
  EXPECT_EQ(many.SiteContextCount(), 2u);
  // A text already held is still taken after the overflow.
  many.AddSubAction(99, 99, View(siteA), U8("clause 3"));
  // The limit is on distinct texts, not on sub-actions: "clause 3" and siteA are both held
  // already, so this one is added and Count goes from 10 to 11.
  EXPECT_EQ(many.Count(), 11u);
}

}  // namespace

}  // namespace orv::action_engine
