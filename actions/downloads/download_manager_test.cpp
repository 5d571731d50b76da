#include "actions/downloads/download_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "actions/downloads/download_configuration.h"
#include "actions/downloads/job_retry_state.h"
#include "actions/downloads/job_thread.h"
#include "trust/crypto/startup.h"
#include "testing/actions/download_job_fixture.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::commands;
using namespace orv::http;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

using Status = DownloadManager::Status;

Status StatusOf(const DownloadManager& manager, std::uint64_t id, const std::string& site,
                std::uint32_t* interval = nullptr, std::uint32_t* recovery = nullptr,
                bool skipRetryWait = false) {
  std::uint32_t i = 77, r = 77;
  Status s = manager.DownloadStatus(id, TextRef(site), i, r, skipRetryWait);
  if (interval)
    *interval = i;
  if (recovery)
    *recovery = r;
  return s;
}

void WriteRetry(const DownloadJobRoot& root, const std::string& folder, std::uint32_t count,
                std::uint32_t minute, std::uint32_t recovery) {
  unsigned char bytes[JobRetryState::kFileSize];
  JobRetryState::Encode(24, count, minute, recovery, bytes);
  root.Write(folder + "/retry", std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
}

TEST(DownloadManager, StatusBeforeConfigurationAndForActionZero) {
  DownloadJobRoot root;
  DownloadManager manager;
  EXPECT_EQ(StatusOf(manager, 5, "S"), DownloadManager::ConfigurationError);
  manager.SetStoragePath(root.Storage());
  EXPECT_EQ(StatusOf(manager, 0, "S"), DownloadManager::JobFailed);
  EXPECT_EQ(StatusOf(manager, 5, "S"), DownloadManager::JobNeeded);
}

TEST(DownloadManager, StatusFromTheJobFolderFiles) {
  DownloadJobRoot root;
  DownloadManager manager;
  manager.SetStoragePath(root.Storage());
  struct Case {
    const char* success;  // content of "0", or null
    const char* failed;   // content of "failed", or null
    int failedLater;      // "failed" is newer (1), older (-1) or as old (0) as "0"
    Status expected;
  } cases[] = {
      {"A", nullptr, 0, DownloadManager::JobReady},
      {"AA", nullptr, 0, DownloadManager::JobNeeded},
      {"", nullptr, 0, DownloadManager::JobNeeded},
      {"A", "HttpRestartableBadContent", -1, DownloadManager::JobReady},
      {"A", "HttpRestartableBadContent", 1, DownloadManager::JobFailed},
      {"A", "HttpRestartableBadContent", 0, DownloadManager::JobFailed},
      {nullptr, "HttpRestartableDiskLimitExceeded", 0, DownloadManager::JobDiskLimited},
      {nullptr, "HttpRestartableDiskFreeExceeded", 0, DownloadManager::JobDiskFreeLimited},
      {nullptr, "HttpRestartableDiskLimitExceeded\n", 0, DownloadManager::JobFailed},
      {nullptr, "", 0, DownloadManager::JobFailed},
      {"A", "HttpRestartableDiskFreeExceeded", 1, DownloadManager::JobDiskFreeLimited},
  };
  std::uint64_t id = 100;
  for (const Case& c : cases) {
    ++id;
    const std::string folder = "Site/" + std::to_string(id);
    root.MakeFolders(folder);
    if (c.success) {
      root.Write(folder + "/0", c.success);
      root.SetTime(folder + "/0", 1000000);
    }
    if (c.failed) {
      root.Write(folder + "/failed", c.failed);
      root.SetTime(folder + "/failed", 1000000 + 60 * c.failedLater);
    }
    EXPECT_EQ(StatusOf(manager, id, "Site"), c.expected) << "case " << id;
  }
}

TEST(DownloadManager, RetryStateDecidesTheWaitAndGivesTheRecoveryCount) {
  DownloadJobRoot root;
  DownloadManager manager;
  manager.SetStoragePath(root.Storage());
  const std::uint32_t now = JobRetryState::NowMinute();

  WriteRetry(root, "S/1", 3, now, 0);
  std::uint32_t interval = 0, recovery = 0;
  EXPECT_EQ(StatusOf(manager, 1, "S", &interval, &recovery), DownloadManager::JobWaitingForRetry);
  EXPECT_EQ(interval, 4u);
  EXPECT_EQ(StatusOf(manager, 1, "S", &interval, &recovery, true), DownloadManager::JobNeeded);
  EXPECT_EQ(recovery, 0u);

  WriteRetry(root, "S/2", 3, now - 10, 5);
  EXPECT_EQ(StatusOf(manager, 2, "S", &interval, &recovery), DownloadManager::JobNeeded);
  EXPECT_EQ(interval, 4u);
  EXPECT_EQ(recovery, 5u);

  // Without a state the interval is left alone and the recovery count is 0.
  EXPECT_EQ(StatusOf(manager, 3, "S", &interval, &recovery), DownloadManager::JobNeeded);
  EXPECT_EQ(interval, 77u);
  EXPECT_EQ(recovery, 0u);
}

TEST(DownloadManager, ClearFailureTurnsAFailedJobBackIntoANeededOne) {
  DownloadJobRoot root;
  DownloadManager manager;
  manager.SetStoragePath(root.Storage());
  root.Write("S/4/failed", "HttpRestartableBadContent");
  ASSERT_EQ(StatusOf(manager, 4, "S"), DownloadManager::JobFailed);
  manager.ClearFailure(4, U8("S"));
  EXPECT_FALSE(root.Has("S/4/failed"));
  EXPECT_EQ(StatusOf(manager, 4, "S"), DownloadManager::JobNeeded);
  manager.ClearFailure(4, U8("S"));  // nothing there: no error
}

// An action id is unique only within its site: a cancel for site A must never reach the
// folder of site B's action with the same id.
TEST(DownloadManager, CancelDeletesOnlyTheFolderOfItsOwnSite) {
  DownloadJobRoot root;
  DownloadManager manager;
  manager.SetStoragePath(root.Storage());
  root.Write("B/7/1", "site B's file");
  root.Write("C/8/1", "site C's file");
  manager.Cancel(7, U8("A"));
  EXPECT_TRUE(root.Has("B/7/1"));
  manager.Cancel(7, U8("B"));
  EXPECT_FALSE(root.Has("B/7"));
  manager.Cancel(8, U8(""));
  EXPECT_TRUE(root.Has("C/8/1"));
  root.Write("8/1", "no site");
  manager.Cancel(8, U8(""));
  EXPECT_FALSE(root.Has("8"));
  EXPECT_TRUE(root.Has("C/8/1"));
}

TEST(DownloadManager, DeletionsStayInsideTheDataFolder) {
  DownloadJobRoot root;
  const std::string outside = root.Folder().File("outside");
  ::mkdir(outside.c_str(), 0755);
  WriteFile(outside + "/keep", "x");
  DownloadManager::DeleteWithinDataLoc(LocationAt(outside));
  EXPECT_EQ(ReadFile(outside + "/keep"), "x");
  // A path that seems to lie below the data folder but climbs out of it.
  DownloadManager::DeleteWithinDataLoc(LocationAt(root.DataPath() + "/../../outside"));
  EXPECT_EQ(ReadFile(outside + "/keep"), "x");

  root.Write("S/9/1", "x");
  DownloadManager::DeleteWithinDataLoc(root.JobFolder("S", 9));
  EXPECT_FALSE(root.Has("S/9"));
}

// A client reset with the download storage set to a folder outside the data folder removes
// nothing there: no job folder at either level, no file in one, no loose file. Only what lies
// inside the data folder is the reset's.
TEST(DownloadManager, AResetRemovesNoJobFolderOutsideTheDataFolder) {
  DownloadJobRoot root;
  const std::string elsewhere = root.Folder().File("elsewhere");
  for (const std::string& folder :
       {elsewhere, elsewhere + "/S", elsewhere + "/S/9", elsewhere + "/7"})
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
  WriteFile(elsewhere + "/S/9/1", "x");
  WriteFile(elsewhere + "/7/1", "x");
  WriteFile(elsewhere + "/loose", "x");
  DownloadManager manager;
  manager.SetStoragePath(LocationAt(elsewhere));
  EXPECT_NO_THROW(manager.Reset());
  EXPECT_EQ(ReadFile(elsewhere + "/S/9/1"), "x");
  EXPECT_EQ(ReadFile(elsewhere + "/7/1"), "x");
  EXPECT_EQ(ReadFile(elsewhere + "/loose"), "x");
}

// A client reset's clearing of the storage folder goes on past what the system refuses to
// remove: a job folder that is a mount point is emptied and stays, an immutable file stays
// with the folders above it, and everything else goes.
TEST(DownloadManager, ResetGoesOnPastWhatCannotBeRemoved) {
  DownloadJobRoot root;
  DownloadManager manager;
  manager.SetStoragePath(root.Storage());
  root.Write("loose", "x");
  root.Write("S/5/1", "x");
  root.Write("S/5/kept/marked", "x");
  root.Write("T/6/1", "x");
  root.MakeFolders("U/7");
  ImmutableFile mark(root.Path("S/5/kept/marked"));
  PrivateTmpfs mount(root.Path("U/7"), "1m");
  if (!mark.Set() || !mount.Mounted())
    GTEST_SKIP() << "needs root and a file system with the immutable mark: the mark: "
                 << (mark.Set() ? "set" : mark.Why())
                 << "; a tmpfs of the test's own: " << (mount.Mounted() ? "mounted" : mount.Why());
  root.Write("U/7/1", "x");
  EXPECT_NO_THROW(manager.Reset());
  EXPECT_FALSE(root.Has("loose"));
  EXPECT_FALSE(root.Has("S/5/1"));
  EXPECT_FALSE(root.Has("T"));
  EXPECT_TRUE(root.Has("S/5/kept/marked"));
  EXPECT_FALSE(root.Has("U/7/1"));
  EXPECT_TRUE(root.Has("U/7"));
  mark.Clear();
}

// A list of count required files of the size; the relay serves the first at /m/{id}/1.
DownloadList Files(int count, std::size_t size) {
  DownloadList list;
  for (int i = 0; i < count; ++i)
    list.AddOrdinal(U8("http://vendor.invalid/f.bin"), TextRef("size:" + std::to_string(size)),
                    U8("sha1:null"), U8(""), true, false);
  return list;
}

// Jobs that stay in their transfer until cancelled: the relay sends 2000 bytes a second.
class RunningJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    if (!IsOpenSSLInitialized())
      InitializeOpenSSL(false);
    std::string plan = R"({"download_rate": 2000, "download_files": [)";
    const std::pair<int, std::size_t> files[] = {{1, 400000}, {3, 499999}, {4, 1}};
    for (const auto& [id, size] : files) {
      const std::string local = root_.Folder().File("served" + std::to_string(id));
      WriteFile(local, std::string(size, 'x'));
      plan += std::string(id == 1 ? "" : ", ") + R"({"path": "/m/)" + std::to_string(id) +
              R"(/1", "file": ")" + local + R"("})";
    }
    relay_ = std::make_unique<TestRelay>(plan + "]}");
    manager_.SetStoragePath(root_.Storage());
  }
  void TearDown() override {
    for (int id : {1, 2, 3, 4})
      manager_.Cancel(id, U8("S"));
    ReapAll();
  }
  Status Request(std::uint64_t id, const DownloadList& list) {
    DownloadConfiguration configuration;
    configuration.SetMirrorUrl(URL(TextRef(relay_->Url("http", "/m"))), id);
    return manager_.ProcessJobRequest(id, U8("S"), list, configuration, JobOptions());
  }
  void ReapAll() {
    ASSERT_TRUE(PollUntil([&] {
      std::uint64_t done = 0;
      manager_.DoWork(done);
      return !manager_.ExistsActiveJob();
    }));
  }
  // Waits until the job's transfer has begun.
  void Started(std::uint64_t id) {
    ASSERT_TRUE(PollUntil([&] { return root_.Has("S/" + std::to_string(id) + "/1_tmp"); }));
  }

  DownloadJobRoot root_;
  std::unique_ptr<TestRelay> relay_;
  DownloadManager manager_;
};

