#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "trust/registry/site.h"
#include "testing/exchange/site_fixture.h"
#include "testing/trust/fake_site_services.h"
#include "testing/trust/notation_files_only.h"

namespace orv::registry {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

class SiteLoadSaveTest : public SiteFixture {
 protected:
  // An operator site with three files: two with notations, one side-lined.
  Site* MakeFilledSite(const std::string& name) {
    Site* s = MakeSite(name, OperatorSite(3));
    MessageFile* a = AddFile(*s, "a.msg", "aaaa");
    a->GetNotationFile().Write(Record(0), 0);
    a->GetNotationFile().Write(Record(1), 1);
    MessageFile* b = AddFile(*s, "b.msg", "bb");
    b->GetNotationFile().Write(Record(0, 0x2018), 0);
    b->SetUnprocessed(true);
    MessageFile* c = AddFile(*s, "c.msg", "c");
    c->SetSideLined(true);
    c->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
    c->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{5, 6, 7, 8});
    s->SetUserRepeat(3600);
    s->SetScheduleOption(CustomSchedule);
    ManyVersionOfSize<128> v;
    v[0] = 12;
    v[3] = 7;
    s->SetVersionInfo(42, v);
    s->OmittedFiles().AddOmittedFile(FileName(U8("left-out.msg")));
    return s;
  }
  // Every site object goes, as at shutdown; the action site is made again.
  void RestartSites() {
    Site::DestroyAll();
    action_ = MakeSite("actionsite", MailboxSite());
  }
  Site* Reload(const std::string& name) {
    RestartSites();
    return Site::Load(TextRef(name), action_, kComputerId);
  }
  void SetUp() override {
    SiteFixture::SetUp();
    action_ = MakeSite("actionsite", MailboxSite());
  }
  Site* action_ = nullptr;
};

TEST_F(SiteLoadSaveTest, SavedSiteLoadsBack) {
  ORV_REQUIRE_TOOL("sqlite3");
  MakeFilledSite("ops")->Save(kComputerId);
  EXPECT_EQ(Sql("select File_Name, File_Id, File_Size, File_Bits from MESSAGEFILE_INFO "
                "where Site_Name = 'ops' order by File_Id;"),
            "c.msg|1|1|3\nb.msg|2|2|5\na.msg|3|4|1\n");
  EXPECT_EQ(Sql("select File_Id, Sequence_Number, length(NotationBuffer) from NOTATION_FILE "
                "order by File_Id, Sequence_Number;"),
            "2|0|104\n3|0|104\n3|1|104\n");
  EXPECT_EQ(Sql("select File_Id, Sequence_Number, hex(Inspection_Fingerprint) from "
                "SIDELINED_STATE;"),
            "1|0|00000001000000020000000300000004\n1|1|00000005000000060000000700000008\n");
  EXPECT_EQ(Sql("select SiteVersion, SiteType, ScheduleOption, ScheduleUserRepeat, "
                "CurrentVersion, hex(CurrentManyVersion), OriginatingClientVersion from "
                "SITEDATA_INFO where SiteName = 'ops';"),
            ">Version 1.1.8|>Operator Action Site:3:operator|1|3600|42|040C0000000000000000000000"
            "07000000|10.0.14.63\n");

  Site* back = Reload("ops");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->Changed());
  EXPECT_EQ(back->UserRepeat(), 3600u);
  EXPECT_EQ(back->GetScheduleOption(), CustomSchedule);
  EXPECT_EQ(back->CurrentVersion(), 42u);
  EXPECT_EQ(back->CurrentManyVersion()[3], 7u);
  EXPECT_TRUE(back->OmittedFiles().IsOmittedFile(FileName(U8("left-out.msg"))));
  ASSERT_EQ(back->MessageFileCount(), 3u);
  MessageFile* a = back->FindMessageFile(back->SiteFolder().Child(U8("a.msg")));
  MessageFile* b = back->FindMessageFile(back->SiteFolder().Child(U8("b.msg")));
  MessageFile* c = back->FindMessageFile(back->SiteFolder().Child(U8("c.msg")));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->FileId(), 3u);
  EXPECT_FALSE(a->Unprocessed());
  EXPECT_TRUE(b->Unprocessed());
  EXPECT_EQ(back->m_unprocessedCount, 1u);
  EXPECT_TRUE(c->SideLined());
  EXPECT_TRUE(c->FileMissing());
  EXPECT_EQ(c->GetSideLinedState().Count(), 2u);
  EXPECT_EQ(c->GetSideLinedState().GetInspectionFingerprint(1),
            (InspectionFingerprint{5, 6, 7, 8}));
  NotationBuffer record;
  a->GetNotationFile().Read(record, 1);
  EXPECT_EQ(record.ContentId(), 1001u);
  EXPECT_EQ(back->FileMissingCount(), 0u);

  // Saved again unchanged: the same rows and check value.
  std::string before = Sql("select CheckValue from SITEDATA_INFO;");
  back->Save(kComputerId);
  EXPECT_FALSE(back->Changed());
  EXPECT_EQ(Sql("select CheckValue from SITEDATA_INFO;"), before);
  ASSERT_NE(Reload("ops"), nullptr);
}

TEST_F(SiteLoadSaveTest, ColumnsOutsideTheCheckValueMayChange) {
  ORV_REQUIRE_TOOL("sqlite3");
  MakeFilledSite("ops")->Save(kComputerId);
  RestartSites();
  Site::CloseSiteDataDb();
  struct Case {
    const char* change;
    bool loads;
  } cases[] = {
      {"update SITEDATA_INFO set Position = 9;", true},
      {"update SITEDATA_INFO set SiteFlagsTag = 77;", true},
      {"update SITEDATA_INFO set LastCountedTag = 5;", true},
      {"update SITEDATA_INFO set ScheduleUserRepeat = 60;", false},
      {"update SITEDATA_INFO set Stats_FailuresCount = 3;", false},
      {"update MESSAGEFILE_INFO set File_Size = 5 where File_Name = 'a.msg';", false},
      {"update NOTATION_FILE set NotationBuffer = zeroblob(104) where File_Id = 3;", false},
      {"update SIDELINED_STATE set Inspection_Fingerprint = zeroblob(16);", true},
  };
  for (const Case& c : cases) {
    std::string saved = ReadFile(Db());
    Sql(std::string("pragma wal_checkpoint(TRUNCATE);") + c.change);
    if (c.loads) {
      EXPECT_NE(Site::Load(U8("ops"), action_, kComputerId), nullptr) << c.change;
      Site* s = Site::FindSiteWithName(U8("ops"));
      ASSERT_NE(s, nullptr) << c.change;
      s->Save(kComputerId);
      delete s;
      Site::CloseSiteDataDb();
    } else {
      EXPECT_THROW(Site::Load(U8("ops"), action_, kComputerId), InvalidCRC) << c.change;
      // All or nothing: no half-loaded site stays registered.
      EXPECT_EQ(Site::FindSiteWithName(U8("ops")), nullptr) << c.change;
      EXPECT_EQ(Site::Count(), 1u) << c.change;
      EXPECT_TRUE(Exists(LocationAt(SiteFolder("ops") + "/a.msg")));
      Site::CloseSiteDataDb();
      Sql(std::string("pragma wal_checkpoint(TRUNCATE);"));
      WriteFile(Db(), saved);
      ::unlink((Db() + "-wal").c_str());
      ::unlink((Db() + "-shm").c_str());
    }
  }
}

