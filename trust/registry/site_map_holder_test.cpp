/*
 * Exercises the site registry against site folders on disk and a SQLite database, checking list
 * contents, the change counter, remaining folders, table rows and reported messages. A typical
 * test saves sites through Site objects, drops those objects and the registry, alters files or
 * rows behind the registry's back, and lets FindAll rebuild the list. The registry is static state
 * of the process, so a list left by one step is still there in the next until something releases
 * it. Tests that edit the database from outside need the sqlite3 tool. Legacy data files are built
 * byte by byte and read with no database.
 */
#include "trust/registry/site_map_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "testing/exchange/site_fixture.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// The registry has no instances, so these helpers work on its static list; only the recorded
// messages belong to the test object.
class SiteMapHolderTest : public SiteFixture {
 protected:
  // Adds an entry straight through SiteAdded, with no Site object behind it, so a test may delete
  // it freely. Without an explicit URL one is made from the name, so entries of different names do
  // not collide by URL.
  static SiteMap* Add(const char* name, uint32_t position, const char* url = nullptr,
                      Instant lastDate = Instant()) {
    std::string u = url ? url : std::string("http://relay.example/gather/") + name;
    return SiteMapHolder::SiteAdded(StoragePath::SiteAdviceLocation(TextRef(name)), TextRef(name),
                                    URL(TextRef(u)), SiteType(), position, Instant(), lastDate,
                                    PublisherSchedule, 0, ManyVersionOfSize<128>(), 86400, 86400);
  }
  // Renders the list in its own order as "position:name", for instance "5:a", so one vector
  // comparison checks membership, order and positions together.
  static std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const SiteMap* e = SiteMapHolder::List(); e; e = e->next)
      out.push_back(std::to_string(e->position) + ":" + StringOf(e->siteName.Ref()));
    return out;
  }
  // Saved operator sites, their objects gone, the shared connection closed.
  void SaveSites(const std::vector<std::pair<std::string, std::string>>& sites) {
    // Each site gets one file, which leaves a folder with content and, after Save, rows for the
    // tests to look up.
    for (const auto& [name, url] : sites) {
      Site* s = MakeSite(name, OperatorSite(1), url);
      AddFile(*s, "a.msg");
      s->Save(kComputerId);
    }
    // The order matters: a Site holds a pointer to its registry entry, so the Site objects go
    // before ReleaseAll destroys the entries. Closing the shared connection in between lets the
    // tests change or replace the database file without an open handle on it.
    Site::DestroyAll();
    Site::CloseSiteDataDb();
    SiteMapHolder::ReleaseAll();
  }
  std::vector<std::string> messages;
  // The callback captures this and appends to messages, so it must not be used after the test
  // object is gone. The level is kept in the text as "@2" or "@1000" so that expectations cover it
  // too.
  SiteMapHolder::MessageCallback Recorder() {
    return [this](const UStringRef<UTF8>& a, const UStringRef<UTF8>& b, unsigned level) {
      messages.push_back(StringOf(a) + " " + StringOf(b) + " @" + std::to_string(level));
    };
  }
};

// Entries are added out of order on purpose: "a" arrives last but must land before "b", because
// both have position 5, and after "x", whose position 1 outranks its name.
TEST_F(SiteMapHolderTest, EntriesSortByPositionThenName) {
  Add("b", 5);
  Add("x", 1);
  Add("a", 5);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"1:x", "5:a", "5:b"}));
}