TEST_F(RunningJobs, OneRegularSlotAndOneThinPipeSlot) {
  EXPECT_TRUE(manager_.JobOpen());
  EXPECT_EQ(Request(1, Files(2, 400000)), DownloadManager::JobInProgress);
  EXPECT_FALSE(manager_.JobOpen());
  EXPECT_TRUE(manager_.ExistsActiveJob());
  EXPECT_EQ(Request(2, Files(2, 10)), DownloadManager::Busy);
  EXPECT_EQ(Request(2, Files(1, 500000)), DownloadManager::Busy);
  EXPECT_FALSE(root_.Has("S/2"));
  EXPECT_EQ(StatusOf(manager_, 2, "S"), DownloadManager::JobNeeded);
  EXPECT_EQ(Request(3, Files(1, 499999)), DownloadManager::JobInProgress);
  EXPECT_EQ(Request(4, Files(1, 1)), DownloadManager::Busy);
  EXPECT_EQ(StatusOf(manager_, 1, "S"), DownloadManager::JobInProgress);
  EXPECT_EQ(StatusOf(manager_, 3, "S"), DownloadManager::JobInProgress);
  EXPECT_EQ(StatusOf(manager_, 2, "S"), DownloadManager::Busy);

  // Nothing is reaped while the jobs run; a cancelled job ends by itself and is reaped.
  Started(1);
  Started(3);
  std::uint64_t done = 99;
  manager_.DoWork(done);
  EXPECT_EQ(done, 0u);
  manager_.Cancel(3, U8("S"));
  ASSERT_TRUE(PollUntil([&] {
    manager_.DoWork(done);
    return done != 0;
  }));
  EXPECT_EQ(done, 3u);
  EXPECT_FALSE(root_.Has("S/3"));  // the cancelled job removed its own folder
  EXPECT_TRUE(root_.Has("S/1"));
  EXPECT_EQ(Request(4, Files(1, 1)), DownloadManager::JobInProgress);
}

TEST_F(RunningJobs, ResetKeepsTheFoldersOfTheJobsItCancels) {
  root_.Write("loose", "x");
  root_.Write("S/5/1", "x");
  root_.Write("S/5/named/a", "x");
  root_.Write("S/file", "x");
  root_.Write("T/6/1", "x");
  ASSERT_EQ(Request(1, Files(2, 400000)), DownloadManager::JobInProgress);
  Started(1);
  manager_.Reset();
  EXPECT_FALSE(manager_.ExistsActiveJob());
  EXPECT_FALSE(root_.Has("loose"));
  EXPECT_FALSE(root_.Has("S/5"));
  EXPECT_FALSE(root_.Has("S/file"));
  EXPECT_FALSE(root_.Has("T"));
  // The cancelled job's thread deletes its own folder as it ends.
  EXPECT_TRUE(PollUntil([&] { return !root_.Has("S/1"); }));
}

}  // namespace

}  // namespace orv::downloads
