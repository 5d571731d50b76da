/*
 * Runs the client download manager through whole jobs against a loopback relay and temporary
 * folders, then checks its answers, the files on disk and the requests the relay saw. A usual pass
 * serves bytes, submits a matching list, reaps the job, asks for the status (which verifies the
 * hashes) and moves the files to the action's folder. Other tests seed a job folder or a cache by
 * hand. In a job folder such as S/45, file 0 holding "1" marks the job finished, files 1, 2 and so
 * on are downloads by ordinal, and "named" holds files under their target names.
 */
#include "actions/downloads/client_download_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/download_configuration.h"
#include "actions/downloads/internal/plain_files.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/startup.h"
#include "foundation/settings/setting_value.h"
#include "testing/actions/download_job_fixture.h"
#include "testing/actions/download_test_files.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::commands;
using namespace orv::http;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using download_files::Str;

// One file to download. The name goes only into the list's URL; the relay finds the bytes by
// action id and position, so the order in a vector of these must be the same for Serve and ListOf.
struct Served {
  std::string name;
  std::string bytes;
};

// Holds one manager, one relay and one configuration per test. Serve must come before a Submit
// that needs the network, because it both starts the relay and points configuration_ at it.
class ClientDownloadJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsOpenSSLInitialized())
      InitializeOpenSSL(false);
    // The cleaning clock is process-wide, so without this an earlier test's cleaning would hold
    // back this test's for up to an hour.
    ClientDownloadManager::ResetCleaningClockForTesting();
    Start();
  }
  void TearDown() override {
    // The jobs are reset here, while relay_ still exists; the members are destroyed only after
    // TearDown.
    if (manager_)
      manager_->Reset();
  }
  // The manager as start-up makes it; called again it is a restart over the same folders.
  void Start() {
    if (manager_)
      manager_->Reset();
    // The old manager has been reset but is destroyed only when this assignment replaces it, after
    // the new one is constructed. Nothing in memory passes from one to the other.
    manager_ = std::make_unique<ClientDownloadManager>();
    manager_->SetStoragePath(root_.Storage());
    manager_->SetCacheLoc(LocationAt(Global("__Cache")));
    manager_->SetKestrinCacheLoc(LocationAt(Global("__PeerCache")));
  }
  std::string Global(const std::string& relative) const {
    return root_.DataPath() + "/__Global/" + relative;
  }
  // Where the download cache keeps these bytes: the algorithm, an underscore and the hex digest.
  // The path is computed only, so it also serves to check that a file is absent or to plant a
  // wrong one.
  std::string Cached(const std::string& bytes) const {
    return Global("__Cache/Downloads/sha256_" + DownloadTestSha256(bytes));
  }
  // The relay serves the files of each action id by ordinal below /mirror.
  // faults: the relay's fault plan (a JSON list's items), e.g. a corrupted answer.
  void Serve(const std::vector<std::pair<std::uint64_t, std::vector<Served>>>& actions,
             int rate = 0, const std::string& faults = "") {
    ORV_REQUIRE_TOOL("python3");
    std::string plan = R"({"download_rate": )" + std::to_string(rate) + R"(, "download_files": [)";
    bool first = true;
    for (const auto& [id, files] : actions) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        // served_ runs on across actions and calls, so files of different actions get different
        // local names although their ordinals both start at 1.
        const std::string local = root_.Folder().File("served" + std::to_string(served_++));
        WriteFile(local, files[i].bytes);
        // Relay paths count from 1 as list ordinals do: the second file of action 54 is
        // /mirror/54/2. The separator is left out only before the very first entry of the whole
        // plan, not of each action.
        plan += (first ? "" : ", ") + std::string(R"({"path": "/mirror/)") + std::to_string(id) +
                "/" + std::to_string(i + 1) + R"(", "file": ")" + local + R"("})";
        first = false;
      }
    }
    relay_ = std::make_unique<TestRelay>(plan + R"(], "faults": [)" + faults + "]}");
    // The configuration names one action at a time, and the first is chosen here. A test with two
    // actions must call SetMirrorUrl again before it submits the second. The actions must not be
    // empty, since front() is used.
    configuration_.SetMirrorUrl(URL(TextRef(relay_->Url("http", "/mirror"))),
                                actions.front().first);
  }
  void Serve(std::uint64_t id, const std::vector<Served>& files, int rate = 0) {
    Serve({{id, files}}, rate);
  }
  // Builds the list that Serve's files answer to, with size and sha256 taken from the real bytes.
  // The target name is left empty, so the file is placed under the last part of its URL, as a.bin.
  // Hosts under .invalid never resolve, so a job has to get its bytes from the relay.
  static DownloadList ListOf(const std::vector<Served>& files) {
    DownloadList list;
    for (const Served& file : files)
      list.AddOrdinal(TextRef("http://vendor.invalid/" + file.name),
                      TextRef("size:" + std::to_string(file.bytes.size())),
                      TextRef("sha256:" + DownloadTestSha256(file.bytes)), U8(""), true, false);
    // Without this the status check answers JobNeeded even when every file is present.
    list.SetComplete(true);
    return list;
  }
  DownloadManager::Status Submit(std::uint64_t id, const DownloadList& list) {
    // The manager fills this list for the caller; the tests judge a request by its status alone
    // and drop it.
    DownloadList jobList;
    return manager_->ProcessJobRequest(id, U8("S"), list, jobList, configuration_, JobOptions(),
                                       TemporaryCpuKick::NoAcceleration);
  }
  // The list is not const because the check records in it which files had their hash verified. It
  // can also delete the job folder on a mismatch, so a second call may answer differently.
  DownloadManager::Status Status(std::uint64_t id, DownloadList& list,
                                 DownloadHashMismatchErrorInfo* mismatches = nullptr) {
    std::uint32_t interval = 0, recovery = 0;
    DownloadHashMismatchErrorInfo ignored;
    return manager_->ClientDownloadStatus(id, U8("S"), list, interval,
                                          mismatches ? *mismatches : ignored, false,
                                          TemporaryCpuKick::NoAcceleration, recovery);
  }
  // Reaps until a job was taken; its finished id.
  std::uint64_t Reap() {
    // A job that was cancelled is taken too, but leaves this at 0, so a result of 0 means "reaped
    // without success", not "nothing was reaped".
    std::uint64_t finished = 0;
    bool reaped = false;
    EXPECT_TRUE(PollUntil(
        [&] {
          manager_->DoClientWork(finished, reaped);
          return reaped;
        },
        60));
    return finished;
  }
  // Asks for the files to fetch without starting a job. This is not a pure query: a cached copy
  // with the wrong hash is deleted on the way.
  std::vector<RelevantDownloadItem> StillNeeded(std::uint64_t id, const DownloadList& list) {
    std::vector<RelevantDownloadItem> needed;
    // The same folder that tests seed through root_ as "S/" and the action id, so the site name
    // here and there must agree.
    const FileLocation folder = manager_->JobFolder(id, U8("S"));
    manager_->BuildNeedToDownloadFiles(folder, folder.Child(U8("named")), list, needed,
                                       TemporaryCpuKick::NoAcceleration);
    return needed;
  }
  // An action's own folder for its downloads.
  std::string ActionFolder(std::uint64_t id) const {
    return root_.Folder().File("action" + std::to_string(id));
  }

  // Declared first and so destroyed last: the manager and the relay are gone before the folders
  // they work in.
  DownloadJobRoot root_;
  std::unique_ptr<ClientDownloadManager> manager_;
  std::unique_ptr<TestRelay> relay_;
  DownloadConfiguration configuration_;
  int served_ = 0;
};