TEST_F(SiteMapHolderTest, SiteAddedKeepsOrReplacesAnEntry) {
  SiteMap* first = Add("Site", 0, "http://relay.example/gather/one");
  uint32_t before = SiteMapHolder::GetInstance();
  // Same name apart from case and same URL: the existing entry comes back untouched, so the
  // position 3 passed here is dropped and the counter stands still.
  EXPECT_EQ(Add("SITE", 3, "http://relay.example/gather/one"), first);
  EXPECT_EQ(first->position, 0u);
  EXPECT_EQ(SiteMapHolder::GetInstance(), before);
  // A different URL under the same name replaces the entry. The counter rises by 2, one for the
  // removal and one for the addition, and the pointer in first is dangling from here on.
  SiteMap* second = Add("site", 0, "http://relay.example/gather/two");
  EXPECT_EQ(SiteMapHolder::GetInstance(), before + 2);
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(URL(U8("http://relay.example/gather/two"))),
            second);
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(URL(U8("http://relay.example/gather/one"))),
            nullptr);
  // Deleting the current site's entry has to clear the current-site pointer as well, or
  // GetCurrentSite would return freed memory.
  SiteMapHolder::SetCurrentSite(second);
  SiteMapHolder::SiteDeleted(U8("SiTe"));
  EXPECT_EQ(SiteMapHolder::GetCurrentSite(), nullptr);
  EXPECT_EQ(SiteMapHolder::List(), nullptr);
  SiteMapHolder::SiteDeleted(U8("nothing"));  // no entry: nothing happens
}

// Readers that keep answers by the generation see a site's new URL.
TEST_F(SiteMapHolderTest, ANewURLChangesTheGeneration) {
  // The entry is changed in place: the pointer stays valid while its URL moves, so the counter is
  // the sign by which a reader notices.
  SiteMap* entry = Add("Moved", 0, "http://relay.example/gather/old");
  const uint32_t before = SiteMapHolder::GetInstance();
  // No entry has this old URL, so nothing changes and the counter must not move.
  SiteMapHolder::SetSiteLocator(URL(U8("http://relay.example/gather/none")),
                                URL(U8("http://relay.example/gather/other")));
  EXPECT_EQ(SiteMapHolder::GetInstance(), before);
  SiteMapHolder::SetSiteLocator(URL(U8("http://relay.example/gather/old")),
                                URL(U8("http://relay.example/gather/new")));
  EXPECT_NE(SiteMapHolder::GetInstance(), before);
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(URL(U8("http://relay.example/gather/new"))), entry);
  // The same URL set again changes nothing.
  const uint32_t moved = SiteMapHolder::GetInstance();
  SiteMapHolder::SetSiteLocator(URL(U8("http://relay.example/gather/new")),
                                URL(U8("http://relay.example/gather/new")));
  EXPECT_EQ(SiteMapHolder::GetInstance(), moved);
}

TEST_F(SiteMapHolderTest, FindAllRegistersSavedSitesAndSkipsTheRest) {
  // Both sites have position 0, so the expected order comes from the names alone.
  SaveSites({{"alpha", "http://relay.example/gather/alpha"},
             {"beta", "http://relay.example/gather/beta"}});
  ::mkdir((Data() + "/__Global").c_str(), 0755);
  ::mkdir((Data() + "/__okSite").c_str(), 0755);
  ::mkdir((Data() + "/stray").c_str(), 0755);
  // A plain file beside the site folders must be passed over, like the folders without a site.
  WriteFile(Data() + "/plain", "file");
  std::vector<std::string> found;
  // The callback reports the loadable sites; the folders made above must not reach it.
  SiteMapHolder::FindAll(false, [&](const URL& url, const UStringRef<UTF8>& name) {
    found.push_back(StringOf(name) + "=" + StringOf(url.Text()));
  });
  EXPECT_EQ(found, (std::vector<std::string>{"alpha=http://relay.example/gather/alpha",
                                             "beta=http://relay.example/gather/beta"}));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"0:alpha", "0:beta"}));
  EXPECT_TRUE(Exists(LocationAt(Data() + "/stray")));  // without cleanup nothing is deleted
}

