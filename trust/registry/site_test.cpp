/*
 * Exercises the site registry from outside: sites are made through the fixture, then the tests
 * look at the registry's list, the folders on disk and the site database, the last mostly through
 * the sqlite3 tool rather than the registry's own reading. The later tests delete sites whose
 * folders cannot go in one piece, either because a file system is mounted there or because a
 * callback stops the removal. Those tests install a log-collecting service object for the length
 * of the deletion and put the default back before it goes out of scope.
 */
#include "trust/registry/site.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/exchange/site_fixture.h"
#include "testing/foundation/file_system_faults.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

class SiteTest : public SiteFixture {};

// The inner select sorts before group_concat joins, so the result is one space-separated line that
// a test can compare whole.
const char kTableNames[] =
    "select group_concat(name, ' ') from (select name from sqlite_master where type = 'table' "
    "order by name);";

// Answers the permission bits together with set-user-id, set-group-id and sticky (07777), without
// the file type. A path that cannot be read gives 0, which matches none of the expected modes, so
// a missing folder fails the comparison too.
unsigned ModeOf(const std::string& path) {
  struct stat s;
  return ::stat(path.c_str(), &s) == 0 ? (s.st_mode & 07777) : 0;
}

// Follows the registry's own First and Next links, so the names come out in the order the registry
// keeps, not sorted here.
std::vector<std::string> RegistryNames() {
  std::vector<std::string> names;
  for (Site* s = Site::First(); s; s = s->Next())
    names.push_back(StringOf(s->Name()));
  return names;
}

TEST_F(SiteTest, RegistryPutsMailboxSitesFirstThenNameOrder) {
  for (const char* name : {"zeta", "MailboxSite7", "alpha", "Beta", "mailboxsite1", "beta2"})
    ASSERT_NE(MakeSite(name, OperatorSite(1)), nullptr) << name;
  std::vector<std::string> names = RegistryNames();
  ASSERT_EQ(names.size(), 6u);
  // Either mailbox site may come first; the order between the two is left open.
  EXPECT_TRUE(names[0].rfind("MailboxSite7", 0) == 0 || names[0] == "mailboxsite1");
  // The remaining names compare by byte, not by letter: "Beta" precedes "alpha" because 'B' (0x42)
  // is less than 'a' (0x61), while "beta2" falls between "alpha" and "zeta".
  EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
            (std::vector<std::string>{"Beta", "alpha", "beta2", "zeta"}));
  EXPECT_EQ(Site::Count(), 6u);
}

TEST_F(SiteTest, NamesAreUniqueIgnoringCase) {
  ASSERT_NE(MakeSite("News", OperatorSite(1)), nullptr);
  EXPECT_EQ(MakeSite("NEWS", OperatorSite(2)), nullptr);
  EXPECT_EQ(MakeSite("", OperatorSite(3)), nullptr);
  // A refused name must leave nothing on disk. Where the file system tells case apart, "NEWS"
  // would be a second folder beside "News".
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("NEWS"))));
  EXPECT_EQ(Site::Count(), 1u);
  EXPECT_NE(Site::FindSiteWithName(U8("nEwS")), nullptr);
  EXPECT_NE(Site::FindSite(URL(U8("http://relay.example:52311/gather/News"))), nullptr);
  // With just "News" registered there is no mailbox site to find; the same call answers the new
  // site once one is made below.
  EXPECT_EQ(Site::FindMailboxSite(), nullptr);
  Site* mailbox = MakeSite("mailboxsite42", MailboxSite());
  EXPECT_EQ(Site::FindMailboxSite(), mailbox);
}