// Fills the cache from one action, serves a second action from it after a restart, then shrinks
// the limit. The order of use has to survive in the files' times, because a new manager has no
// other memory of it.
TEST_F(ClientDownloadJobsTest, CacheFillsFromJobsAndEvictsTheLeastRecentlyUsedAcrossARestart) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(400000, 1)},
                                     {"b.bin", DownloadTestContent(400000, 2)},
                                     {"c.bin", DownloadTestContent(400000, 3)}};
  Serve(42, files);
  DownloadList list = ListOf(files);
  ASSERT_EQ(Status(42, list), DownloadManager::JobNeeded);
  ASSERT_EQ(Submit(42, list), DownloadManager::JobInProgress);
  ASSERT_EQ(Reap(), 42u);
  ASSERT_EQ(Status(42, list), DownloadManager::JobReady);
  ASSERT_TRUE(manager_->MoveFiles(42, U8("S"), LocationAt(ActionFolder(42))));
  for (const Served& file : files) {
    const std::string placed = ActionFolder(42) + "/" + file.name;
    ASSERT_EQ(ReadFile(placed), file.bytes) << file.name;
    // The file is handed over from the action's folder, since MoveFiles has already emptied and
    // removed the job folder. The false selects the download cache, the one Cached() looks in,
    // rather than the utility cache.
    manager_->AddOrTouchPostActionFile(LocationAt(placed), false,
                                       TextRef(DownloadTestSha256(file.bytes)), U8("sha256"));
  }
  EXPECT_FALSE(PathExists(root_.Path("S/42")));
  // Added in the order a, b, c, long ago.
  SetFileAgeDays(Cached(files[0].bytes), 10);
  // Whole days between the three files make their order certain, whatever the resolution of file
  // times.
  SetFileAgeDays(Cached(files[1].bytes), 9);
  SetFileAgeDays(Cached(files[2].bytes), 8);

  // A restart keeps nothing but the files and their times.
  Start();
  const int before = relay_->Requests();
  const std::vector<Served> again = {files[0]};
  DownloadList second = ListOf(again);
  ASSERT_EQ(Status(43, second), DownloadManager::JobNeeded);
  EXPECT_TRUE(StillNeeded(43, second).empty());
  // With nothing left to fetch the request is ready at once, so no job is reaped before the move.
  // The unchanged request count below proves the bytes came from the cache.
  EXPECT_EQ(Submit(43, second), DownloadManager::JobReady);
  ASSERT_TRUE(manager_->MoveFiles(43, U8("S"), LocationAt(ActionFolder(43))));
  EXPECT_EQ(ReadFile(ActionFolder(43) + "/a.bin"), files[0].bytes);
  EXPECT_EQ(relay_->Requests(), before);
  // The use made the oldest file the youngest.
  EXPECT_GE(ModifiedSeconds(Cached(files[0].bytes)), Instant::Now().Microseconds() / 1000000 - 60);

  // 1.2 MB over a limit of 1 MB: only the least recently used file goes.
  SetSettingValueNumeric(U8("_ORVClient_Download_DownloadsCacheLimitMB"), 1);
  Start();
  // The three files hold 1200000 bytes against 1048576. File a was touched by action 43, so b at 9
  // days is now the oldest; removing it leaves 800000, which fits, and c at 8 days stays.
  manager_->CleanUpOldCacheFiles();
  EXPECT_TRUE(PathExists(Cached(files[0].bytes)));
  EXPECT_FALSE(PathExists(Cached(files[1].bytes)));
  EXPECT_TRUE(PathExists(Cached(files[2].bytes)));
}

