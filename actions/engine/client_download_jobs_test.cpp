#include "actions/engine/client_download_jobs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/download_availability.h"
#include "actions/downloads/job_thread.h"
#include "foundation/settings/setting_value.h"
#include "trust/crypto/startup.h"
#include "testing/actions/download_job_fixture.h"
#include "testing/actions/download_test_files.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::peercache;
using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

std::string Str(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

struct Served {
  std::string name;
  std::string bytes;
};

DownloadList ListOf(const std::vector<Served>& files) {
  DownloadList list;
  for (const Served& file : files)
    list.AddOrdinal(TextRef("http://vendor.invalid/" + file.name),
                    TextRef("size:" + std::to_string(file.bytes.size())),
                    TextRef("sha256:" + DownloadTestSha256(file.bytes)), TextRef(file.name), true,
                    false);
  list.SetComplete(true);
  return list;
}

TEST(EngineDownloadStatusTest, EveryStatusOfTheManagerKeepsItsMeaning) {
  const struct {
    DownloadManager::Status manager;
    DownloadJobStatus engine;
  } cases[] = {
      {DownloadManager::Busy, DownloadJobStatus::Busy},
      {DownloadManager::ConfigurationError, DownloadJobStatus::ConfigurationError},
      {DownloadManager::JobReady, DownloadJobStatus::JobReady},
      {DownloadManager::JobFailed, DownloadJobStatus::JobFailed},
      {DownloadManager::JobInProgress, DownloadJobStatus::JobInProgress},
      {DownloadManager::JobNeeded, DownloadJobStatus::NoJob},
      {DownloadManager::JobWaitingForRetry, DownloadJobStatus::JobWaitingForRetry},
      {DownloadManager::JobDiskLimited, DownloadJobStatus::JobDiskLimited},
      {DownloadManager::JobDiskFreeLimited, DownloadJobStatus::JobDiskFreeLimited},
      {DownloadManager::JobHashMismatch, DownloadJobStatus::JobHashMismatch},
      {DownloadManager::JobSizeLimited, DownloadJobStatus::JobSizeLimited},
      {DownloadManager::ActiveDownloadsNoSpace, DownloadJobStatus::ActiveDownloadsNoSpace},
      // Never a status the engine would take for a ready or waiting job.
      {static_cast<DownloadManager::Status>(12), DownloadJobStatus::ConfigurationError},
      {static_cast<DownloadManager::Status>(0xFFFFFFFFu), DownloadJobStatus::ConfigurationError},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EngineDownloadStatus(c.manager), c.engine) << c.manager;
}

TEST(EnginePendingItemTest, AFileListedByOrdinalIsAskedForWithItsWholeAction) {
  const struct {
    bool byOrdinal;
    const char* hash;
  } cases[] = {{true, "ab01"}, {false, "cd02"}, {false, ""}};
  for (const auto& c : cases) {
    RelevantDownloadItem item;
    item.byOrdinal = c.byOrdinal;
    item.hashValue = CopiedUString<UTF8>(TextRef(c.hash));
    item.hashAlgorithm = CopiedUString<UTF8>(U8("sha256"));
    item.url = CopiedUString<UTF8>(U8("http://vendor.invalid/x"));
    const PendingDownloadItem pending = EnginePendingItem(item);
    EXPECT_EQ(pending.hash, c.hash);
    EXPECT_EQ(pending.wholeAction, c.byOrdinal);
  }
}

// The engine's calls in the order the gate makes them, over the real manager and the test
// relay on loopback.
class ClientDownloadJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsOpenSSLInitialized())
      InitializeOpenSSL(false);
    ClientDownloadManager::ResetCleaningClockForTesting();
    manager_.SetStoragePath(root_.Storage());
    manager_.SetCacheLoc(LocationAt(root_.DataPath() + "/__Global/__Cache"));
    saved_ = DownloadAvailability();
  }
  void TearDown() override {
    manager_.Reset();
    DownloadAvailability() = saved_;
  }
  void Serve(std::uint64_t id, const std::vector<Served>& files, bool available) {
    ORV_REQUIRE_TOOL("python3");
    std::string plan = R"({"download_available_root": "/mirror", "download_available_actions": [)" +
                       std::string(available ? std::to_string(id) : "") +
                       R"(], "download_files": [)";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string local = root_.Folder().File("served-" + files[i].name);
      WriteFile(local, files[i].bytes);
      plan += (i ? ", " : "") + std::string(R"({"path": "/mirror/)") + std::to_string(id) + "/" +
              std::to_string(i + 1) + R"(", "file": ")" + local + R"("})";
    }
    relay_ = std::make_unique<TestRelay>(plan + "]}");
    const std::string base = relay_->Url("http", "/mirror");
    DownloadAvailability().relayDownloadUrl = [base] { return URL(TextRef(base)); };
  }
  DownloadJobStatus Status(std::uint64_t id, const DownloadList& list,
                           DownloadHashMismatchInfo* mismatch = nullptr) {
    std::uint32_t minutes = 0;
    DownloadHashMismatchInfo ignored;
    return jobs_.ClientDownloadStatus(id, U8("S"), list, minutes, mismatch ? *mismatch : ignored, 0,
                                      false);
  }
  std::uint64_t Reap() {
    std::uint64_t finished = 0;
    bool reaped = false;
    EXPECT_TRUE(PollUntil(
        [&] {
          manager_.DoClientWork(finished, reaped);
          return reaped;
        },
        60));
    return finished;
  }

  DownloadJobRoot root_;
  ClientDownloadManager manager_;
  ClientDownloadJobs jobs_{manager_};
  std::unique_ptr<TestRelay> relay_;
  DownloadAvailabilityHooks saved_;
};

