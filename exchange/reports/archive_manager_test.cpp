#include "exchange/reports/archive_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "trust/crypto/startup.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "exchange/reports/archive_container.h"
#include "foundation/settings/subsection_store.h"
#include "testing/exchange/fake_archive_services.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::filelist;
using namespace orv::http;

namespace orv::reports {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

class QuietLog : public UploadManagerLog {
 public:
  void LogMessage(const UStringRef<UTF8>&) override {}
  void LogDebugMessage(const UStringRef<UTF8>&) override {}
};

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Listing(const std::string& folder) {
  return CommandOutput("ls -A " + ShellQuote(folder));
}

class ArchiveManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeOpenSSL(false);
    // The derived locations are cached: an earlier test's would outlive its folder.
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(storage_.Path()));
    global_ = StringOf(StoragePath::GetGlobalLocation().GetDisplayPath());
    ::mkdir((storage_.Path() + "/__ORVData").c_str(), 0755);
    ::mkdir(global_.c_str(), 0755);
    ::mkdir(files_.File("logs").c_str(), 0755);
  }
  void TearDown() override {
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(FileLocation(U8(StoragePath::kDefaultStorageRoot)));
  }
  void Set(const std::string& name, const std::string& value) {
    ASSERT_TRUE(ORVClientSettingStore().SetString(TextRef(name), TextRef(value)));
  }
  // The one queued archive (its path), or "" when there is none.
  std::string Queued() const {
    const std::string folder = global_ + "/Upload/sha1";
    const std::string names = Exists(folder) ? Listing(folder) : "";
    if (names.empty())
      return "";
    EXPECT_EQ(names.find('\n'), names.size() - 1) << names;
    return folder + "/" + names.substr(0, names.size() - 1);
  }
  // The archive unpacked into a fresh folder: its listing.
  std::string Unpack(const std::string& archive, const std::string& to) const {
    ::mkdir(to.c_str(), 0755);
    ReadArchive(LocationAt(archive), LocationAt(to), 1 << 26);
    return Listing(to);
  }

  TemporarySettingsRoot settings_;
  TempFolder storage_;
  TempFolder files_;
  std::string global_;
  FakeArchiveServices services_;
};

TEST_F(ArchiveManagerTest, NamesOfSetsAndFiles) {
  struct SetCase {
    std::string name;
    bool kept;
  } sets[] = {{"logs", true},
              {"_hidden", false},
              {"a/b", false},
              {"a..b", false},
              {std::string(100, 'x'), true},
              {std::string(101, 'x'), false},
              {"", false},
              {"c:d", false}};
  for (const SetCase& c : sets)
    EXPECT_EQ(StringOf(ArchiveManager::ConditionFileSetName(TextRef(c.name))).empty(), !c.kept)
        << c.name;

  struct PartCase {
    const char* name;
    bool part;
  } parts[] = {{"logs_0_a", true}, {"logs_12_syslog.txt", true}, {"logs_0_", false},
               {"logs__a", false}, {"logsx_0_a", false},         {"Logs_0_a", false},
               {"logs_0a", false}};
  for (const PartCase& c : parts)
    EXPECT_EQ(
        ArchiveManager::IsNamePartOfFileset(EncodingCast<UStringRef<UTF8>>(c.name), U8("logs")),
        c.part)
        << c.name;

  STDFileList previous(ClientFilesOnly, nullptr);
  STDFileList next(ClientFilesOnly, nullptr);
  EXPECT_EQ(
      StringOf(ArchiveManager::PrettyGoodName(U8("logs"), U8("sys log(1).txt"), previous, next)),
      "logs_0_syslog1.txt");
  STDFileItem taken;
  taken.type = STDFileItem::ClientFileType();
  taken.name = FileName(U8("LOGS_0_syslog1.txt"));
  next.AddItem(taken);
  EXPECT_EQ(
      StringOf(ArchiveManager::PrettyGoodName(U8("logs"), U8("sys log(1).txt"), previous, next)),
      "logs_1_syslog1.txt");
  EXPECT_EQ(StringOf(ArchiveManager::PrettyGoodName(U8("logs"), U8("()"), previous, next)),
            "logs_0_");
}