// The job folder has file 1 but no finished mark. A file whose hash matches is kept even so, and
// the new job asks only for the second.
TEST_F(ClientDownloadJobsTest, AJobStartedAgainFetchesOnlyWhatTheLastOneDidNotFinish) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(20000, 17)},
                                     {"b.bin", DownloadTestContent(20000, 18)}};
  Serve(54, files);
  // What a job killed during its second file leaves: the first file whole.
  root_.Write("S/54/1", files[0].bytes);
  DownloadList list = ListOf(files);
  ASSERT_EQ(Submit(54, list), DownloadManager::JobInProgress);
  ASSERT_EQ(Reap(), 54u);
  ASSERT_EQ(relay_->Requests(), 1);
  // The 17 characters include the space after the path, so a longer ordinal such as 20 would not
  // pass for 2.
  EXPECT_EQ(relay_->Head(0).substr(0, 17), "GET /mirror/54/2 ");
  ASSERT_EQ(Status(54, list), DownloadManager::JobReady);
  ASSERT_TRUE(manager_->MoveFiles(54, U8("S"), LocationAt(ActionFolder(54))));
  EXPECT_EQ(ReadFile(ActionFolder(54) + "/a.bin"), files[0].bytes);
  EXPECT_EQ(ReadFile(ActionFolder(54) + "/b.bin"), files[1].bytes);
}

