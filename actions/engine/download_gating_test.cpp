#include "actions/engine/download_gating.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/commands/mirror_download_action_parser.h"
#include "actions/engine/action_manager.h"
#include "actions/engine/pending_list.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/actions/quiet_download_jobs.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::commands;
using namespace orv::script;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// The download manager as a table: what it answers, and what it was asked.
class TableJobs : public QuietDownloadJobs {
 public:
  DownloadJobStatus ClientDownloadStatus(std::uint64_t id, const UStringRef<UTF8>&,
                                         const DownloadList&, std::uint32_t& retry,
                                         DownloadHashMismatchInfo& mismatch, int, bool) override {
    ++statusCalls;
    asked.push_back(id);
    if (missing.count(id))
      return DownloadJobStatus::NoJob;
    retry = retryMinutes;
    mismatch.file = "/d/a.bin";
    mismatch.calculatedHash = "ab12";
    return status;
  }
  DownloadJobStatus ProcessJobRequest(std::uint64_t, const UStringRef<UTF8>&, const DownloadList&,
                                      DownloadList& jobList, const DownloadJobRequest& r) override {
    request = r;
    jobList.AddOrdinal(U8("http://relay.example/a.bin"), U8("3"), U8("sha1:aa"), U8(""), true,
                       false);
    jobList.AddOrdinal(U8("http://relay.example/b.bin"), U8("3"), U8("sha1:bb"), U8(""), false,
                       false);
    return jobResult;
  }
  void Cancel(std::uint64_t, const UStringRef<UTF8>&) override { ++cancels; }
  void ClearFailure(std::uint64_t, const UStringRef<UTF8>&) override { ++clears; }
  bool JobOpen() override { return true; }
  std::uint64_t GetActualDownloadSize(const DownloadList&) override { return size; }
  void BuildNeedToDownloadFiles(const DownloadList&, std::vector<PendingDownloadItem>& items,
                                int) override {
    items = need;
  }
  std::uint64_t SpaceUsedByOthers(std::uint64_t, const UStringRef<UTF8>&) override {
    return usedByOthers;
  }
  bool DownloadsAvailable(std::uint64_t id, const std::vector<PendingDownloadItem>&,
                          DownloadJobStatus&) override {
    return relayHas && !missing.count(id);
  }
  bool ItemizedDownloadsAvailable(std::uint64_t, const std::vector<PendingDownloadItem>&,
                                  DownloadJobStatus&) override {
    return relayHas;
  }

  bool IsPeerProcessingDownloads(std::uint64_t) override { return peerProcessing; }
  bool IsPeerPassive(std::uint64_t) override { return peerPassive; }
  void SetPeerDownloadBlocked(std::uint64_t) override { ++peerBlocked; }
  bool PeerNeedsRetry(std::uint64_t) override { return peerNeedsRetry; }
  bool PeerDownloadFailed(std::uint64_t) override { return peerFailed; }
  void SetPeerJobStatus(std::uint64_t, std::uint32_t s) override { peerStatus = s; }
  void RemoveAllPeerActionFiles(std::uint64_t) override { ++peerFilesRemoved; }
  // Peers see the files of the action as present: the relay is not asked.
  bool PeerReady() override { return true; }
  bool PeerDownloadsAvailable(std::uint64_t, const std::vector<PendingDownloadItem>&) override {
    return relayHas;
  }

  bool peerProcessing = false, peerPassive = false, peerNeedsRetry = false, peerFailed = false;
  int peerBlocked = 0, peerFilesRemoved = 0;
  std::uint32_t peerStatus = 0;
  DownloadJobStatus status = DownloadJobStatus::NoJob;
  DownloadJobStatus jobResult = DownloadJobStatus::JobInProgress;
  std::uint32_t retryMinutes = 0;
  std::uint64_t size = 3;
  std::uint64_t usedByOthers = 0;
  std::vector<PendingDownloadItem> need{{"", true}};
  bool relayHas = true;
  int statusCalls = 0, cancels = 0, clears = 0;
  std::set<std::uint64_t> missing;  // not at the relay: no job
  std::vector<std::uint64_t> asked;
  std::optional<DownloadJobRequest> request;
};