TEST_F(SiteTest, FoldersAreMadeWithTheKindsPermissions) {
  // With a zero mask the folders show exactly the modes asked for at creation. The old mask is put
  // back before the first ASSERT, because a failing ASSERT returns from the test at once and would
  // leave the process with the zero mask.
  mode_t old = ::umask(0);
  Site* content = MakeSite("content", OperatorSite(1));
  Site* mailbox = MakeSite("mailboxsite9", MailboxSite());
  ::umask(old);
  ASSERT_NE(content, nullptr);
  ASSERT_NE(mailbox, nullptr);
  EXPECT_TRUE(content->FolderCreated());
  struct Case {
    std::string folder;
    unsigned mode;
  } cases[] = {
      {"content", 0755},
      {"content/__Local", 0755},
      {"content/__Local/Tmp", 0755},
      {"content/__Local/Get", 0755},
      {"content/__Download", 0755},
      {"mailboxsite9", 0700},
      {"mailboxsite9/__Local", 0700},
      {"mailboxsite9/__Local/Tmp", 0700},
      {"mailboxsite9/__Local/Get", 0700},
      {"mailboxsite9/__Download", 0700},
  };
  // Paths are relative to the fixture's data folder. Subfolders are listed as well as the site
  // folder, since each must carry the mode of its site's kind: 0755 for the operator site, 0700
  // for the mailbox site.
  for (const Case& c : cases)
    EXPECT_EQ(ModeOf(Data() + "/" + c.folder), c.mode) << c.folder;
  // The site map knows the new sites.
  EXPECT_EQ(SiteMapHolder::SearchForSiteName(U8("CONTENT")), content->GetSiteMap());
}

TEST_F(SiteTest, SiteTagIsTheLastSegment) {
  struct Case {
    const char* url;
    const char* tag;
  } cases[] = {{"http://relay.example/gather/actionsite", "actionsite"},
               {"http://relay.example/gather/", ""},
               {"a/b/c", "c"}};
  // Names must be unique in the registry, so the counter gives each case its own site: tag0, tag1,
  // tag2.
  int i = 0;
  for (const Case& c : cases) {
    Site* s = MakeSite("tag" + std::to_string(i++), OperatorSite(1), c.url);
    EXPECT_EQ(StringOf(s->SiteTag()), c.tag) << c.url;
  }
  // A URL without any slash has no last segment and raises, unlike one that ends in a slash, whose
  // tag is just empty.
  Site* bare = MakeSite("bare", OperatorSite(1), "noslash");
  EXPECT_THROW(bare->SiteTag(), BadSiteURL);
  // Decoding covers the whole locator: %20 becomes a space and %2F a slash, so the decoded text
  // has one more slash than the URL had.
  Site* encoded = MakeSite("encoded", OperatorSite(1), "http://relay.example/a%20b/c%2Fd");
  EXPECT_EQ(StringOf(encoded->SiteLocatorDecoded()), "http://relay.example/a b/c/d");
}

TEST_F(SiteTest, EmptyFileGetsTheFiveTables) {
  ORV_REQUIRE_TOOL("sqlite3");
  // SQLite takes a zero-length file as a new database without tables, so opening has to create the
  // whole schema.
  WriteFile(Db(), "");
  SQLite::AutoDatabase db = Site::OpenSiteDataDb(LocationAt(Db()));
  // The connection is closed before the sqlite3 tool opens the same file, so the checks see what
  // was left on disk.
  db.Dispose();
  EXPECT_EQ(Sql(kTableNames),
            "ALLOWED_SITES MESSAGEFILE_INFO NOTATION_FILE SIDELINED_STATE SITEDATA_INFO\n");
  // SITEDATA_INFO is matched by its opening columns and its last one; the column count of 25
  // further down covers what lies between.
  std::string schema = Sql(".schema");
  for (const char* table :
       {"CREATE TABLE SITEDATA_INFO (SiteName TEXT PRIMARY KEY, SiteVersion TEXT, SiteType TEXT",
        "CheckValue INTEGER)",
        "CREATE TABLE MESSAGEFILE_INFO (Site_Name TEXT, File_Name TEXT COLLATE NOCASE, File_Id "
        "INTEGER, File_Size INTEGER, File_Date INTEGER, File_Bits INTEGER, "
        "UNIQUE(Site_Name,File_Name))",
        "CREATE TABLE SIDELINED_STATE (Site_Name TEXT, File_Id INTEGER, Sequence_Number "
        "INTEGER, Inspection_Fingerprint BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number))",
        "CREATE TABLE NOTATION_FILE (Site_Name TEXT, File_Id INTEGER, Sequence_Number INTEGER, "
        "NotationBuffer BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number))",
        "CREATE TABLE ALLOWED_SITES (SiteURL TEXT PRIMARY KEY)"})
    EXPECT_NE(schema.find(table), std::string::npos) << table << "\n" << schema;
  EXPECT_EQ(Sql("pragma table_info(SITEDATA_INFO);").size() > 0, true);
  EXPECT_EQ(Sql("select count(*) from pragma_table_info('SITEDATA_INFO');"), "25\n");
  // The indexes SQLite makes by itself for PRIMARY KEY and UNIQUE have a null sql column, so this
  // counts just those made by a CREATE INDEX statement.
  EXPECT_EQ(Sql("select count(*) from sqlite_master where type = 'index' and sql is not null;"),
            "0\n");
  // Write-ahead logging is recorded in the database file, which is why a separate process sees it
  // after the registry has closed its connection.
  EXPECT_EQ(Sql("pragma journal_mode;"), "wal\n");
  EXPECT_EQ(Sql("pragma quick_check;"), "ok\n");
}