TEST_F(ClientDownloadJobsTest, ACachedCopyWithTheWrongHashIsDeletedAndFetched) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(30000, 4)}};
  Serve(44, files);
  WriteFile(Cached(files[0].bytes), "not the content");
  DownloadList list = ListOf(files);
  // This call does the deleting that the next line checks; the later Submit then finds no cached
  // copy and has to start a job.
  ASSERT_EQ(StillNeeded(44, list).size(), 1u);
  EXPECT_FALSE(PathExists(Cached(files[0].bytes)));
  ASSERT_EQ(Submit(44, list), DownloadManager::JobInProgress);
  ASSERT_EQ(Reap(), 44u);
  ASSERT_EQ(Status(44, list), DownloadManager::JobReady);
  ASSERT_TRUE(manager_->MoveFiles(44, U8("S"), LocationAt(ActionFolder(44))));
  EXPECT_EQ(ReadFile(ActionFolder(44) + "/a.bin"), files[0].bytes);
}

// The job folder is written by hand as a finished job with wrong bytes, so no relay is needed.
TEST_F(ClientDownloadJobsTest, AFinishedJobWithABadFileAnswersHashMismatchOnceAndLeaves) {
  const std::string good = DownloadTestContent(5000, 5);
  DownloadList list = ListOf({{"a.bin", good}});
  root_.Write("S/45/0", "1");
  root_.Write("S/45/1", "tampered");
  DownloadHashMismatchErrorInfo mismatches;
  EXPECT_EQ(Status(45, list, &mismatches), DownloadManager::JobHashMismatch);
  // The digest reported is the one computed from the file found, not the one the list expected.
  // The position counts from 1.
  EXPECT_EQ(Str(mismatches.Digests()), DownloadTestSha256("tampered"));
  EXPECT_EQ(Str(mismatches.Positions()), "1");
  EXPECT_FALSE(root_.Has("S/45"));
  // The mismatch removed the folder, and with it the finished mark, so the same question now gets
  // the answer for a job that never ran.
  EXPECT_EQ(Status(45, list), DownloadManager::JobNeeded);
}

// A transfer corrupted on the way ends its job as any other; the status check of the
// finished job is where the mismatch shows, once, and the next job fetches the file anew.
TEST_F(ClientDownloadJobsTest, ACorruptedTransferIsAHashMismatchOfTheFinishedJob) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(20000, 7)}};
  // The fault hits the first transfer only: the second job below uses the same relay and gets the
  // right bytes.
  Serve({{47, files}}, 0,
        R"({"match": "download-file", "kind": "body_corrupt", "offset": 9000, "xor": 1})");
  DownloadList list = ListOf(files);
  ASSERT_EQ(Submit(47, list), DownloadManager::JobInProgress);
  // Reap gives 47 and not 0: the job itself counts as a success, because the hash is compared only
  // in the status check.
  ASSERT_EQ(Reap(), 47u);
  DownloadHashMismatchErrorInfo mismatches;
  ASSERT_EQ(Status(47, list, &mismatches), DownloadManager::JobHashMismatch);
  EXPECT_EQ(Str(mismatches.Positions()), "1");
  EXPECT_NE(Str(mismatches.Digests()), DownloadTestSha256(files[0].bytes));
  EXPECT_FALSE(root_.Has("S/47"));

  ASSERT_EQ(Status(47, list), DownloadManager::JobNeeded);
  ASSERT_EQ(Submit(47, list), DownloadManager::JobInProgress);
  ASSERT_EQ(Reap(), 47u);
  ASSERT_EQ(Status(47, list), DownloadManager::JobReady);
  ASSERT_TRUE(manager_->MoveFiles(47, U8("S"), LocationAt(ActionFolder(47))));
  EXPECT_EQ(ReadFile(ActionFolder(47) + "/a.bin"), files[0].bytes);
}