TEST_F(ClientDownloadJobsTest, AnActionsFilesGoFromTheRelayThroughItsJobIntoItsFolder) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(300000, 1)},
                                     {"b.bin", DownloadTestContent(2000, 2)}};
  Serve(71, files, true);
  const DownloadList list = ListOf(files);
  ASSERT_EQ(Status(71, list), DownloadJobStatus::NoJob);
  std::vector<PendingDownloadItem> items;
  jobs_.BuildNeedToDownloadFiles(list, items, 0);
  ASSERT_EQ(items.size(), 2u);
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].hash, DownloadTestSha256(files[i].bytes));
    EXPECT_TRUE(items[i].wholeAction);
  }
  EXPECT_EQ(jobs_.GetActualDownloadSize(list), 302000u);

  DownloadJobStatus status = DownloadJobStatus::NoJob;
  ASSERT_TRUE(jobs_.DownloadsAvailable(71, items, status));
  EXPECT_EQ(status, DownloadJobStatus::NoJob);
  // The answer chose the relay as the job's source.
  EXPECT_EQ(Str(jobs_.ConfigurationOf(71).m_mirrorUrl.Text()), relay_->Url("http", "/mirror"));

  DownloadList jobList;
  DownloadJobRequest request;
  request.grantedBytes = 1u << 30;
  ASSERT_EQ(jobs_.ProcessJobRequest(71, U8("S"), list, jobList, request),
            DownloadJobStatus::JobInProgress);
  EXPECT_EQ(jobList.GetCount(), 2u);
  EXPECT_FALSE(jobs_.JobOpen());
  ASSERT_EQ(Reap(), 71u);
  ASSERT_EQ(Status(71, list), DownloadJobStatus::JobReady);
  // Another action's folder counts, the action's own does not.
  root_.Write("S/72/1", std::string(1000, 'x'));
  EXPECT_EQ(jobs_.SpaceUsedByOthers(71, U8("S")), 1000u);

  const std::string folder = root_.Folder().File("action71");
  ASSERT_TRUE(jobs_.MoveFiles(71, U8("S"), LocationAt(folder)));
  for (const Served& file : files)
    EXPECT_EQ(ReadFile(folder + "/" + file.name), file.bytes) << file.name;
}

