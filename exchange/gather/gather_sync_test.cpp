// The synchronisation of a site with the test relay: a new site, an unchanged site (the
// empty answer), a changed site, lists refused for their signature or their age, a lost
// "FileList", the directory's bound, and a synchronisation killed at random moments and
// run again.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "foundation/base/numbers/version.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "runtime/control/client_log.h"
#include "exchange/filelist/directory_headers.h"
#include "exchange/gather/internal/sync_directory.h"
#include "net/http/stop_test.h"
#include "net/http/url_transfer.h"
#include "testing/exchange/file_list_bytes.h"
#include "testing/exchange/update_test_fixture.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/signatures/revocation_store.h"

using namespace orv::filelist;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

using Files = std::map<std::string, std::string>;

const std::string kMessage =
    "content-type: text/plain\r\nx-pragle-id: 4242\r\nsubject: first\r\n\r\nbody\r\n";

constexpr char kEmptySha1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

TEST(GatherDirectoryURL, AppendsTheRandomQueryAndTheVersionDigest) {
  StartCryptoForTests();
  ManyVersionOfSize<128> none;
  ManyVersionOfSize<128> held = TextToManyVersion(ConstData("3,0,2"));
  const std::string heldSha1 = StringOf(ManyVersionToSHA1(held).Ref());
  EXPECT_EQ(heldSha1.size(), 40u);
  EXPECT_NE(heldSha1, kEmptySha1);
  struct Case {
    const char* gather;
    bool oldForm;
    const char* query;
    bool held;
    std::string expected;
  } cases[] = {
      {"http://r:1/g?url=http://s/x", false, "Time=T&rand=R", false,
       std::string("http://r:1/g?url=http://s/x&Time=T&rand=R&ManyVersionSha1=") + kEmptySha1},
      {"http://r:1/sites/x", false, "Time=T&rand=R", true,
       "http://r:1/sites/x?Time=T&rand=R&ManyVersionSha1=" + heldSha1},
      {"http://r:1/g?url=http://s/x", true, "?Time=T?rand=R", false,
       std::string("http://r:1/g?url=http://s/x?Time=T?rand=R?ManyVersionSha1=") + kEmptySha1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GatherDirectoryURL(TextRef(c.gather), c.oldForm, TextRef(c.query),
                                 c.held ? held.Ref() : none.Ref()),
              c.expected)
        << c.gather;
  }
  // The dotted text is the one digested: "3.0.2".
  EXPECT_EQ(heldSha1, "2eb538e42b910c397ab801353b059c51f265f092");
}

TEST(NewListAge, OlderListsAreRefusedAndALostListTakesItsOwnVersion) {
  auto mv = [](const char* text) {
    return TextToManyVersion(ConstData(text, text + std::strlen(text)));
  };
  struct Case {
    std::uint32_t siteVersion;
    const char* siteMany;
    std::uint32_t listVersion;
    const char* listMany;
    bool oldValid;
    bool tooOld;
  } cases[] = {
      {5, "", 4, "", true, true},   // plain version lower
      {5, "", 5, "", true, false},  // equal plain versions pass
      {5, "", 6, "", true, false},
      {5, "3,2", 9, "3,2", true, true},    // equal many-versions do not
      {5, "3,2,0", 9, "3,2", true, true},  // trailing zero parts ignored
      {5, "3,2", 9, "3,3", true, false},
      {5, "3,2", 9, "4,1", true, false},  // conflicting: not dominated
      {5, "3,2", 9, "2,2", true, true},
      {5, "3,2", 9, "3,2", false, false},  // no valid list of its own: same version taken
      {5, "3,2", 9, "2,2", false, true},   // but never an older one
      {5, "", 4, "", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        NewListTooOld(c.siteVersion, mv(c.siteMany), c.listVersion, mv(c.listMany), c.oldValid),
        c.tooOld)
        << c.siteMany << " / " << c.listMany << " valid " << c.oldValid;
  }
}

class SiteSync : public GatherUpdateFixture {
 protected:
  void SetUp() override {
    GatherUpdateFixture::SetUp();
    masthead = LocationAt(MastheadFixtures::The().File("action.masthead"));
  }

  TransportStatus Sync(const TestSite& served, bool oldForm = false,
                       std::function<bool()> stop = nullptr) {
    gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
    if (stop)
      gather->stopRequested = std::move(stop);
    return gather->SyncSite(Gather::Checker(), U8("Velkor ORVClient"), Gather::DeletionNotifier(),
                            masthead, URLPath(TextRef(served.GatherUrl())), oldForm, auth);
  }
  bool HasFileList() const { return Exists(gather->fileListLocation); }
  bool HasNewFileList() const { return Exists(gather->newFileListLocation); }
  // The bytes of the site's stored list.
  std::string StoredList() const { return ReadFile(StringOf(gather->fileListLocation.PathRef())); }
  // The last directory request the relay recorded (its head).
  std::string LastDirectoryHead(const TestRelay& relay) const {
    for (int i = relay.Requests() - 1; i >= 0; --i) {
      const std::string head = relay.Head(i);
      if (head.find("x_velkor_directory: signed") != std::string::npos)
        return head;
    }
    return "";
  }