TEST_F(ClientDownloadJobsTest, StatusAsksForTheJobAgainWhileTheListIsIncomplete) {
  const std::string bytes = DownloadTestContent(100, 6);
  DownloadList list = ListOf({{"a.bin", bytes}});
  root_.Write("S/46/0", "1");
  root_.Write("S/46/1", bytes);
  // The folder is finished and its file is right, so the incomplete list is the only reason for
  // JobNeeded. The check must also leave the folder alone, as the same files give JobReady once
  // the list is complete.
  list.SetComplete(false);
  EXPECT_EQ(Status(46, list), DownloadManager::JobNeeded);
  list.SetComplete(true);
  EXPECT_EQ(Status(46, list), DownloadManager::JobReady);
  EXPECT_TRUE(list.GetDownloadFileInfo(0).HashVerified());
}

// With no hash to compare, the finished mark is the only sign that a file is whole. A file with a
// hash needs no such mark, as the restarted job's test shows.
TEST_F(ClientDownloadJobsTest, AFileWithoutAHashIsUsedUncheckedOnlyOnceItsJobFinished) {
  std::vector<std::string> debug;
  DownloadPacing().debug = [&debug](const UStringRef<UTF8>& line) { debug.push_back(Str(line)); };
  DownloadList list;
  // A digest of "null" counts as no hash, which the debug line checked below confirms. ListOf
  // can't build this item, since it gives every file a sha256.
  list.AddOrdinal(U8("http://vendor.invalid/plain.txt"), U8("size:5"), U8("sha1:null"), U8(""),
                  true, false);
  list.SetComplete(true);
  root_.Write("S/52/1", "plain");
  // Before the job says it finished, the file is still to fetch.
  EXPECT_EQ(StillNeeded(52, list).size(), 1u);
  root_.Write("S/52/0", "1");
  EXPECT_EQ(Status(52, list), DownloadManager::JobReady);
  EXPECT_FALSE(list.GetDownloadFileInfo(0).HashVerified());
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_NE(debug[0].find("plain.txt has no hash"), std::string::npos);
  ASSERT_TRUE(manager_->MoveFiles(52, U8("S"), LocationAt(ActionFolder(52))));
  EXPECT_EQ(ReadFile(ActionFolder(52) + "/plain.txt"), "plain");
  // Puts the default hooks back in place of the lambda, which holds a reference to the local
  // vector.
  DownloadPacing() = DownloadPacingHooks();
}

TEST_F(ClientDownloadJobsTest, AResetForgetsEveryJobAndItsProgress) {
  const std::vector<Served> large = {{"large.bin", DownloadTestContent(400000, 15)}};
  const std::vector<Served> small = {{"small.bin", DownloadTestContent(1000, 16)}};
  // The rate is kept low so that the large job is still running when the reset comes.
  Serve({{62, large}, {63, small}}, 20000);
  DownloadList regular = ListOf(large);
  ASSERT_EQ(Submit(62, regular), DownloadManager::JobInProgress);
  configuration_.SetMirrorUrl(URL(TextRef(relay_->Url("http", "/mirror"))), 63);
  DownloadList thin = ListOf(small);
  ASSERT_EQ(Submit(63, thin), DownloadManager::JobInProgress);
  // The references are taken before the reset, because afterwards the manager no longer gives them
  // out and the test could not wait for the threads to end.
  const std::optional<ThreadableRef> first = manager_->GetActiveDownloadRef(62);
  const std::optional<ThreadableRef> second = manager_->GetActiveDownloadRef(63);
  ASSERT_TRUE(first.has_value() && second.has_value());
  manager_->Reset();
  EXPECT_FALSE(manager_->ExistsActiveJob());
  EXPECT_FALSE(manager_->GetActiveDownloadRef(62).has_value());
  EXPECT_FALSE(manager_->GetActiveDownloadRef(63).has_value());
  // An action the progress table doesn't know gets an empty estimate, so a total of 0 here means
  // the entry is gone.
  EXPECT_EQ(manager_->GetTransferProgressEstimate(62).totalBytes, 0u);
  EXPECT_TRUE(manager_->JobOpen());
  // The cancelled threads end on their own; the fixture's clean-up waits for nobody.
  EXPECT_TRUE(PollUntil([&] { return first->GetFinished() && second->GetFinished(); }, 60));
}