TEST_F(SiteMapHolderTest, CleanupDeletesWhatHoldsNoSite) {
  ORV_REQUIRE_TOOL("sqlite3");
  SaveSites({{"alpha", "http://relay.example/gather/alpha"},
             {"old", "http://relay.example/gather/old"},
             {"orphan", "http://relay.example/gather/orphan"}});
  // Version 1.1.6 is below the two row versions the registry accepts, so this row describes no
  // loadable site and, being older and not newer, earns no protection from cleanup.
  Sql("update SITEDATA_INFO set SiteVersion = '>Version 1.1.6' where SiteName = 'old';");
  // The legacy file is a fallback for a missing row. Here a row exists, so the file must not be
  // consulted even though the row is rejected.
  WriteFile(SiteFolder("old") + "/__Local/SiteData", "ignored when a row exists");
  // Leaves a row without a folder, the opposite case of "stray", which is a folder without a row.
  DeleteRecursive(LocationAt(SiteFolder("orphan")));
  ::mkdir((Data() + "/stray").c_str(), 0755);
  SiteMapHolder::FindAll(true, nullptr, Recorder());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"0:alpha"}));
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("old"))));
  EXPECT_FALSE(Exists(LocationAt(Data() + "/stray")));
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("alpha") + "/a.msg")));
  // "old" lost its folder and its entry in the same run, so its row goes along with that of
  // "orphan".
  EXPECT_EQ(Sql("select SiteName from SITEDATA_INFO order by SiteName;"), "alpha\n");
  EXPECT_EQ(Sql("select distinct Site_Name from MESSAGEFILE_INFO;"), "alpha\n");
  // "orphan" causes no message, since there is no folder whose loading could fail.
  EXPECT_EQ(messages, (std::vector<std::string>{"SiteDataDb File check OK. @1000",
                                                "MessageLoadSiteFailed old @2",
                                                "MessageLoadSiteFailed stray @2"}));
}

TEST_F(SiteMapHolderTest, TwoFoldersOfOneSiteKeepTheLaterGather) {
  ORV_REQUIRE_TOOL("sqlite3");
  const char* url = "http://relay.example/gather/same";
  SaveSites({{"copy1", url}, {"copy2", url}, {"copy3", url}});
  // copy2 beats copy1 because 950000000 is later than 900000000; copy3 has the same date as copy2,
  // and a tie does not displace the entry already chosen.
  Sql("update SITEDATA_INFO set Stats_LastDate = 900000000 where SiteName = 'copy1';"
      "update SITEDATA_INFO set Stats_LastDate = 950000000 where SiteName = 'copy2';"
      "update SITEDATA_INFO set Stats_LastDate = 950000000 where SiteName = 'copy3';");
  SiteMapHolder::FindAll(false);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"0:copy2"}));  // the first of equal dates
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("copy1"))));
  // The first run deleted nothing, so this one starts from the same three folders and must choose
  // the same winner before it deletes the losers.
  SiteMapHolder::FindAll(true);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"0:copy2"}));
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("copy1"))));
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("copy3"))));
}

// Builds one text field of a legacy file: "[", a four-byte length in the machine's byte order,
// "]", the text and a closing zero byte. The length includes that zero: "unused" has 6 characters,
// so the length is 7 and the whole field takes 13 bytes.
std::string Counted(const std::string& text) {
  uint32_t n = static_cast<uint32_t>(text.size() + 1);
  std::string r("[");
  r.append(reinterpret_cast<const char*>(&n), 4);
  return r + "]" + text + std::string(1, '\0');
}
// A number field is the bare four bytes in the machine's byte order, without brackets or length.
std::string U32(uint32_t v) {
  return std::string(reinterpret_cast<const char*>(&v), 4);
}