TEST_F(SiteLoadSaveTest, VanishedFiles) {
  ORV_REQUIRE_TOOL("sqlite3");
  MakeFilledSite("ops")->Save(kComputerId);
  RestartSites();
  // A side-lined file contributes only its row: it may go.
  ASSERT_EQ(::unlink((SiteFolder("ops") + "/c.msg").c_str()), 0);
  Site* s = Site::Load(U8("ops"), action_, kComputerId);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->MessageFileCount(), 2u);
  RestartSites();
  // A normal file's stored notations still count in the check value when the file is gone:
  // the site loads without it, but not when those rows were changed behind its back.
  ASSERT_EQ(::unlink((SiteFolder("ops") + "/a.msg").c_str()), 0);
  s = Site::Load(U8("ops"), action_, kComputerId);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->MessageFileCount(), 1u);
  RestartSites();
  const std::string rowsOfA =
      "from NOTATION_FILE where Site_Name = 'ops' and File_Id = (select File_Id from "
      "MESSAGEFILE_INFO where Site_Name = 'ops' and File_Name = 'a.msg')";
  ASSERT_EQ(Sql("select count(*) " + rowsOfA + ";"), "2\n");
  Sql("update NOTATION_FILE set NotationBuffer = zeroblob(104) where rowid = (select max(rowid) " +
      rowsOfA + ");");
  EXPECT_THROW(Site::Load(U8("ops"), action_, kComputerId), InvalidCRC);
  EXPECT_EQ(Site::Count(), 1u);
}

// Rows written by earlier agents may give two files one id (a new file took a side-lined
// file's id). When the side-lined file goes, its id's rows stay for the file that shares it.
TEST_F(SiteLoadSaveTest, AVanishedFileLeavesTheRowsOfAFileWithItsId) {
  ORV_REQUIRE_TOOL("sqlite3");
  Site* s = MakeSite("ops", OperatorSite(3));
  MessageFile* c = AddFile(*s, "c.msg", "c");
  c->SetSideLined(true);
  c->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
  AddFile(*s, "a.msg", "aaaa")->GetNotationFile().Write(Record(0), 0);
  s->Save(kComputerId);
  s = Reload("ops");
  ASSERT_NE(s, nullptr);
  MessageFile* d = AddFile(*s, "d.msg", "dd");
  d->GetNotationFile().Write(Record(0), 0);
  d->GetNotationFile().Write(Record(1), 1);
  d->SetFileId(2);  // the id such a save gave it
  s->Save(kComputerId);
  ASSERT_EQ(Sql("select File_Name, File_Id from MESSAGEFILE_INFO order by File_Name;"),
            "a.msg|1\nc.msg|2\nd.msg|2\n");

  ASSERT_EQ(::unlink((SiteFolder("ops") + "/c.msg").c_str()), 0);
  s = Reload("ops");
  ASSERT_NE(s, nullptr);
  s->Save(kComputerId);
  EXPECT_EQ(Sql("select File_Id, count(*) from NOTATION_FILE group by File_Id;"), "1|1\n2|2\n");
  s = Reload("ops");
  ASSERT_NE(s, nullptr);
  d = s->FindMessageFile(s->SiteFolder().Child(U8("d.msg")));
  ASSERT_NE(d, nullptr);
  NotationBuffer record;
  d->GetNotationFile().Read(record, 1);
  EXPECT_EQ(record.ContentId(), 1001u);

  // Nor does deleting the side-lined file in a running site take the rows of its id.
  s = MakeSite("ops2", OperatorSite(4));
  c = AddFile(*s, "c.msg", "c");
  c->SetSideLined(true);
  c->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
  d = AddFile(*s, "d.msg", "dd");
  d->GetNotationFile().Write(Record(0), 0);
  c->SetFileId(5);
  d->SetFileId(5);
  s->Save(kComputerId);
  s->DeleteMessageFile(c);
  s->Save(kComputerId);
  EXPECT_EQ(Sql("select File_Id, count(*) from NOTATION_FILE where Site_Name = 'ops2' "
                "group by File_Id;"),
            "5|1\n");
  EXPECT_NE(Reload("ops2"), nullptr);
}

// A save takes the notation rows of its own site that no file of its own holds, even when a
// file of another site has their id, and leaves every other site's rows alone.
TEST_F(SiteLoadSaveTest, ASaveTakesItsOwnStrayRowsWhateverIdsOtherSitesHold) {
  ORV_REQUIRE_TOOL("sqlite3");
  Site* other = MakeSite("ops2", OperatorSite(4));
  MessageFile* held = AddFile(*other, "d.msg", "dd");
  held->GetNotationFile().Write(Record(0), 0);
  held->SetFileId(7);
  other->Save(kComputerId);
  Site* s = MakeSite("ops", OperatorSite(3));
  AddFile(*s, "a.msg", "aaaa")->GetNotationFile().Write(Record(0), 0);
  s->Save(kComputerId);
  Site::CloseSiteDataDb();
  Sql("insert into NOTATION_FILE select 'ops', File_Id, Sequence_Number + 1, NotationBuffer "
      "from NOTATION_FILE where Site_Name = 'ops2';");
  ASSERT_EQ(Sql("select count(*) from NOTATION_FILE where Site_Name = 'ops' and File_Id = 7;"),
            "1\n");
  s->SetUserRepeat(60);  // a change, so the site is saved
  s->Save(kComputerId);
  EXPECT_EQ(Sql("select Site_Name, File_Id, count(*) from NOTATION_FILE group by Site_Name, "
                "File_Id order by Site_Name;"),
            "ops|1|1\nops2|7|1\n");
}

// A save that fails gives its new files' ids back; a file side-lined then has fingerprint
// rows (or none) but no notations. The ids given later are still new: a file added after
// it, and the side-lined file's removal, leave every other file its rows, and the site loads.
TEST_F(SiteLoadSaveTest, IdsAreNeverGivenTwiceAfterAFailedSave) {
  ORV_REQUIRE_TOOL("python3", "sqlite3");
  for (unsigned prints : {1u, 0u}) {
    SCOPED_TRACE(prints);
    const std::string name = "ops" + std::to_string(prints);
    Site* s = MakeSite(name, OperatorSite(3 + prints));
    AddFile(*s, "a.msg", "aaaa")->GetNotationFile().Write(Record(0), 0);
    AddFile(*s, "b.msg", "bb")->GetNotationFile().Write(Record(0), 0);
    s->Save(kComputerId);

    MessageFile* n = AddFile(*s, "n.msg", "n");
    n->GetNotationFile().Write(Record(0), 0);
    {
      ExclusiveDatabaseHolder holder(Db());
      EXPECT_THROW(s->Save(0u, kComputerId), SQLite::Error);
    }
    EXPECT_EQ(n->FileId(), 0u);
    n->SetSideLined(true);
    if (prints != 0)
      n->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
    s->Save(kComputerId);
    ASSERT_FALSE(s->Changed());
    EXPECT_EQ(n->FileId(), 3u);

    MessageFile* d = AddFile(*s, "d.msg", "dd");
    d->GetNotationFile().Write(Record(0), 0);
    d->GetNotationFile().Write(Record(1), 1);
    s->Save(kComputerId);
    const std::string site = " where Site_Name = '" + name + "'";
    EXPECT_EQ(Sql("select File_Name, File_Id from MESSAGEFILE_INFO" + site + " order by File_Id;"),
              "b.msg|1\na.msg|2\nn.msg|3\nd.msg|4\n");

    s->DeleteMessageFile(n);
    s->Save(kComputerId);
    EXPECT_EQ(Sql("select File_Id, count(*) from NOTATION_FILE" + site + " group by File_Id;"),
              "1|1\n2|1\n4|2\n");
    EXPECT_EQ(Sql("select count(*) from SIDELINED_STATE" + site + ";"), "0\n");
    s = Reload(name);
    ASSERT_NE(s, nullptr);
    d = s->FindMessageFile(s->SiteFolder().Child(U8("d.msg")));
    ASSERT_NE(d, nullptr);
    NotationBuffer record;
    d->GetNotationFile().Read(record, 1);
    EXPECT_EQ(record.ContentId(), 1001u);
    // A file added to the loaded site follows every id the rows name.
    AddFile(*s, "e.msg", "e");
    s->Save(kComputerId);
    EXPECT_EQ(Sql("select File_Id from MESSAGEFILE_INFO" + site + " and File_Name = 'e.msg';"),
              "5\n");
  }
}

