#include <gtest/gtest.h>

#include <string>

#include "foundation/base/numbers/version.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site_map_holder.h"
#include "testing/foundation/test_support.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::files;

namespace {

class SitePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(root.Path()));
    data = root.Path() + "/__ORVData";
  }
  void TearDown() override {
    SiteMapHolder::ReleaseAll();
    StoragePath::StoragePathMemManager::Release();
  }
  void Register(const std::string& name, const std::string& url) {
    SiteMapHolder::SiteAdded(StoragePath::SiteAdviceLocation(TextRef(name)), TextRef(name),
                             URL(TextRef(url)), SiteType(), 0, Instant(), Instant(),
                             PublisherSchedule, 0, ManyVersionOfSize<128>(), 86400, 86400);
  }
  static std::string PathOf(const FileLocation& l) { return StringOf(l.PathRef()); }

  TempFolder root;
  std::string data;
};

TEST_F(SitePathsTest, LayoutBelowTheDataFolder) {
  const auto name = U8("Updates Site");
  const std::string site = data + "/Updates Site";
  const std::string local = site + "/__Local";
  FileLocation siteFolder = StoragePath::SiteAdviceLocation(name);
  FileLocation localFolder = StoragePath::SiteDataLocation(siteFolder);
  struct Case {
    FileLocation got;
    std::string want;
  } cases[] = {
      {StoragePath::GetSiteDataDbLocation(), data + "/SiteData.db"},
      {siteFolder, site},
      {StoragePath::GetSiteLocalLocation(name), local},
      {localFolder, local},
      {StoragePath::GetSiteDataFileLocation(name), local + "/SiteData"},
      {StoragePath::GetSiteDataTempFileLocation(name), local + "/SiteTemp"},
      {StoragePath::GetSiteMastheadLocation(name), local + "/Masthead"},
      {StoragePath::GetSiteDeletedStoreLocation(name), local + "/Deleted"},
      {StoragePath::SiteNotationLocation(localFolder), local + "/Tmp"},
      {StoragePath::SiteGatherLocation(localFolder), local + "/Get"},
      {StoragePath::SiteDownloadLocation(siteFolder), site + "/__Download"},
      {StoragePath::SiteMastheadLocation(localFolder), local + "/Masthead"},
      {StoragePath::SiteAlternateMastheadLocation(localFolder), local + "/masthead"},
      {StoragePath::SiteFileList(localFolder), local + "/FileList"},
      {StoragePath::SiteFileListNew(localFolder), local + "/FileLNew"},
      {StoragePath::SiteProfileLocation(localFolder), local + "/SiteVars"},
      {StoragePath::SiteProfileFileLocation(siteFolder), site + "/Profile.htm"},
      {StoragePath::SiteIconLocation(siteFolder), site + "/siteicon.bmp"},
      {StoragePath::SiteSmallIconLocation(siteFolder), site + "/siteicos.bmp"},
      {StoragePath::SiteLargeIconLocation(siteFolder), site + "/siteicol.bmp"},
      {StoragePath::SiteComplianceDoc(siteFolder, U8("doc.xml")), site + "/__Compliance/doc.xml"},
      {StoragePath::LocalSiteFile(siteFolder, FileName(U8("a.msg"))), site + "/a.msg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathOf(c.got), c.want);

  Register("Updates Site", "http://relay.example:52311/gather/updates");
  const SiteMap* entry = SiteMapHolder::SearchForSiteName(name);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(PathOf(StoragePath::SiteProfileLocation(*entry)), local + "/SiteVars");
  EXPECT_EQ(PathOf(StoragePath::SiteProfileFileLocation(*entry)), site + "/Profile.htm");
  EXPECT_FALSE(Exists(LocationAt(site)));  // nothing looks at or touches the disk
}

TEST_F(SitePathsTest, TemporaryPagesCountUp) {
  FileLocation folder = LocationAt(root.Path());
  std::string first = StringOf(StoragePath::SiteTempHTMLFileLocation(folder).Name().NameURef());
  std::string second = StringOf(StoragePath::SiteTempHTMLFileLocation(folder).Name().NameURef());
  ASSERT_EQ(first.substr(0, 2), "__");
  unsigned n = std::stoul(first.substr(2));
  EXPECT_EQ(first, "__" + std::to_string(n) + ".htm");
  EXPECT_EQ(second, "__" + std::to_string(n + 1) + ".htm");
  EXPECT_TRUE(StoragePath::IsReservedFileLocation(folder.Child(TextRef(first))));
}

TEST_F(SitePathsTest, IconNames) {
  FileLocation folder = LocationAt(root.Path());
  for (const char* name : {"siteicon.bmp", "siteicos.bmp", "siteicol.bmp"})
    EXPECT_TRUE(StoragePath::IsSiteIconFile(folder.Child(TextRef(name)))) << name;
  for (const char* name : {"SiteIcon.bmp", "siteicon.bm", "icon.bmp"})
    EXPECT_FALSE(StoragePath::IsSiteIconFile(folder.Child(TextRef(name)))) << name;
  EXPECT_EQ(StringOf(StoragePath::GetTechSupportSiteName()), "Velkor");
}

TEST(SiteNames, ValidFileNameCharacters) {
  std::string refused = "\\/:*?<>|";
  for (unsigned c = 0; c < 256; ++c) {
    bool want = c >= 0x20 && c <= 0x7E && refused.find(static_cast<char>(c)) == std::string::npos;
    EXPECT_EQ(StoragePath::IsValidFileNameCharacter(static_cast<unsigned char>(c)), want) << c;
  }
  EXPECT_TRUE(StoragePath::IsValidFileNameCharacter('"'));
  EXPECT_TRUE(StoragePath::IsValidFileNameCharacter(' '));
}

TEST(SiteNames, ConditionSiteName) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {{"a/b/custom.site.x", "custom"},
               {"a.b.c", "a"},
               {"name/", ""},
               {".hidden", ""},
               {"", ""},
               {"a\\b\\c.d", "c"},
               {"plain", "plain"},
               {"x/y\\z", "z"},
               {"http://h/p/site.cgi", "site"}};
  for (const Case& c : cases)
    EXPECT_EQ(StringOf(StoragePath::ConditionSiteName(TextRef(c.text))), c.want) << c.text;
}

TEST_F(SitePathsTest, CreateSiteNameFromMasthead) {
  const std::string url = "http://relay.example:52311/gather/";
  struct Case {
    const char* announced;
    const char* url;
    const char* want;
  } cases[] = {
      {" My:Site* ", "a", "MySite"},    {"", "content.feed.x", "content"},
      {" \x01 Name\x7F ", "b", "Name"}, {" \x01..Name", "b", "Unnamed"},
      {"***", "c", "Unnamed"},          {"Tab\tIn", "d", "TabIn"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringOf(StoragePath::CreateSiteNameFromMasthead(URL(TextRef(url + c.url)),
                                                               TextRef(c.announced))),
              c.want)
        << c.announced;
}

TEST_F(SitePathsTest, CreatedNamesAreUniqueIgnoringCase) {
  const std::string url = "http://relay.example/gather/";
  Register("Unnamed", url + "1");
  EXPECT_EQ(StringOf(StoragePath::CreateSiteNameFromMasthead(URL(TextRef(url + "2")), U8("::"))),
            "Unnamed.0");
  Register("Unnamed.0", url + "2");
  EXPECT_EQ(StringOf(StoragePath::CreateSiteNameFromMasthead(URL(TextRef(url + "3")), U8("?"))),
            "Unnamed.1");
  Register("Foo", url + "4");
  EXPECT_EQ(StringOf(StoragePath::CreateSiteNameFromMasthead(URL(TextRef(url + "5")), U8("foo"))),
            "foo.0");
  // A registered URL keeps its registered name.
  EXPECT_EQ(StringOf(StoragePath::CreateSiteNameFromMasthead(URL(TextRef(url + "4")), U8("Bar"))),
            "Foo");
}

TEST_F(SitePathsTest, AllNumberedNamesTakenGivesEmpty) {
  const std::string url = "http://relay.example/gather/";
  Register("Full", url + "x");
  for (int k = 0; k <= 1000; ++k)
    Register("full." + std::to_string(k), url + std::to_string(k));
  EXPECT_EQ(
      StringOf(StoragePath::CreateSiteNameFromMasthead(URL(TextRef(url + "new")), U8("Full"))), "");
}

}  // namespace

}  // namespace orv::registry