// Covers which versions the file reader accepts. A file of version 1.1.7 is refused although a
// database row of that version is accepted, so the two sources have separate version rules.
TEST_F(SiteMapHolderTest, LegacySiteDataFiles) {
  struct Case {
    const char* version;
    const char* many;  // null: the file has no many-version text
    // The expected many[0]: 12 from "12,4,0,7", or 0 when the file has no such text.
    uint32_t firstPart;
    bool accepted;
  } cases[] = {{">Version 1.0.9", nullptr, 0, true},
               {">Version 1.1.3", "12,4,0,7", 12, true},
               {">Version 1.1.7", nullptr, 0, false},
               {">Version 2.0.0", nullptr, 0, false}};
  for (const Case& c : cases) {
    std::string name = "legacy";
    ::mkdir(SiteFolder(name).c_str(), 0755);
    ::mkdir((SiteFolder(name) + "/__Local").c_str(), 0755);
    // The fields have no names, so their order is the format. Distinct values such as 7, 3600,
    // 86400 and 33 make a reader that shifts or swaps fields fail the checks below.
    std::string file = Counted(cSITE_DATA_FILE_HEADER) + Counted(c.version) +
                       Counted(">Pragle Remote Site") + Counted("http://relay.example/gather/l") +
                       U32(7) + Counted("unused") + U32(900000000) + U32(950000000) + U32(0) +
                       U32(1) + U32(3600) + U32(86400) + U32(33);
    if (c.many)
      file += Counted(c.many);
    WriteFile(SiteFolder(name) + "/__Local/SiteData", file);
    URL url;
    // The type and, below, many[0] start with values the file does not contain, so the checks
    // prove that the reader overwrote them; the 99 must become 0 when the many-version text is
    // absent.
    SiteType type(U8(">Master Action Site"));
    uint32_t position = 0, version = 0, publisher = 0, user = 0;
    Instant start, last;
    ScheduleOption option = PublisherSchedule;
    ManyVersionOfSize<128> many;
    many[0] = 99;
    // A null database handle sends the reader to the legacy file.
    bool accepted = SiteMapHolder::GetSiteLocatorFromSiteDataFile(nullptr, TextRef(name), url, type,
                                                                  position, start, last, option,
                                                                  version, many, publisher, user);
    EXPECT_EQ(accepted, c.accepted) << c.version;
    if (!accepted)
      continue;
    EXPECT_EQ(StringOf(url.Text()), "http://relay.example/gather/l");
    EXPECT_FALSE(type.isActionSite);
    EXPECT_EQ(position, 7u);
    // The file holds seconds and Instant counts microseconds, hence the factor of 1000000.
    EXPECT_EQ(last, Instant(950000000LL * 1000000));
    EXPECT_EQ(option, CustomSchedule);
    EXPECT_EQ(user, 3600u);
    EXPECT_EQ(version, 33u);
    EXPECT_EQ(many[0], c.firstPart) << c.version;
    EXPECT_EQ(many[3], c.many ? 7u : 0u) << c.version;
  }
}

TEST_F(SiteMapHolderTest, DamagedDatabaseIsMovedAside) {
  ORV_REQUIRE_TOOL("sqlite3");
  std::vector<std::pair<std::string, std::string>> sites;
  // Forty sites make the database large enough to have a third page in use, which is overwritten
  // below.
  for (int i = 0; i < 40; ++i)
    sites.push_back({"s" + std::to_string(i), "http://relay.example/gather/s" + std::to_string(i)});
  SaveSites(sites);
  // Moves all content from the write-ahead log into the main file and empties the log. Otherwise
  // SQLite could read an intact copy of the page from the log and the damage would stay hidden.
  Sql("pragma wal_checkpoint(TRUNCATE);");
  std::string pageSize = Sql("pragma page_size;");
  int fd = ::open(Db().c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string zeros(std::stoul(pageSize), '\0');
  // Overwrites the third page; with pages of 4096 bytes these are bytes 8192 to 12287. The first
  // page, with the file header, stays intact, so the file is still recognised as a database.
  ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), 2 * zeros.size()),
            static_cast<ssize_t>(zeros.size()));
  ::close(fd);
  // Confirms that the damage is visible to SQLite; without this the test could pass or fail for
  // the wrong reason.
  ASSERT_NE(Sql("pragma quick_check;"), "ok\n");

  SiteMapHolder::FindAll(true, nullptr, Recorder());
  ASSERT_FALSE(messages.empty());
  // SQLite may list the damage as a result of the check or fail with an error while running it, so
  // either message is accepted.
  EXPECT_TRUE(messages[0] == "SiteDataDb File corrupted: reset it. @2" ||
              messages[0].rfind("SiteDataDb Error while accessing the SQLite DB: ", 0) == 0)
      << messages[0];
  EXPECT_TRUE(Exists(LocationAt(Db() + ".bak")));
  // With the rows gone no folder can be loaded, yet cleanup was requested; the folders survive
  // because the database was reset in this run.
  EXPECT_EQ(SiteMapHolder::List(), nullptr);
  // The rows are gone, the sites are not: the folders wait for the next gather.
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("s0"))));
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("s39"))));
  EXPECT_FALSE(SiteMapHolder::sitedataDbChecked);
}