// A site whose load failed is made anew under its name: its first save leaves no row of the
// old site, and its files' ids start again from 1.
TEST_F(SiteLoadSaveTest, ASiteMadeAnewAfterAFailedLoadStartsFromNoRows) {
  ORV_REQUIRE_TOOL("sqlite3");
  Site* s = MakeFilledSite("ops");
  s->Save(kComputerId);
  Site* other = MakeSite("other", OperatorSite(5));
  AddFile(*other, "o.msg", "o")->GetNotationFile().Write(Record(0), 0);
  other->Save(kComputerId);
  RestartSites();
  Sql("update SITEDATA_INFO set ScheduleUserRepeat = 60 where SiteName = 'ops';");
  EXPECT_THROW(Site::Load(U8("ops"), action_, kComputerId), InvalidCRC);
  ASSERT_EQ(Site::FindSiteWithName(U8("ops")), nullptr);

  s = MakeSite("ops", OperatorSite(3));
  ASSERT_NE(s, nullptr);
  AddFile(*s, "b.msg", "bb")->GetNotationFile().Write(Record(0), 0);
  MessageFile* z = AddFile(*s, "z.msg", "z");
  z->SetSideLined(true);
  z->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{9, 9, 9, 9});
  // The first save fails: the old rows stay until a save of the new site commits.
  {
    ExclusiveDatabaseHolder holder(Db());
    EXPECT_THROW(s->Save(0u, kComputerId), SQLite::Error);
  }
  s->Save(kComputerId);
  ASSERT_FALSE(s->Changed());
  const std::string ops = " where Site_Name = 'ops'";
  EXPECT_EQ(Sql("select File_Name, File_Id from MESSAGEFILE_INFO" + ops + " order by File_Id;"),
            "z.msg|1\nb.msg|2\n");
  EXPECT_EQ(Sql("select File_Id, count(*) from NOTATION_FILE" + ops + " group by File_Id;"),
            "2|1\n");
  EXPECT_EQ(Sql("select File_Id, hex(Inspection_Fingerprint) from SIDELINED_STATE" + ops + ";"),
            "1|00000009000000090000000900000009\n");
  // Another site's rows stay.
  EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where Site_Name = 'other';"), "1\n");
  ASSERT_NE(Reload("ops"), nullptr);
  EXPECT_EQ(Site::FindSiteWithName(U8("ops"))->MessageFileCount(), 2u);
}

TEST_F(SiteLoadSaveTest, NotationsWithoutFileRowsAreAMismatch) {
  ORV_REQUIRE_TOOL("sqlite3");
  MakeFilledSite("ops")->Save(kComputerId);
  Site* mailbox = MakeSite("mailboxsite5", MailboxSite());
  AddFile(*mailbox, "m.msg")->GetNotationFile().Write(Record(0), 0);
  mailbox->Save(kComputerId);
  RestartSites();
  Site::CloseSiteDataDb();
  Sql("delete from MESSAGEFILE_INFO;");
  EXPECT_THROW(Site::Load(U8("ops"), action_, kComputerId), SiteDataDBMismatch);
  EXPECT_EQ(Site::Count(), 1u);
  // The mailbox site loads without the count check; its missing file rows only change what
  // the check value covers.
  EXPECT_THROW(Site::Load(U8("mailboxsite5"), action_, kComputerId), InvalidCRC);
}

TEST_F(SiteLoadSaveTest, LoadNeedsAnActionSiteForOperatorSites) {
  MakeFilledSite("ops")->Save(kComputerId);
  RestartSites();
  EXPECT_THROW(Site::Load(U8("ops"), nullptr, kComputerId), FormatError);
  EXPECT_EQ(Site::Count(), 1u);
  EXPECT_TRUE(Exists(LocationAt(SiteFolder("ops") + "/a.msg")));
}

TEST_F(SiteLoadSaveTest, IdsContinueAndDeletedFilesLoseTheirRows) {
  ORV_REQUIRE_TOOL("sqlite3");
  Site* s = MakeFilledSite("ops");
  s->Save(kComputerId);
  MessageFile* a = s->FindMessageFile(s->SiteFolder().Child(U8("a.msg")));
  MessageFile* c = s->FindMessageFile(s->SiteFolder().Child(U8("c.msg")));
  s->DeleteMessageFile(a);
  s->DeleteMessageFile(c);
  AddFile(*s, "d.msg");
  s->Save(kComputerId);
  EXPECT_EQ(Sql("select File_Name, File_Id from MESSAGEFILE_INFO order by File_Id;"),
            "b.msg|2\nd.msg|4\n");
  EXPECT_EQ(Sql("select distinct File_Id from NOTATION_FILE;"), "2\n");
  EXPECT_EQ(Sql("select count(*) from SIDELINED_STATE;"), "0\n");
}

TEST_F(SiteLoadSaveTest, FailedSaveLeavesThePreviousRows) {
  ORV_REQUIRE_TOOL("sqlite3");
  Site* s = MakeFilledSite("ops");
  s->Save(kComputerId);
  std::string rows = Sql("select * from MESSAGEFILE_INFO; select CheckValue from SITEDATA_INFO;");
  // A message file of 5 GiB cannot be stored.
  WriteFile(SiteFolder("ops") + "/huge.msg", "h");
  MessageFile* huge =
      new MessageFile(*s, s->SiteFolder().Child(U8("huge.msg")), 5ull << 30, Instant());
  AddFile(*s, "e.msg");
  s->SetUserRepeat(60);
  EXPECT_THROW(s->Save(0u, kComputerId), RequiredValueWouldOverflow);
  s->Save(kComputerId);  // logs and keeps the site marked changed
  EXPECT_TRUE(s->Changed());
  EXPECT_EQ(huge->FileId(), 0u);
  EXPECT_EQ(Sql("select * from MESSAGEFILE_INFO; select CheckValue from SITEDATA_INFO;"), rows);
  delete huge;
  s->Save(kComputerId);
  EXPECT_FALSE(s->Changed());
  EXPECT_EQ(Sql("select File_Name, File_Id from MESSAGEFILE_INFO where File_Name = 'e.msg';"),
            "e.msg|4\n");
}