// The script walks: whether the script downloads, and one file when it does.
class TableBuilder : public DownloadListBuilder {
 public:
  void SyntaxCheckAction(const UStringRef<UTF8>&, const UStringRef<UTF8>&, bool& commands,
                         bool& prefetch) override {
    ++syntaxChecks;
    commands = hasCommands;
    prefetch = false;
  }
  void BuildDownloadListFromAction(GateAction&, DownloadList& list, bool& commands, bool& built,
                                   int) override {
    ++builds;
    if (mismatchAt != 0) {
      // A file of the finished job that the walk found changed.
      DownloadHashMismatchErrorInfo found;
      found.AnotherBadHash(U8("cd34"), mismatchAt);
      throw found;
    }
    list.Reset();
    if (hasCommands)
      list.AddOrdinal(U8("http://relay.example/a.bin"), U8("3"), U8("sha1:aa"), U8(""), true,
                      false);
    commands = hasCommands;
    built = true;
  }
  bool hasCommands = true;
  std::uint32_t mismatchAt = 0;  // the walk raises a mismatch of this file (1-based)
  int syntaxChecks = 0, builds = 0;
};

class DownloadGateTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    StartCryptoForTests();  // the distribution draw and the signature check
    PendingList::Cleanup();
    host.now = Instant::Jan_1_1970_GMT() + TimeInterval::Day() * 20000;
    PendingList::SetClock([this] { return host.now; });
    engine.SetDownloadJobs(&jobs);
    settings.mirrorDownloadUrlConfigured = true;
    site = MakeSite("actionsite", SiteType(true, 0, U8(""), U8(""), false));
    index = host.Add(FakeActionEngineHost::Action(42));
    item.emplace(index, 42);
    item->downloadGate = true;  // proved; the proof has its own tests
    Reset();
  }
  void TearDown() override {
    PendingList::Cleanup();
    PendingList::SetClock(nullptr);
    SiteFixture::TearDown();
  }
  void Reset() {
    action = GateAction();
    action.actionId = 42;
    action.adviceIndex = index;
    action.site = site;
    action.siteName = CopiedUString<UTF8>(MakeUString(U8("actionsite")));
    action.siteContext = CopiedUString<UTF8>(MakeUString(U8("http://relay.example/actionsite")));
    action.pragleContext = CopiedUString<UTF8>(MakeUString(U8("77")));
  }
  DownloadGate Gate() { return DownloadGate(host, engine, settings, builder); }
  bool Pass(std::uint32_t period = 0, bool continueWhenDiskLimited = false) {
    DownloadGate gate = Gate();
    return gate.ProcessDistributionPeriodAndDownloads(period, action, notation, &*item, false,
                                                      continueWhenDiskLimited);
  }

  FakeActionEngineHost host;
  ActionManager engine{host};
  TableJobs jobs;
  TableBuilder builder;
  DownloadGateSettings settings;
  Site* site = nullptr;
  std::uint32_t index = 0;
  std::optional<RelevantActionItem> item;
  GateAction action;
  GateNotation notation;
};