  // What a failing round leaves to read: every file under the storage root (its size, inode
  // and links), then the client log's files, which hold both the killed run and the next.
  std::string StorageState() const {
    namespace fs = std::filesystem;
    std::ostringstream out;
    std::vector<fs::path> logs;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root.Path(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      struct stat info {};
      if (::lstat(it->path().c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        continue;
      out << "\n  " << it->path().lexically_relative(root.Path()).string() << " size "
          << info.st_size << " inode " << info.st_ino << " links " << info.st_nlink;
      if (it->path().extension() == ".log")
        logs.push_back(it->path());
    }
    for (const fs::path& log : logs)
      out << "\n--- " << log.filename().string() << "\n" << ReadFile(log.string());
    return out.str();
  }

  // The names whose bytes differ from the expected ones, each with what the folder holds.
  static std::string Differences(const Files& held, const Files& expected) {
    std::string text;
    for (const auto& [name, bytes] : expected) {
      const auto found = held.find(name);
      if (found == held.end())
        text += "\n  " + name + ": missing";
      else if (found->second != bytes)
        text += "\n  " + name + ": " + std::to_string(found->second.size()) + " bytes, not the " +
                std::to_string(bytes.size()) + " expected";
    }
    for (const auto& [name, bytes] : held)
      if (expected.count(name) == 0)
        text += "\n  " + name + ": not expected";
    return text;
  }

  FileLocation masthead;
};

TEST_F(SiteSync, ANewSiteArrivesVerifiedAndItsVersionIsRecorded) {
  TestRelay relay;
  const Files plain = {
      {"a.txt", "alpha\n"}, {"b.txt", std::string(9000, 'b')}, {"news.zqf", kMessage}};
  TestSite served(relay, "example", plain, {"--compress", "b.txt"});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));

  const TransportStatus s = Sync(served);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), plain);
  EXPECT_TRUE(Staged().empty());
  EXPECT_EQ(site->CurrentVersion(), 1u);
  EXPECT_EQ(StoredList(), served.Directory());
  EXPECT_FALSE(HasNewFileList());
  EXPECT_NE(AdviceList::TheAdviceList().FindContentId(4242), AdviceList::kNone);
  // The transformed URL is the directory URL the relay served.
  EXPECT_NE(StringOf(s.TransformedUrl()).find("&ManyVersionSha1="), std::string::npos);
  // Nothing was held, so the full archive was cheaper than every file by itself.
  bool full = false;
  for (int i = 0; i < relay.Requests(); ++i)
    full = full || relay.Head(i).find("/archives/v1/full") != std::string::npos;
  EXPECT_TRUE(full);

  // A first gather: no valid list, the digest of the empty many-version.
  const std::string head = relay.Head(0);
  EXPECT_EQ(head.find("x_velkor_client_valid"), std::string::npos);
  EXPECT_NE(head.find(std::string("&ManyVersionSha1=") + kEmptySha1 + " HTTP/"), std::string::npos)
      << head;
  EXPECT_NE(head.find("&Time="), std::string::npos);
  EXPECT_NE(head.find("&rand="), std::string::npos);
}

TEST_F(SiteSync, TheRelaysServerDateIsKeptOrAWrongOneEndsTheSync) {
  struct Case {
    const char* name;
    const char* date;  // the relay's server date header
    bool success;
    int64_t seconds;  // the site's server date after the sync
  };
  const Case cases[] = {
      {"http-date", "Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
      {"not-a-date", "yesterday at noon", false, 0},
  };
  for (const Case& c : cases) {
    site->m_lastServerDatePresent = false;
    site->m_lastServerDate = Instant();
    TestRelay relay;
    TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
    relay.SetPlan(
        SitesPlan({served.PlanEntry(std::string(R"("server_date": ")") + c.date + "\"")}));
    const uint32_t version = site->CurrentVersion();
    const TransportStatus s = Sync(served);
    EXPECT_EQ(s.GetSuccess(), c.success) << c.name << ": " << StringOf(s.GetText());
    EXPECT_EQ(site->m_lastServerDatePresent, c.success) << c.name;
    EXPECT_EQ(site->m_lastServerDate.Microseconds(), c.seconds * 1000000) << c.name;
    if (!c.success) {
      EXPECT_NE(StringOf(s.GetText()).find("Missing or incorrectly formatted server date."),
                std::string::npos)
          << c.name;
      EXPECT_EQ(site->CurrentVersion(), version) << c.name;
    }
  }
}

TEST_F(SiteSync, AnUnchangedSiteKeepsItsListOnTheEmptyAnswer) {
  TestRelay relay;
  const Files plain = {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}};
  TestSite served(relay, "example", plain);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  ASSERT_TRUE(Sync(served).GetSuccess());
  const std::string stored = StoredList();
  const int before = relay.Requests();

  const TransportStatus s = Sync(served);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  // No file was asked for (a full archive below 4096 bytes costs nothing and may be), and
  // the relay was told the list is valid.
  for (int i = before; i < relay.Requests(); ++i)
    EXPECT_EQ(relay.Head(i).find("/files/"), std::string::npos) << relay.Head(i);
  const std::string head = LastDirectoryHead(relay);
  EXPECT_NE(head.find("\r\nx_velkor_client_valid: true\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx_velkor_client_site_version: 1\r\n"), std::string::npos);
  EXPECT_EQ(StoredList(), stored);
  EXPECT_FALSE(HasNewFileList());
  EXPECT_EQ(SiteFiles(), plain);
}