// The last statement of a save, the site's own row, fails (a trigger refuses it): nothing of
// the save is committed, neither the file rows written before it nor the deletions.
TEST_F(SiteLoadSaveTest, ASiteRowThatFailsUndoesTheWholeSave) {
  ORV_REQUIRE_TOOL("sqlite3");
  Site* s = MakeFilledSite("ops");
  s->Save(kComputerId);
  const std::string everything =
      "select * from MESSAGEFILE_INFO order by Site_Name, File_Id;"
      "select Site_Name, File_Id, count(*) from NOTATION_FILE group by Site_Name, File_Id;"
      "select count(*) from SIDELINED_STATE;"
      "select SiteName, ScheduleUserRepeat, CheckValue from SITEDATA_INFO order by SiteName;";
  const std::string before = Sql(everything);
  Sql("create trigger refuse_ops before insert on SITEDATA_INFO when NEW.SiteName = 'ops' "
      "begin select raise(abort, 'refused by the test'); end;");

  s->DeleteMessageFile(s->FindMessageFile(s->SiteFolder().Child(U8("c.msg"))));
  MessageFile* e = AddFile(*s, "e.msg");
  s->SetUserRepeat(60);
  EXPECT_THROW(s->Save(0u, kComputerId), SQLite::Error);
  EXPECT_EQ(Sql(everything), before);
  EXPECT_EQ(e->FileId(), 0u);
  EXPECT_TRUE(s->Changed());

  Sql("drop trigger refuse_ops;");
  s->Save(kComputerId);
  EXPECT_FALSE(s->Changed());
  EXPECT_EQ(Sql("select File_Name, File_Id from MESSAGEFILE_INFO where Site_Name = 'ops' "
                "order by File_Id;"),
            "b.msg|2\na.msg|3\ne.msg|4\n");
  EXPECT_EQ(Sql("select ScheduleUserRepeat from SITEDATA_INFO where SiteName = 'ops';"), "60\n");
}

// A second process holds the database: the save waits no longer than the SQLite layer's
// bound, fails, keeps the site marked changed and leaves the database where it is.
TEST_F(SiteLoadSaveTest, BusyDatabaseFailsTheSaveAfterABoundedWait) {
  ORV_REQUIRE_TOOL("python3", "sqlite3");
  Site* s = MakeFilledSite("ops");
  s->Save(kComputerId);
  s->SetUserRepeat(60);

  ExclusiveDatabaseHolder holder(Db());

  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(s->Save(0u, kComputerId), SQLite::Error);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
  // Bounded by the shortened busy time-out, far below the wrapper's own. SQLite may also
  // answer "busy" at once without waiting (a lock it cannot wait for), so no lower bound.
  EXPECT_LT(waited, 40 * kBusyMilliseconds);
  EXPECT_TRUE(s->Changed());

  holder.Release();  // the peer ends and lets go
  EXPECT_TRUE(Exists(LocationAt(Db())));
  try {
    s->Save(0u, kComputerId);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_FALSE(s->Changed());
  EXPECT_EQ(Sql("select ScheduleUserRepeat from SITEDATA_INFO;"), "60\n");
}

// A peer that holds the database a while and then lets go: the save waits for it (its first
// statement writes, so the busy wait applies) and succeeds, for a site with rows and one
// made anew.
TEST_F(SiteLoadSaveTest, ASaveWaitsForAPeerThatLetsGo) {
  ORV_REQUIRE_TOOL("python3", "sqlite3");
  SQLite::SetLargestBusyTimeout(60000);
  Site* s = MakeFilledSite("ops");
  s->Save(kComputerId);
  AddFile(*s, "e.msg", "e");
  Site* fresh = MakeSite("fresh", OperatorSite(6));
  AddFile(*fresh, "f.msg", "f");
  for (Site* site : {s, fresh}) {
    ExclusiveDatabaseHolder holder(Db());
    std::thread peer([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      holder.Release();
    });
    try {
      site->Save(0u, kComputerId);
    } catch (const std::exception& e) {
      ADD_FAILURE() << StringOf(site->Name()) << ": " << e.what();
    }
    peer.join();
    EXPECT_FALSE(site->Changed()) << StringOf(site->Name());
  }
  EXPECT_EQ(Sql("select File_Name, File_Id from MESSAGEFILE_INFO where File_Name in "
                "('e.msg', 'f.msg') order by File_Name;"),
            "e.msg|4\nf.msg|1\n");
}

// Lets the test stop a save in the middle: after `stopAt` calls of Balance it tells the
// parent through a pipe and waits to be killed.
class StoppingServices : public FakeSiteServices {
 public:
  StoppingServices(int stopAt, int signalFd) : stopAt_(stopAt), fd_(signalFd) {}
  void Balance() override {
    if (++calls_ == stopAt_) {
      char c = 's';
      (void)!::write(fd_, &c, 1);
      for (;;)
        ::pause();
    }
  }

 private:
  int stopAt_;
  int fd_;
  int calls_ = 0;
};

// Runs `work` in a child process, which it gives the pipe's end to tell on; once the child
// told ('s' from StoppingServices, or 'd' when `work` returned) it is killed with SIGKILL.
// What it told, 0 when nothing came.
char RunUntilToldThenKill(const std::function<void(int tellFd)>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0)
    return 0;
  pid_t child = ::fork();
  if (child < 0)
    return 0;
  if (child == 0) {
    ::close(pipeFds[0]);
    int code = 0;
    try {
      work(pipeFds[1]);
    } catch (...) {
      code = 3;
    }
    char done = 'd';
    (void)!::write(pipeFds[1], &done, 1);
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  char c = 0;
  if (::read(pipeFds[0], &c, 1) != 1)
    c = 0;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipeFds[0]);
  return c;
}

TEST_F(SiteLoadSaveTest, KilledSaveLeavesTheOldOrTheNewSite) {
  Site* s = MakeSite("big", OperatorSite(4));
  for (int i = 0; i < 200; ++i) {
    MessageFile* f = AddFile(*s, "f" + std::to_string(i) + ".msg", "content");
    f->GetNotationFile().Write(Record(0), 0);
  }
  s->SetUserRepeat(1800);
  s->Save(kComputerId);
  RestartSites();
  Site::CloseSiteDataDb();

  for (int stopAt : {1, 2, 5, 13, 100000}) {
    const char c = RunUntilToldThenKill([&](int tellFd) {
      StoppingServices stopper(stopAt, tellFd);
      SiteServices::Install(&stopper);
      Site* loaded = Site::Load(U8("big"), action_, kComputerId);
      SiteServices::Install(&stopper);
      loaded->SetUserRepeat(600);
      for (int i = 200; i < 260; ++i) {
        std::string name = "g" + std::to_string(i) + ".msg";
        WriteFile(SiteFolder("big") + "/" + name, "more");
        MessageFile* f = loaded->AddMessageFile(loaded->SiteFolder().Child(TextRef(name)));
        f->FileInSync();
        f->GetNotationFile().Write(Record(0), 0);
      }
      loaded->Save(0u, kComputerId);
    });
    ASSERT_NE(c, 0);

    RestartSites();
    Site::CloseSiteDataDb();
    Site* back = Site::Load(U8("big"), action_, kComputerId);
    ASSERT_NE(back, nullptr) << stopAt;
    bool isNew = back->UserRepeat() == 600;
    if (c == 's') {
      EXPECT_FALSE(isNew) << "killed at Balance call " << stopAt;
      EXPECT_EQ(back->MessageFileCount(), 200u);
      EXPECT_EQ(back->UserRepeat(), 1800u);
    } else {
      EXPECT_TRUE(isNew) << "finished save, " << stopAt;
      EXPECT_EQ(back->MessageFileCount(), 260u);
    }
    // Start the next round from the old site again.
    if (isNew) {
      for (int i = 200; i < 260; ++i) {
        MessageFile* f = back->FindMessageFile(
            back->SiteFolder().Child(TextRef("g" + std::to_string(i) + ".msg")));
        back->DeleteMessageFile(f);
        ::unlink((SiteFolder("big") + "/g" + std::to_string(i) + ".msg").c_str());
      }
      back->SetUserRepeat(1800);
      back->Save(kComputerId);
    }
    RestartSites();
    Site::CloseSiteDataDb();
  }
}