TEST_F(DownloadGateTest, TheFirstStepsTurnAwayWhatCannotBeGated) {
  settings.contentEncodingName = CopiedUString<UTF8>(MakeUString(U8("ISO-8859-1")));
  DownloadGate gate = Gate();
  const auto ok = [](const std::string&, CopiedUString<UTF8>& out) {
    out = CopiedUString<UTF8>(MakeUString(U8("wait /bin/true")));
    return true;
  };
  const auto bad = [](const std::string&, CopiedUString<UTF8>&) { return false; };
  struct Case {
    const char* name;
    std::uint32_t type;
    bool site;
    const char* origin;
    bool transcodes;
    bool result;
    std::uint8_t code;
  } cases[] = {
      {"shell script", 0x7001, false, "x", false, true, 0},
      {"no site", cActionScriptType, false, "77", true, false, 202},
      {"origin 12a", cActionScriptType, true, "12a", true, false, 201},
      {"empty origin", cActionScriptType, true, "", true, false, 201},
      {"bytes do not convert", cActionScriptType, true, "77", false, false, 237},
  };
  for (const Case& c : cases) {
    Reset();
    action.scriptType = c.type;
    action.site = c.site ? site : nullptr;
    action.pragleContext = CopiedUString<UTF8>(MakeUString(TextRef(std::string(c.origin))));
    PendingList::Add(42, host.now, TimeInterval::Hour(), {{"", true}}, DownloadJobStatus::Busy);
    const bool r = gate.ProcessDownloadPrefetch(
        action, notation, &*item, "wait /bin/true",
        c.transcodes ? DownloadGate::Transcode(ok) : DownloadGate::Transcode(bad), 0, false, false);
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(action.blockingCode, c.code) << c.name;
    EXPECT_EQ(action.constrained, c.code != 0) << c.name;
    EXPECT_EQ(PendingList::InList(42), c.code == 0) << c.name << ": a refusal leaves the list";
  }
  EXPECT_EQ(item->constraint.code, 237u);
  EXPECT_EQ(StringOf(item->constraint.encoding.Ref()), "ISO-8859-1")
      << "looked at again once the content encoding changes";
  EXPECT_NE(host.CallsText().find("Action bytes did not transcode to UTF8."), std::string::npos);
}

// What the download manager answers, and what the gate makes of it.
TEST_F(DownloadGateTest, EachStatusEndsInItsWaitOrFailure) {
  enum Outcome { proceed, wait, failJob, failHash, failConfig };
  struct Case {
    const char* name;
    DownloadJobStatus status;
    bool relayHas;
    DownloadJobStatus jobResult;
    bool retryHashMismatch;
    bool continueWhenDiskLimited;
    Outcome outcome;
    std::uint8_t code;
    const char* line;
  } cases[] = {
      {"not at the relay", DownloadJobStatus::NoJob, false, {}, true, false, wait, 209, ""},
      {"job started", DownloadJobStatus::NoJob, true, DownloadJobStatus::JobInProgress, true, false,
       wait, 209, "Submitting download request"},
      {"job ready at once", DownloadJobStatus::NoJob, true, DownloadJobStatus::JobReady, true,
       false, proceed, 0, "JobReady - ok to start"},
      {"busy after request", DownloadJobStatus::NoJob, true, DownloadJobStatus::Busy, true, false,
       wait, 209, "Busy after ProcessJobRequest -  add to pending list for 1 hour"},
      {"error after request", DownloadJobStatus::NoJob, true, DownloadJobStatus::JobSizeLimited,
       true, false, wait, 209, "Error after ProcessJobRequest -  add to pending list for 1 minute"},
      {"busy",
       DownloadJobStatus::Busy,
       true,
       {},
       true,
       false,
       wait,
       209,
       "Busy - retry in an hour"},
      {"ready",
       DownloadJobStatus::JobReady,
       true,
       {},
       true,
       false,
       proceed,
       0,
       "JobReady - ok to start"},
      {"configuration",
       DownloadJobStatus::ConfigurationError,
       true,
       {},
       true,
       false,
       failConfig,
       0,
       "ConfigurationError - failing action"},
      {"disk limit",
       DownloadJobStatus::JobDiskLimited,
       true,
       {},
       true,
       false,
       wait,
       231,
       "JobDiskLimited - try again in 10 minutes"},
      {"disk limit, pre-cache",
       DownloadJobStatus::JobDiskLimited,
       true,
       {},
       true,
       true,
       proceed,
       0,
       "Bypassing JobDiskLimited due to pre-cache setting"},
      {"free space",
       DownloadJobStatus::JobDiskFreeLimited,
       true,
       {},
       true,
       false,
       wait,
       232,
       "JobDiskFreeLimited - try again in 10 minutes"},
      {"hash retried",
       DownloadJobStatus::JobHashMismatch,
       true,
       {},
       true,
       false,
       wait,
       236,
       "JobHashMismatch - try again in 10 minutes"},
      {"hash fails",
       DownloadJobStatus::JobHashMismatch,
       true,
       {},
       false,
       false,
       failHash,
       0,
       "JobHashMismatch - cancel and fail action"},
      {"job failed",
       DownloadJobStatus::JobFailed,
       true,
       {},
       true,
       false,
       failJob,
       0,
       "JobFailed - cancel and fail action"},
  };
  for (const Case& c : cases) {
    PendingList::Cleanup();
    host.calls.clear();
    Reset();
    item->downloadStateFlags = {true, false, false, false};
    item->constraint.Reset();
    jobs = TableJobs();
    jobs.status = c.status;
    jobs.relayHas = c.relayHas;
    jobs.jobResult = c.jobResult;
    settings.retryHashMismatch = c.retryHashMismatch;
    bool result = false;
    Outcome got = wait;
    try {
      result = Pass(0, c.continueWhenDiskLimited);
      got = result ? proceed : wait;
    } catch (const DownloadJobFailed&) {
      got = failJob;
    } catch (const DownloadJobHashMismatch&) {
      got = failHash;
    } catch (const DownloadConfigurationError&) {
      got = failConfig;
    }
    EXPECT_EQ(got, c.outcome) << c.name;
    if (c.outcome == wait) {
      EXPECT_TRUE(action.constrained) << c.name;
      EXPECT_EQ(action.blockingCode, c.code) << c.name;
      // A failed request is looked at again through the pending list (a minute), not the record.
      if (std::string(c.name) != "error after request")
        EXPECT_EQ(item->constraint.code, c.code)
            << c.name << ": the engine knows when to look again";
      else
        EXPECT_EQ(PendingList::Entries().at(0).interval, TimeInterval::Minute());
    }
    const std::string calls = host.CallsText();
    EXPECT_NE(calls.find(c.line), std::string::npos) << c.name << "\n" << calls;
    EXPECT_EQ(jobs.cancels, c.outcome == failJob || c.outcome == failHash ? 1 : 0) << c.name;
    // The user interface hears of the files' way only when a job starts for them.
    const bool started = std::string(c.name) == "job started";
    EXPECT_EQ(
        calls.find("ui setting 38 " + std::to_string(action.actionId) + "\n") != std::string::npos,
        started)
        << c.name << "\n"
        << calls;
  }
}