TEST_F(SiteSync, AChangedSiteGetsTheNewVersionAndLosesRemovedFiles) {
  // The difference archive from the version held: offered by the archive headers, or named
  // by the list itself.
  for (const char* members : {"", R"("archive_headers": true)"}) {
    TestRelay relay;
    TestSite served(relay, "example", {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}});
    relay.SetPlan(SitesPlan({served.PlanEntry(members)}));
    ASSERT_TRUE(Sync(served).GetSuccess()) << members;

    const int before = relay.Requests();
    served.Change({{"c.txt", "gamma\n"}, {"a.txt", std::string(5000, 'A')}}, {"b.txt"});
    const TransportStatus s = Sync(served);
    ASSERT_TRUE(s.GetSuccess()) << members << ": " << StringOf(s.GetText());
    EXPECT_EQ(SiteFiles(), (Files{{"a.txt", std::string(5000, 'A')}, {"c.txt", "gamma\n"}}))
        << members;
    EXPECT_EQ(site->CurrentVersion(), 2u);
    EXPECT_EQ(StoredList(), served.Directory());
    bool diff = false;
    for (int i = before; i < relay.Requests(); ++i)
      diff = diff || relay.Head(i).find("/archives/v2/diff-from-1") != std::string::npos;
    EXPECT_TRUE(diff) << members;

    // The next site of the loop starts empty.
    for (const char* name : {"a.txt", "c.txt"})
      ForceNonexistence(site->SiteFolder().Child(TextRef(name)));
    ForceNonexistence(gather->fileListLocation);
    site->SetVersionInfo(0, ManyVersionOfSize<128>());
  }
}

TEST_F(SiteSync, RefusedListsLeaveTheSiteAsItWas) {
  TestRelay relay;
  const Files plain = {{"a.txt", "alpha\n"}};
  TestSite served(relay, "example", plain);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  ASSERT_TRUE(Sync(served).GetSuccess());
  served.Change({{"a.txt", "changed\n"}, {"z.txt", "new\n"}});
  const std::string stored = StoredList();
  const ExampleDeployment& d = ExampleDeployment::The();
  served.Variant("tampered", {"--tamper"});
  served.Variant("other", {"--signer", d.File("other-owner.pem"), d.File("other-owner.key"),
                           "--chain", d.File("other-chain.pem")});
  struct Case {
    const char* name;
    std::string entry;
    TransportStatusCode code;
  } cases[] = {
      {"signed by another owner", served.PlanEntry(R"("directory": "other")"),
       TransportStatusCode::SignatureNotVerified},
      {"tampered after signing", served.PlanEntry(R"("directory": "tampered")"),
       TransportStatusCode::SignatureNotVerified},
  };
  for (const Case& c : cases) {
    relay.SetPlan(SitesPlan({c.entry}));
    const TransportStatus s = Sync(served);
    EXPECT_EQ(s.Code(), c.code) << c.name << ": " << StringOf(s.GetText());
    EXPECT_EQ(SiteFiles(), plain) << c.name;
    EXPECT_EQ(StoredList(), stored) << c.name;
    EXPECT_EQ(site->CurrentVersion(), 1u) << c.name;
  }

  // Version 2 arrives; then a relay serving version 1 again is refused as old.
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  ASSERT_TRUE(Sync(served).GetSuccess());
  const Files two = SiteFiles();
  const std::string storedTwo = StoredList();
  relay.SetPlan(SitesPlan({served.PlanEntry(R"("version": 1, "unchanged": "list")")}));
  const TransportStatus old = Sync(served);
  EXPECT_EQ(old.Code(), TransportStatusCode::OldFileList) << StringOf(old.GetText());
  EXPECT_EQ(SiteFiles(), two);
  EXPECT_EQ(StoredList(), storedTwo);
  EXPECT_EQ(site->CurrentVersion(), 2u);
}

TEST_F(SiteSync, AListWhoseSignerCertificateHasEndedIsStillGenuine) {
  TestRelay relay;
  const ExampleDeployment& d = ExampleDeployment::The();
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}},
                  {"--signer", d.File("expired-owner.pem"), d.File("expired-owner.key"), "--chain",
                   d.File("registrar-chain.pem")});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  // The masthead is signed by the owner and by the owner whose certificate has ended.
  masthead = LocationAt(MastheadFixtures::The().File("two-signers.masthead"));
  const TransportStatus s = Sync(served);
  ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
  EXPECT_EQ(SiteFiles(), (Files{{"a.txt", "alpha\n"}}));
}

TEST_F(SiteSync, AMastheadThatCannotBeReadStopsBeforeAnyRequest) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  masthead = LocationAt(served.Folder() + "/no-such.masthead");
  const TransportStatus s = Sync(served);
  EXPECT_EQ(s.Code(), TransportStatusCode::SiteSyncFileOperationFailed) << StringOf(s.GetText());
  EXPECT_EQ(StringOf(s.TransformedUrl()), "Not set");
  EXPECT_EQ(relay.Requests(), 0);
  EXPECT_TRUE(SiteFiles().empty());
}