TEST_F(SiteTest, FourSiteTablesGetOnlyTheAllowList) {
  ORV_REQUIRE_TOOL("sqlite3");
  // The four tables are given deliberately different columns from the registry's own. If opening
  // remade them, the Extra column and the 'kept' row checked at the end would be lost.
  Sql("CREATE TABLE SITEDATA_INFO (SiteName TEXT PRIMARY KEY, Extra TEXT);"
      "CREATE TABLE MESSAGEFILE_INFO (Site_Name TEXT);"
      "CREATE TABLE SIDELINED_STATE (Site_Name TEXT);"
      "CREATE TABLE NOTATION_FILE (Site_Name TEXT);"
      "INSERT INTO SITEDATA_INFO VALUES ('kept', 'x');");
  SQLite::AutoDatabase db = Site::OpenSiteDataDb(LocationAt(Db()));
  db.Dispose();
  EXPECT_EQ(Sql(kTableNames),
            "ALLOWED_SITES MESSAGEFILE_INFO NOTATION_FILE SIDELINED_STATE SITEDATA_INFO\n");
  EXPECT_NE(Sql(".schema SITEDATA_INFO").find("Extra TEXT"), std::string::npos);
  EXPECT_EQ(Sql("select * from SITEDATA_INFO;"), "kept|x\n");
}

TEST_F(SiteTest, CacheSizePragmaText) {
  EXPECT_EQ(StringOf(GenerateCacheSizePragma(5000)), "pragma cache_size=5000");
  EXPECT_EQ(StringOf(GenerateCacheSizePragma(0)), "pragma cache_size=0");
}

TEST_F(SiteTest, DestroyingKeepsRowsAndContentButNotTheTemporaryFolders) {
  ORV_REQUIRE_TOOL("sqlite3");
  Site* s = MakeSite("keep", OperatorSite(1));
  AddFile(*s, "content.msg");
  WriteFile(SiteFolder("keep") + "/__Download/part", "d");
  WriteFile(SiteFolder("keep") + "/__Local/Tmp/scratch.dat", "t");
  WriteFile(SiteFolder("keep") + "/__0.htm", "<p>");
  WriteFile(SiteFolder("keep") + "/page.htm", "<p>");
  s->Save(kComputerId);
  // Drops the sites from memory, unlike DeleteSite, which also takes the rows and the folder. The
  // saved row and the content files stay, while __0.htm, __Download and __Local/Tmp go.
  Site::DestroyAll();
  EXPECT_EQ(Sql("select SiteName from SITEDATA_INFO;"), "keep\n");
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("keep") + "/content.msg")));
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("keep") + "/page.htm")));
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("keep") + "/__0.htm")));
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("keep") + "/__Download")));
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("keep") + "/__Local/Tmp")));
}