TEST_F(ClientDownloadJobsTest, AJobsFilesGoToThePeerCacheOnlyWhilePeerCachingIsOn) {
  const std::string bytes = DownloadTestContent(3000, 13);
  DownloadList list = ListOf({{"a.bin", bytes}});
  list.AddOrdinal(U8("http://vendor.invalid/optional.bin"), U8("size:3"),
                  TextRef("sha256:" + DownloadTestSha256("opt")), U8(""), false, false);
  // The hand-off reads from the "named" folder, so the files are seeded there and not by ordinal.
  root_.Write("S/53/named/a.bin", bytes);
  root_.Write("S/53/named/optional.bin", "opt");
  RecordingPeerCache peer(false);
  manager_->SetPeerCache(&peer);
  // Peer caching is off at this point, so nothing is copied although a peer cache is set.
  manager_->AddListToKestrinCache(U8("S"), 53, list, ClientDownloadManager::CopySource);
  EXPECT_FALSE(PathExists(Global("__PeerCache/" + DownloadTestSha256(bytes))));
  peer.active = true;
  manager_->AddListToKestrinCache(U8("S"), 53, list, ClientDownloadManager::CopySource);
  // Peer cache files are named by the bare digest, without the "sha256_" that the download cache
  // puts in front.
  EXPECT_EQ(ReadFile(Global("__PeerCache/" + DownloadTestSha256(bytes))), bytes);
  EXPECT_TRUE(root_.Has("S/53/named/a.bin"));
  EXPECT_EQ(peer.completed, std::vector<std::string>{DownloadTestSha256(bytes)});
  // Handed again, the file is refreshed and announced again for the peers waiting on it.
  manager_->AddListToKestrinCache(U8("S"), 53, list, ClientDownloadManager::MoveSource);
  EXPECT_EQ(peer.completed, std::vector<std::string>(2, DownloadTestSha256(bytes)));
  // MoveSource takes the source away even though the cache already held the same file.
  EXPECT_FALSE(root_.Has("S/53/named/a.bin"));
  EXPECT_EQ(ReadFile(Global("__PeerCache/" + DownloadTestSha256(bytes))), bytes);
  // The optional file lay in the folder with a matching hash, yet stays out of both the cache and
  // the announcements.
  EXPECT_FALSE(PathExists(Global("__PeerCache/" + DownloadTestSha256("opt"))));
  // A file that never reached the folder is not announced.
  DownloadList missing = ListOf({{"gone.bin", "gone"}});
  manager_->AddListToKestrinCache(U8("S"), 54, missing, ClientDownloadManager::CopySource);
  EXPECT_EQ(peer.completed.size(), 2u);
  // The manager only borrows the pointer and outlives this local object, so it is cleared before
  // peer is destroyed.
  manager_->SetPeerCache(nullptr);
}

TEST_F(ClientDownloadJobsTest, ReapingCleansTheCachesAtMostOnceAnHour) {
  SetSettingValueNumeric(U8("_ORVClient_Download_DownloadsCacheLimitMB"), 1);
  const std::string big = DownloadTestContent(700000, 14);
  // Invented digests are enough, because the cleaning goes by size and age and does not compare
  // the contents with the name.
  const std::vector<std::string> names = {"sha256_" + std::string(64, 'a'),
                                          "sha256_" + std::string(64, 'b'),
                                          "sha256_" + std::string(64, 'c')};
  // The age is set after the write, since writing gives the file a fresh time.
  const auto fill = [&](const std::string& name, std::int64_t days) {
    WriteFile(Global("__Cache/Downloads/" + name), big);
    SetFileAgeDays(Global("__Cache/Downloads/" + name), days);
  };
  fill(names[0], 5);
  fill(names[1], 4);
  std::uint64_t finished = 0;
  bool reaped = false;
  // No job exists, yet the call still cleans. Two files of 700000 bytes exceed 1048576, so the
  // older goes and 700000 remain.
  manager_->DoClientWork(finished, reaped);
  EXPECT_FALSE(reaped);
  EXPECT_FALSE(PathExists(Global("__Cache/Downloads/" + names[0])));
  EXPECT_TRUE(PathExists(Global("__Cache/Downloads/" + names[1])));
  fill(names[2], 3);
  // The cache is again at 1400000 bytes, over the limit, but the hour since the last cleaning has
  // not passed, so both files stay.
  manager_->DoClientWork(finished, reaped);
  EXPECT_TRUE(PathExists(Global("__Cache/Downloads/" + names[1])));
  EXPECT_TRUE(PathExists(Global("__Cache/Downloads/" + names[2])));
}

