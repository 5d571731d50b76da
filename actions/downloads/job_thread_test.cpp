#include "actions/downloads/job_thread.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/downloads/download_configuration.h"
#include "actions/downloads/download_manager.h"
#include "actions/downloads/job_retry_state.h"
#include "foundation/files/unique_names.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/startup.h"
#include "testing/actions/download_job_fixture.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::commands;
using namespace orv::http;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Sha256(const std::string& bytes) {
  return HashData(ConstData(bytes.data(), bytes.data() + bytes.size()), NID_sha256).AsHexString();
}

std::string Sha1(const std::string& bytes) {
  return HashData(ConstData(bytes.data(), bytes.data() + bytes.size()), NID_sha1).AsHexString();
}

// The faults of the relay's download answers, in the order the requests take them.
std::string Refuse(int status, int times = 1) {
  return R"({"match": "download-file", "kind": "status", "status": )" + std::to_string(status) +
         R"(, "times": )" + std::to_string(times) + "}";
}
std::string Corrupt(std::size_t offset, int xorWith = 1) {
  return R"({"match": "download-file", "kind": "body_corrupt", "offset": )" +
         std::to_string(offset) + R"(, "xor": )" + std::to_string(xorWith) + "}";
}
void Add(DownloadList& list, const std::string& url, const std::string& body,
         const std::string& hash, bool required = true) {
  list.AddOrdinal(TextRef(url), TextRef("size:" + std::to_string(body.size())), TextRef(hash),
                  U8(""), required, false);
}

// Runs the job to its end on its own thread.
void RunToEnd(JobThread* job) {
  ThreadableRef reference(job);
  reference.Run();
  ASSERT_TRUE(PollUntil([&] { return reference.GetFinished(); }, 60));
}

std::uint32_t RetryCount(const FileLocation& folder, std::uint32_t* recovery = nullptr) {
  JobRetryState state(folder);
  state.ReadRetryData();
  if (recovery)
    *recovery = state.m_recoveryCount;
  return state.m_retryCount;
}

std::uint64_t FileSize(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

class JobThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    if (!IsOpenSSLInitialized())
      InitializeOpenSSL(false);
    root_.EnableDebugLog();
  }
  // The relay serves each (path, content) and plays the faults in order.
  void Serve(const std::vector<std::pair<std::string, std::string>>& files,
             const std::vector<std::string>& faults = {}, int rate = 0) {
    relay_.reset();
    relay_ = std::make_unique<TestRelay>(Plan(files, faults, rate));
    configuration_.SetMirrorUrl(URL(TextRef(relay_->Url("http", "/mirror"))), 42);
  }
  void Replan(const std::vector<std::pair<std::string, std::string>>& files,
              const std::vector<std::string>& faults, int rate = 0) {
    relay_->SetPlan(Plan(files, faults, rate));
  }
  // rate: bytes per second of every body, sent in tenths of a second (0: at once).
  std::string Plan(const std::vector<std::pair<std::string, std::string>>& files,
                   const std::vector<std::string>& faults, int rate) {
    std::string plan = R"({"download_rate": )" + std::to_string(rate) + R"(, "download_files": [)";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string local = root_.Folder().File("served" + std::to_string(served_++));
      WriteFile(local, files[i].second);
      plan += (i ? ", " : "") + std::string(R"({"path": ")") + files[i].first + R"(", "file": ")" +
              local + R"("})";
    }
    plan += R"(], "faults": [)";
    for (std::size_t i = 0; i < faults.size(); ++i)
      plan += (i ? ", " : "") + faults[i];
    return plan + "]}";
  }
  std::string Url(const std::string& path) const { return relay_->Url("http", path); }
  // The request line of request index.
  std::string RequestLine(int index) const {
    const std::string head = relay_->Head(index);
    return head.substr(0, head.find("\r\n"));
  }
  JobThread* Job(const DownloadList& list, std::uint64_t id = 42) {
    folder_ = root_.JobFolder("S", id);
    root_.MakeFolders("S/" + std::to_string(id));
    return new JobThread(id, list, folder_, configuration_, JobOptions(), nullptr);
  }
  std::string File(const std::string& name) const { return root_.Read("S/42/" + name); }
  bool Has(const std::string& name) const { return root_.Has("S/42/" + name); }

  DownloadJobRoot root_;
  std::unique_ptr<TestRelay> relay_;
  DownloadConfiguration configuration_;
  FileLocation folder_;
  int served_ = 0;
};