TEST_F(SiteSync, ADirectoryCutShortOrDamagedChangesNothing) {
  TestRelay relay;
  const Files plain = {{"a.txt", "alpha\n"}};
  TestSite served(relay, "example", plain);
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  ASSERT_TRUE(Sync(served).GetSuccess());
  const std::string stored = StoredList();
  served.Change({{"a.txt", "changed\n"}});
  for (const char* fault :
       {R"({"kind": "close", "match": "site-directory"})",
        R"({"kind": "wrong_length", "match": "site-directory"})",
        R"({"kind": "body_truncate", "match": "site-directory", "keep": 300})",
        R"({"kind": "body_corrupt", "match": "site-directory", "offset": 500})"}) {
    relay.SetPlan(SitesPlan({served.PlanEntry()}, std::string(R"("faults": [)") + fault + "]"));
    const TransportStatus s = Sync(served);
    EXPECT_FALSE(s.GetSuccess()) << fault;
    EXPECT_EQ(SiteFiles(), plain) << fault;
    EXPECT_EQ(StoredList(), stored) << fault;
    EXPECT_EQ(site->CurrentVersion(), 1u) << fault;
  }
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  ASSERT_TRUE(Sync(served).GetSuccess());
  EXPECT_EQ(SiteFiles(), (Files{{"a.txt", "changed\n"}}));
}

TEST_F(SiteSync, RevocationListsTheSiteCarriesReachTheStore) {
  const ExampleDeployment& d = ExampleDeployment::The();
  X509RevocationStore::The().Clear();
  TestRelay relay;
  TestSite served(relay, "example",
                  {{"registrar_crt.dat", ReadFile(d.File("registrar.pem"))},
                   {"registrar_crl.dat", ReadFile(d.File("registrar.crl"))}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  ASSERT_TRUE(Sync(served).GetSuccess());
  AutoX509 owner = ReadCertificateFile(d.File("revoked-owner.pem"));
  AutoX509 registrar = d.Certificate("registrar");
  EXPECT_TRUE(X509RevocationStore::The().IsRevoked(owner.Get(), registrar.Get()));
  X509RevocationStore::The().Clear();
}

TEST_F(SiteSync, ALostOrDamagedListIsRepairedFromTheSameVersion) {
  TestRelay relay;
  const Files plain = {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}};
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}},
                  {"--source-versions", "1,0"});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  ASSERT_TRUE(Sync(served).GetSuccess());
  const std::string stored = StoredList();
  for (const char* damage : {"lost", "damaged"}) {
    if (std::string(damage) == "lost") {
      ForceNonexistence(gather->fileListLocation);
    } else {
      WriteFile(StringOf(gather->fileListLocation.PathRef()), "not a list");
    }
    const TransportStatus s = Sync(served);
    ASSERT_TRUE(s.GetSuccess()) << damage << ": " << StringOf(s.GetText());
    EXPECT_EQ(StoredList(), stored) << damage;
    EXPECT_EQ(SiteFiles(), plain) << damage;
  }
}

// A directory longer than the bound is refused, not taken for a short transfer: its status
// names the bound (the agent's log line shows it) and nothing of it stays on the disk. One
// byte under the length is refused, the length itself is kept whole.
TEST_F(SiteSync, ADirectoryLongerThanTheBoundIsRefused) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  const FileLocation target = gather->newFileListLocation;
  const std::string url = served.GatherUrl();
  const std::size_t size = served.Directory().size();
  struct Case {
    std::uint64_t limit;
    bool kept;
  } cases[] = {{size - 1, false}, {size / 2, false}, {size, true}, {size + 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    DirectoryHeaderHandler handler(U8("Velkor ORVClient"));
    const TransportStatus s =
        GetBoundedSiteDirectory(URL(TextRef(url)), target, handler, auth, c.limit);
    if (c.kept) {
      EXPECT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
      EXPECT_EQ(ReadFile(StringOf(target.PathRef())), served.Directory());
    } else {
      EXPECT_EQ(s.Code(), TransportStatusCode::ObjectNotComplete);
      EXPECT_FALSE(s.Recoverable());
      EXPECT_EQ(StringOf(s.TransportStatusHelperText()), DirectoryRefusalText(c.limit));
      EXPECT_FALSE(Exists(target));
    }
  }
}