TEST_F(ClientDownloadJobsTest, ListsWithNothingToFetchAreReadyWithoutAJob) {
  const std::string bytes = DownloadTestContent(100, 7);
  DownloadList present = ListOf({{"a.bin", bytes}});
  root_.Write("S/47/1", bytes);
  // The file matches its hash, so the request is ready without a finished mark, and no relay is
  // set up at all.
  EXPECT_EQ(Submit(47, present), DownloadManager::JobReady);
  DownloadList optional;
  // The first flag is false here and true for the files that must be fetched. This item is neither
  // present nor cached, and still causes no job.
  optional.AddOrdinal(U8("http://vendor.invalid/x"), U8("size:5"), U8(""), U8(""), false, false);
  EXPECT_EQ(Submit(48, optional), DownloadManager::JobReady);
  EXPECT_FALSE(manager_->ExistsActiveJob());
}

// Items known by hash come first, the last added leading, and then the ordinals in list order.
// Hash items take no ordinal: "two" is added third but has number 2, the number a relay path would
// use.
TEST_F(ClientDownloadJobsTest, FilesStillToDownloadPutHashItemsFirstInReverseOrder) {
  DownloadList list;
  list.AddOrdinal(U8("http://v/1"), U8("size:1"), U8(""), U8("one"), true, false);
  list.AddHashItem(U8("http://v/h1"), U8("size:2"), TextRef("sha256:" + DownloadTestSha256("h1")),
                   U8("h1"), true, false);
  list.AddOrdinal(U8("http://v/2"), U8("size:3"), U8(""), U8("two"), true, false);
  list.AddHashItem(U8("http://v/h2"), U8("size:4"), TextRef("sha256:" + DownloadTestSha256("h2")),
                   U8("h2"), true, false);
  const std::vector<RelevantDownloadItem> needed = StillNeeded(49, list);
  ASSERT_EQ(needed.size(), 4u);
  EXPECT_EQ(Str(needed[0].name), "h2");
  EXPECT_EQ(Str(needed[1].name), "h1");
  EXPECT_EQ(Str(needed[2].name), "one");
  EXPECT_EQ(needed[2].ordinal, 1u);
  EXPECT_EQ(Str(needed[3].name), "two");
  EXPECT_EQ(needed[3].ordinal, 2u);
  EXPECT_FALSE(needed[0].byOrdinal);
  EXPECT_EQ(Str(needed[0].hashValue), DownloadTestSha256("h2"));
}

TEST_F(ClientDownloadJobsTest, SizeStillToDownloadCountsWhatTheCacheLacks) {
  const std::string cached = DownloadTestContent(4, 8);
  WriteFile(Cached(cached), cached);
  DownloadList list =
      ListOf({{"a.bin", DownloadTestContent(3, 9)}, {"b.bin", cached}, {"c.bin", "x"}});
  // The sizes are 3, 4 and 1, and the file of 4 is cached, so 4 bytes are lacking. The larger of
  // that and the known size is the answer: 10 here, 4 on the next line.
  EXPECT_EQ(manager_->GetActualDownloadSize(list, 10), 10u);
  EXPECT_EQ(manager_->GetActualDownloadSize(list, 1), 4u);
  DownloadList unknown;
  unknown.AddOrdinal(U8("http://v/u"), U8(""), U8(""), U8(""), true, false);
  // One file of unknown size makes the whole answer unknown, shown as all bits set, and the known
  // size of 10 doesn't replace it.
  EXPECT_EQ(manager_->GetActualDownloadSize(unknown, 10), ~std::uint64_t(0));
  EXPECT_EQ(manager_->GetActualDownloadSize(list, ~std::uint64_t(0)), ~std::uint64_t(0));
}

TEST_F(ClientDownloadJobsTest, MovingWithoutASiteMovesNothing) {
  root_.Write("S/50/named/a.bin", "x");
  // With an empty site name the move fails before it creates the destination, and the source stays
  // where it was.
  EXPECT_FALSE(manager_->MoveFiles(50, U8(""), LocationAt(ActionFolder(50))));
  EXPECT_FALSE(PathExists(ActionFolder(50)));
  EXPECT_TRUE(root_.Has("S/50/named/a.bin"));
}