// A run killed in its last save (before its commit, after it, or once it ended) leaves local
// notation files newer or longer than the rows; the next start reads every notation as the
// rows hold it, never a left file, and its first write puts exactly the rows and the new
// record in the file.
TEST_F(SiteLoadSaveTest, NotationFilesLeftByAKilledStopAreNeverReadAtTheNextStart) {
  constexpr int kFiles = 200;
  auto marked = [](uint32_t n, uint32_t mark) {
    NotationBuffer b = Record(n);
    b.Set<uint32_t>(40, mark);
    return b;
  };
  auto name = [](int i) { return "k" + std::to_string(i) + ".msg"; };
  // First with every record in local files, then with records kept in memory between saves
  // (as a site of one-item files keeps them), beside the files the first runs left.
  NotationFilesOnly filesOnly;
  Site* s = MakeSite("kept", OperatorSite(4));
  for (int i = 0; i < kFiles; ++i)
    AddFile(*s, name(i), "content")->GetNotationFile().Write(marked(0, 1), 0);
  s->Save(kComputerId);
  RestartSites();
  Site::CloseSiteDataDb();

  for (const bool inMemory : {false, true})
    for (int stopAt : {1, 5, 16, 100000}) {
      SCOPED_TRACE("killed at Balance call " + std::to_string(stopAt) +
                   (inMemory ? ", records in memory" : ", records in local files"));
      NotationFile::SetMemoryBudget(inMemory ? filesOnly.Budget() : 0);
      const char c = RunUntilToldThenKill([&](int tellFd) {
        FakeSiteServices quiet;
        SiteServices::Install(&quiet);
        Site* loaded = Site::Load(U8("kept"), action_, kComputerId);
        // Counted from the save on.
        StoppingServices stopper(stopAt, tellFd);
        SiteServices::Install(&stopper);
        int i = 0;
        for (MessageFileLoop loop(loaded); loop; ++loop, ++i) {
          loop->GetNotationFile().Write(marked(0, 2), 0);
          // Every second file grows a record the rows do not hold yet.
          if (i % 2 == 0)
            loop->GetNotationFile().Write(marked(1, 2), 1);
        }
        loaded->Save(0u, kComputerId);
        // Changed after the last save, then killed: newer in the file than in the rows.
        for (MessageFileLoop loop(loaded); loop; ++loop)
          loop->GetNotationFile().Write(marked(0, 3), 0);
        char stopped = 's';
        (void)!::write(tellFd, &stopped, 1);
        for (;;)
          ::pause();
      });
      ASSERT_EQ(c, 's');

      RestartSites();
      Site::CloseSiteDataDb();
      Site* back = Site::Load(U8("kept"), action_, kComputerId);
      ASSERT_NE(back, nullptr);
      const uint32_t savedMark =
          Sql("select count(*) from NOTATION_FILE where Site_Name = 'kept' and Sequence_Number = "
              "1;") == "0\n"
              ? 1
              : 2;
      // The rows are all of one save: the first, or the killed run's whole save.
      EXPECT_EQ(Sql("select count(distinct substr(hex(NotationBuffer), 81, 8)) from NOTATION_FILE "
                    "where Site_Name = 'kept';"),
                "1\n");
      int leftFiles = 0;
      for (MessageFileLoop loop(back); loop; ++loop) {
        NotationFile& store = loop->GetNotationFile();
        const std::string path = StringOf(store.Location().PathRef());
        leftFiles += ::access(path.c_str(), F_OK) == 0 ? 1 : 0;
        NotationBuffer read;
        store.Read(read, 0);
        EXPECT_EQ(read.Get<uint32_t>(40), savedMark) << path;
        const bool grew = savedMark == 2 && store.Count() == 2;
        if (grew) {
          store.Read(read, 1);
          EXPECT_EQ(read.Get<uint32_t>(40), 2u) << path;
        }
        // The first write of the new run: the rows, then the new record, nothing after them.
        store.Write(marked(0, 4), 0);
        ASSERT_EQ(store.InMemory(), inMemory);
        if (inMemory) {
          store.Read(read, 0);
          EXPECT_EQ(read.Get<uint32_t>(40), 4u) << path;
          if (grew) {
            store.Read(read, 1);
            EXPECT_EQ(read.Get<uint32_t>(40), 2u) << path;
          }
          EXPECT_EQ(store.Count(), grew ? 2u : 1u) << path;
          continue;
        }
        const std::string bytes = ReadFile(path);
        ASSERT_EQ(bytes.size(), (grew ? 2u : 1u) * kNotationBufferSize) << path;
      }
      EXPECT_GT(leftFiles, 0) << "the killed run left no notation file to check";
      back->Save(kComputerId);
      // The next round starts from the first save's rows again.
      for (MessageFileLoop loop(back); loop; ++loop) {
        loop->GetNotationFile().Write(marked(0, 1), 0);
        loop->GetNotationFile().StartAfresh();
        loop->GetNotationFile().Write(marked(0, 1), 0);
      }
      back->Save(kComputerId);
      RestartSites();
      Site::CloseSiteDataDb();
    }
}

// What a save writes follows what changed since the last committed save. Triggers log every
// row a save writes or removes; the rows then hold what the files in memory hold, a save of
// every file writes nothing else, and the site loads back (its check value, kept across the
// saves, is that of all its rows).
class IncrementalSaveTest : public SiteLoadSaveTest {
 protected:
  void LogWrites() {
    std::string sql = "create table written(what text);";
    for (const char* table : {"MESSAGEFILE_INFO", "NOTATION_FILE", "SIDELINED_STATE"}) {
      const std::string column = std::string(table) == "MESSAGEFILE_INFO" ? "File_Name" : "File_Id";
      const std::string t(table);
      sql += "create trigger log_i_" + t + " after insert on " + t +
             " begin insert into written values('" + t + " ' || NEW." + column + "); end;";
      sql += "create trigger log_u_" + t + " after update on " + t +
             " begin insert into written values('" + t + " ' || NEW." + column + "); end;";
      sql += "create trigger log_d_" + t + " after delete on " + t +
             " begin insert into written values('" + t + " ' || OLD." + column + "); end;";
    }
    Sql(sql);
  }
  std::string Written() {
    std::string w = Sql("select distinct what from written order by what;");
    Sql("delete from written;");
    return w;
  }
  // The file rows the files in memory call for.
  static std::string RowsOf(Site& s) {
    std::vector<std::string> rows;
    for (MessageFileLoop loop(&s); loop; ++loop) {
      const uint32_t bits = (loop->AbsoluteReport() ? 1 : 0) | (loop->SideLined() ? 2 : 0) |
                            (loop->Unprocessed() ? 4 : 0);
      rows.push_back(StringOf(loop->Location().Name().NameURef()) + "|" +
                     std::to_string(loop->FileId()) + "|" + std::to_string(loop->Size()) + "|" +
                     std::to_string(bits) + "\n");
    }
    std::sort(rows.begin(), rows.end());
    std::string all;
    for (const std::string& r : rows)
      all += r;
    return all;
  }
  std::string StoredRows(const std::string& site) {
    return Sql(
        "select File_Name, File_Id, File_Size, File_Bits from MESSAGEFILE_INFO where "
        "Site_Name = '" +
        site + "' order by File_Name;");
  }
  std::string Everything(const std::string& site) {
    const std::string where = " where Site_Name = '" + site + "'";
    return Sql("select * from MESSAGEFILE_INFO" + where + " order by File_Name;" +
               "select File_Id, Sequence_Number, hex(NotationBuffer) from NOTATION_FILE" + where +
               " order by File_Id, Sequence_Number;" +
               "select File_Id, Sequence_Number, hex(Inspection_Fingerprint) from SIDELINED_STATE" +
               where + " order by File_Id, Sequence_Number;" +
               "select CheckValue from SITEDATA_INFO where SiteName = '" + site + "';");
  }
  // Every row the site holds, written again: nothing may differ from what the saves left.
  void ExpectAFullSaveChangesNothing(Site& s) {
    const std::string name = StringOf(s.Name());
    const std::string before = Everything(name);
    for (MessageFileLoop loop(&s); loop; ++loop)
      loop->MarkUnsaved();
    s.SetChanged();
    s.Save(kComputerId);
    ASSERT_FALSE(s.Changed());
    EXPECT_EQ(Everything(name), before);
  }
  MessageFile* File(Site& s, const char* name) {
    return s.FindMessageFile(s.SiteFolder().Child(TextRef(name)));
  }
  static uint64_t ContentId(MessageFile& f, uint32_t n) {
    NotationBuffer record;
    f.GetNotationFile().Read(record, n);
    return record.ContentId();
  }
};