// A directory sent without a length is held to the bound by its file on the disk: while it
// comes (an endless one is cut off long before the relay's last byte; a body just past the
// bound, at the transfer's look after its last write) and once it has come (a body just past
// the bound through a transfer whose last bytes came after its last look at the stop: here
// one that never looks).
TEST_F(SiteSync, ADirectoryWithoutALengthIsHeldToTheBound) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
  const FileLocation target = gather->newFileListLocation;
  const std::string url = served.GatherUrl();
  const std::size_t size = served.Directory().size();
  const std::string unannounced = R"({"kind": "unannounced", "match": "site-directory"})";
  // 256 MiB after the body: far more than the loopback's buffers hold.
  const std::string endless =
      R"({"kind": "endless", "length": null, "bytes": 268435456, "match": "site-directory"})";
  const DirectoryTransfer blind = [](const URL& from, const FileLocation& into,
                                     DirectoryHeaderHandler& headers, AuthenticationHandler& a,
                                     GetStopFunctor&) {
    GetStopFunctor never;
    std::uint64_t bytes = 0;
    return Transport::GetURL(from, into, bytes, headers, a, HttpProgressCallback(), never);
  };
  struct Case {
    const char* what;
    const std::string& fault;
    std::uint64_t limit;
    bool kept;
    bool blindTransfer = false;
  } cases[] = {
      {"the directory whole", unannounced, size, true},
      {"a body just past the bound", unannounced, size - 1, false},
      {"a body just past the bound, come after the transfer's last look", unannounced, size - 1,
       false, true},
      {"the directory whole, come after the transfer's last look", unannounced, size, true, true},
      {"an endless body", endless, 1 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    relay.SetPlan(SitesPlan({served.PlanEntry()}, R"("faults": [)" + c.fault + "]"));
    DirectoryHeaderHandler handler(U8("Velkor ORVClient"));
    const TransportStatus s =
        c.blindTransfer
            ? GetBoundedSiteDirectory(URL(TextRef(url)), target, handler, auth, c.limit, blind)
            : GetBoundedSiteDirectory(URL(TextRef(url)), target, handler, auth, c.limit);
    const int request = relay.Requests() - 1;
    if (c.kept) {
      EXPECT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
      EXPECT_EQ(ReadFile(StringOf(target.PathRef())), served.Directory());
      continue;
    }
    EXPECT_EQ(s.Code(), TransportStatusCode::ObjectNotComplete);
    EXPECT_EQ(StringOf(s.TransportStatusHelperText()), DirectoryRefusalText(c.limit));
    EXPECT_FALSE(Exists(target));
    // The agent stopped reading: the relay never sent the endless body's last byte.
    if (&c.fault == &endless) {
      std::string number = std::to_string(request);
      number.insert(0, 4 - number.size(), '0');
      EXPECT_FALSE(
          std::filesystem::exists(relay.RecordFolder() + "/request-" + number + ".answered"));
    }
  }
}

TEST(DirectoryBound, TheRefusalNamesTheBound) {
  struct Case {
    std::uint64_t limit;
    const char* text;
  } cases[] = {
      {kDirectoryByteLimit,
       "file list refused: longer than the bound of 1 GiB (1073741824 bytes) for a site's file "
       "list"},
      {std::uint64_t{64} << 20,
       "file list refused: longer than the bound of 64 MiB (67108864 bytes) for a site's file "
       "list"},
      {1000, "file list refused: longer than the bound of 1000 bytes for a site's file list"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DirectoryRefusalText(c.limit), c.text) << c.limit;
  // Far above a list of 200,000 one-item files (73 MB).
  EXPECT_GE(kDirectoryByteLimit, std::uint64_t{73000000} * 10);
}

TEST_F(SiteSync, ASiteTheRelayDoesNotCarryYet) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
  relay.SetPlan(SitesPlan({}));  // the relay knows no site: 404
  // The fixture's operator site, never gathered, waits for the relay to carry it.
  const TransportStatus waiting = Sync(served);
  EXPECT_TRUE(waiting.GetSuccess()) << StringOf(waiting.GetText());
  EXPECT_EQ(StringOf(waiting.TransportStatusHelperText()), served.GatherUrl());
  EXPECT_TRUE(SiteFiles().empty());
  EXPECT_FALSE(HasFileList());

  // An ordinary content site fails.
  Site* content = MakeSite("plain", SiteType());
  Gather plainGather(AdviceList::TheAdviceList(), *content, hashes);
  const TransportStatus failed =
      plainGather.SyncSite(Gather::Checker(), U8("Velkor ORVClient"), Gather::DeletionNotifier(),
                           masthead, URLPath(TextRef(served.GatherUrl())), false, auth);
  EXPECT_FALSE(failed.GetSuccess());
  EXPECT_EQ(failed.HttpStatus(), 404u);
}