TEST_F(DownloadGateTest, AJobRequestCarriesTheSpaceGrantedAndItsTrigger) {
  jobs.usedByOthers = 100 * (std::uint64_t{1} << 20);
  engine.NonTimerTriggerPendingDownloads();
  EXPECT_FALSE(Pass());
  ASSERT_TRUE(jobs.request.has_value());
  EXPECT_FALSE(jobs.request->timerTriggered);
  EXPECT_EQ(jobs.request->minimumFreeBytes, 20 * (std::uint64_t{1} << 20));
  EXPECT_EQ(jobs.request->grantedBytes, (250 + 2048 - 100) * (std::uint64_t{1} << 20));
  EXPECT_EQ(item->constraint.downloadStatus, std::uint32_t(DownloadJobStatus::JobInProgress));
  EXPECT_TRUE(item->constraint.groupDownloads);
  const std::string calls = host.CallsText();
  EXPECT_NE(calls.find("Download url: 'http://relay.example/a.bin'"), std::string::npos) << calls;
  bool skipped = false;
  for (const std::string& line : host.debugLog)
    skipped |= line == "Download url: 'http://relay.example/b.bin' (skip non relevant)";
  EXPECT_TRUE(skipped);

  // More used than the stage allows: nothing granted.
  jobs.usedByOthers = 5000 * (std::uint64_t{1} << 20);
  PendingList::Cleanup();
  item->downloadStateFlags = {true, false, false, false};
  EXPECT_FALSE(Pass());
  EXPECT_EQ(jobs.request->grantedBytes, 0u);
  EXPECT_TRUE(jobs.request->timerTriggered);
}

