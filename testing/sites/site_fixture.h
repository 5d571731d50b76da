#pragma once
// Test support of the site registry's tests: a temporary storage root (its data folder
// made), a temporary settings root, a short busy time-out of the SQLite layer, and on tear
// down every site object, the shared site database connection, the site map, the installed
// site services and the roots released again.
//
//   class MyTest : public SiteFixture {};
//   TEST_F(MyTest, Saves) {
//     Site* s = MakeSite("news", OperatorSite(1));
//     s->Save(kComputerId);
//     EXPECT_EQ(Sql("select count(*) from SITEDATA_INFO;"), "1\n");   // sqlite3 CLI
//   }

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/system/sqlite.h"
#include "content/evaluation/message_file.h"
#include "content/evaluation/notation_file.h"
#include "files/file_operations.h"
#include "files/site_type.h"
#include "files/storage_path.h"
#include "sites/registry/site.h"
#include "sites/registry/site_map_holder.h"
#include "sites/registry/site_services.h"
#include "testing/base/test_support.h"
#include "testing/settings/settings_test_support.h"

inline constexpr unsigned long long kComputerId = 4711;

inline SiteType OperatorSite(uint32_t number) {
  return SiteType(true, number, U8("operator"), U8(""), false);
}
inline SiteType MailboxSite() {
  return SiteType(true, 0, U8(""), U8(""), true);
}
inline SiteType CustomSite(const char* tag) {
  return SiteType(true, 0, U8(""), TextRef(tag), false);
}

class SiteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = std::make_unique<TemporarySettingsRoot>();
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(root.Path()));
    StoragePath::CreateDataLocation();
    previousBusy_ = SQLite::LargestBusyTimeout();
    SQLite::SetLargestBusyTimeout(kBusyMilliseconds);
  }
  void TearDown() override {
    Site::DestroyAll();
    Site::CloseSiteDataDb();
    SiteMapHolder::ReleaseAll();
    SiteMapHolder::sitedataDbChecked = false;
    SiteServices::Install(nullptr);
    SQLite::SetLargestBusyTimeout(previousBusy_);
    StoragePath::StoragePathMemManager::Release();
    settings_.reset();
  }

  std::string Data() const { return root.Path() + "/__ORVData"; }
  std::string Db() const { return Data() + "/SiteData.db"; }
  std::string SiteFolder(const std::string& name) const { return Data() + "/" + name; }
  // The sqlite3 command line on the site database; its output.
  std::string Sql(const std::string& sql) const {
    return CheckedOutput("sqlite3 " + ShellQuote(Db()) + " " + ShellQuote(sql));
  }
  Site* MakeSite(const std::string& name, const SiteType& type,
                 const std::string& url = "") {
    std::string u = url.empty() ? "http://relay.example:52311/gather/" + name : url;
    return Site::CreateSite(type, URL(TextRef(u)), TextRef(name), U8(""));
  }
  // A content file of the site, made on disk, with a message file for it.
  MessageFile* AddFile(Site& site, const std::string& name, const std::string& content = "x") {
    WriteFile(SiteFolder(StringOf(site.Name())) + "/" + name, content);
    MessageFile* f = site.AddMessageFile(site.SiteFolder().Child(TextRef(name)));
    if (f)
      f->FileInSync();
    return f;
  }
  // A valid notation record for message `index` of a file.
  static NotationBuffer Record(uint32_t index, uint32_t flags = 0x18) {
    NotationBuffer b;
    b.Set<uint32_t>(0, flags);
    b.Set<uint32_t>(4, 10 * index);
    b.Set<uint32_t>(8, 10 * index + 9);
    b.Set<uint64_t>(16, 1000 + index);
    b.Set<uint16_t>(48, 1);
    return b;
  }

  static constexpr unsigned kBusyMilliseconds = 300;
  TempFolder root;

 private:
  std::unique_ptr<TemporarySettingsRoot> settings_;
  unsigned previousBusy_ = 0;
};