TEST_F(IncrementalSaveTest, ASaveWritesTheRowsOfTheFilesThatChangedOnly) {
  ORV_REQUIRE_TOOL("sqlite3");
  // In MakeFilledSite c.msg (side-lined) has id 1, b.msg 2 and a.msg 3.
  struct Case {
    const char* what;
    std::function<void(Site&)> change;
    const char* written;
    // A record of a.msg and its content id after the save, or none.
    int record = -1;
    uint64_t contentId = 0;
  } cases[] = {
      {"only the site's own row", [this](Site& s) { s.SetUserRepeat(60); }, ""},
      {"a file changed twice",
       [this](Site& s) {
         MessageFile* a = File(s, "a.msg");
         a->GetNotationFile().Write(Record(7), 1);
         a->SetUnprocessed(true);
         a->GetNotationFile().Write(Record(8), 1);
         a->SetUnprocessed(false);
       },
       "MESSAGEFILE_INFO a.msg\nNOTATION_FILE 3\n", 1, 1008},
      {"a file removed, then one of its name added",
       [this](Site& s) {
         s.DeleteMessageFile(File(s, "a.msg"));
         AddFile(s, "a.msg", "a new text")->GetNotationFile().Write(Record(9), 0);
       },
       "MESSAGEFILE_INFO a.msg\nNOTATION_FILE 3\nNOTATION_FILE 4\n", 0, 1009},
      {"a file added, then removed before any save",
       [this](Site& s) {
         MessageFile* n = AddFile(s, "n.msg", "n");
         n->GetNotationFile().Write(Record(0), 0);
         s.DeleteMessageFile(n);
       },
       ""},
      {"a side-lined file taken back, a normal one side-lined",
       [this](Site& s) {
         MessageFile* c = File(s, "c.msg");
         c->SetSideLined(false);
         c->GetNotationFile().Write(Record(0), 0);
         MessageFile* b = File(s, "b.msg");
         b->SetSideLined(true);
         b->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{4, 3, 2, 1});
       },
       "MESSAGEFILE_INFO b.msg\nMESSAGEFILE_INFO c.msg\nNOTATION_FILE 1\nSIDELINED_STATE 2\n"},
      {"a file's text changed on disk",
       [this](Site& s) {
         WriteFile(SiteFolder("ops") + "/b.msg", "a longer text");
         File(s, "b.msg")->FileInSync();
       },
       "MESSAGEFILE_INFO b.msg\n"},
      {"a file flagged for an absolute report no more",
       [this](Site& s) { File(s, "a.msg")->SetAbsoluteReport(false); }, "MESSAGEFILE_INFO a.msg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site* s = MakeFilledSite("ops");
    s->Save(kComputerId);
    s = Reload("ops");
    ASSERT_NE(s, nullptr);
    s->Save(kComputerId);  // the save every loaded site has
    LogWrites();
    c.change(*s);
    s->Save(kComputerId);
    ASSERT_FALSE(s->Changed());
    EXPECT_EQ(Written(), c.written);
    EXPECT_EQ(StoredRows("ops"), RowsOf(*s));
    ExpectAFullSaveChangesNothing(*s);
    const std::string rows = RowsOf(*s);
    s = Reload("ops");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(RowsOf(*s), rows);
    if (c.record >= 0) {
      EXPECT_EQ(ContentId(*File(*s, "a.msg"), static_cast<uint32_t>(c.record)), c.contentId);
    }
    // No notation or fingerprint row without a file row of its id.
    EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where File_Id not in (select File_Id from "
                  "MESSAGEFILE_INFO); select count(*) from SIDELINED_STATE where File_Id not in "
                  "(select File_Id from MESSAGEFILE_INFO);"),
              "0\n0\n");
    Site::DestroyAll();
    Site::CloseSiteDataDb();
    Sql("drop table written;");
    for (const char* t : {"MESSAGEFILE_INFO", "NOTATION_FILE", "SIDELINED_STATE"})
      for (const char* k : {"i", "u", "d"})
        Sql(std::string("drop trigger log_") + k + "_" + t + ";");
    Site::DeleteAllDataInDb(U8("ops"));
    RestartSites();
  }
}

// A save that fails (the database held by another process, or its last statement refused)
// commits nothing and forgets nothing: the next save writes every change since the last one
// that committed, those made before the failure and after it.
TEST_F(IncrementalSaveTest, AFailedSaveLeavesEveryChangeToTheNextSave) {
  ORV_REQUIRE_TOOL("python3", "sqlite3");
  for (bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "busy database" : "refused site row");
    Site* s = MakeFilledSite("ops");
    s->Save(kComputerId);
    s = Reload("ops");
    ASSERT_NE(s, nullptr);
    s->Save(kComputerId);
    const std::string before = Everything("ops");

    File(*s, "a.msg")->GetNotationFile().Write(Record(5), 1);
    s->DeleteMessageFile(File(*s, "c.msg"));
    AddFile(*s, "e.msg", "eee")->GetNotationFile().Write(Record(6), 0);
    if (busy) {
      ExclusiveDatabaseHolder holder(Db());
      EXPECT_THROW(s->Save(0u, kComputerId), SQLite::Error);
    } else {
      Sql("create trigger refuse_ops before insert on SITEDATA_INFO when NEW.SiteName = 'ops' "
          "begin select raise(abort, 'refused by the test'); end;");
      EXPECT_THROW(s->Save(0u, kComputerId), SQLite::Error);
      Sql("drop trigger refuse_ops;");
    }
    EXPECT_EQ(Everything("ops"), before);
    EXPECT_EQ(File(*s, "e.msg")->FileId(), 0u);

    File(*s, "b.msg")->SetUnprocessed(false);
    AddFile(*s, "f.msg", "f")->GetNotationFile().Write(Record(2), 0);
    s->Save(kComputerId);
    ASSERT_FALSE(s->Changed());
    // New ids follow the list, which holds the file added last first.
    EXPECT_EQ(StoredRows("ops"), "a.msg|3|4|1\nb.msg|2|2|1\ne.msg|5|3|1\nf.msg|4|1|1\n");
    EXPECT_EQ(Sql("select count(*) from SIDELINED_STATE where Site_Name = 'ops';"), "0\n");
    ExpectAFullSaveChangesNothing(*s);
    s = Reload("ops");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ContentId(*File(*s, "a.msg"), 1), 1005u);
    EXPECT_EQ(ContentId(*File(*s, "e.msg"), 0), 1006u);
    EXPECT_EQ(ContentId(*File(*s, "f.msg"), 0), 1002u);
    EXPECT_FALSE(File(*s, "b.msg")->Unprocessed());
    RestartSites();
    Site::DeleteAllDataInDb(U8("ops"));
  }
}