TEST_F(ClientDownloadJobsTest, AFileListedByHashIsAskedForItemByItemAndFetchedByItsDigest) {
  ORV_REQUIRE_TOOL("python3");
  const std::string bytes = DownloadTestContent(50000, 10);
  const std::string hex = DownloadTestSha256(bytes);
  const std::string local = root_.Folder().File("served-by-hash");
  WriteFile(local, bytes);
  relay_ = std::make_unique<TestRelay>(
      R"({"download_digest_root": "/mirror", "download_request_available": [")" + hex +
      R"("], "download_files": [{"path": "/mirror/other/x", "file": ")" + local + R"("}]})");
  const std::string files = relay_->Url("http", "/mirror");
  const std::string asking = relay_->Url("http", "/DownloadRequest");
  DownloadAvailability().dynamicRequestUrl = [asking] { return URL(TextRef(asking)); };
  DownloadAvailability().dynamicFileUrl = [files] { return URL(TextRef(files)); };
  DownloadAvailability().relayDownloadUrl = [files] { return URL(TextRef(files)); };
  DownloadList list;
  list.AddHashItem(U8("http://vendor.invalid/h.bin"),
                   TextRef("size:" + std::to_string(bytes.size())), TextRef("sha256:" + hex),
                   U8("h.bin"), true, false);
  list.SetComplete(true);

  ASSERT_EQ(Status(78, list), DownloadJobStatus::NoJob);
  std::vector<PendingDownloadItem> items;
  jobs_.BuildNeedToDownloadFiles(list, items, 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].wholeAction);
  DownloadJobStatus status = DownloadJobStatus::NoJob;
  ASSERT_TRUE(jobs_.ItemizedDownloadsAvailable(78, items, status));
  DownloadList jobList;
  DownloadJobRequest request;
  request.grantedBytes = 1u << 20;
  ASSERT_EQ(jobs_.ProcessJobRequest(78, U8("S"), list, jobList, request),
            DownloadJobStatus::JobInProgress);
  ASSERT_EQ(Reap(), 78u);
  ASSERT_EQ(Status(78, list), DownloadJobStatus::JobReady);
  const std::string folder = root_.Folder().File("action78");
  ASSERT_TRUE(jobs_.MoveFiles(78, U8("S"), LocationAt(folder)));
  EXPECT_EQ(ReadFile(folder + "/h.bin"), bytes);
}

TEST_F(ClientDownloadJobsTest, AJobRequestHandsTheAgentsJobSettingsToTheJob) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(1000, 9)}};
  Serve(77, files, true);
  SetSettingValueNumeric(U8("_ORVClient_Download_RetryLimit"), 2);
  SetSettingValueNumeric(U8("_ORVClient_Download_RetryMinutes"), 7);
  SetSettingValueNumeric(U8("_ORVClient_Download_LimitBytesPerSecond"), 123456);
  SetSettingValueBoolean(U8("_ORVClient_Download_DirectRecovery"), true);
  SetSettingValueString(U8("_ORVClient_Download_ThrottleGroup"), U8("night"));
  const DownloadList list = ListOf(files);
  DownloadList jobList;
  ASSERT_EQ(jobs_.ProcessJobRequest(77, U8("S"), list, jobList, DownloadJobRequest()),
            DownloadJobStatus::JobInProgress);
  EXPECT_EQ(JobThread::GetMaxRetries(), 2u);
  EXPECT_EQ(JobThread::GetRetryIntervalMinutes(), 7u);
  EXPECT_EQ(JobThread::GetDownloadLimitBytesPerSecond(), 123456u);
  EXPECT_TRUE(JobThread::GetDownloadDirectRecovery());
  EXPECT_EQ(Str(JobThread::GetThrottleGroup().Ref()), "night");
  Reap();
}