TEST_F(JobThreadTest, TwoFilesAreFetchedFromTheMirrorAndVerified) {
  const std::string one = Content(25000, 'a'), two = Content(3000, 'b');
  Serve({{"/mirror/42/1", one}, {"/mirror/42/2", two}});
  DownloadList list;
  Add(list, "http://vendor.invalid/one.bin", one, "sha256:" + Sha256(one));
  Add(list, "http://vendor.invalid/two.bin", two, "sha1:" + Sha1(two));
  Add(list, "http://vendor.invalid/unused.bin", two, "sha1:null", false);
  RunToEnd(Job(list));

  EXPECT_EQ(File("1"), one);
  EXPECT_EQ(File("2"), two);
  EXPECT_EQ(File("0"), "A");
  EXPECT_FALSE(Has("retry"));
  EXPECT_FALSE(Has("failed"));
  EXPECT_FALSE(Has("1_tmp"));
  EXPECT_FALSE(Has("1_hash"));
  EXPECT_EQ(RequestLine(0), "GET /mirror/42/1 HTTP/1.0");
  EXPECT_NE(relay_->Head(0).find("Range: bytes=0-\r\n"), std::string::npos) << relay_->Head(0);
  EXPECT_EQ(RequestLine(1), "GET /mirror/42/2 HTTP/1.0");
  EXPECT_EQ(relay_->Requests(), 2);
}

// The job does not judge the digest: a corrupted transfer ends the job like any other, and
// the job manager's status check finds the mismatch (the action's own outcome, not a
// transfer retry that would fail the action once the retries ran out).
TEST_F(JobThreadTest, ACorruptedFileIsLeftForTheStatusCheck) {
  const std::string good = Content(12000, 'c');
  Serve({{"/mirror/42/1", good}}, {Corrupt(11000)});
  DownloadList list;
  Add(list, "http://vendor.invalid/c.bin", good, "sha256:" + Sha256(good));

  RunToEnd(Job(list));
  const std::string fetched = File("1");
  EXPECT_EQ(fetched.size(), good.size());
  EXPECT_NE(fetched, good);
  EXPECT_EQ(File("0"), "A");
  EXPECT_FALSE(Has("failed"));
  EXPECT_FALSE(Has("lastFailure"));
  EXPECT_FALSE(Has("retry"));
}

// A file the script lists without a hash is kept unchecked, and the log says so; a hash of
// an algorithm that downloads may not use is refused outright.
TEST_F(JobThreadTest, UncheckedAndDisallowedHashes) {
  const std::string body = Content(500, 'd');
  Serve({{"/mirror/42/1", body}});
  DownloadList unchecked;
  Add(unchecked, "http://vendor.invalid/d.bin", body, "sha1:null");
  RunToEnd(Job(unchecked));
  EXPECT_EQ(File("1"), body);
  EXPECT_EQ(File("0"), "A");
  EXPECT_NE(root_.DebugLog().find("has no hash: kept without verification"), std::string::npos);

  HashAlgorithms strong;
  strong.push_back(U8("sha256"));
  AllowableHashAlgorithms::The().SetAlgorithms(strong, strong);
  DownloadList weak;
  Add(weak, "http://vendor.invalid/d.bin", body, "sha1:" + Sha1(body));
  RunToEnd(Job(weak, 43));
  HashAlgorithms defaults;
  AllowableHashAlgorithms::PushDefaultAllowed(defaults);
  AllowableHashAlgorithms::The().SetAlgorithms(defaults, defaults);
  EXPECT_EQ(root_.Read("S/43/failed"), kDownloadHashAlgorithmNotAllowed);
  EXPECT_FALSE(root_.Has("S/43/0"));
}

// Files already in the job folder need no source and count as done (the status check of the
// finished job judges their digests); a list without required files leaves nothing behind.
TEST_F(JobThreadTest, FilesAlreadyInTheJobFolder) {
  const std::string good = Content(700, 'j');
  DownloadList present;
  Add(present, "http://vendor.invalid/j.bin", good, "sha256:" + Sha256(good));
  root_.Write("S/42/1", good);
  RunToEnd(Job(present));
  EXPECT_EQ(File("0"), "A");

  // A wrong one too: the status check of the finished job judges it.
  root_.Write("S/43/1", good + "!");
  RunToEnd(Job(present, 43));
  EXPECT_EQ(root_.Read("S/43/1"), good + "!");
  EXPECT_EQ(root_.Read("S/43/0"), "A");
  EXPECT_FALSE(root_.Has("S/43/lastFailure"));

  DownloadList nothing;
  Add(nothing, "http://vendor.invalid/j.bin", good, "sha1:null", false);
  RunToEnd(Job(nothing, 44));
  DownloadList marked;
  marked.AddOrdinal(U8("http://vendor.invalid/j.bin"), U8("size:700"), U8("sha1:null"), U8(""),
                    true, true);
  RunToEnd(Job(marked, 45));
  for (const char* folder : {"S/44", "S/45"}) {
    EXPECT_FALSE(root_.Has(std::string(folder) + "/0")) << folder;
    EXPECT_FALSE(root_.Has(std::string(folder) + "/failed")) << folder;
    EXPECT_FALSE(root_.Has(std::string(folder) + "/retry")) << folder;
  }

  // No source at all: the file fails for good with the sources' own text in the log.
  RunToEnd(Job(present, 46));
  EXPECT_EQ(root_.Read("S/46/failed"), "DownloadManager provided with no source configuration");
  EXPECT_NE(root_.DebugLog().find("cannot start from relay or directly"), std::string::npos);
}