// A file found changed at the load is read afresh, here as the index reads it: its store
// written anew (a local notation file, no longer the database's rows) and the file in step
// with its text. The load leaves it on the list, so that the next save writes its rows and
// the start after that restores it from the database, rather than reading it afresh at every
// start until it changes again.
TEST_F(IncrementalSaveTest, AFileReadAfreshAtTheLoadIsWrittenByTheNextSave) {
  ORV_REQUIRE_TOOL("sqlite3");
  struct Reading : FakeSiteServices {
    void ReadAdviceFile(MessageFile& file, bool) override {
      ++reads;
      file.GetNotationFile().Write(Record(4), 0);
      file.FileInSync();
    }
    int reads = 0;
  } reading;
  Site* s = MakeFilledSite("ops");
  s->Save(kComputerId);
  RestartSites();
  Site::CloseSiteDataDb();
  // While the agent is down.
  WriteFile(SiteFolder("ops") + "/a.msg", "a longer text");
  SiteServices::Install(&reading);
  s = Site::Load(U8("ops"), action_, kComputerId);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(reading.reads, 1);
  EXPECT_TRUE(File(*s, "a.msg")->Unsaved());
  EXPECT_FALSE(File(*s, "b.msg")->Unsaved());
  LogWrites();
  s->Save(kComputerId);
  EXPECT_EQ(Written(), "MESSAGEFILE_INFO a.msg\nNOTATION_FILE 3\n");
  EXPECT_EQ(StoredRows("ops"), RowsOf(*s));
  s = Reload("ops");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(reading.reads, 1);
  EXPECT_EQ(ContentId(*File(*s, "a.msg"), 0), 1004u);
  SiteServices::Install(&siteServices);
}

// A file that changes while a save writes the rows of the others (here at the CPU budget's
// turn after the sixteenth of them) joins the list after the files the save writes: the save
// commits without it and leaves it on the list, and the next save writes it.
TEST_F(IncrementalSaveTest, AFileThatChangesWhileTheRowsAreWrittenIsWrittenByTheNextSave) {
  auto name = [](int i) { return "f" + std::to_string(i) + ".msg"; };
  Site* s = MakeSite("busy", OperatorSite(4));
  for (int i = 0; i < 40; ++i)
    AddFile(*s, name(i), "content")->GetNotationFile().Write(Record(0), 0);
  s->Save(kComputerId);
  s = Reload("busy");
  ASSERT_NE(s, nullptr);
  s->Save(kComputerId);
  for (int i = 0; i < 20; ++i)
    File(*s, name(i).c_str())->GetNotationFile().Write(Record(1), 0);
  // The save's turns: after its flush, as the rows' writing begins, after the sixteenth file.
  struct Turns : FakeSiteServices {
    void Balance() override {
      if (++calls == 3)
        File(site, "f30.msg")->GetNotationFile().Write(Record(2), 0);
    }
    static MessageFile* File(Site& in, const char* file) {
      return in.FindMessageFile(in.SiteFolder().Child(TextRef(file)));
    }
    explicit Turns(Site& s) : site(s) {}
    Site& site;
    int calls = 0;
  } turns(*s);
  SiteServices::Install(&turns);
  s->Save(kComputerId);
  SiteServices::Install(&siteServices);
  ASSERT_GE(turns.calls, 3);
  MessageFile* joined = File(*s, "f30.msg");
  EXPECT_TRUE(joined->Unsaved());
  EXPECT_FALSE(File(*s, "f0.msg")->Unsaved());
  s->Save(kComputerId);
  EXPECT_FALSE(joined->Unsaved());
  s = Reload("busy");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ContentId(*File(*s, "f30.msg"), 0), 1002u);
  EXPECT_EQ(ContentId(*File(*s, "f0.msg"), 0), 1001u);
  EXPECT_EQ(ContentId(*File(*s, "f31.msg"), 0), 1000u);
}

// A bounded save (the stop's) writes every file whose row would no longer hold it (its text
// changed on disk, a new file) and, of the files whose notations alone changed, the first
// `waiting` to change: the others wait on the list, the site stays changed, the database
// holds their notations as they were, and a load finds each file as its row holds it (none
// read afresh); the next save writes the rest.
TEST_F(IncrementalSaveTest, ABoundedSaveLeavesTheNotationsOfTheLastChangedFilesToTheNextSave) {
  auto name = [](int i) { return "f" + std::to_string(i) + ".msg"; };
  struct Reading : FakeSiteServices {
    void ReadAdviceFile(MessageFile& file, bool) override {
      ++reads;
      file.FileInSync();
    }
    int reads = 0;
  } reading;
  for (bool reload : {true, false}) {
    SCOPED_TRACE(reload ? "loaded after the bounded save" : "saved again");
    const std::string site = reload ? "bounded" : "rest";
    Site* s = MakeSite(site, OperatorSite(4));
    for (int i = 0; i < 10; ++i)
      AddFile(*s, name(i), "content")->GetNotationFile().Write(Record(0), 0);
    s->Save(kComputerId);
    s = Reload(site);
    ASSERT_NE(s, nullptr);
    s->Save(kComputerId);
    for (int i = 0; i < 6; ++i)
      File(*s, name(i).c_str())->GetNotationFile().Write(Record(i + 1), 0);
    WriteFile(SiteFolder(site) + "/f8.msg", "a longer text");
    File(*s, "f8.msg")->FileInSync();
    AddFile(*s, "new.msg", "new")->GetNotationFile().Write(Record(9), 0);
    // Side-lined last: its row no longer holds it either.
    File(*s, "f9.msg")->SetSideLined(true);

    s->Save(0u, kComputerId, 2);
    EXPECT_TRUE(s->Changed());
    EXPECT_EQ(s->UnsavedFileCount(), 4u);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(File(*s, name(i).c_str())->Unsaved(), i >= 2) << i;
    EXPECT_FALSE(File(*s, "f8.msg")->Unsaved());
    EXPECT_FALSE(File(*s, "new.msg")->Unsaved());
    EXPECT_FALSE(File(*s, "f9.msg")->Unsaved());
    if (reload) {
      RestartSites();
      Site::CloseSiteDataDb();
      SiteServices::Install(&reading);
      s = Site::Load(TextRef(site), action_, kComputerId);
      SiteServices::Install(&siteServices);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(reading.reads, 0);
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ContentId(*File(*s, name(i).c_str()), 0), i < 2 ? 1001u + i : 1000u) << i;
      EXPECT_EQ(File(*s, "f8.msg")->Size(), std::string("a longer text").size());
      EXPECT_EQ(ContentId(*File(*s, "new.msg"), 0), 1009u);
      EXPECT_TRUE(File(*s, "f9.msg")->SideLined());
    } else {
      s->Save(kComputerId);
      EXPECT_FALSE(s->Changed());
      EXPECT_EQ(s->UnsavedFileCount(), 0u);
      EXPECT_EQ(StoredRows(site), RowsOf(*s));
      ExpectAFullSaveChangesNothing(*s);
      s = Reload(site);
      ASSERT_NE(s, nullptr);
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ContentId(*File(*s, name(i).c_str()), 0), 1001u + i) << i;
    }
    RestartSites();
    Site::DeleteAllDataInDb(TextRef(site));
    Site::CloseSiteDataDb();
  }
}