TEST_F(DownloadGateTest, WhatNeedsNoDownloadNeverReachesTheSignatureCheck) {
  item->downloadGate = false;
  builder.hasCommands = false;
  EXPECT_TRUE(Pass());
  EXPECT_EQ(host.CallsText().find("signature"), std::string::npos);
  EXPECT_FALSE(item->downloadGate);
  EXPECT_EQ(jobs.statusCalls, 0);
}

TEST_F(DownloadGateTest, AnUnprovedFileStopsBeforeItsDownloadsAreBelieved) {
  item->downloadGate = false;
  action.messageFile = FileLocation(TextRef(root.File("unsigned.msg")));
  WriteFile(root.File("unsigned.msg"), "Content-Type: text/plain\r\n\r\ndownload http://x/a\r\n");
  DownloadGate gate = Gate();
  gate.SetMasthead(FileLocation(TextRef(root.File("no.masthead"))));
  EXPECT_FALSE(
      gate.ProcessDistributionPeriodAndDownloads(0, action, notation, &*item, false, false));
  EXPECT_EQ(builder.builds, 0);
  EXPECT_EQ(jobs.statusCalls, 0);
  EXPECT_EQ(host.State(index).actionCode, 222);
  EXPECT_NE(host.CallsText().find("action failed signature verification for Downloads"),
            std::string::npos);
}

TEST_F(DownloadGateTest, SizeLimitsAndTheMirror) {
  // A limit of 1 MB against 2 MB still to fetch.
  settings.sizeLimitMB = 1;
  jobs.size = 2 * (std::uint64_t{1} << 20);
  EXPECT_FALSE(Pass());
  EXPECT_EQ(action.blockingCode, 241);
  EXPECT_EQ(StringOf(item->constraint.text.Ref()), "1");
  EXPECT_EQ(notation.largestDownloadSize, jobs.size);

  // The largest value means no limit; a preferred relay is never limited.
  for (bool preferred : {false, true}) {
    Reset();
    item->downloadStateFlags = {true, false, false, false};
    settings.sizeLimitMB = preferred ? 1 : 4294967295u;
    settings.preferredRelay = preferred;
    jobs.status = DownloadJobStatus::JobReady;
    EXPECT_TRUE(Pass()) << preferred;
  }

  // No mirror yet: the action waits for registration.
  Reset();
  item->downloadStateFlags = {true, false, false, false};
  settings.mirrorDownloadUrlConfigured = false;
  EXPECT_FALSE(Pass());
  EXPECT_TRUE(item->awaitingRegistration);
  EXPECT_EQ(action.blockingCode, 209);
}

TEST_F(DownloadGateTest, TheDistributionDelayIsDrawnOnceTheDownloadsAreReady) {
  jobs.need.clear();  // every file present: ready
  std::uint32_t draw = 0xFFFFFFFFu;
  DownloadGate gate = Gate();
  gate.SetRandom([&] { return draw; });
  const auto pass = [&] {
    return gate.ProcessDistributionPeriodAndDownloads(10, action, notation, &*item, false, false);
  };
  EXPECT_FALSE(pass());
  EXPECT_EQ(notation.distributionStart, host.now + TimeInterval::Second() * 600);
  EXPECT_NE(host.CallsText().find("Action temporal distribution - delay for 600 seconds."),
            std::string::npos);
  EXPECT_FALSE(pass());
  EXPECT_EQ(action.blockingCode, 208);
  EXPECT_EQ(item->constraint.time, notation.distributionStart);
  host.now += TimeInterval::Second() * 600;
  EXPECT_TRUE(pass());
  EXPECT_NE(host.CallsText().find("Distributed - time has arrived"), std::string::npos);

  // Real draws stay within the period.
  for (int i = 0; i < 20; ++i) {
    DownloadGate real = Gate();
    GateNotation n;
    item->downloadStateFlags = {true, false, false, false};
    EXPECT_FALSE(real.ProcessDistributionPeriodAndDownloads(10, action, n, &*item, false, false));
    EXPECT_GE(n.distributionStart, host.now);
    EXPECT_LE(n.distributionStart, host.now + TimeInterval::Second() * 600);
  }
}