// The engine's peer calls reach the peer cache, with the items of the action's last walk:
// a new action is asked about, then resolved when nobody answered (this agent fetches its
// file), and its job asks the cache for peer URLs before the relay. A disabled cache keeps
// every peer call at its default and gives jobs no peer interface.
TEST_F(ClientDownloadJobsTest, PeerCallsReachTheCacheAndItsJobsAskItFirst) {
  const std::vector<Served> files = {{"p.bin", DownloadTestContent(4000, 21)}};
  Serve(81, files, true);
  const DownloadList list = ListOf(files);

  auto now = KestrinDownloadCache::Clock::now();
  KestrinDownloadCache disabled;
  KestrinDownloadCache cache;
  cache.m_now = [&] { return now; };
  KestrinSettings s;
  s.enabled = true;
  s.computerId = 5;
  s.useBroadcast = true;  // to no address: nothing leaves the host
  s.responseTimeout = 5;
  s.cacheLimitMB = 0;
  s.minimumDiskFreeMB = 0;
  cache.ConfigurePeerCache(s);
  cache.SetBroadcastAddresses({});

  jobs_.SetPeerCache(&disabled);
  ASSERT_EQ(Status(81, list), DownloadJobStatus::NoJob);
  std::vector<PendingDownloadItem> items;
  jobs_.BuildNeedToDownloadFiles(list, items, 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(jobs_.NeedsPeerProcessing(81));
  EXPECT_FALSE(jobs_.IsPeerProcessingDownloads(81));
  EXPECT_FALSE(jobs_.IsPeerRemoveList(81));
  EXPECT_FALSE(jobs_.PeerDownloadsAvailable(81, items));
  EXPECT_EQ(jobs_.PeerJobStatus(81), 0u);
  DownloadJobStatus status = DownloadJobStatus::NoJob;
  ASSERT_TRUE(jobs_.DownloadsAvailable(81, items, status));
  DownloadList jobList;
  DownloadJobRequest request;
  request.grantedBytes = 1u << 20;
  ASSERT_EQ(jobs_.ProcessJobRequest(81, U8("S"), list, jobList, request),
            DownloadJobStatus::JobInProgress);
  EXPECT_EQ(jobs_.ConfigurationOf(81).m_peerConfiguration, nullptr);
  ASSERT_EQ(Reap(), 81u);
  jobs_.Cancel(81, U8("S"));

  jobs_.SetPeerCache(&cache);
  EXPECT_FALSE(jobs_.PeerReady());  // not before the listener is on
  cache.SetListenerEnabled(true);
  EXPECT_TRUE(jobs_.PeerReady());
  ASSERT_EQ(Status(81, list), DownloadJobStatus::NoJob);
  jobs_.BuildNeedToDownloadFiles(list, items, 0);
  // Items the last walk did not give are not the cache's to ask about.
  EXPECT_FALSE(jobs_.PeerDownloadsAvailable(81, {{std::string(64, 'a'), true}}));
  EXPECT_EQ(jobs_.PeerJobStatus(81), 0u);

  EXPECT_TRUE(jobs_.NeedsPeerProcessing(81));
  EXPECT_FALSE(jobs_.PeerDownloadsAvailable(81, items));  // asked
  EXPECT_EQ(jobs_.PeerJobStatus(81), 1u);
  EXPECT_TRUE(jobs_.IsPeerProcessingDownloads(81));
  EXPECT_FALSE(jobs_.IsPeerRemoveList(81));
  EXPECT_EQ(cache.RequestStatus(items[0].hash), RequestEligibility);
  EXPECT_FALSE(jobs_.PeerDownloadsAvailable(81, items));  // nobody answered yet
  now += std::chrono::seconds(6);
  EXPECT_FALSE(jobs_.PeerDownloadsAvailable(81, items));  // this agent fetches it
  EXPECT_TRUE(jobs_.PeerDownloadsAvailable(81, items));
  EXPECT_EQ(jobs_.PeerJobStatus(81), 2u);  // from the relay
  EXPECT_EQ(cache.RequestStatus(items[0].hash), RequestDownloading);

  ASSERT_TRUE(jobs_.DownloadsAvailable(81, items, status));
  ASSERT_EQ(jobs_.ProcessJobRequest(81, U8("S"), list, jobList, request),
            DownloadJobStatus::JobInProgress);
  EXPECT_EQ(jobs_.ConfigurationOf(81).m_peerConfiguration, cache.ConfigFiles());
  // No peer holds the file: the job took it from the relay.
  ASSERT_EQ(Reap(), 81u);
  ASSERT_EQ(Status(81, list), DownloadJobStatus::JobReady);

  // The engine's hash-mismatch fall-back and failure calls.
  EXPECT_TRUE(jobs_.PeerNeedsRetry(81));
  jobs_.SetPeerJobStatus(81, 5);
  EXPECT_EQ(jobs_.PeerJobStatus(81), 5u);
  jobs_.RemoveAllPeerActionFiles(81);
  EXPECT_FALSE(cache.RequestStatus(items[0].hash).has_value());
  EXPECT_FALSE(jobs_.PeerDownloadFailed(81));  // no peer held a file of it
  EXPECT_EQ(jobs_.PeerJobStatus(81), 6u);
  EXPECT_FALSE(jobs_.IsPeerPassive(81));
  jobs_.SetPeerDownloadBlocked(81);
  EXPECT_TRUE(jobs_.IsPeerPassive(81));
  EXPECT_EQ(jobs_.PeerJobStatus(81), 4u);
}

TEST_F(ClientDownloadJobsTest, AnActionWhoseJobLeftNoFilesIsNotMovedIntoItsFolder) {
  // No job ever ran for action 79; another action's files are there.
  root_.Write("S/80/named/a.bin", "other");
  const std::string folder = root_.Folder().File("action79");
  EXPECT_FALSE(jobs_.MoveFiles(79, U8("S"), LocationAt(folder)));
  EXPECT_EQ(root_.Read("S/80/named/a.bin"), "other");
}

TEST_F(ClientDownloadJobsTest, TheRelayIsNotAskedForFilesTheLastWalkDidNotGive) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(1000, 3)}};
  Serve(73, files, true);
  const DownloadList list = ListOf(files);
  ASSERT_EQ(Status(73, list), DownloadJobStatus::NoJob);
  std::vector<PendingDownloadItem> items;
  jobs_.BuildNeedToDownloadFiles(list, items, 0);
  ASSERT_EQ(items.size(), 1u);
  const int before = relay_->Requests();
  DownloadJobStatus status = DownloadJobStatus::NoJob;
  // Another action, and a hash this action's walk never gave.
  EXPECT_FALSE(jobs_.DownloadsAvailable(74, items, status));
  std::vector<PendingDownloadItem> other = items;
  other[0].hash = DownloadTestSha256("something else");
  EXPECT_FALSE(jobs_.DownloadsAvailable(73, other, status));
  EXPECT_EQ(relay_->Requests(), before);
  EXPECT_TRUE(jobs_.DownloadsAvailable(73, items, status));
}