// A bounded save that fails (the database held by another process) after it put the files
// whose rows would no longer hold them first: a file deleted after it leaves the list as
// itself, and the next save writes every other change.
TEST_F(IncrementalSaveTest, AFileDeletedAfterAFailedBoundedSaveTakesNoOtherOffTheList) {
  auto name = [](int i) { return "f" + std::to_string(i) + ".msg"; };
  Site* s = MakeSite("reordered", OperatorSite(4));
  for (int i = 0; i < 8; ++i)
    AddFile(*s, name(i), "content")->GetNotationFile().Write(Record(0), 0);
  s->Save(kComputerId);
  s = Reload("reordered");
  ASSERT_NE(s, nullptr);
  s->Save(kComputerId);
  for (int i = 0; i < 6; ++i)
    File(*s, name(i).c_str())->GetNotationFile().Write(Record(i + 1), 0);
  AddFile(*s, "new.msg", "new")->GetNotationFile().Write(Record(9), 0);
  {
    ExclusiveDatabaseHolder holder(Db());
    EXPECT_THROW(s->Save(0u, kComputerId, 2), SQLite::Error);
  }
  s->DeleteMessageFile(File(*s, "f3.msg"));
  s->Save(kComputerId);
  EXPECT_FALSE(s->Changed());
  EXPECT_EQ(s->UnsavedFileCount(), 0u);
  EXPECT_EQ(StoredRows("reordered"), RowsOf(*s));
  s = Reload("reordered");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(File(*s, "f3.msg"), nullptr);
  for (int i = 0; i < 6; ++i) {
    if (i == 3)
      continue;
    EXPECT_EQ(ContentId(*File(*s, name(i).c_str()), 0), 1001u + i) << i;
  }
  EXPECT_EQ(ContentId(*File(*s, "new.msg"), 0), 1009u);
  RestartSites();
  Site::DeleteAllDataInDb(U8("reordered"));
  Site::CloseSiteDataDb();
}

// A save of a few changed files in a loaded site, killed with SIGKILL at points before and
// after its commit: the next start loads the site as the last save before left it, or wholly
// as the killed one would have.
TEST_F(IncrementalSaveTest, AKilledSaveOfAFewChangesLeavesTheOldOrTheNewSite) {
  constexpr int kFiles = 100;
  auto name = [](int i) { return "f" + std::to_string(i) + ".msg"; };
  Site* s = MakeSite("big", OperatorSite(4));
  for (int i = 0; i < kFiles; ++i)
    AddFile(*s, name(i), "content")->GetNotationFile().Write(Record(0), 0);
  s->SetUserRepeat(1800);
  s->Save(kComputerId);
  s = Reload("big");
  ASSERT_NE(s, nullptr);
  s->Save(kComputerId);
  RestartSites();
  Site::CloseSiteDataDb();

  // Balance is called at the save's start, at its writing's start, after 16 files, and after
  // the commit (every 16 files).
  for (int stopAt : {1, 2, 3, 4, 100000}) {
    SCOPED_TRACE(stopAt);
    const char c = RunUntilToldThenKill([&](int tellFd) {
      Site* loaded = Site::Load(U8("big"), action_, kComputerId);
      loaded->Save(kComputerId);
      StoppingServices stopper(stopAt, tellFd);
      SiteServices::Install(&stopper);
      loaded->SetUserRepeat(600);
      for (int i = 0; i < 20; ++i)
        File(*loaded, name(i).c_str())->GetNotationFile().Write(Record(1), 1);
      for (int i = 20; i < 25; ++i)
        loaded->DeleteMessageFile(File(*loaded, name(i).c_str()));
      // One of the deleted names comes back, with another text.
      AddFile(*loaded, name(20), "again")->GetNotationFile().Write(Record(2), 0);
      loaded->Save(0u, kComputerId);
    });
    ASSERT_NE(c, 0);

    RestartSites();
    Site::CloseSiteDataDb();
    Site* back = Site::Load(U8("big"), action_, kComputerId);
    ASSERT_NE(back, nullptr);
    const bool isNew = back->UserRepeat() == 600;
    if (stopAt <= 3) {
      EXPECT_FALSE(isNew);
    }
    EXPECT_EQ(back->MessageFileCount(), isNew ? 96u : 100u);
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(File(*back, name(i).c_str())->GetNotationFile().Count(), isNew ? 2u : 1u) << i;
    EXPECT_EQ(File(*back, name(21).c_str()) == nullptr, isNew);
    EXPECT_EQ(ContentId(*File(*back, name(20).c_str()), 0), isNew ? 1002u : 1000u);
    // Back to the old site for the next round.
    if (isNew) {
      MessageFile* again = File(*back, name(20).c_str());
      back->DeleteMessageFile(again);
      for (int i = 0; i < 20; ++i) {
        back->DeleteMessageFile(File(*back, name(i).c_str()));
        AddFile(*back, name(i), "content")->GetNotationFile().Write(Record(0), 0);
      }
      for (int i = 20; i < 25; ++i)
        AddFile(*back, name(i), "content")->GetNotationFile().Write(Record(0), 0);
      back->SetUserRepeat(1800);
      back->Save(kComputerId);
    }
    RestartSites();
    Site::CloseSiteDataDb();
  }
}

TEST(SiteDates, IsBadDate) {
  struct Case {
    unsigned long long seconds;
    bool bad;
  } cases[] = {{0, false},        {1, true},          {882999999, true},
               {883007999, true}, {883008000, false}, {4294967295ull, false}};
  for (const Case& c : cases)
    EXPECT_EQ(Site::IsBadDate(c.seconds), c.bad) << c.seconds;
}

TEST_F(SiteLoadSaveTest, GatherStateChanges) {
  Site* s = MakeSite("state", OperatorSite(1));
  s->SetActionAfterGather(1);
  s->SetActionAfterGather(2);
  EXPECT_EQ(s->ActionAfterGather(), 3u);
  s->SetActionAfterGather(0);
  EXPECT_EQ(s->ActionAfterGather(), 0u);

  s->FinishedSync(false);
  s->FinishedSync(false);
  EXPECT_EQ(s->Statistics().failuresCount, 2u);
  EXPECT_FALSE(s->Statistics().lastStatus);
  s->Statistics().skipGatheringCount = 4;
  s->FinishedSync(true);
  EXPECT_EQ(s->Statistics().failuresCount, 0u);
  EXPECT_EQ(s->Statistics().skipGatheringCount, 0u);
  EXPECT_NE(s->Statistics().lastDate, Instant());
  EXPECT_EQ(s->GetSiteMap()->lastGatherTime, s->Statistics().lastDate);

  s->Statistics().totalEvaluationTime = 1000;
  s->Statistics().numberOfEvaluations = 4;
  s->ResetStatistics();
  EXPECT_EQ(s->Statistics().totalEvaluationTime, 250);
  EXPECT_EQ(s->Statistics().numberOfEvaluations, 1u);

  s->Statistics().lastScheduled = Instant(5000000);
  s->MarkForAutomaticGather();
  EXPECT_EQ(s->Statistics().lastScheduled, Instant());

  s->SetPublisherRepeat(900);
  s->SetScheduleOption(ManualSchedule);
  EXPECT_EQ(s->GetSiteMap()->publisherRepeat, 900u);
  EXPECT_EQ(s->GetSiteMap()->scheduleOption, ManualSchedule);
  s->SetSiteLocator(URL(U8("http://relay.example/other/state")));
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(URL(U8("http://relay.example/other/state"))),
            s->GetSiteMap());
}

TEST(SiteCheckValue, IsCrc32Bzip2) {
  ChecksumReceiver crc;
  crc.Start();
  crc.Receive(ConstData("123456789"));
  EXPECT_EQ(crc.Checksum(), 0xFC891918u);
}

}  // namespace

}  // namespace orv::registry