TEST_F(DownloadGateTest, NoDelayIsDrawnWhileTheDownloadsAreNeitherReadyNorAvailable) {
  jobs.relayHas = false;
  DownloadGate gate = Gate();
  gate.SetRandom([] { return 0u; });
  EXPECT_FALSE(
      gate.ProcessDistributionPeriodAndDownloads(10, action, notation, &*item, false, false));
  EXPECT_EQ(notation.distributionStart, Instant());
  EXPECT_EQ(action.blockingCode, 208);
  EXPECT_TRUE(item->constraint.mirror);
  EXPECT_EQ(host.CallsText().find("temporal distribution"), std::string::npos);
}

TEST_F(DownloadGateTest, AHashMismatchIsLoggedWithTheFile) {
  jobs.status = DownloadJobStatus::JobHashMismatch;
  EXPECT_FALSE(Pass());
  EXPECT_NE(
      host.CallsText().find(
          "Download attempt failed due to hash mismatch. Calculated Hash for file /d/a.bin:ab12"),
      std::string::npos);
  EXPECT_EQ(jobs.clears, 1) << "the next attempt starts a new job";
  EXPECT_NE(
      StringOf(item->constraint.relevance.Ref()).find("absolute value of (now - local time \""),
      std::string::npos);
}

// A file the walk finds changed is the same hash mismatch as one the download manager finds:
// retried in 10 minutes, or failing the action when retries of mismatches are off.
TEST_F(DownloadGateTest, AMismatchFoundByTheWalkIsAHashMismatch) {
  builder.mismatchAt = 2;
  jobs.status = DownloadJobStatus::JobReady;
  EXPECT_FALSE(Pass());
  EXPECT_EQ(action.blockingCode, 236);
  EXPECT_NE(host.CallsText().find(
                "Download attempt failed due to hash mismatch. Calculated Hash for file 2:cd34"),
            std::string::npos);
  EXPECT_NE(host.CallsText().find("JobHashMismatch - try again in 10 minutes"), std::string::npos);
  EXPECT_EQ(host.CallsText().find("JobFailed"), std::string::npos);
  EXPECT_EQ(jobs.clears, 1) << "the next attempt starts a new job";
  EXPECT_EQ(jobs.statusCalls, 0);

  Reset();
  settings.retryHashMismatch = false;
  EXPECT_THROW(Pass(), DownloadJobHashMismatch);
  EXPECT_NE(host.CallsText().find("JobHashMismatch - cancel and fail action"), std::string::npos);
  EXPECT_EQ(jobs.cancels, 1);
}

// The members of a group as a table; each member's notation kept between passes.
class MemberTable : public GroupMembers {
 public:
  bool Member(std::uint16_t number, GroupMember& member) override {
    if (number >= members.size())
      return false;
    member = members[number];
    return true;
  }
  void SetMember(std::uint16_t number, const GroupMember& member) override {
    members[number].notation = member.notation;
  }
  void MemberReady(std::uint16_t number, const GroupMember&, bool) override {
    ready.push_back(number);
  }
  std::vector<GroupMember> members;
  std::vector<std::uint16_t> ready;  // the members that were told they may proceed
};