TEST_F(ClientDownloadJobsTest, ARelayWithoutTheFilesLeavesTheJobUnasked) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(1000, 4)}};
  Serve(75, files, false);
  const DownloadList list = ListOf(files);
  ASSERT_EQ(Status(75, list), DownloadJobStatus::NoJob);
  std::vector<PendingDownloadItem> items;
  jobs_.BuildNeedToDownloadFiles(list, items, 0);
  DownloadJobStatus status = DownloadJobStatus::NoJob;
  EXPECT_FALSE(jobs_.DownloadsAvailable(75, items, status));
  EXPECT_TRUE(jobs_.ConfigurationOf(75).m_mirrorUrl.IsEmpty());
}

TEST_F(ClientDownloadJobsTest, AFinishedJobWhoseFileDoesNotMatchIsAHashMismatchWithItsDigest) {
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(5000, 5)}};
  const DownloadList list = ListOf(files);
  // What a job that fetched a wrong copy leaves: the file and its finished mark.
  const std::string wrong = DownloadTestContent(5000, 6);
  root_.Write("S/76/1", wrong);
  root_.Write("S/76/0", "1");
  DownloadHashMismatchInfo mismatch;
  ASSERT_EQ(Status(76, list, &mismatch), DownloadJobStatus::JobHashMismatch);
  EXPECT_EQ(mismatch.file, "1");
  EXPECT_EQ(mismatch.calculatedHash, DownloadTestSha256(wrong));
  EXPECT_FALSE(root_.Has("S/76"));
}

// The extraction's view of a job folder holding the action's files.
TEST(ClientDownloadRelationsTest, AFilePresentIsCheckedByItsHashAndPutInPlaceByName) {
  if (!IsOpenSSLInitialized())
    InitializeOpenSSL(false);
  DownloadJobRoot root;
  const std::vector<Served> files = {{"a.bin", DownloadTestContent(4000, 7)},
                                     {"b.bin", DownloadTestContent(4000, 8)},
                                     // Same content as a.bin under another name: folded.
                                     {"c.bin", DownloadTestContent(4000, 7)}};
  DownloadList list = ListOf(files);
  ClientDownloadRelations relations;
  relations.Relate(list);
  EXPECT_FALSE(relations.Folded(0));
  EXPECT_FALSE(relations.Folded(1));
  EXPECT_TRUE(relations.Folded(2));
  EXPECT_TRUE(relations.HasHash(0));
  EXPECT_EQ(Str(relations.WorkName(1).Ref()), "2");
  // Past the end: nothing to say, nothing done.
  EXPECT_FALSE(relations.HasHash(9));
  EXPECT_FALSE(
      relations.PushTargetFilesIntoPlace(9, root.Storage(), root.Storage(), nullptr, true, false));

  root.Write("S/1/1", files[0].bytes);
  root.Write("S/1/2", "not b");
  const FileLocation folder = root.JobFolder("S", 1);
  const FileLocation named = folder.Child(U8("named"));
  AutoUString<UTF8> computed;
  EXPECT_TRUE(relations.VerifyHash(0, folder.Child(U8("1")), 0, computed));
  EXPECT_EQ(Str(computed.Ref()), DownloadTestSha256(files[0].bytes));
  EXPECT_FALSE(relations.VerifyHash(1, folder.Child(U8("2")), 0, computed));
  EXPECT_EQ(Str(computed.Ref()), DownloadTestSha256("not b"));
  relations.EndBoost();

  // The named folder is made when missing.
  const FileLocation work = folder.Child(U8("1"));
  EXPECT_TRUE(relations.PushTargetFilesIntoPlace(0, folder, named, &work, true, true));
  // Both names of the content are in place.
  EXPECT_EQ(root.Read("S/1/named/a.bin"), files[0].bytes);
  EXPECT_EQ(root.Read("S/1/named/c.bin"), files[0].bytes);
}

}  // namespace

}  // namespace orv::action_engine