TEST_F(JobThreadTest, TheCertificateBundleOfDirectDownloads) {
  const std::string data = root_.DataPath(), storage = root_.Folder().File("storage");
  ::mkdir((data + "/ORV Support").c_str(), 0755);
  WriteFile(data + "/ORV Support/ca-bundle.crt", "DEFAULT");
  const std::string bundle = root_.Folder().File("bundle.crt");
  WriteFile(bundle, "");
  DownloadList list;
  std::unique_ptr<JobThread> job(Job(list));
  EXPECT_EQ(StringOf(job->GetCaCertPath(LocationAt(bundle)).PathRef()),
            data + "/ORV Support/ca-bundle.crt");

  ::mkdir((storage + "/TrustedDownloadCerts").c_str(), 0755);
  WriteFile(storage + "/TrustedDownloadCerts/a.crt", "AGENT");
  WriteFile(storage + "/TrustedDownloadCerts/notes.txt", "NOT A CERTIFICATE");
  EXPECT_EQ(StringOf(job->GetCaCertPath(LocationAt(bundle)).PathRef()), bundle);
  EXPECT_EQ(ReadFile(bundle), "AGENT\nDEFAULT");
  const std::string added = "Added " + storage + "/TrustedDownloadCerts/a.crt to the ca bundle";
  EXPECT_NE(root_.DebugLog().find(added), std::string::npos);

  ::unlink((storage + "/TrustedDownloadCerts/a.crt").c_str());
  configuration_.m_ignoreDefaultCaCerts = true;
  std::unique_ptr<JobThread> ignoring(Job(list));
  EXPECT_EQ(StringOf(ignoring->GetCaCertPath(LocationAt(bundle)).PathRef()), bundle);
  EXPECT_EQ(ReadFile(bundle), "");
}

// Transfers from peers always go over TLS; a peer that does not speak it fails the attempt,
// is dropped from the peer list, and the next job takes the relay.
TEST_F(JobThreadTest, AFailedPeerIsDroppedAndTheNextJobUsesTheMirror) {
  const std::string body = Content(4000, 'e');
  Serve({{"/peer/file", body}, {"/mirror/42/1", body}});
  OnePeer peer(Url("/peer/file"));
  configuration_.m_peerConfiguration = &peer;
  DownloadList list;
  Add(list, "http://vendor.invalid/e.bin", body, "sha256:" + Sha256(body));

  RunToEnd(Job(list));
  EXPECT_EQ(File("lastFailure").rfind("SSL", 0), 0u) << File("lastFailure");
  EXPECT_EQ(RetryCount(folder_), 1u);
  EXPECT_TRUE(peer.removed_);
  EXPECT_FALSE(Has("1"));

  RunToEnd(Job(list));
  EXPECT_EQ(File("1"), body);
  EXPECT_EQ(File("0"), "A");
  EXPECT_EQ(RequestLine(relay_->Requests() - 1), "GET /mirror/42/1 HTTP/1.0");
}