// A database file of 0 bytes lost its content: it is damage, moved aside like any other, and
// the site folders stay.
TEST_F(SiteMapHolderTest, AnEmptyDatabaseFileIsDamageAndTheFoldersStay) {
  ORV_REQUIRE_TOOL("sqlite3");
  SaveSites({{"alpha", "http://relay.example/gather/alpha"},
             {"beta", "http://relay.example/gather/beta"}});
  Sql("pragma wal_checkpoint(TRUNCATE);");
  // SQLite opens a file of 0 bytes as a valid empty database, so an integrity check alone would
  // pass it; the size has to be looked at separately.
  ASSERT_EQ(::truncate(Db().c_str(), 0), 0);
  ::unlink((Db() + "-wal").c_str());
  ::unlink((Db() + "-shm").c_str());

  SiteMapHolder::FindAll(true, nullptr, Recorder());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "SiteDataDb File corrupted: reset it. @2");
  EXPECT_TRUE(Exists(LocationAt(Db() + ".bak")));
  EXPECT_EQ(SiteMapHolder::List(), nullptr);
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("alpha"))));
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("beta"))));
  EXPECT_FALSE(SiteMapHolder::sitedataDbChecked);
}

// A row written by a newer agent (this one was downgraded) is neither loaded nor deleted, and
// its folder stays; a row of an older version than the database keeps counts as no site.
TEST_F(SiteMapHolderTest, ARowOfANewerVersionIsKept) {
  ORV_REQUIRE_TOOL("sqlite3");
  SaveSites({{"alpha", "http://relay.example/gather/alpha"},
             {"beta", "http://relay.example/gather/beta"},
             {"gamma", "http://relay.example/gather/gamma"}});
  // This agent writes 1.1.8. Version 1.2.0 is above it and is kept, while 1.1.6 is below what can
  // be loaded and is deleted.
  Sql("update SITEDATA_INFO set SiteVersion = '>Version 1.2.0' where SiteName = 'beta';"
      "update SITEDATA_INFO set SiteVersion = '>Version 1.1.6' where SiteName = 'gamma';");

  SiteMapHolder::FindAll(true, nullptr, Recorder());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"0:alpha"}));
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("beta"))));
  EXPECT_FALSE(Exists(LocationAt(SiteFolder("gamma"))));
  EXPECT_EQ(Sql("select SiteName, SiteVersion from SITEDATA_INFO order by SiteName;"),
            "alpha|>Version 1.1.8\nbeta|>Version 1.2.0\n");
  // The one row is that of a.msg: the file rows of a protected site have to survive along with its
  // main row.
  EXPECT_EQ(Sql("select count(*) from MESSAGEFILE_INFO where Site_Name = 'beta';"), "1\n");
}

