#include "actions/downloads/download_cache.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_configuration.h"
#include "actions/downloads/download_list_marks.h"
#include "actions/downloads/internal/plain_files.h"
#include "crypto/digest_table.h"
#include "crypto/startup.h"
#include "settings/setting_value.h"
#include "testing/actions/download_job_fixture.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

namespace {

using download_files::Str;

std::string Content(std::size_t size, char seed) {
  std::string out(size, ' ');
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>('a' + (i / 5 + static_cast<std::size_t>(seed)) % 26);
  return out;
}

std::string Sha256(const std::string& bytes) {
  return HashData(ConstData(bytes.data(), bytes.data() + bytes.size()), NID_sha256).AsHexString();
}

bool PathExists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

std::int64_t ModifiedSeconds(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : 0;
}

void SetAge(const std::string& path, std::int64_t days) {
  const std::int64_t when = Instant::Now().Microseconds() / 1000000 - days * 86400;
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ::utimes(path.c_str(), times);
}

class FakePeerCache : public PeerDownloadCache {
 public:
  bool IsPeerClientActive() const override { return active; }
  void PeerDownloadFileComplete(const UStringRef<UTF8>& hash) override {
    completed.push_back(Str(hash));
  }
  bool active = true;
  std::vector<std::string> completed;
};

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
  std::string Downloads(const std::string& name) const { return Global("__Cache/Downloads/" + name); }
  std::string Utilities(const std::string& name) const { return Global("__Cache/Utilities/" + name); }
  std::string Peer(const std::string& name) const { return Global("__PeerCache/" + name); }
  std::string Scratch(const std::string& name, const std::string& bytes) const {
    const std::string path = root_.Folder().File(name);
    WriteFile(path, bytes);
    return path;
  }

  DownloadJobRoot root_;
  FakePeerCache peer_;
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
  const std::string bytes = Content(5000, 1);
  const std::string file = Scratch("f", bytes);
  std::string upper = Sha256(bytes);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string path, expected, algorithm;
    VerifyHashResult result;
    bool computed;
  };
  const Case cases[] = {
      {file, Sha256(bytes), "sha256", HashMatches, true},
      {file, upper, "sha256", HashMatches, true},
      {file, Sha256(bytes + "x"), "sha256", HashMismatch, true},
      {file, Sha256(bytes), "nosuchdigest", HashMismatch, false},
      {file + "-missing", Sha256(bytes), "sha256", HashFileMissing, false},
  };
  for (const Case& c : cases) {
    TemporaryCpuKick kick(TemporaryCpuKick::NoAcceleration);
    CopiedUString<UTF8> computed;
    EXPECT_EQ(VerifyHash(LocationAt(c.path), TextRef(c.expected), TextRef(c.algorithm), computed,
                         kick),
              c.result)
        << c.expected << " " << c.algorithm;
    EXPECT_EQ(Str(computed), c.computed ? Sha256(bytes) : "") << c.algorithm;
  }
}

TEST_F(DownloadCacheTest, LookupPrefersUtilityThenDownloadThenPeerCache) {
  const std::string hash = Sha256("x");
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
  SetAge(destination, 5);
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
      {"a file younger than the minimum age stops the pass", {9, 0, 0}, 0, 1,
       {false, true, true}, false},
      {"the newest file survives a minimum count of one", {9, 8, 7}, 1, 1,
       {false, false, true}, true},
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
      SetAge(paths.back(), c.ageDays[i]);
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

TEST_F(DownloadCacheTest, PeerCacheExpiresOldFilesAndRefusesFilesOverItsLimit) {
  SetSettingValueNumeric(U8("_ORVClient_Kestrin_DownloadsCacheLimitMB"), 1);
  SetSettingValueNumeric(U8("_ORVClient_Kestrin_MinimumDiskFreeMB"), 0);
  SetSettingValueNumeric(U8("_ORVClient_Kestrin_MaximumCacheDays"), 20);
  const std::string oldHash = Sha256("old");
  WriteFile(Peer(oldHash), "old");
  SetAge(Peer(oldHash), 30);

  const std::string small = Content(1000, 2);
  manager_->AddOrTouchKestrinFile(LocationAt(Scratch("small", small)), TextRef(Sha256(small)),
                                  ClientDownloadManager::MoveSource);
  EXPECT_TRUE(PathExists(Peer(Sha256(small))));
  EXPECT_FALSE(PathExists(root_.Folder().File("small")));
  // Far below the limit, yet past the maximum age.
  EXPECT_FALSE(PathExists(Peer(oldHash)));
  ASSERT_EQ(peer_.completed.size(), 1u);
  EXPECT_EQ(peer_.completed[0], Sha256(small));

  const std::string large = Content(1048576 + 1, 3);
  const std::string source = Scratch("large", large);
  manager_->AddOrTouchKestrinFile(LocationAt(source), TextRef(Sha256(large)),
                                  ClientDownloadManager::MoveSource);
  EXPECT_FALSE(PathExists(Peer(Sha256(large))));
  EXPECT_TRUE(PathExists(source));
  EXPECT_EQ(peer_.completed.size(), 1u);
  EXPECT_TRUE(PathExists(Peer(Sha256(small))));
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