TEST_F(SiteSync, TheRelevanceRecheckSaysWhetherTheAnswerIsNewOrChanged) {
  TestRelay relay;
  TestSite served(relay, "example", {{"a.txt", "alpha\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  ASSERT_TRUE(Sync(served).GetSuccess());
  // The synchronisation recorded the answer; the stored list gives the same one.
  EXPECT_EQ(site->m_siteFlagsTag & 3u, 3u);
  EXPECT_FALSE(gather->CheckChangedSiteRelevance(masthead));
  // Nothing recorded: new.
  site->m_siteFlagsTag &= ~3u;
  EXPECT_TRUE(gather->CheckChangedSiteRelevance(masthead));
  EXPECT_FALSE(gather->CheckChangedSiteRelevance(masthead));
  // A masthead or list that cannot be read: marked for a gather.
  EXPECT_TRUE(gather->CheckChangedSiteRelevance(LocationAt(served.Folder() + "/none")));
  WriteFile(StringOf(gather->fileListLocation.PathRef()), "not a list");
  EXPECT_TRUE(gather->CheckChangedSiteRelevance(masthead));
}

// A message file moved in by an update that was killed before the site was saved is in the
// folder but not recorded: the re-check marks the site for a gather that takes it in.
TEST_F(SiteSync, AnUnrecordedListedMessageFileMarksTheSiteForAGather) {
  TestRelay relay;
  TestSite served(relay, "example",
                  {{"a.txt", "alpha\n"},
                   {"m.zqf", "content-type: text/plain\r\nx-pragle-id: 77\r\n\r\nbody\r\n"}});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  ASSERT_TRUE(Sync(served).GetSuccess());
  EXPECT_FALSE(gather->CheckChangedSiteRelevance(masthead));
  ForgetMessageFile("m.zqf");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(gather->CheckChangedSiteRelevance(masthead));
  // Taken in, the site is as it was.
  ASSERT_TRUE(Sync(served).GetSuccess());
  EXPECT_NE(site->FindMessageFile(site->SiteFolder().Child(U8("m.zqf"))), nullptr);
  EXPECT_FALSE(gather->CheckChangedSiteRelevance(masthead));
}

std::string Item(int id, const std::string& subject) {
  return "content-type: text/plain\r\nx-pragle-id: " + std::to_string(id) +
         "\r\nsubject: " + subject + "\r\n\r\nbody\r\n";
}

// The agent stopping at each point where a gather asks whether it is stopping, one point
// after another: the sync ends as cancelled at once, the site keeps the version it held, no
// file of the site or of the staging area is half written, and the next sync takes the whole
// version. A new site from its full archive, a changed one from its difference archive (a
// message file replaced, whose notations are held while the files move in), and one file by
// file.
TEST_F(SiteSync, AStopAtEachPointOfALongStepEndsTheSyncAndTheNextTakesTheWholeVersion) {
  struct Case {
    const char* what;
    bool update;
    bool messageChanged;
    const char* members;
  } cases[] = {
      {"a new site", false, false, ""},
      {"a changed site from its difference archive", true, true, ""},
      {"a changed site file by file", true, false,
       R"("faults": [{"kind": "body_corrupt", "match": "site-diff-archive", "offset": 0, "times": 0},)"
       R"({"kind": "body_corrupt", "match": "site-full-archive", "offset": 0, "times": 0}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRelay relay;
    Files first;
    for (int i = 0; i < 4; ++i)
      first["m" + std::to_string(i) + ".zqf"] = Item(5000 + i, "first");
    for (int i = 0; i < 6; ++i)
      first["p" + std::to_string(i) + ".txt"] = RandomContent(1500 + 100 * i, i + 1);
    TestSite served(relay, "example", first, {"--compress", "p3.txt"});
    relay.SetPlan(SitesPlan({served.PlanEntry()}, c.members));
    Files changes;
    for (int i = 4; i < 7; ++i)
      changes["m" + std::to_string(i) + ".zqf"] = Item(5000 + i, "added");
    for (int i = 0; i < 3; ++i)
      changes["q" + std::to_string(i) + ".txt"] = RandomContent(1800, 20 + i);
    changes["p1.txt"] = RandomContent(1700, 30);
    if (c.messageChanged)
      changes["m0.zqf"] = Item(5000, "changed");
    if (c.update)
      served.Change(changes, {"p2.txt"});
    const int version = served.Version();
    Files wanted = first;
    if (c.update) {
      for (const auto& [name, bytes] : changes)
        wanted[name] = bytes;
      wanted.erase("p2.txt");
    }

    // The files whose bytes the version brings.
    std::vector<std::string> arriving;
    for (const auto& [name, bytes] : wanted)
      if (first.count(name) == 0 || first.at(name) != bytes || !c.update)
        arriving.push_back(name);
    // Stops that came while the files were arriving (some staged, none moved in) and while
    // they were moved in (some in place, not all).
    int midTransfer = 0;
    int midMoves = 0;

    // The site as it stands before the stopped sync: nothing, or the first version.
    auto start = [&] {
      gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
      auto none = std::make_unique<STDFileList>(ClientFilesOnly, nullptr);
      ASSERT_TRUE(ByFile(*none).GetSuccess());
      ForceNonexistence(gather->fileListLocation);
      site->SetVersionInfo(0, ManyVersionOfSize<128>());
      if (!c.update)
        return;
      relay.SetPlan(SitesPlan({served.PlanEntry(R"("version": 1)")}));
      const TransportStatus held = Sync(served);
      ASSERT_TRUE(held.GetSuccess()) << StringOf(held.GetText());
      ASSERT_EQ(site->CurrentVersion(), 1u);
      relay.SetPlan(SitesPlan({served.PlanEntry()}, c.members));
    };

    int points = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("stopped at point " + std::to_string(n));
      start();
      if (HasFatalFailure())
        return;
      const std::string held = HasFileList() ? StoredList() : "";
      int asked = 0;
      const TransportStatus s = Sync(served, false, [&] { return ++asked >= n; });
      if (asked < n) {
        // This sync asked fewer times: every point was tried.
        ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
        points = n - 1;
        break;
      }
      ASSERT_EQ(s.Code(), TransportStatusCode::UserCanceled) << StringOf(s.GetText());
      EXPECT_EQ(site->CurrentVersion(), c.update ? 1u : 0u);
      EXPECT_EQ(HasFileList() ? StoredList() : "", held);
      for (const auto& [name, bytes] : SiteFiles()) {
        bool whole = wanted.count(name) != 0 && bytes == wanted.at(name);
        if (!whole && c.update)
          whole = first.count(name) != 0 && bytes == first.at(name);
        EXPECT_TRUE(whole) << name;
      }
      const Files staged = Staged();
      for (const auto& [name, bytes] : staged)
        EXPECT_TRUE(wanted.count(name) != 0 && bytes == wanted.at(name)) << "staged " << name;
      const Files inPlace = SiteFiles();
      std::size_t moved = 0;
      std::size_t fetched = 0;
      for (const std::string& name : arriving) {
        moved += inPlace.count(name) != 0 && inPlace.at(name) == wanted.at(name);
        fetched += staged.count(name);
      }
      midTransfer += moved == 0 && fetched > 0 && fetched < arriving.size();
      midMoves += moved > 0 && moved < arriving.size();

      // The next start takes the whole version.
      const TransportStatus again = Sync(served);
      ASSERT_TRUE(again.GetSuccess()) << StringOf(again.GetText());
      EXPECT_EQ(SiteFiles(), wanted);
      EXPECT_EQ(site->CurrentVersion(), std::uint32_t(version));
      EXPECT_EQ(StoredList(), served.Directory());
      for (int id = 5000; id < (c.update ? 5007 : 5004); ++id)
        EXPECT_NE(AdviceList::TheAdviceList().FindContentId(id), AdviceList::kNone) << id;
    }
    // At least one point for each file the version brings.
    EXPECT_GE(points, int(arriving.size()));
    EXPECT_GT(midTransfer, 0);
    // The moves stop between two files too, also while a replaced file's notations are held.
    EXPECT_GT(midMoves, 0);
    std::printf("%s: %d stop points, %d while the files arrived, %d while they were moved in\n",
                c.what, points, midTransfer, midMoves);
    gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
    auto none = std::make_unique<STDFileList>(ClientFilesOnly, nullptr);
    ASSERT_TRUE(ByFile(*none).GetSuccess());
    ForceNonexistence(gather->fileListLocation);
    site->SetVersionInfo(0, ManyVersionOfSize<128>());
  }
}

// A sync after one stopped in the middle of its merge finds each file it wants staged (the
// files not merged yet, checked by the cleanup as any staged file is) or at its new version in
// the site folder (the merged ones): it fetches no archive and no file again, and ends as the
// stopped one would have. A staged file of the right length with other bytes is never taken:
// the version's files are fetched again for it.
TEST_F(SiteSync, ASyncAfterAStopInTheMergeFetchesNothingItsStageHolds) {
  constexpr int kFiles = 24;
  const auto [before, after] = OneMessageFiles(kFiles);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a staged file with other bytes" : "the stage as the stop left it");
    TearDown();
    SetUp();
    TestRelay relay;
    TestSite served(relay, "example", before);
    relay.SetPlan(SitesPlan({served.PlanEntry()}));
    ASSERT_TRUE(Sync(served).GetSuccess());
    served.Change(after, {});
    const auto merged = [&, &after = after] {
      int n = 0;
      for (const auto& [name, bytes] : SiteFiles())
        n += after.count(name) != 0 && after.at(name) == bytes;
      return n;
    };
    EXPECT_EQ(Sync(served, false, [&] { return merged() >= kFiles / 2; }).Code(),
              TransportStatusCode::UserCanceled);
    ASSERT_EQ(merged(), kFiles / 2);
    const Files staged = Staged();
    ASSERT_EQ(staged.size(), static_cast<std::size_t>(kFiles / 2));
    if (damaged) {
      std::string bytes = staged.begin()->second;
      bytes[bytes.size() - 3] ^= 1;
      WriteFile(StringOf(gather->gatherFolder.PathRef()) + "/" + staged.begin()->first, bytes);
    }
    const int requests = relay.Requests();
    const TransportStatus s = Sync(served);
    ASSERT_TRUE(s.GetSuccess()) << StringOf(s.GetText());
    EXPECT_EQ(SiteFiles(), after);
    int fetched = 0;
    for (int i = requests; i < relay.Requests(); ++i) {
      const std::string record = relay.Record(i);
      fetched += record.find("/archives/") != std::string::npos ||
                 record.find("/files/") != std::string::npos;
    }
    if (damaged)
      EXPECT_GT(fetched, 0);
    else
      EXPECT_EQ(fetched, 0) << "fetched again what the stage holds";
  }
}

// Whether this process holds the file open: its reader closes it before the reading's end.
bool HeldOpen(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(path, error);
  if (error)
    return false;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(fd.path(), linkError) == file && !linkError)
      return true;
  }
  return false;
}