// Every download of the action lay in a branch not taken: no job ever made a folder.
TEST_F(ClientDownloadJobsTest, MovingWithoutAJobFolderMovesNothingAndSucceeds) {
  EXPECT_TRUE(manager_->MoveFiles(53, U8("S"), LocationAt(ActionFolder(53))));
  // The destination is created even though there is nothing to put in it, while the job folder is
  // not.
  EXPECT_TRUE(PathExists(ActionFolder(53)));
  EXPECT_FALSE(root_.Has("S/53"));
}

TEST_F(ClientDownloadJobsTest, ProgressOfARunningJobIsSeenAndGoesWithTheCancel) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(400000, 10)}};
  Serve(51, files, 100000);
  DownloadList list = ListOf(files);
  ASSERT_EQ(Submit(51, list), DownloadManager::JobInProgress);
  EXPECT_TRUE(manager_->GetActiveDownloadRef(51).has_value());
  TransferProgress progress;
  ASSERT_TRUE(PollUntil(
      [&] {
        // The last snapshot is kept outside the lambda, so the checks below see the very values
        // that ended the wait.
        progress = manager_->GetTransferProgressEstimate(51);
        return progress.currentFileBytes > 0;
      },
      60));
  EXPECT_LE(progress.currentFileBytes, 400000u);
  EXPECT_EQ(progress.totalBytes, 400000u);
  // Bytes of the file in transfer are counted apart; this total grows only with whole files, and
  // the single file isn't done.
  EXPECT_EQ(progress.completedBytes, 0u);
  EXPECT_TRUE(progress.sizeKnown);
  manager_->Cancel(51, U8("S"));
  // The progress goes with the cancel itself, before the job is reaped. The cancelled job still
  // has to be taken, and gives 0.
  EXPECT_EQ(manager_->GetTransferProgressEstimate(51).totalBytes, 0u);
  EXPECT_EQ(Reap(), 0u);
  EXPECT_FALSE(manager_->ExistsActiveJob());
}

TEST_F(ClientDownloadJobsTest, ARelayChangeCancelsTheRegularJobButNotTheThinPipeJob) {
  const std::vector<Served> large = {{"large.bin", DownloadTestContent(400000, 11)}};
  const std::vector<Served> small = {{"small.bin", DownloadTestContent(1000, 12)}};
  Serve({{60, large}, {61, small}}, 50000);
  std::vector<std::string> log;
  DownloadPacing().log = [&log](const UStringRef<UTF8>& line) { log.push_back(Str(line)); };
  DownloadList regular = ListOf(large);
  ASSERT_EQ(Submit(60, regular), DownloadManager::JobInProgress);
  DownloadList thin = ListOf(small);
  configuration_.SetMirrorUrl(URL(TextRef(relay_->Url("http", "/mirror"))), 61);
  ASSERT_EQ(Submit(61, thin), DownloadManager::JobInProgress);
  // Waits until action 60 is really receiving bytes, so that the cancel meets a running transfer.
  ASSERT_TRUE(PollUntil(
      [&] { return manager_->GetTransferProgressEstimate(60).currentFileBytes > 0; }, 60));
  manager_->CancelOngoingDownloads(true);  // no direct download runs
  EXPECT_TRUE(log.empty());
  manager_->CancelOngoingDownloads(false);
  // Exactly one line shows that only action 60 was cancelled; the small job in the thin-pipe slot
  // runs on.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            "The download from Relay (Action 60) was canceled after Relay Select: the "
            "relay is changed.");
  // Either job may end first, so the ids are sorted before comparing: 0 stands for the cancelled
  // job and 61 for the one that succeeded.
  std::vector<std::uint64_t> finished = {Reap(), Reap()};
  std::sort(finished.begin(), finished.end());
  EXPECT_EQ(finished, (std::vector<std::uint64_t>{0, 61}));
  EXPECT_FALSE(manager_->ExistsActiveJob());
  DownloadPacing() = DownloadPacingHooks();
}

}  // namespace

}  // namespace orv::downloads