// Past the retry limit a file that may be fetched directly enters the recovery stage: the
// job manager hands the recovery count back, and the next job asks the recovery source.
// Without the recovery stage the job fails for good.
TEST_F(JobThreadTest, TheRecoveryStageFollowsTheLastRetry) {
  const std::string body = Content(6000, 'f');
  Serve({{"/vendor/f.bin", body}, {"/recovery/42/1", body}}, {Refuse(404, 2)});
  JobThread::SetMaxRetries(1);
  JobThread::SetDownloadDirectRecovery(true);
  configuration_.m_directSubnetAllowed = true;
  configuration_.m_downloadDirect = true;
  configuration_.SetRecoveryUrl(URL(TextRef(Url("/recovery"))), 42);
  DownloadList list;
  Add(list, Url("/vendor/f.bin"), body, "sha256:" + Sha256(body));

  RunToEnd(Job(list));
  EXPECT_EQ(RequestLine(0), "GET /vendor/f.bin HTTP/1.0");
  EXPECT_EQ(File("lastFailure"), "HttpRestartableBadHttpStatus");
  EXPECT_EQ(RetryCount(folder_), 1u);

  RunToEnd(Job(list));
  std::uint32_t recovery = 0;
  EXPECT_EQ(RetryCount(folder_, &recovery), 1u);
  EXPECT_EQ(recovery, 1u);
  EXPECT_FALSE(Has("failed"));

  DownloadManager manager;
  manager.SetStoragePath(root_.Storage());
  std::uint32_t interval = 0, count = 0;
  manager.DownloadStatus(42, U8("S"), interval, count, true);
  EXPECT_EQ(count, 0u);  // not read when the wait is skipped
  EXPECT_EQ(manager.DownloadStatus(42, U8("S"), interval, count, false),
            DownloadManager::JobWaitingForRetry);
  JobRetryState state(folder_);
  ASSERT_TRUE(state.ReadRetryData());
  state.m_lastFailureMinute -= 10;
  state.WriteRetryData();
  EXPECT_EQ(manager.DownloadStatus(42, U8("S"), interval, count, false),
            DownloadManager::JobNeeded);
  EXPECT_EQ(count, 1u);
  configuration_.m_recoveryRetryCount = count;
  RunToEnd(Job(list));
  EXPECT_EQ(RequestLine(2), "GET /recovery/42/1 HTTP/1.0");
  EXPECT_EQ(File("1"), body);
  EXPECT_EQ(File("0"), "A");

  JobThread::SetDownloadDirectRecovery(false);
  configuration_.m_recoveryRetryCount = 0;
  Replan({{"/vendor/f.bin", body}}, {Refuse(404, 2)});
  RunToEnd(Job(list, 44));
  RunToEnd(Job(list, 44));
  EXPECT_EQ(root_.Read("S/44/failed"), "HttpRestartableBadHttpStatus");
  EXPECT_NE(root_.DebugLog().find("Failing (action 44) after 1 retries."), std::string::npos);
}

// The verified prefix of a partial file: the complete blocks that have their digest.
std::uint64_t VerifiedPrefix(const std::string& partial, const std::string& digests) {
  const std::uint64_t records = FileSize(digests) / 64;
  const std::uint64_t blocks = records > 0 ? records - 1 : 0;
  return std::min(blocks, FileSize(partial) / 10000) * 10000;
}

// The relay paces the body, so the transfer's stop checks run between its pieces.
TEST_F(JobThreadTest, APausedTransferResumesFromItsVerifiedBlocksAndACancelRemovesTheFolder) {
  const std::string body = Content(200000, 'g');
  Serve({{"/mirror/42/1", body}}, {}, 20000);
  DownloadList list;
  Add(list, "http://vendor.invalid/g.bin", body, "sha256:" + Sha256(body));

  {
    JobThread* job = Job(list);
    ThreadableRef reference(job);
    reference.Run();
    ASSERT_TRUE(PollUntil([&] { return job->GetCurrentFileProgress() >= 25000; }));
    job->Pause();
    ASSERT_TRUE(PollUntil([&] { return reference.GetFinished(); }));
  }
  EXPECT_EQ(File("lastFailure"), "HttpHandlerPAUSE");
  EXPECT_EQ(RetryCount(folder_), 1u);
  EXPECT_FALSE(Has("1"));
  const std::uint64_t resume = VerifiedPrefix(root_.Path("S/42/1_tmp"), root_.Path("S/42/1_hash"));
  EXPECT_GE(resume, 20000u);

  Replan({{"/mirror/42/1", body}}, {});
  RunToEnd(Job(list));
  EXPECT_NE(relay_->Head(1).find("Range: bytes=" + std::to_string(resume) + "-\r\n"),
            std::string::npos)
      << relay_->Head(1);
  EXPECT_EQ(File("1"), body);
  EXPECT_EQ(File("0"), "A");
  EXPECT_FALSE(Has("retry"));

  Replan({{"/mirror/42/1", body}}, {}, 20000);
  {
    JobThread* job = Job(list, 43);
    ThreadableRef reference(job);
    reference.Run();
    ASSERT_TRUE(PollUntil([&] { return job->GetCurrentFileProgress() >= 5000; }));
    job->Cancel();
    ASSERT_TRUE(PollUntil([&] { return reference.GetFinished(); }));
  }
  EXPECT_FALSE(root_.Has("S/43"));
  EXPECT_NE(root_.DebugLog().find("Canceled on progress download (Action 43): HttpHandlerCANCEL"),
            std::string::npos);
  EXPECT_TRUE(root_.Has("S/42/1"));
}