TEST_F(ArchiveManagerTest, IntervalsStartAtTheComputersOffset) {
  const std::uint32_t day = 86400;
  auto number = [&](std::uint64_t id, std::int64_t seconds) {
    std::uint32_t n = 0;
    EXPECT_TRUE(ArchiveManager::ArchiveTimeHasArrivedImplementation(id, day, 0xFFFFFFFF,
                                                                    Instant(seconds * 1000000), n));
    return n;
  };
  // Computer 100's intervals begin where the seconds modulo a day are 100.
  EXPECT_EQ(number(100, 10 * day + 99), number(100, 10 * day + 99 - 1000));
  EXPECT_EQ(number(100, 10 * day + 100), number(100, 10 * day + 99) + 1);
  // Computer 200 has not begun its new interval then.
  EXPECT_EQ(number(200, 10 * day + 100), number(200, 10 * day + 199));
  std::uint32_t n = 0;
  EXPECT_FALSE(ArchiveManager::ArchiveTimeHasArrivedImplementation(0, day, 0, Instant(0), n));
  EXPECT_FALSE(ArchiveManager::ArchiveTimeHasArrivedImplementation(5, 0, 0, Instant(0), n));
  const std::uint32_t now = number(5, 12345678);
  EXPECT_FALSE(ArchiveManager::ArchiveTimeHasArrivedImplementation(
      5, day, now, Instant(std::int64_t{12345678} * 1000000), n));
}

TEST_F(ArchiveManagerTest, WithoutFileSetsTheArchiveHoldsAnEmptyDocument) {
  ArchiveManager manager(services_);
  EXPECT_EQ(StringOf(manager.ArchiveNow(7)),
            "Unable to archive now because ArchiveManager not in Manual Operating Mode");
  EXPECT_EQ(StringOf(manager.ArchiveNow(0)), "No valid computer id");
  Set("_ORVClient_ArchiveManager_OperatingMode", "2");
  ASSERT_EQ(StringOf(manager.ArchiveNow(7)), "");
  EXPECT_EQ(manager.State(), ArchiveState::Submitted);
  const std::string queued = Queued();
  ASSERT_NE(queued, "");
  EXPECT_EQ(Unpack(queued, files_.File("out")), "Index.txt\n");
  const std::string index = ReadFile(files_.File("out/Index.txt"));
  EXPECT_NE(index.find("\r\nUnique-ID: 7\r\nArchive-Size: 0\r\nSendAll: 0\r\n"), std::string::npos);
  EXPECT_EQ(index.substr(index.size() - 13), "\r\n\r\n--===--\r\n");
  // Filed and found under the same algorithm: a new start still sees it queued.
  ArchiveManager again(services_);
  EXPECT_EQ(again.State(), ArchiveState::Submitted);
  EXPECT_EQ(StringOf(again.ArchiveNow(7)),
            "Unable to archive now because last archive is still in the UploadManager queue.");
}

