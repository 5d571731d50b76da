#pragma once
// Test support of the site registry's tests: a temporary storage root (its data folder
// made), a temporary settings root, a short busy time-out of the SQLite layer, the fake site
// services installed (siteServices, whose monotonic clock moves only when the test moves it;
// a fixture may install its own over them), and on tear down every site object, the shared
// site database connection, the site map, the installed site services and the roots
// released again.
//
//   class MyTest : public SiteFixture {};
//   TEST_F(MyTest, Saves) {
//     Site* s = MakeSite("news", OperatorSite(1));
//     s->Save(kComputerId);
//     EXPECT_EQ(Sql("select count(*) from SITEDATA_INFO;"), "1\n");   // sqlite3 CLI
//   }

#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "foundation/base_services/sqlite.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"
#include "trust/registry/site_services.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/trust/fake_site_services.h"

inline constexpr unsigned long long kComputerId = 4711;

inline orv::files::SiteType OperatorSite(uint32_t number) {
  return orv::files::SiteType(true, number, orv::base::U8("operator"), orv::base::U8(""), false);
}
inline orv::files::SiteType MailboxSite() {
  return orv::files::SiteType(true, 0, orv::base::U8(""), orv::base::U8(""), true);
}
inline orv::files::SiteType CustomSite(const char* tag) {
  return orv::files::SiteType(true, 0, orv::base::U8(""), TextRef(tag), false);
}

// A second process (python3's sqlite3) holding the database in an exclusive transaction from
// construction until Release (or destruction): the lock is taken when the constructor returns.
class ExclusiveDatabaseHolder {
 public:
  explicit ExclusiveDatabaseHolder(const std::string& database) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
      throw std::runtime_error("pipe failed");
    peer_ = ::fork();
    if (peer_ < 0)
      throw std::runtime_error("fork failed");
    if (peer_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::execlp("python3", "python3", "-c",
               "import sqlite3, sys\n"
               "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
               "c.execute('BEGIN EXCLUSIVE')\n"
               "print('locked', flush=True)\n"
               "sys.stdin.read()\n",
               database.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    toPeer_ = toChild[1];
    fromPeer_ = fromChild[0];
    // The line may arrive in more than one read.
    std::string line;
    char c = 0;
    while (line.size() < 16 && ::read(fromPeer_, &c, 1) == 1 && c != '\n')
      line += c;
    if (line != "locked") {
      Release();
      throw std::runtime_error("the peer did not take the lock: \"" + line + "\"");
    }
  }
  ExclusiveDatabaseHolder(const ExclusiveDatabaseHolder&) = delete;
  ExclusiveDatabaseHolder& operator=(const ExclusiveDatabaseHolder&) = delete;
  ~ExclusiveDatabaseHolder() { Release(); }

  // Ends the peer's transaction and waits for the peer to end.
  void Release() {
    if (peer_ <= 0)
      return;
    ::close(toPeer_);
    int status = 0;
    ::waitpid(peer_, &status, 0);
    ::close(fromPeer_);
    peer_ = 0;
  }

 private:
  pid_t peer_ = 0;
  int toPeer_ = -1;
  int fromPeer_ = -1;
};

class SiteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<TemporarySettingsRoot>();
    orv::files::StoragePath::StoragePathMemManager::Release();
    orv::files::StoragePath::SetStorageLocation(LocationAt(root.Path()));
    orv::files::StoragePath::CreateDataLocation();
    previousBusy_ = orv::base_services::SQLite::LargestBusyTimeout();
    orv::base_services::SQLite::SetLargestBusyTimeout(kBusyMilliseconds);
    orv::registry::SiteServices::Install(&siteServices);
  }
  void TearDown() override {
    orv::registry::Site::DestroyAll();
    orv::registry::Site::CloseSiteDataDb();
    orv::registry::SiteMapHolder::ReleaseAll();
    orv::registry::SiteMapHolder::sitedataDbChecked = false;
    orv::registry::SiteServices::Install(nullptr);
    orv::base_services::SQLite::SetLargestBusyTimeout(previousBusy_);
    orv::files::StoragePath::StoragePathMemManager::Release();
    settings_.reset();
  }

  std::string Data() const { return root.Path() + "/__ORVData"; }
  std::string Db() const { return Data() + "/SiteData.db"; }
  std::string SiteFolder(const std::string& name) const { return Data() + "/" + name; }
  // The sqlite3 command line on the site database; its output.
  std::string Sql(const std::string& sql) const {
    return CheckedOutput("sqlite3 " + ShellQuote(Db()) + " " + ShellQuote(sql));
  }
  orv::registry::Site* MakeSite(const std::string& name, const orv::files::SiteType& type,
                                const std::string& url = "") {
    std::string u = url.empty() ? "http://relay.example:52311/gather/" + name : url;
    return orv::registry::Site::CreateSite(type, orv::files::URL(TextRef(u)), TextRef(name),
                                           orv::base::U8(""));
  }
  // A content file of the site, made on disk, with a message file for it.
  orv::registry::MessageFile* AddFile(orv::registry::Site& site, const std::string& name,
                                      const std::string& content = "x") {
    WriteFile(SiteFolder(StringOf(site.Name())) + "/" + name, content);
    orv::registry::MessageFile* f = site.AddMessageFile(site.SiteFolder().Child(TextRef(name)));
    if (f)
      f->FileInSync();
    return f;
  }
  // A valid notation record for message `index` of a file.
  static orv::registry::NotationBuffer Record(uint32_t index, uint32_t flags = 0x18) {
    orv::registry::NotationBuffer b;
    b.Set<uint32_t>(0, flags);
    b.Set<uint32_t>(4, 10 * index);
    b.Set<uint32_t>(8, 10 * index + 9);
    b.Set<uint64_t>(16, 1000 + index);
    b.Set<uint16_t>(48, 1);
    return b;
  }

  static constexpr unsigned kBusyMilliseconds = 300;
  TempFolder root;
  FakeSiteServices siteServices;

 private:
  std::unique_ptr<TemporarySettingsRoot> settings_;
  unsigned previousBusy_ = 0;
};