TEST_F(SiteTest, DeleteSiteRemovesRowsFolderAndEntry) {
  ORV_REQUIRE_TOOL("sqlite3");
  Site* gone = MakeSite("gone", OperatorSite(1));
  // Gives the site a notation as well as a file, so the NOTATION_FILE count below has something to
  // lose.
  AddFile(*gone, "a.msg")->GetNotationFile().Write(Record(0), 0);
  gone->Save(kComputerId);
  Site* stays = MakeSite("stays", OperatorSite(2));
  AddFile(*stays, "b.msg");
  stays->Save(kComputerId);
  Site::DeleteSite(*gone);
  // Each entry carries its own key column, because SITEDATA_INFO spells it SiteName and the other
  // two Site_Name.
  for (const char* table : {"SITEDATA_INFO where SiteName", "MESSAGEFILE_INFO where Site_Name",
                            "NOTATION_FILE where Site_Name"})
    EXPECT_EQ(Sql(std::string("select count(*) from ") + table + " = 'gone';"), "0\n") << table;
  // The second site shows that the deletion is limited to the named site and does not empty the
  // tables.
  EXPECT_EQ(Sql("select count(*) from MESSAGEFILE_INFO where Site_Name = 'stays';"), "1\n");
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("gone"))));
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("stays"))));
  EXPECT_EQ(SiteMapHolder::SearchForSiteName(U8("gone")), nullptr);
  EXPECT_EQ(Site::Count(), 1u);
}

// The client log's lines the registry writes.
class LoggedSiteServices : public RegistrySiteServices {
 public:
  // Copies the text into a string, so the collected lines do not depend on the caller's buffer
  // after the call.
  void ClientLog(const UStringRef<UTF8>& line) override { lines.push_back(StringOf(line)); }
  std::vector<std::string> lines;
};

// A site's folder that is a mount point: its files go, the folder stays, the client log says
// so, and the site is gone all the same.
TEST_F(SiteTest, DeleteSiteOfAMountedFolderEmptiesItAndSaysWhatStayed) {
  Site* mounted = MakeSite("mounted", OperatorSite(3));
  mounted->Save(kComputerId);
  // Mounted over the folder that MakeSite already created. The kernel refuses to remove a mount
  // point with EBUSY, the "Device or resource busy" of the expected line.
  PrivateTmpfs mount(SiteFolder("mounted"), "1m");
  if (!mount.Mounted())
    GTEST_SKIP() << "a tmpfs of the test's own over the site's folder: " << mount.Why();
  WriteFile(SiteFolder("mounted") + "/a.msg", "x");
  LoggedSiteServices services;
  SiteServices::Install(&services);
  EXPECT_NO_THROW(Site::DeleteSite(*mounted));
  // The registry holds just a pointer to the local object, so the default must be back before the
  // test returns. The deletion above is wrapped in EXPECT_NO_THROW, so an exception there does not
  // skip this line.
  SiteServices::Install(nullptr);
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("mounted"))));
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("mounted") + "/a.msg")));
  // The one entry left is the site's folder itself, so its path appears twice: as what was to be
  // removed and as the first thing that stayed.
  const std::string line = "Removal of \"" + SiteFolder("mounted") +
                           "\" left 1 entry in place; the first: \"" + SiteFolder("mounted") +
                           "\" (Device or resource busy)";
  EXPECT_EQ(std::count(services.lines.begin(), services.lines.end(), line), 1)
      << ::testing::PrintToString(services.lines);
  EXPECT_EQ(SiteMapHolder::SearchForSiteName(U8("mounted")), nullptr);
  EXPECT_EQ(Site::Count(), 0u);
}

// A stopped removal of a site's folder that is a mount point, which cannot be renamed aside,
// goes on to its end: every file goes, the folder stays, and the client log says what stayed.
TEST_F(SiteTest, AStoppedRemovalOfAMountedSiteFolderGoesOnToItsEnd) {
  constexpr int kFiles = 300;
  Site* mounted = MakeSite("mounted", OperatorSite(3));
  mounted->Save(kComputerId);
  PrivateTmpfs mount(SiteFolder("mounted"), "4m");
  if (!mount.Mounted())
    GTEST_SKIP() << "a tmpfs of the test's own over the site's folder: " << mount.Why();
  for (int i = 0; i < kFiles; ++i)
    WriteFile(SiteFolder("mounted") + "/m" + std::to_string(i) + ".msg", "x");
  LoggedSiteServices services;
  SiteServices::Install(&services);
  int asked = 0;
  // The callback counts its calls and asks for a stop from the 50th on. With 300 files that falls
  // in the middle of the removal.
  EXPECT_NO_THROW(Site::DeleteSite(*mounted, [&asked] { return ++asked >= 50; }));
  SiteServices::Install(nullptr);
  // Proves that the stop was really asked for; without it, the empty folder below could come from
  // a removal that was never interrupted.
  EXPECT_GE(asked, 50);
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("mounted"))));
  EXPECT_TRUE(std::filesystem::is_empty(SiteFolder("mounted")));
  const std::string line = "Removal of \"" + SiteFolder("mounted") +
                           "\" left 1 entry in place; the first: \"" + SiteFolder("mounted") +
                           "\" (Device or resource busy)";
  EXPECT_EQ(std::count(services.lines.begin(), services.lines.end(), line), 1)
      << ::testing::PrintToString(services.lines);
  EXPECT_EQ(Site::Count(), 0u);
}

