#include "actions/downloads/download_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_configuration.h"
#include "actions/downloads/download_list_marks.h"
#include "actions/downloads/internal/plain_files.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/startup.h"
#include "foundation/files/file_operations.h"
#include "foundation/settings/setting_value.h"
#include "testing/actions/download_job_fixture.h"
#include "testing/actions/download_test_files.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::commands;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using download_files::Str;

class DownloadCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsOpenSSLInitialized())
      InitializeOpenSSL(false);
    ClientDownloadManager::ResetCleaningClockForTesting();
    Start();
  }
  // A manager as the agent makes it at start-up; a second call is a restart over the same
  // folders.
  void Start() {
    manager_ = std::make_unique<ClientDownloadManager>();
    manager_->SetStoragePath(root_.Storage());
    manager_->SetCacheLoc(LocationAt(Global("__Cache")));
    manager_->SetKestrinCacheLoc(LocationAt(Global("__PeerCache")));
    manager_->SetPeerCache(&peer_);
  }
  std::string Global(const std::string& relative) const {
    return root_.DataPath() + "/__Global/" + relative;
  }
  std::string Downloads(const std::string& name) const {
    return Global("__Cache/Downloads/" + name);
  }
  std::string Utilities(const std::string& name) const {
    return Global("__Cache/Utilities/" + name);
  }
  std::string Peer(const std::string& name) const { return Global("__PeerCache/" + name); }
  std::string Scratch(const std::string& name, const std::string& bytes) const {
    const std::string path = root_.Folder().File(name);
    WriteFile(path, bytes);
    return path;
  }

  DownloadJobRoot root_;
  RecordingPeerCache peer_;
  std::unique_ptr<ClientDownloadManager> manager_;
};