TEST(SiteDataVersion, NewerIsComparedPartByPart) {
  const struct {
    const char* text;
    bool newer;
  } cases[] = {
      {">Version 1.1.9", true},    {">Version 1.2", true},          {">Version 2.0.0", true},
      {">Version 1.10.0", true},   {">Version 1.1.8.1", true},      {">Version 1.1.8", false},
      {">Version 1.1.8.0", false}, {">Version 1.1.7", false},       {">Version 0.9.9", false},
      {">Version 1..9", false},    {">Version 1.1.9x", false},      {">Version 1.1.9.", false},
      {"Version 1.2.0", false},    {">version 1.2.0", false},       {"", false},
      {">Version ", false},        {">Version 12345678901", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SiteMapHolder::IsNewerSiteDataVersion(TextRef(c.text)), c.newer) << c.text;
}

// A second process holds the database with BEGIN EXCLUSIVE (its rollback journal blocks
// readers too): the check waits no longer than the bound and neither moves the database nor
// deletes a site folder.
TEST_F(SiteMapHolderTest, HeldDatabaseIsNotReset) {
  ORV_REQUIRE_TOOL("python3", "sqlite3");
  SaveSites({{"alpha", "http://relay.example/gather/alpha"}});
  // In write-ahead mode readers can go on beside a writer, so the holder would not block the
  // check.
  Sql("pragma journal_mode=DELETE;");
  ExclusiveDatabaseHolder holder(Db());

  auto start = std::chrono::steady_clock::now();
  SiteMapHolder::CheckSiteDataDb(Recorder());
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
  // Bounded by the shortened busy time-out, far below the wrapper's own. SQLite may also
  // answer "busy" at once without waiting (a lock it cannot wait for), so no lower bound.
  EXPECT_LT(waited, 40 * kBusyMilliseconds);
  // The check must report the lock exactly once; rfind with position 0 then tests the start of the
  // text, leaving its remainder open.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(
      messages[0].rfind("SiteDataDb Error while accessing the SQLite DB: database is locked", 0),
      0u)
      << messages[0];
  EXPECT_FALSE(Exists(LocationAt(Db() + ".bak")));
  EXPECT_FALSE(SiteMapHolder::sitedataDbChecked);

  // The failed attempt left the flag unset, so once the lock is gone FindAll can pass the check
  // and load the site from the unmoved database.
  holder.Release();
  SiteMapHolder::FindAll(true);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"0:alpha"}));
  EXPECT_TRUE(SiteMapHolder::sitedataDbChecked);
  EXPECT_EQ(Sql("pragma quick_check;"), "ok\n");
}

TEST_F(SiteMapHolderTest, RefreshAllowedSitesHandsBackThePreviousList) {
  ORV_REQUIRE_TOOL("sqlite3");
  // Starts with an entry to show that the output is emptied even when the call throws.
  std::set<URL> previous{URL(U8("http://stale.example/x"))};
  // Without a database nothing is read or written.
  EXPECT_THROW(SiteMapHolder::RefreshAllowedSites({}, previous), SQLite::Error);
  EXPECT_TRUE(previous.empty());
  EXPECT_FALSE(Exists(LocationAt(Db())));

  // Saving a site creates the database that the calls below need.
  SaveSites({{"alpha", "http://relay.example/gather/alpha"}});
  std::set<URL> first{URL(U8("http://b.example/gather/b")), URL(U8("http://a.example/gather/a")),
                      URL(U8("NONE"))};
  SiteMapHolder::RefreshAllowedSites(first, previous);
  EXPECT_TRUE(previous.empty());
  EXPECT_EQ(Sql("select SiteURL from ALLOWED_SITES order by SiteURL;"),
            "NONE\nhttp://a.example/gather/a\nhttp://b.example/gather/b\n");
  // Storing the same list again returns it in full, which shows that the previous call really
  // committed it.
  SiteMapHolder::RefreshAllowedSites(first, previous);
  EXPECT_EQ(previous, first);
  // An empty list is a valid replacement: it clears the table but still hands back what was there
  // before.
  SiteMapHolder::RefreshAllowedSites({}, previous);
  EXPECT_EQ(previous, first);
  EXPECT_EQ(Sql("select count(*) from ALLOWED_SITES;"), "0\n");
  // A quote in a URL is stored as text, not as SQL.
  std::set<URL> odd{URL(U8("http://o.example/it's'); DROP TABLE SITEDATA_INFO; --"))};
  // The stored list is empty at this point, so previous comes back empty; the next call returns
  // the odd URL and proves that its text survived unchanged.
  SiteMapHolder::RefreshAllowedSites(odd, previous);
  EXPECT_TRUE(previous.empty());
  SiteMapHolder::RefreshAllowedSites(odd, previous);
  EXPECT_EQ(previous, odd);
  // The site table still exists with its one row, so the quoted text was not run as a statement.
  EXPECT_EQ(Sql("select count(*) from SITEDATA_INFO;"), "1\n");
}

}  // namespace

}  // namespace orv::registry