TEST_F(DownloadGateTest, AGroupResumesAtTheMemberThatWaitedThenChecksAllOnce) {
  MemberTable table;
  for (std::uint64_t id : {100, 101, 102}) {
    GroupMember m;
    Reset();
    action.actionId = id;
    action.adviceIndex = host.Add(FakeActionEngineHost::Action(id));
    m.action = action;
    m.scriptBytes = "download http://relay.example/a.bin";
    table.members.push_back(m);
  }
  jobs.status = DownloadJobStatus::JobReady;
  jobs.missing = {101};
  const auto ok = [](const std::string& bytes, CopiedUString<UTF8>& out) {
    out = CopiedUString<UTF8>(MakeUString(TextRef(bytes)));
    return true;
  };
  DownloadGate gate = Gate();
  const auto pass = [&] {
    jobs.asked.clear();
    return gate.ProcessGroupDownloadPrefetch(*item, table, ok, 0, false, false);
  };
  const auto code = [&](int member) {
    return host.State(table.members[member].action.adviceIndex).actionCode;
  };

  EXPECT_FALSE(pass());
  EXPECT_EQ(item->downloadRound, 1);
  EXPECT_EQ(code(0), 8);
  EXPECT_EQ(code(1), 209);
  EXPECT_EQ(code(2), 0) << "not reached";
  EXPECT_EQ(table.ready, std::vector<std::uint16_t>{0});

  EXPECT_FALSE(pass());
  EXPECT_EQ(item->downloadRound, 1);
  EXPECT_TRUE(std::find(jobs.asked.begin(), jobs.asked.end(), 100) == jobs.asked.end())
      << "the walk resumes at the member that waited";

  jobs.missing.clear();
  engine.NonTimerTriggerPendingDownloads();
  EXPECT_FALSE(pass()) << "it had resumed: all members once more";
  EXPECT_EQ(item->downloadRound, 0);
  EXPECT_EQ(code(1), 8);
  EXPECT_EQ(code(2), 8);
  EXPECT_EQ(table.ready, (std::vector<std::uint16_t>{0, 1, 2}));

  EXPECT_TRUE(pass());
  EXPECT_EQ(item->downloadRound, 0);
}

// Before the first evaluation the list is empty: an action whose message is still in the
// index keeps the job folder a stop cut its download in (44); one of no action site (45), of
// a message not yet complete (46) or of no message (43) does not.
TEST_F(DownloadGateTest, AtStartUpOnlyTheDownloadsOfRelevantActionsStay) {
  engine.AddRelevantAction(index, 42, false);
  ASSERT_TRUE(engine.IsRelevantAction(42));
  host.Add(FakeActionEngineHost::Action(44));
  FakeActionEngineHost::Row other = FakeActionEngineHost::Action(45);
  other.info.actionSite = false;
  host.Add(other);
  FakeActionEngineHost::Row incomplete = FakeActionEngineHost::Action(46);
  incomplete.info.flags &= ~evaluation::MessageFlag::complete;
  host.Add(incomplete);
  const std::string root = Data() + "/__Global/__Download";
  for (const char* path :
       {"/site1/42/a.bin", "/site1/43/a.bin", "/site1/junk/a.bin", "/site2/42/b.bin",
        "/site2/42x/b.bin", "/site1/44/c.bin_tmp", "/site1/45/d.bin", "/site1/46/e.bin"}) {
    const std::string file = root + path;
    CreateDirectoryTree(FileLocation(TextRef(file.substr(0, file.rfind('/')))));
    WriteFile(file, "x");
  }
  const auto exists = [&](const std::string& p) { return Exists(FileLocation(TextRef(root + p))); };
  DownloadGate gate = Gate();
  gate.PurgeNonRelevantPreCacheDownloads(FileLocation(TextRef(root)), true);
  EXPECT_TRUE(exists("/site1/42/a.bin"));
  EXPECT_TRUE(exists("/site2/42/b.bin"));
  EXPECT_TRUE(exists("/site1/44/c.bin_tmp"));
  EXPECT_FALSE(exists("/site1/45"));
  EXPECT_FALSE(exists("/site1/46"));
  EXPECT_FALSE(exists("/site1/43"));
  EXPECT_FALSE(exists("/site1/junk"));
  EXPECT_FALSE(exists("/site2/42x"));
  gate.PurgeNonRelevantPreCacheDownloads(FileLocation(TextRef(root)), false);
  EXPECT_FALSE(exists("/site1/42"));
  EXPECT_FALSE(exists("/site2/42"));
  EXPECT_FALSE(exists("/site1/44"));
  EXPECT_TRUE(exists("/site1")) << "the site folders stay";
}