TEST_F(DownloadCacheTest, CacheNamesAreLowerCaseDigestsWithTheAlgorithmUnlessSha1) {
  struct Case {
    const char* value;
    const char* algorithm;
    std::string name;
  };
  const std::string longValue(200, 'F');
  const Case cases[] = {
      {"AbC", "SHA1", "abc"},
      {"AbC", "sha1", "abc"},
      {"AbC", "sha256", "sha256_abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Str(MakeFilenameFromHash(TextRef(c.value), TextRef(c.algorithm))), c.name)
        << c.value << " " << c.algorithm;
  EXPECT_EQ(Str(MakeFilenameFromHash(TextRef(longValue), U8("sha1"))), std::string(129, 'f'));
}

TEST_F(DownloadCacheTest, VerifyHashTellsMissingMatchingAndMismatchingFiles) {
  const std::string bytes = DownloadTestContent(5000, 1);
  const std::string file = Scratch("f", bytes);
  std::string upper = DownloadTestSha256(bytes);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string path, expected, algorithm;
    VerifyHashResult result;
    bool computed;
  };
  const Case cases[] = {
      {file, DownloadTestSha256(bytes), "sha256", HashMatches, true},
      {file, upper, "sha256", HashMatches, true},
      {file, DownloadTestSha256(bytes + "x"), "sha256", HashMismatch, true},
      {file, DownloadTestSha256(bytes), "nosuchdigest", HashMismatch, false},
      {file + "-missing", DownloadTestSha256(bytes), "sha256", HashFileMissing, false},
  };
  for (const Case& c : cases) {
    TemporaryCpuKick kick(TemporaryCpuKick::NoAcceleration);
    CopiedUString<UTF8> computed;
    EXPECT_EQ(
        VerifyHash(LocationAt(c.path), TextRef(c.expected), TextRef(c.algorithm), computed, kick),
        c.result)
        << c.expected << " " << c.algorithm;
    EXPECT_EQ(Str(computed), c.computed ? DownloadTestSha256(bytes) : "") << c.algorithm;
  }
}

TEST_F(DownloadCacheTest, LookupPrefersUtilityThenDownloadThenPeerCache) {
  const std::string hash = DownloadTestSha256("x");
  FileLocation found;
  EXPECT_FALSE(manager_->FindFileInCache(TextRef(hash), U8("sha256"), found));
  WriteFile(Peer(hash), "peer");
  ASSERT_TRUE(manager_->FindFileInCache(TextRef(hash), U8("sha256"), found));
  EXPECT_EQ(ReadFile(download_files::Native(found)), "peer");
  WriteFile(Downloads("sha256_" + hash), "download");
  ASSERT_TRUE(manager_->FindFileInCache(TextRef(hash), U8("sha256"), found));
  EXPECT_EQ(ReadFile(download_files::Native(found)), "download");
  WriteFile(Utilities("sha256_" + hash), "utility");
  ASSERT_TRUE(manager_->FindFileInCache(TextRef(hash), U8("sha256"), found));
  EXPECT_EQ(ReadFile(download_files::Native(found)), "utility");
}

TEST_F(DownloadCacheTest, HashValuesThatAreNotDigestsNeverNameAFileOutsideTheCaches) {
  // A list's hash text is the action's: it must not reach a file beside the caches.
  WriteFile(Global("secret"), "not a cached file");
  FileLocation found;
  EXPECT_FALSE(manager_->FindFileInCache(U8("../secret"), U8("sha1"), found));
  EXPECT_FALSE(manager_->FindFileInCache(U8("../../secret"), U8("sha256"), found));
  const std::string source = Scratch("s", "content");
  manager_->AddOrTouchPostActionFile(LocationAt(source), false, U8("../escaped"), U8("sha1"));
  manager_->AddOrTouchKestrinFile(LocationAt(source), U8("../escaped"),
                                  ClientDownloadManager::CopySource);
  EXPECT_FALSE(PathExists(Global("__Cache/escaped")));
  EXPECT_FALSE(PathExists(Global("escaped")));
  EXPECT_TRUE(peer_.completed.empty());
}

TEST_F(DownloadCacheTest, AddingAFileTheCacheHasRefreshesItAndDropsAMovedSource) {
  const std::string destination = Downloads("abc");
  WriteFile(destination, "cached");
  SetFileAgeDays(destination, 5);
  const std::string copied = Scratch("copied", "cached");
  const std::string moved = Scratch("moved", "cached");
  const std::int64_t before = Instant::Now().Microseconds() / 1000000;
  EXPECT_FALSE(manager_->AddOrTouchFile(LocationAt(copied), LocationAt(destination), 0, 0, 0,
                                        ClientDownloadManager::CopySource, TimeInterval::Zero(),
                                        TimeInterval::Zero()));
  EXPECT_GE(ModifiedSeconds(destination), before);
  EXPECT_TRUE(PathExists(copied));
  EXPECT_FALSE(manager_->AddOrTouchFile(LocationAt(moved), LocationAt(destination), 0, 0, 0,
                                        ClientDownloadManager::MoveSource, TimeInterval::Zero(),
                                        TimeInterval::Zero()));
  EXPECT_FALSE(PathExists(moved));
  // A new file is added and the result says so.
  const std::string fresh = Scratch("fresh", "new");
  EXPECT_TRUE(manager_->AddOrTouchFile(LocationAt(fresh), LocationAt(Downloads("def")), 0, 0, 0,
                                       ClientDownloadManager::CopySource, TimeInterval::Zero(),
                                       TimeInterval::Zero()));
  EXPECT_EQ(ReadFile(Downloads("def")), "new");
  // A post-action file without an algorithm is not kept.
  manager_->AddOrTouchPostActionFile(LocationAt(fresh), false, U8("aa"), U8(""));
  EXPECT_FALSE(PathExists(Downloads("aa")));
}

TEST_F(DownloadCacheTest, CleaningSparesYoungFilesAndTheMinimumCount) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> ageDays;  // oldest first
    std::uint32_t minimumCount;
    std::int64_t minimumAgeDays;
    std::vector<bool> kept;
    bool withinLimit;
  };
  // Files of 100 bytes, a limit of 150: all but one file must go to meet it.
  const Case cases[] = {
      {"old files go, oldest first", {9, 8, 7}, 0, 1, {false, false, true}, true},
      {"a file younger than the minimum age stops the pass",
       {9, 0, 0},
       0,
       1,
       {false, true, true},
       false},
      {"the newest file survives a minimum count of one",
       {9, 8, 7},
       1,
       1,
       {false, false, true},
       true},
      {"a minimum count of three keeps all", {9, 8, 7}, 3, 1, {true, true, true}, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string folder = root_.Folder().File("lru" + std::to_string(round++));
    ::mkdir(folder.c_str(), 0755);
    // Named so that the folder lists them newest first: the cleaning sorts by time.
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.ageDays.size(); ++i) {
      paths.push_back(folder + "/" + std::string(1, static_cast<char>('z' - i)));
      WriteFile(paths.back(), std::string(100, 'x'));
      SetFileAgeDays(paths.back(), c.ageDays[i]);
    }
    std::uint64_t total = 0;
    const std::vector<CacheFileEntry> files = ListCacheFolder(LocationAt(folder), total);
    EXPECT_EQ(total, 100u * paths.size());
    EXPECT_EQ(CleanLRU(files, 150, total, c.minimumCount,
                       TimeInterval(c.minimumAgeDays * TimeInterval::Day().Microseconds()),
                       TimeInterval::Zero(), Instant::Now()),
              c.withinLimit)
        << c.what;
    for (std::size_t i = 0; i < paths.size(); ++i)
      EXPECT_EQ(PathExists(paths[i]), c.kept[i]) << c.what << " file " << i;
  }
}