// The lists of a large site take long to verify and read: a stop asked for while the held
// or the new list is part way read ends the sync there, as cancelled, with the site as it
// was, and the next sync takes the whole version. A site of 600 files, whose list is some
// blocks long.
TEST_F(SiteSync, AStopWhileAListIsReadEndsTheSyncThereAndTheNextTakesTheWholeVersion) {
  struct Case {
    const char* what;
    bool update;
    bool heldList;  // the stop comes while the held list is read, else the new one
  } cases[] = {
      {"the new list of a new site", false, false},
      {"the held list of a changed site", true, true},
      {"the new list of a changed site", true, false},
  };
  Files first;
  for (int i = 0; i < 600; ++i)
    first["f" + std::to_string(10000 + i) + ".txt"] = "file " + std::to_string(i) + "\n";
  first["m0.zqf"] = Item(6000, "first");
  const Files changes = {{"f10007.txt", "changed\n"}, {"m1.zqf", Item(6001, "added")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gather = std::make_unique<Gather>(AdviceList::TheAdviceList(), *site, hashes);
    auto none = std::make_unique<STDFileList>(ClientFilesOnly, nullptr);
    ASSERT_TRUE(ByFile(*none).GetSuccess());
    ForceNonexistence(gather->fileListLocation);
    site->SetVersionInfo(0, ManyVersionOfSize<128>());

    TestRelay relay;
    TestSite served(relay, "example", first);
    relay.SetPlan(SitesPlan({served.PlanEntry()}));
    Files before;
    Files wanted = first;
    if (c.update) {
      const TransportStatus held = Sync(served);
      ASSERT_TRUE(held.GetSuccess()) << StringOf(held.GetText());
      before = first;
      served.Change(changes);
      for (const auto& [name, bytes] : changes)
        wanted[name] = bytes;
    }
    const std::uint32_t version = site->CurrentVersion();
    const std::string held = HasFileList() ? StoredList() : "";
    const std::string list =
        StringOf((c.heldList ? gather->fileListLocation : gather->newFileListLocation).PathRef());

    bool partWay = false;  // the stop came while the list was read
    const TransportStatus s = Sync(served, false, [&] { return partWay = HeldOpen(list); });
    EXPECT_TRUE(partWay) << "no stop was asked for while the list was read";
    ASSERT_EQ(s.Code(), TransportStatusCode::UserCanceled) << StringOf(s.GetText());
    EXPECT_EQ(site->CurrentVersion(), version);
    EXPECT_EQ(HasFileList() ? StoredList() : "", held);
    EXPECT_EQ(SiteFiles(), before);

    const TransportStatus again = Sync(served);
    ASSERT_TRUE(again.GetSuccess()) << StringOf(again.GetText());
    EXPECT_EQ(SiteFiles(), wanted);
    EXPECT_EQ(site->CurrentVersion(), std::uint32_t(served.Version()));
    EXPECT_EQ(StoredList(), served.Directory());
    EXPECT_NE(AdviceList::TheAdviceList().FindContentId(c.update ? 6001 : 6000), AdviceList::kNone);
  }
}

// A synchronisation killed with SIGKILL at a random moment, then run again to its end,
// leaves the site complete and verified every time.
TEST_F(SiteSync, KilledAtAnyMomentAndRunAgainTheSiteEndsComplete) {
  TestRelay relay;
  Files plain;
  for (int i = 0; i < 40; ++i)
    plain["f" + std::to_string(i) + ".txt"] = std::string(2000 + 37 * i, char('a' + i % 26));
  TestSite served(relay, "example", plain, {"--compress", "f3.txt", "--encrypt", "f5.txt"});
  relay.SetPlan(SitesPlan({served.PlanEntry()}));
  // The client log in the storage root, so that a failing round can show what each run logged.
  StoragePath::SetExecutableLocation(LocationAt(root.Path() + "/ORVClient"));
  StoragePath::CreateGlobalLocation();
  StoragePath::CreateLogLocation();
  client_log_internal::ResetForTesting();

  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 6; ++round) {
    // Half the rounds change the site first, so a kill can land in an update too.
    if (round % 2 == 1)
      served.Change({{"f" + std::to_string(round) + ".txt", "round " + std::to_string(round)}});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const TransportStatus s = Sync(served);
      _exit(s.GetSuccess() ? 0 : 1);
    }
    // A random moment within the first part of the work.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    const std::string killed = "\nleft by the killed run:" + StorageState();
    // What the killed run left: every file in the site folder is whole or absent.
    const Files partial = SiteFiles();
    for (const auto& [name, bytes] : partial) {
      bool whole = bytes == served.PlainFile(name);
      if (!whole && served.Version() > 1) {
        try {
          whole = bytes == served.PlainFile(name, served.Version() - 1);
        } catch (const std::exception&) {
        }
      }
      EXPECT_TRUE(whole) << "round " << round << " " << name << killed;
    }

    const TransportStatus s = Sync(served);
    ASSERT_TRUE(s.GetSuccess()) << "round " << round << ": " << StringOf(s.GetText());
    Files expected;
    for (const auto& [name, bytes] : plain)
      expected[name] = served.PlainFile(name);
    const Files after = SiteFiles();
    EXPECT_TRUE(after == expected) << "round " << round << Differences(after, expected) << killed
                                   << "\nafter the next run:" << StorageState();
    EXPECT_EQ(StoredList(), served.Directory()) << "round " << round;
  }
  Log::Close();
  client_log_internal::ResetForTesting();
}

}  // namespace

}  // namespace orv::gather