// A stop during the removal of a deleted site's folder (a client reset of a large site) ends
// it at once: what is left is renamed aside, so that a site made again under the name starts
// in an empty folder, the client log says so, and a later removal, itself stoppable, goes on
// from what is left until nothing is.
TEST_F(SiteTest, AStoppedRemovalOfASiteFolderIsSetAsideAndEndedLater) {
  constexpr int kFiles = 300;
  Site* large = MakeSite("large", OperatorSite(3));
  ASSERT_NE(large, nullptr);
  large->Save(kComputerId);
  for (int i = 0; i < kFiles; ++i)
    WriteFile(SiteFolder("large") + "/m" + std::to_string(i) + ".msg", "x");
  // Counts regular files at any depth. Folders add nothing, so the subfolders made with a site do
  // not disturb the numbers.
  const auto filesIn = [](const std::string& folder) {
    int n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      n += entry.is_regular_file();
    return n;
  };
  LoggedSiteServices services;
  SiteServices::Install(&services);
  // Asked before each entry: the stop comes at the 50th.
  int asked = 0;
  // Makes a callback that stops from the given question on. The limit is captured by value because
  // the callback outlives this call; the counter is captured by reference, so it is shared and has
  // to be reset between removals.
  const auto stopAt = [&asked](int at) { return [&asked, at] { return ++asked >= at; }; };
  EXPECT_NO_THROW(Site::DeleteSite(*large, stopAt(50)));
  const FileLocation aside = StoragePath::SetAsideLocation();
  const std::string asideFolder = StringOf(aside.PathRef());
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("large"))));
  ASSERT_TRUE(Exists(aside));
  // Kept for the comparison after the second removal, which must go on from this count.
  const int left = filesIn(asideFolder);
  // A stop at the 50th question lets at most 49 entries go first, which leaves at least 251 of the
  // 300 files; the bound of 240 allows some slack.
  EXPECT_GT(left, kFiles - 60) << "removed past the stop";
  EXPECT_EQ(std::count_if(services.lines.begin(), services.lines.end(),
                          [](const std::string& line) {
                            return line.find(
                                       "was stopped; the rest of it is removed at the next "
                                       "start") != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(services.lines);
  EXPECT_EQ(Site::Count(), 0u);
  Site* again = MakeSite("large", OperatorSite(4));
  ASSERT_NE(again, nullptr);
  // The new site reuses the name but must not inherit the old site's files, which now lie in the
  // set-aside folder.
  EXPECT_EQ(filesIn(SiteFolder("large")), 0);

  // A later removal stopped again goes on from what is left; unstopped, it ends.
  asked = 0;
  // Stopping at the 100th question, with over 240 files still there, leaves the work partly done:
  // fewer files than before, but not none.
  Site::RemoveSetAsideFolders(stopAt(100));
  ASSERT_TRUE(Exists(aside));
  EXPECT_LT(filesIn(asideFolder), left);
  EXPECT_GT(filesIn(asideFolder), 0);
  // A callback that never asks for a stop lets the removal run out, and the set-aside folder
  // itself goes too.
  Site::RemoveSetAsideFolders([] { return false; });
  EXPECT_FALSE(Exists(aside));
  SiteServices::Install(nullptr);
}

}  // namespace

}  // namespace orv::registry