TEST_F(DownloadCacheTest, WithoutAMinimumAgeAFileStampedAfterTheCurrentSecondMayGo) {
  // File systems stamp files from a finer clock than the current whole second, so a file
  // written at the turn of a second can carry the next one.
  const std::string folder = root_.Folder().File("ahead");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string file = folder + "/f";
  WriteFile(file, std::string(100, 'x'));
  const Instant now = Instant::Now();
  const struct timespec ahead[2] = {{now.Microseconds() / 1000000 + 1, 0},
                                    {now.Microseconds() / 1000000 + 1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), ahead, 0), 0);
  std::uint64_t total = 0;
  const std::vector<CacheFileEntry> files = ListCacheFolder(LocationAt(folder), total);
  EXPECT_TRUE(CleanLRU(files, 0, total, 0, TimeInterval::Zero(), TimeInterval::Zero(), now));
  EXPECT_FALSE(PathExists(file));
}

TEST_F(DownloadCacheTest, PeerCacheExpiresOldFilesAndRefusesFilesOverItsLimit) {
  SetSettingValueNumeric(U8("_ORVClient_Kestrin_DownloadsCacheLimitMB"), 1);
  SetSettingValueNumeric(U8("_ORVClient_Kestrin_MinimumDiskFreeMB"), 0);
  SetSettingValueNumeric(U8("_ORVClient_Kestrin_MaximumCacheDays"), 20);
  const std::string oldHash = DownloadTestSha256("old");
  WriteFile(Peer(oldHash), "old");
  SetFileAgeDays(Peer(oldHash), 30);

  const std::string small = DownloadTestContent(1000, 2);
  manager_->AddOrTouchKestrinFile(LocationAt(Scratch("small", small)),
                                  TextRef(DownloadTestSha256(small)),
                                  ClientDownloadManager::MoveSource);
  EXPECT_TRUE(PathExists(Peer(DownloadTestSha256(small))));
  EXPECT_FALSE(PathExists(root_.Folder().File("small")));
  // Far below the limit, yet past the maximum age.
  EXPECT_FALSE(PathExists(Peer(oldHash)));
  ASSERT_EQ(peer_.completed.size(), 1u);
  EXPECT_EQ(peer_.completed[0], DownloadTestSha256(small));

  const std::string large = DownloadTestContent(1048576 + 1, 3);
  const std::string source = Scratch("large", large);
  manager_->AddOrTouchKestrinFile(LocationAt(source), TextRef(DownloadTestSha256(large)),
                                  ClientDownloadManager::MoveSource);
  EXPECT_FALSE(PathExists(Peer(DownloadTestSha256(large))));
  EXPECT_TRUE(PathExists(source));
  EXPECT_EQ(peer_.completed.size(), 1u);
  EXPECT_TRUE(PathExists(Peer(DownloadTestSha256(small))));
}

// The evaluation speeds as the hooks see them: work and sleep of 0 idle, 1 normal, 2 user
// interface, 3 fast hash verify.
struct FakePace {
  std::uint32_t speed = 0;
  std::uint32_t work[4] = {10, 50, 20, 20};
  std::uint32_t sleep[4] = {490, 50, 60, 60};
  std::vector<std::uint32_t> set;
  void Install() {
    DownloadPacingHooks& hooks = DownloadPacing();
    hooks.speed = [this] { return speed; };
    hooks.setSpeed = [this](std::uint32_t s) {
      speed = s;
      set.push_back(s);
    };
    hooks.workAndSleep = [this](std::uint32_t s, std::uint32_t& w, std::uint32_t& z) {
      w = work[s];
      z = sleep[s];
    };
  }
  ~FakePace() { DownloadPacing() = DownloadPacingHooks(); }
};