TEST_F(ArchiveManagerTest, OnlyChangedFilesTravelAndNamesStay) {
  Set("_ORVClient_ArchiveManager_OperatingMode", "2");
  Set("_ORVClient_ArchiveManager_FileSet-logs", files_.File("logs") + "/*.log");
  WriteFile(files_.File("logs/sys log(1).log"), "one\n");
  WriteFile(files_.File("logs/b.log"), std::string(5000, 'b'));
  WriteFile(files_.File("logs/skip.txt"), "not matched");
  ArchiveManager manager(services_);
  ASSERT_EQ(StringOf(manager.ArchiveNow(7)), "");
  const std::string first = Queued();
  EXPECT_EQ(Unpack(first, files_.File("a1")), "Index.txt\nlogs_0_b.log\nlogs_0_syslog1.log\n");
  EXPECT_EQ(ReadFile(files_.File("a1/logs_0_b.log")), std::string(5000, 'b'));
  const std::string index = ReadFile(files_.File("a1/Index.txt"));
  EXPECT_NE(index.find("Archive-Size: 5004\r\n"), std::string::npos);
  EXPECT_NE(index.find("FileSet-logs: " + files_.File("logs") + "/*.log\r\n"), std::string::npos);
  EXPECT_NE(index.find("NAME: logs_0_syslog1.log\r\n"), std::string::npos);
  EXPECT_NE(index.find("HASH: "), std::string::npos);
  EXPECT_NE(index.find("HASHINFO: sha256,"), std::string::npos);

  // The upload manager takes the archive; the next step merges Next into Last.
  ASSERT_EQ(::unlink(first.c_str()), 0);
  QuietLog log;
  UploadManager uploads(U8("upload"), log, true, FileLocation());
  manager.DoWork(7, uploads, false);
  EXPECT_EQ(manager.State(), ArchiveState::Idle);
  const std::string last = global_ + "/Archive/Last";
  EXPECT_EQ(Listing(last), "Index.txt\nlogs_0_b.log\nlogs_0_syslog1.log\n");

  // One file changes: it alone travels, under the name it had.
  WriteFile(files_.File("logs/sys log(1).log"), "one, longer\n");
  ASSERT_EQ(StringOf(manager.ArchiveNow(7)), "");
  EXPECT_EQ(Unpack(Queued(), files_.File("a2")), "Index.txt\nlogs_0_syslog1.log\n");
  const std::string second = ReadFile(files_.File("a2/Index.txt"));
  EXPECT_NE(second.find("NAME: logs_0_b.log\r\n"), std::string::npos);
  EXPECT_NE(second.find("Archive-Size: 5012\r\n"), std::string::npos);
}

TEST_F(ArchiveManagerTest, AboveTheLimitOnlyTheDocumentTravels) {
  Set("_ORVClient_ArchiveManager_OperatingMode", "2");
  Set("_ORVClient_ArchiveManager_MaxArchiveSize", "100");
  Set("_ORVClient_ArchiveManager_FileSet-big", files_.File("logs/big"));
  WriteFile(files_.File("logs/big"), std::string(101, 'x'));
  ArchiveManager manager(services_);
  ASSERT_EQ(StringOf(manager.ArchiveNow(7)), "");
  EXPECT_EQ(Unpack(Queued(), files_.File("out")), "Index.txt\n");
  EXPECT_NE(ReadFile(files_.File("out/Index.txt")).find("MaxArchiveSize: Exceeded\r\n"),
            std::string::npos);
  EXPECT_EQ(Listing(global_ + "/Archive/Next"), "Index.txt\n");
}

TEST_F(ArchiveManagerTest, AnArchiveCutBeforeTheBufferIsThrownAway) {
  { ArchiveManager manager(services_); }
  WriteFile(global_ + "/Archive/Next/Index.tmp", "half");
  WriteFile(global_ + "/Archive/Next/logs_0_a", "copy");
  ArchiveManager manager(services_);
  EXPECT_EQ(manager.State(), ArchiveState::Idle);
  EXPECT_EQ(Listing(global_ + "/Archive/Next"), "");
}