TEST_F(DownloadGateTest, RemovedMarksAreLoggedAndDeleted) {
  const std::string root = Data() + "/__Global/__Download";
  CreateDirectoryTree(FileLocation(TextRef(root + "/actionsite/100")));
  CreateDirectoryTree(FileLocation(TextRef(root + "/actionsite/101")));
  WriteFile(root + "/actionsite/100/removed", "");
  DownloadGate gate = Gate();
  gate.LogRemovedFiles(FileLocation(TextRef(root)), U8("actionsite"), {{7, 100}, {8, 101}});
  EXPECT_FALSE(Exists(FileLocation(TextRef(root + "/actionsite/100/removed"))));
  const std::string calls = host.CallsText();
  EXPECT_NE(calls.find("log 7 Removed pre-cached files due to setting."), std::string::npos)
      << calls;
  EXPECT_EQ(calls.find("log 8 "), std::string::npos) << calls;
}

TEST(SyntaxCheckAction, FindsDownloadCommandsAndPrefetchBlocks) {
  struct Case {
    const char* script;
    bool downloads;
    bool prefetch;
  } cases[] = {
      {"wait /bin/true\n", false, false},
      {"download http://relay.example/a.bin\ncontinue if {size of it = 12}\n", true, false},
      {"begin prefetch block\nend prefetch block\nwait /bin/true\n", false, true},
  };
  for (const Case& c : cases) {
    bool downloads = !c.downloads, prefetch = !c.prefetch;
    SyntaxCheckAction(TextRef(std::string(c.script)), U8("http://relay.example/site"), downloads,
                      prefetch);
    EXPECT_EQ(downloads, c.downloads) << c.script;
    EXPECT_EQ(prefetch, c.prefetch) << c.script;
  }
  bool downloads = false, prefetch = false;
  EXPECT_THROW(SyntaxCheckAction(U8("no such command here\n"), U8(""), downloads, prefetch),
               ActionSyntaxError);
}

// With the peer download cache handling the action: limits make this agent passive, and a
// peer download that failed or mismatched falls back on the relay instead of failing.
TEST_F(DownloadGateTest, APeerDownloadFallsBackOnTheRelay) {
  struct Case {
    const char* name;
    DownloadJobStatus status;
    bool passive, needsRetry, failed;
    std::uint8_t code;
    int blocked, filesRemoved;
    std::uint32_t peerStatus;
    const char* line;
  } cases[] = {
      {"size", DownloadJobStatus::JobDiskFreeLimited, false, false, false, 232, 1, 0, 0,
       "JobDiskFreeLimited in peer action - set this client as passive"},
      {"size, passive", DownloadJobStatus::JobDiskFreeLimited, true, false, false, 232, 0, 0, 0,
       "JobDiskFreeLimited - try again in 10 minutes"},
      {"mismatch", DownloadJobStatus::JobHashMismatch, false, false, false, 209, 0, 1, 5,
       "JobHashMismatch in peer action - fallback on relay"},
      {"mismatch retried", DownloadJobStatus::JobHashMismatch, false, true, false, 236, 0, 0, 0,
       "JobHashMismatch - try again in 10 minutes"},
      {"failed", DownloadJobStatus::JobFailed, false, false, true, 209, 0, 1, 0, ""},
  };
  for (const Case& c : cases) {
    PendingList::Cleanup();
    host.calls.clear();
    Reset();
    item->downloadStateFlags = {true, false, false, false};
    item->constraint.Reset();
    jobs = TableJobs();
    jobs.peerProcessing = true;
    jobs.status = c.status;
    jobs.peerPassive = c.passive;
    jobs.peerNeedsRetry = c.needsRetry;
    jobs.peerFailed = c.failed;
    EXPECT_FALSE(Pass()) << c.name;
    EXPECT_EQ(action.blockingCode, c.code) << c.name;
    EXPECT_EQ(item->constraint.code, c.code) << c.name;
    EXPECT_EQ(jobs.peerBlocked, c.blocked) << c.name;
    EXPECT_EQ(jobs.peerFilesRemoved, c.filesRemoved) << c.name;
    EXPECT_EQ(jobs.peerStatus, c.peerStatus) << c.name;
    EXPECT_EQ(jobs.cancels, 0) << c.name << ": nothing fails";
    EXPECT_NE(host.CallsText().find(c.line), std::string::npos) << c.name;
  }
}

}  // namespace

}  // namespace orv::action_engine