TEST_F(DownloadCacheTest, TheKickRaisesThePaceOnlyWhereThatGivesMoreWorkAndPutsItBack) {
  struct Case {
    const char* what;
    std::int32_t mode;
    std::uint32_t start;
    std::uint32_t fastWork, fastSleep;
    std::vector<std::uint32_t> set;  // speeds set by the kick, then by the restore
  };
  const Case cases[] = {
      {"no acceleration", 0, 0, 20, 60, {}},
      {"idle goes to the user-interface speed", 1, 0, 20, 60, {2, 0}},
      {"normal keeps its larger share", 1, 1, 20, 60, {}},
      {"fast verify from idle, restored as idle", 2, 0, 20, 60, {3, 0}},
      {"fast verify from normal only with a larger share", 2, 1, 90, 10, {3, 1}},
      {"fast verify with a smaller share leaves normal", 2, 1, 20, 60, {}},
      {"a share of no time compares nothing", 2, 2, 0, 0, {}},
      {"user interface restored as idle", 2, 2, 90, 10, {3, 0}},
  };
  for (const Case& c : cases) {
    FakePace pace;
    pace.speed = c.start;
    pace.work[3] = c.fastWork;
    pace.sleep[3] = c.fastSleep;
    pace.Install();
    {
      TemporaryCpuKick kick(c.mode);
      kick.KickIt();
      kick.KickIt();
    }
    EXPECT_EQ(pace.set, c.set) << c.what;
  }
}

TEST_F(DownloadCacheTest, AHashCutShortByAStopDoesNotMatch) {
  const std::string bytes = DownloadTestContent(100000, 4);
  const std::string file = Scratch("stopped", bytes);
  int balanced = 0;
  DownloadPacing().balance = [&balanced] { ++balanced; };
  DownloadPacing().stopRequested = [&balanced] { return balanced >= 3; };
  TemporaryCpuKick kick(TemporaryCpuKick::NoAcceleration);
  CopiedUString<UTF8> computed;
  EXPECT_EQ(VerifyHash(LocationAt(file), TextRef(DownloadTestSha256(bytes)), U8("sha256"), computed,
                       kick),
            HashMismatch);
  EXPECT_EQ(balanced, 3);
  DownloadPacing() = DownloadPacingHooks();
  EXPECT_EQ(VerifyHash(LocationAt(file), TextRef(DownloadTestSha256(bytes)), U8("sha256"), computed,
                       kick),
            HashMatches);
}

TEST_F(DownloadCacheTest, FreeSpaceIsMeasuredAgainAfterThePeerCacheGaveUpFiles) {
  // The destination on a file system of the test's own, apart from the peer cache: what the
  // cleaning frees there makes no room here, and no other process changes the free space.
  if (::geteuid() != 0)
    GTEST_SKIP() << "a file system of the test's own (a tmpfs) needs root";
  const std::string folder = root_.Folder().File("other");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  PrivateTmpfs disk(folder, "64k");
  ORV_REQUIRE_PEER(disk.Mounted(), "a tmpfs of the test's own (root): " + disk.Why());
  const std::string destination = folder + "/copy";
  const std::string source = Scratch("source", std::string(100, 's'));
  WriteFile(Peer("0123"), std::string(10, 'p'));
  const std::uint64_t before = CalculateFreeSpace(LocationAt(folder));
  // One byte more than the destination has; the peer cache holds more than that byte.
  EXPECT_FALSE(manager_->AddOrTouchFile(LocationAt(source), LocationAt(destination), 0,
                                        before - 100 + 1, 0, ClientDownloadManager::CopySource,
                                        TimeInterval::Zero(), TimeInterval::Zero()));
  EXPECT_FALSE(PathExists(Peer("0123")));
  EXPECT_FALSE(PathExists(destination));
  EXPECT_EQ(CalculateFreeSpace(LocationAt(folder)), before);
}

TEST_F(DownloadCacheTest, HashMismatchesListTheirHashesAndNumbers) {
  DownloadHashMismatchErrorInfo info;
  info.AnotherBadHash(U8("h1"), 1);
  info.AnotherBadHash(U8("h2"), 3);
  EXPECT_EQ(Str(info.Digests()), "h1, h2");
  EXPECT_EQ(Str(info.Positions()), "1, 3");
}

TEST_F(DownloadCacheTest, UtilityMarksTheFirstDownloadOfThatName) {
  DownloadList list;
  list.AddOrdinal(U8("http://relay/a/tool.bin"), U8(""), U8(""), U8(""), true, false);
  list.AddOrdinal(U8("http://relay/b/x"), U8(""), U8(""), U8("tool.bin"), true, false);
  DownloadListMarks marks(list);
  EXPECT_FALSE(marks.MarkUtility(U8("Tool.bin")));
  EXPECT_FALSE(marks.MarkUtility(U8("tool")));
  EXPECT_TRUE(marks.MarkUtility(U8("tool.bin")));
  EXPECT_TRUE(list.GetDownloadFileInfo(0).Utility());
  EXPECT_FALSE(list.GetDownloadFileInfo(1).Utility());
}

}  // namespace

}  // namespace orv::downloads