// ---- a job process killed with SIGKILL

const char kChildStorage[] = "ORV_TEST_JOB_STORAGE";
const char kChildMirror[] = "ORV_TEST_JOB_MIRROR";
const char kChildTemporary[] = "ORV_TEST_JOB_TEMPORARY";

DownloadList KilledJobList(std::string& one, std::string& two) {
  one = Content(3000, 'h');
  two = Content(150000, 'i');
  DownloadList list;
  Add(list, "http://vendor.invalid/h.bin", one, "sha256:" + Sha256(one));
  Add(list, "http://vendor.invalid/i.bin", two, "sha256:" + Sha256(two));
  return list;
}

// The child side: runs the job until the parent kills it. Skipped in a normal run.
TEST(JobThreadChild, RunsTheJobUntilKilled) {
  const char* storage = std::getenv(kChildStorage);
  const char* mirror = std::getenv(kChildMirror);
  const char* temporary = std::getenv(kChildTemporary);
  if (storage == nullptr || mirror == nullptr || temporary == nullptr)
    GTEST_SKIP() << "started by the killed-job test only";
  // Killed, this process removes nothing it made: its settings root and the job's scratch
  // files go into the test's own folder, which the test removes.
  ::setenv("TMPDIR", temporary, 1);
  orv::files::UnixPlatform::SetTemporaryFileDirLocation(LocationAt(std::string(temporary)));
  TemporarySettingsRoot settings;
  InitializeOpenSSL(false);
  StoragePath::SetStorageLocation(LocationAt(std::string(storage)));
  DownloadConfiguration configuration;
  configuration.SetMirrorUrl(URL(TextRef(std::string(mirror))), 42);
  std::string one, two;
  const FileLocation folder =
      LocationAt(std::string(storage) + "/__ORVData/__Global/__Download/S/42");
  ThreadableRef job(
      new JobThread(42, KilledJobList(one, two), folder, configuration, JobOptions(), nullptr));
  job.Run();
  PollUntil([&] { return job.GetFinished(); }, 120);
  FAIL() << "the job was not killed";
}

TEST_F(JobThreadTest, AKilledJobIsResumedWithoutFetchingWhatItVerified) {
  std::string one, two;
  const DownloadList list = KilledJobList(one, two);
  Serve({{"/mirror/42/1", one}, {"/mirror/42/2", two}}, {}, 20000);
  root_.MakeFolders("S/42");
  ::setenv(kChildStorage, root_.Folder().File("storage").c_str(), 1);
  ::setenv(kChildMirror, Url("/mirror").c_str(), 1);
  ::mkdir(root_.TemporaryPath().c_str(), 0700);
  ::setenv(kChildTemporary, root_.TemporaryPath().c_str(), 1);
  {
    PeerProcess child({"/proc/self/exe", "--gtest_filter=JobThreadChild.RunsTheJobUntilKilled"});
    ::unsetenv(kChildStorage);
    ::unsetenv(kChildMirror);
    ::unsetenv(kChildTemporary);
    // Killed in the middle of the second file, once three blocks of it may be on disk.
    ASSERT_TRUE(
        PollUntil([&] { return Has("1") && FileSize(root_.Path("S/42/2_tmp")) >= 35000; }, 60));
    ASSERT_EQ(::kill(child.Pid(), SIGKILL), 0);
  }
  const std::uint64_t resume = VerifiedPrefix(root_.Path("S/42/2_tmp"), root_.Path("S/42/2_hash"));
  EXPECT_GE(resume, 20000u);
  Replan({{"/mirror/42/1", one}, {"/mirror/42/2", two}}, {});
  EXPECT_FALSE(Has("0"));

  RunToEnd(Job(list));
  EXPECT_EQ(File("1"), one);
  EXPECT_EQ(File("2"), two);
  EXPECT_EQ(File("0"), "A");
  EXPECT_EQ(relay_->Requests(), 3);  // the first file was not fetched again
  EXPECT_EQ(RequestLine(2), "GET /mirror/42/2 HTTP/1.0");
  EXPECT_NE(relay_->Head(2).find("Range: bytes=" + std::to_string(resume) + "-\r\n"),
            std::string::npos)
      << relay_->Head(2);
}

}  // namespace

}  // namespace orv::downloads