TEST_F(ArchiveManagerTest, StopDuringABuildEmptiesLastAndNext) {
  Set("_ORVClient_ArchiveManager_OperatingMode", "2");
  Set("_ORVClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  WriteFile(files_.File("logs/a"), "a");
  ArchiveManager manager(services_);
  WriteFile(global_ + "/Archive/Last/logs_0_a", "old copy");
  services_.stop = true;
  EXPECT_EQ(StringOf(manager.ArchiveNow(7))
                .rfind("Unable to archive now; failure while building archive: ", 0),
            0u);
  EXPECT_EQ(manager.State(), ArchiveState::Idle);
  EXPECT_EQ(Listing(global_ + "/Archive/Last"), "");
  EXPECT_EQ(Listing(global_ + "/Archive/Next"), "");
  EXPECT_EQ(Queued(), "");
}

// Encryption as the setting asks: the archive opens with the command line's cms -decrypt and
// reads back; optional encryption that fails writes in the clear and says so; required
// encryption never sends in the clear.
TEST_F(ArchiveManagerTest, EncryptedArchivesAndTheirFallbacks) {
  ORV_REQUIRE_TOOL("openssl");
  OpensslFolder keys;
  const std::string rsaKey = keys.MakeKey("recipient");
  const std::string rsa = keys.MakeCertificate("recipient", "/CN=archives", rsaKey);
  // A recipient the enveloped-data writer cannot encrypt to.
  Openssl("ecparam -name prime256v1 -genkey -noout -out " + ShellQuote(keys.File("ec.key")));
  const std::string ec = keys.MakeCertificate("ec", "/CN=ec", keys.File("ec.key"));
  Set("_ORVClient_ArchiveManager_OperatingMode", "2");
  Set("_ORVClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  WriteFile(files_.File("logs/a"), "secret contents");
  struct Case {
    const char* id;
    ArchiveManagerServices::Encryption mode;
    bool compatible;
    std::string certificate;
    enum { encrypted, clear, refused } outcome;
    std::string logLine;
  } cases[] = {
      {"required", ArchiveManagerServices::EncryptionRequired, true, rsa, Case::encrypted,
       "Encryption: archive transit is encrypted"},
      {"optional", ArchiveManagerServices::EncryptionOptional, true, rsa, Case::encrypted,
       "Encryption: archive transit is encrypted"},
      {"optional, relay without", ArchiveManagerServices::EncryptionOptional, false, rsa,
       Case::clear, ""},
      {"optional, no certificate", ArchiveManagerServices::EncryptionOptional, true, "",
       Case::clear,
       "Encryption: optional encryption with no certificate; archive transit in "
       "the clear"},
      {"optional, encryption fails", ArchiveManagerServices::EncryptionOptional, true, ec,
       Case::clear, "Encryption: encrypting the archive failed; archive transit in the clear"},
      {"required, relay without", ArchiveManagerServices::EncryptionRequired, false, rsa,
       Case::refused,
       "Encryption: encryption required and server is not compatible; archive not sent"},
      {"required, no certificate", ArchiveManagerServices::EncryptionRequired, true, "",
       Case::refused, "Encryption: encryption required and no certificate; archive not sent"},
      {"required, encryption fails", ArchiveManagerServices::EncryptionRequired, true, ec,
       Case::refused, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    FakeArchiveServices services;
    services.encryption = c.mode;
    services.compatible = c.compatible;
    services.certificate = c.certificate;
    ArchiveManager manager(services);
    const std::string answer = StringOf(manager.ArchiveNow(7));
    if (!c.logLine.empty()) {
      EXPECT_NE(std::find(services.log.begin(), services.log.end(), c.logLine), services.log.end());
    }
    if (c.outcome == Case::refused) {
      EXPECT_NE(answer, "");
      EXPECT_EQ(Queued(), "");
      continue;
    }
    ASSERT_EQ(answer, "");
    const std::string queued = Queued();
    ASSERT_NE(queued, "");
    std::string archive = queued;
    const std::string bytes = ReadFile(queued);
    EXPECT_EQ(bytes.substr(0, 8) == std::string("##SE001\0", 8), c.outcome == Case::encrypted);
    EXPECT_EQ(bytes.find("secret contents"), std::string::npos);
    if (c.outcome == Case::encrypted) {
      const std::string envelope = keys.Write("envelope" + std::to_string(n), bytes.substr(8));
      archive = keys.File("opened" + std::to_string(n));
      Openssl("cms -decrypt -inform DER -in " + ShellQuote(envelope) + " -recip " +
              ShellQuote(rsa) + " -inkey " + ShellQuote(rsaKey) + " -out " + ShellQuote(archive));
    }
    const std::string to = files_.File("out" + std::to_string(n++));
    EXPECT_EQ(Unpack(archive, to), "Index.txt\nlogs_0_a\n");
    EXPECT_EQ(ReadFile(to + "/logs_0_a"), "secret contents");
    ASSERT_EQ(::unlink(queued.c_str()), 0);
    ForceDeleteContents(LocationAt(global_ + "/Archive/Next"));
    ForceDeleteContents(LocationAt(global_ + "/Archive/Last"));
  }
}

// With a client certificate the document is signed; the command line verifies it, and the
// next build reads the signed document back as its previous list.
TEST_F(ArchiveManagerTest, SignedDocument) {
  ORV_REQUIRE_TOOL("openssl");
  OpensslFolder keys;
  const std::string key = keys.MakeKey("agent");
  keys.MakeCertificate("agent", "/CN=ComputerID:7", key);
  services_.signer = keys.File("agent");
  Set("_ORVClient_ArchiveManager_OperatingMode", "2");
  Set("_ORVClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  WriteFile(files_.File("logs/a"), "first");
  WriteFile(files_.File("logs/b"), "second");
  ArchiveManager manager(services_);
  ASSERT_EQ(StringOf(manager.ArchiveNow(7)), "");
  const std::string queued = Queued();
  EXPECT_EQ(Unpack(queued, files_.File("a1")), "Index.txt\nlogs_0_a\nlogs_0_b\n");
  const std::string index = files_.File("a1/Index.txt");
  EXPECT_EQ(ReadFile(index).rfind("MIME-Version: 1.0\r\nContent-Type: multipart/signed", 0), 0u)
      << ReadFile(index).substr(0, 200);
  const std::string content =
      Openssl("smime -verify -noverify -in " + ShellQuote(index) + " 2>/dev/null");
  EXPECT_NE(content.find("Unique-ID: 7\r\n"), std::string::npos) << content;
  EXPECT_NE(content.find("NAME: logs_0_b\r\n"), std::string::npos);

  ASSERT_EQ(::unlink(queued.c_str()), 0);
  QuietLog log;
  UploadManager uploads(U8("upload"), log, true, FileLocation());
  manager.DoWork(7, uploads, false);
  WriteFile(files_.File("logs/b"), "second, changed");
  ASSERT_EQ(StringOf(manager.ArchiveNow(7)), "");
  // Read back, the signed list still knows the files: only the changed one travels.
  EXPECT_EQ(Unpack(Queued(), files_.File("a2")), "Index.txt\nlogs_0_b\n");
}

// Automatic mode: one archive per interval, never for computer 0, never while the uploads are
// paused, and the state looked at no more than once a minute.
TEST_F(ArchiveManagerTest, AutomaticModeArchivesOncePerInterval) {
  Set("_ORVClient_ArchiveManager_OperatingMode", "1");
  Set("_ORVClient_ArchiveManager_IntervalSeconds", "86400");
  QuietLog log;
  UploadManager uploads(U8("upload"), log, true, FileLocation());
  {
    ArchiveManager manager(services_);
    manager.DoWork(0, uploads, false);
    manager.DoWork(7, uploads, true);
    EXPECT_EQ(Queued(), "");
  }
  ArchiveManager manager(services_);
  manager.DoWork(7, uploads, false);
  const std::string first = Queued();
  ASSERT_NE(first, "");
  EXPECT_EQ(manager.State(), ArchiveState::Submitted);
  // Uploaded, but the next look comes only after a minute.
  ASSERT_EQ(::unlink(first.c_str()), 0);
  manager.DoWork(7, uploads, false);
  EXPECT_EQ(manager.State(), ArchiveState::Submitted);
  // A new manager looks at once: it merges, and the interval already has its archive.
  ArchiveManager later(services_);
  EXPECT_EQ(later.State(), ArchiveState::Uploaded);
  later.DoWork(7, uploads, false);
  EXPECT_EQ(later.State(), ArchiveState::Idle);
  EXPECT_EQ(Listing(global_ + "/Archive/Last"), "Index.txt\n");
  ArchiveManager again(services_);
  again.DoWork(7, uploads, false);
  EXPECT_EQ(Queued(), "");
}

// While the user interface is accelerated an automatic build lets it go first, at least five
// times and five minutes; the build itself holds the busy marker and puts back what it found.
TEST_F(ArchiveManagerTest, AnAcceleratedInterfaceGoesFirstAndTheBuildIsBusy) {
  Set("_ORVClient_ArchiveManager_OperatingMode", "1");
  Set("_ORVClient_ArchiveManager_IntervalSeconds", "86400");
  QuietLog log;
  UploadManager uploads(U8("upload"), log, true, FileLocation());
  services_.accelerate = true;
  {
    ArchiveManager manager(services_);
    manager.DoWork(7, uploads, false);
    EXPECT_EQ(Queued(), "");
    EXPECT_TRUE(services_.busyChanges.empty());
  }
  // The interval was used by the skipped pass; the next one builds once the interface calms.
  Set("__ORVClient_ArchiveManager_LastIntervalNumber", "0");
  services_.accelerate = false;
  services_.busy = true;
  ArchiveManager manager(services_);
  manager.DoWork(7, uploads, false);
  EXPECT_NE(Queued(), "");
  EXPECT_EQ(services_.busyChanges, (std::vector<bool>{true, true}));
  EXPECT_TRUE(services_.busy);
}

// At a new interval a queued archive is replaced, unless the upload manager is sending it.
TEST_F(ArchiveManagerTest, AnArchiveInMidUploadIsNotReplaced) {
  ORV_REQUIRE_TOOL("python3");
  Set("_ORVClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  WriteFile(files_.File("logs/a"), std::string(3000, 'a'));
  TestRelay relay;
  QuietLog log;
  UploadManager uploads(U8("upload"), log, true, FileLocation());
  uploads.SetParentRelay(TextRef(relay.Url("http", "")));
  {
    Set("_ORVClient_ArchiveManager_OperatingMode", "2");
    ArchiveManager manager(services_);
    ASSERT_EQ(StringOf(manager.ArchiveNow(7)), "");
  }
  const std::string queued = Queued();
  ASSERT_NE(queued, "");
  Set("_ORVClient_ArchiveManager_OperatingMode", "1");
  Set("_ORVClient_ArchiveManager_IntervalSeconds", "1");
  uploads.DoWork();  // the list
  uploads.DoWork();  // the first 200 bytes: the archive is being sent
  ASSERT_FALSE(StringOf(uploads.GetCurrentUpload()).empty());
  {
    ArchiveManager manager(services_);
    ASSERT_EQ(manager.State(), ArchiveState::Submitted);
    Set("__ORVClient_ArchiveManager_LastIntervalNumber", "0");
    manager.DoWork(7, uploads, false);
    EXPECT_EQ(Queued(), queued);
    EXPECT_EQ(manager.State(), ArchiveState::Submitted);
  }
  // Without an upload under way the queued archive gives way to a new one.
  UploadManager idle(U8("upload"), log, true, FileLocation());
  WriteFile(files_.File("logs/a"), std::string(3001, 'a'));
  ArchiveManager manager(services_);
  Set("__ORVClient_ArchiveManager_LastIntervalNumber", "0");
  manager.DoWork(7, idle, false);
  EXPECT_EQ(manager.State(), ArchiveState::Submitted);
  const std::string replacement = Queued();
  EXPECT_NE(replacement, "");
  EXPECT_NE(replacement, queued);
  EXPECT_FALSE(Exists(queued));
}

}  // namespace

}  // namespace orv::reports
