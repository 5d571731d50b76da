#include "trust/registry/site_conversion.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "trust/registry/side_lined_state.h"
#include "testing/exchange/site_fixture.h"

namespace orv::registry {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// Bytes of a site data file as older agents wrote it.
class FileBytes {
 public:
  FileBytes& Text(const std::string& t) {
    bytes_ += '[';
    U32(static_cast<uint32_t>(t.size() + 1));
    bytes_ += ']';
    bytes_ += t;
    bytes_ += '\0';
    return *this;
  }
  FileBytes& U8v(uint8_t v) {
    bytes_ += static_cast<char>(v);
    return *this;
  }
  FileBytes& U16(uint16_t v) { return Raw(&v, 2); }
  FileBytes& U32(uint32_t v) { return Raw(&v, 4); }
  FileBytes& U64(uint64_t v) { return Raw(&v, 8); }
  FileBytes& Raw(const void* p, size_t n) {
    bytes_.append(static_cast<const char*>(p), n);
    return *this;
  }
  const std::string& Str() const { return bytes_; }

 private:
  std::string bytes_;
};

struct FileEntry {
  std::string name;
  uint32_t size, date, bits;
  std::vector<std::string> records;  // notation records in the file's layout
  std::vector<InspectionFingerprint> prints;
};

class SiteConversionTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    action_ = MakeSite("actionsite", MailboxSite());
  }
  std::string SiteDataPath(const std::string& name) const {
    return StringOf(StoragePath::GetSiteDataFileLocation(TextRef(name)).GetDisplayPath().Ref());
  }
  Site* Load(const std::string& name) { return Site::Load(TextRef(name), action_, kComputerId); }

  // Fields 1 to 16 of a site data file of `version`.
  static FileBytes Head(const std::string& version, bool manyVersion = true,
                        uint32_t scheduleOption = 1) {
    FileBytes f;
    f.Text(">RazovazevuDedoro Site Data File").Text(version);
    f.Text(StringOf(OperatorSite(3).AsString())).Text("http://relay.example:52311/gather/ops");
    f.U32(7).Text("reply");
    f.U32(1000000000).U32(1000000100).U32(1000000200);
    f.U32(scheduleOption).U32(3600).U32(86400);  // schedule
    f.U32(42);
    if (manyVersion)
      f.Text("12,0,0,7");
    f.U64(5000000).U32(3).U8v(1).U8v(0).U32(2).U32(1);
    return f;
  }
  static void Files(FileBytes& f, const std::vector<FileEntry>& files) {
    f.U32(static_cast<uint32_t>(files.size()));
    for (const FileEntry& e : files) {
      f.Text(e.name).U32(e.size).U32(e.date).U32(e.bits);
      if ((e.bits & 2) == 0) {
        f.U32(static_cast<uint32_t>(e.records.size()));
        for (const std::string& r : e.records)
          f.Raw(r.data(), r.size());
      } else {
        f.U32(static_cast<uint32_t>(e.prints.size()));
        for (const InspectionFingerprint& p : e.prints) {
          ConstDataOfCapacity<16> flat = Flatten(p);
          f.Raw(ConstData(flat).Start(), 16);
        }
      }
    }
  }
  static void Tail(FileBytes& f, const char* lastCountedMarker = ">LastCountedtag") {
    f.Text(lastCountedMarker);
    if (std::string(lastCountedMarker) == ">LastCountedtag")
      f.U32(1000000300);
    f.Text(">SiteFlagsTag").U32(9).Text(">End").U32(0);
  }
  // The two content files of the fixtures on disk.
  // The files as their rows describe them (size, and the date 1000000000), unchanged since
  // the site data was written: a file whose size or date differs is read afresh at the load.
  void ContentFiles(const std::string& site) {
    ::mkdir(SiteFolder(site).c_str(), 0755);
    for (const auto& [name, text] : {std::pair{"/a.msg", "aaaa"}, std::pair{"/c.msg", "c"}}) {
      const std::string path = SiteFolder(site) + name;
      WriteFile(path, text);
      const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
  }
  static std::vector<FileEntry> TwoFiles(std::vector<std::string> records,
                                         uint32_t dateOfA = 1000000000) {
    return {FileEntry{"a.msg", 4, dateOfA, 1, std::move(records), {}},
            FileEntry{"c.msg", 1, 1000000000, 2, {}, {InspectionFingerprint{1, 2, 3, 4}}}};
  }
  // A 1.1.6 file of an operator site "ops" with the two files.
  void WriteCurrentFile(uint32_t dateOfA = 1000000000,
                        const char* lastCountedMarker = ">LastCountedtag") {
    FileBytes f = Head(">Version 1.1.6");
    Files(f, TwoFiles({Record96(0), Record96(1)}, dateOfA));
    f.U32(9).U32(2).U32(5).U32(44).U32(4).U8v(0);
    Tail(f, lastCountedMarker);
    ContentFiles("ops");
    ::mkdir((SiteFolder("ops") + "/__Local").c_str(), 0755);
    WriteFile(SiteDataPath("ops"), f.Str());
  }
  std::string Row() const {
    return Sql(
        "select SiteVersion, Position, SiteReplyTo, ScheduleUserRepeat, CurrentVersion, "
        "Stats_NumberOfEvaluations, OriginatingClientVersion, XForm115Faults, "
        "LastCountedTag, SiteFlagsTag from SITEDATA_INFO where SiteName = 'ops';");
  }
  std::string FileRows() const {
    return Sql(
        "select File_Name, File_Id, File_Size, File_Date, File_Bits from "
        "MESSAGEFILE_INFO order by File_Id;"
        "select File_Id, Sequence_Number, length(NotationBuffer) from NOTATION_FILE "
        "order by File_Id, Sequence_Number;"
        "select File_Id, Sequence_Number, hex(Inspection_Fingerprint) from "
        "SIDELINED_STATE;");
  }

  // The 96-byte form of a valid notation for message `index`.
  static std::string Record96(uint32_t index) {
    NotationBuffer b = Record(index);
    return std::string(reinterpret_cast<const char*>(b.bytes), 96);
  }

  Site* action_ = nullptr;
};

TEST_F(SiteConversionTest, CurrentFileBecomesRowsAndMovesAside) {
  ORV_REQUIRE_TOOL("sqlite3");
  WriteCurrentFile();
  Site* s = Load("ops");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Row(), ">Version 1.1.8|7|reply|3600|42|3|9.2.5.44|0|1000000300|9\n");
  EXPECT_EQ(FileRows(),
            "a.msg|1|4|1000000000|1\nc.msg|2|1|1000000000|2\n"
            "1|0|104\n1|1|104\n"
            "2|0|00000001000000020000000300000004\n");
  EXPECT_FALSE(Exists(LocationAt(SiteDataPath("ops"))));
  EXPECT_TRUE(Exists(LocationAt(SiteDataPath("ops") + ".bak")));
  ASSERT_EQ(s->MessageFileCount(), 2u);
  EXPECT_EQ(s->UserRepeat(), 3600u);
  EXPECT_EQ(s->CurrentManyVersion()[3], 7u);
  EXPECT_EQ(s->m_siteFlagsTag, 9u);
  MessageFile* a = s->FindMessageFile(s->SiteFolder().Child(U8("a.msg")));
  ASSERT_NE(a, nullptr);
  NotationBuffer record;
  a->GetNotationFile().Read(record, 1);
  EXPECT_EQ(record.ContentId(), 1001u);
  // The converted site saves and loads like any other.
  s->Save(kComputerId);
  Site::DestroyAll();
  action_ = MakeSite("actionsite", MailboxSite());
  EXPECT_NE(Load("ops"), nullptr);
}

TEST_F(SiteConversionTest, FileFieldsThatChangeTheRow) {
  ORV_REQUIRE_TOOL("sqlite3");
  struct Case {
    uint32_t dateOfA;
    const char* marker;
    const char* row;
  } cases[] = {
      // A date of 5 seconds is suspicious, 0 is not.
      {5, ">LastCountedtag", ">Version 1.1.8|7|reply|3600|42|3|9.2.5.44|1|1000000300|9\n"},
      {0, ">LastCountedtag", ">Version 1.1.8|7|reply|3600|42|3|9.2.5.44|0|1000000300|9\n"},
      // Another marker: no value follows it, the next record is the flags marker.
      {1000000000, ">Other", ">Version 1.1.8|7|reply|3600|42|3|9.2.5.44|0|0|9\n"},
  };
  for (const Case& c : cases) {
    WriteCurrentFile(c.dateOfA, c.marker);
    ASSERT_NE(Load("ops"), nullptr) << c.marker;
    EXPECT_EQ(Row(), c.row) << c.dateOfA << c.marker;
    Site::DeleteSite(*Site::FindSiteWithName(U8("ops")));
  }
}

TEST_F(SiteConversionTest, OlderFilesAreRewrittenFirst) {
  ORV_REQUIRE_TOOL("sqlite3");
  // Version 1.0.5: 80-byte records (one flags byte, 4-byte content id at 20, action flags
  // byte at 40), no many-version, no origin; its action flags are masked.
  std::string r0(80, '\0');
  r0[0] = 0x08;
  uint32_t id = 77;
  std::memcpy(&r0[20], &id, 4);
  r0[40] = static_cast<char>(0xFF);
  FileBytes f = Head(">Version 1.0.5", false);
  Files(f, TwoFiles({r0}));
  Tail(f);
  ContentFiles("ops");
  ::mkdir((SiteFolder("ops") + "/__Local").c_str(), 0755);
  WriteFile(SiteDataPath("ops"), f.Str());

  Site* s = Load("ops");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Row(), ">Version 1.1.8|7|reply|3600|42|3|0.0.0.0|0|1000000300|9\n");
  EXPECT_EQ(Sql("select hex(substr(NotationBuffer, 1, 4)), hex(substr(NotationBuffer, 17, 8)), "
                "hex(substr(NotationBuffer, 49, 2)), length(NotationBuffer) from NOTATION_FILE;"),
            "08010000|4D00000000000000|0700|104\n");
  EXPECT_EQ(Sql("select hex(CurrentManyVersion) from SITEDATA_INFO;"), "00\n");
  EXPECT_TRUE(Exists(LocationAt(SiteDataPath("ops") + ".bak")));
  EXPECT_FALSE(Exists(StoragePath::GetSiteDataTempFileLocation(U8("ops"))));
}

TEST_F(SiteConversionTest, OriginOfVersion115IsWidened) {
  ORV_REQUIRE_TOOL("sqlite3");
  FileBytes f = Head(">Version 1.1.5");
  Files(f, TwoFiles({Record96(0)}));
  f.U16(9).U16(2).U16(5).U16(44).U32(4).U8v(2);
  Tail(f);
  ContentFiles("ops");
  ::mkdir((SiteFolder("ops") + "/__Local").c_str(), 0755);
  WriteFile(SiteDataPath("ops"), f.Str());
  ASSERT_NE(Load("ops"), nullptr);
  EXPECT_EQ(Row(), ">Version 1.1.8|7|reply|3600|42|3|9.2.5.44|2|1000000300|9\n");
}

// A file's schedule option is any 32-bit value; the row keeps it as the enumeration's signed
// value, which the load reads back as its 32 bits instead of refusing the row (the site would
// be gathered again from nothing).
TEST_F(SiteConversionTest, AnyScheduleOptionLoadsAndLoadsAgain) {
  ORV_REQUIRE_TOOL("sqlite3");
  for (uint32_t option : {0x7fffffffu, 0x80000000u, 0xffffffffu}) {
    SCOPED_TRACE(option);
    FileBytes f = Head(">Version 1.1.6", true, option);
    Files(f, TwoFiles({Record96(0), Record96(1)}));
    f.U32(9).U32(2).U32(5).U32(44).U32(4).U8v(0);
    Tail(f);
    ContentFiles("ops");
    ::mkdir((SiteFolder("ops") + "/__Local").c_str(), 0755);
    WriteFile(SiteDataPath("ops"), f.Str());
    Site* s = Load("ops");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(uint32_t{s->GetScheduleOption()}, option);
    EXPECT_EQ(s->MessageFileCount(), 2u);
    s->Save(kComputerId);
    Site::DestroyAll();
    action_ = MakeSite("actionsite", MailboxSite());
    s = Load("ops");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(uint32_t{s->GetScheduleOption()}, option);
    Site::DeleteSite(*s);
  }
}

TEST_F(SiteConversionTest, BadFilesFailAndLeaveTheOlderDataAlone) {
  ORV_REQUIRE_TOOL("sqlite3");
  // The site's rows as a previous load left them.
  Site* s = MakeSite("ops", OperatorSite(3));
  AddFile(*s, "a.msg", "aaaa");
  s->Save(kComputerId);
  Site::DestroyAll();
  action_ = MakeSite("actionsite", MailboxSite());
  std::string rows = Sql("select * from SITEDATA_INFO; select * from MESSAGEFILE_INFO;");

  FileBytes good = Head(">Version 1.1.6");
  Files(good, TwoFiles({Record96(0), Record96(1)}));
  std::string bad = Record96(1);
  bad[12] = 9;  // parent distance beyond the file's two records
  FileBytes badRecord = Head(">Version 1.1.6");
  Files(badRecord, TwoFiles({Record96(0), bad}));
  good.U32(9).U32(2).U32(5).U32(44).U32(4).U8v(0);
  Tail(good);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong header", FileBytes().Text(">Some Other File").Text(">Version 1.1.6").Str()},
      {"unknown version",
       FileBytes().Text(">RazovazevuDedoro Site Data File").Text(">Version 2.0.0").Str()},
      {"cut short", good.Str().substr(0, good.Str().size() - 40)},
      {"bad notation", badRecord.Str()},
  };
  ::mkdir((SiteFolder("ops") + "/__Local").c_str(), 0755);
  for (const Case& c : cases) {
    WriteFile(SiteDataPath("ops"), c.bytes);
    EXPECT_ANY_THROW(Load("ops")) << c.what;
    EXPECT_EQ(Site::FindSiteWithName(U8("ops")), nullptr) << c.what;
    EXPECT_EQ(ReadFile(SiteDataPath("ops")), c.bytes) << c.what;
    EXPECT_FALSE(Exists(LocationAt(SiteDataPath("ops") + ".bak"))) << c.what;
    EXPECT_EQ(Sql("select * from SITEDATA_INFO; select * from MESSAGEFILE_INFO;"), rows) << c.what;
  }
}

// Rows of record version 1.1.7 hold 96-byte notations; other older versions hold current
// ones. Both become 1.1.8 rows.
TEST_F(SiteConversionTest, OlderRowsAreRewritten) {
  ORV_REQUIRE_TOOL("sqlite3");
  struct Case {
    const char* version;
    const char* change;
  } cases[] = {
      {">Version 1.1.7",
       "update NOTATION_FILE set NotationBuffer = substr(NotationBuffer, 1, 96);"},
      {">Version 1.1.6", ""},
  };
  for (const Case& c : cases) {
    Site* s = MakeSite("ops", OperatorSite(3));
    MessageFile* a = AddFile(*s, "a.msg", "aaaa");
    a->GetNotationFile().Write(Record(0), 0);
    a->GetNotationFile().Write(Record(1), 1);
    MessageFile* b = AddFile(*s, "b.msg", "bb");
    b->SetSideLined(true);
    b->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
    s->Save(kComputerId);
    Site::DestroyAll();
    action_ = MakeSite("actionsite", MailboxSite());
    Sql(std::string(c.change) + "update SITEDATA_INFO set SiteVersion = '" + c.version +
        "', CheckValue = 0; update MESSAGEFILE_INFO set File_Date = 5 where File_Name = 'b.msg';");

    Site* back = Load("ops");
    ASSERT_NE(back, nullptr) << c.version;
    EXPECT_EQ(Sql("select SiteVersion, XForm115Faults from SITEDATA_INFO;"), ">Version 1.1.8|1\n")
        << c.version;
    EXPECT_EQ(Sql("select distinct length(NotationBuffer) from NOTATION_FILE;"), "104\n");
    EXPECT_EQ(Sql("select count(*) from SIDELINED_STATE;"), "1\n");
    NotationBuffer record;
    back->FindMessageFile(back->SiteFolder().Child(U8("a.msg")))->GetNotationFile().Read(record, 1);
    EXPECT_EQ(record.ContentId(), 1001u);
    Site::DeleteSite(*back);
  }
}

TEST_F(SiteConversionTest, FailedRowConversionChangesNothing) {
  ORV_REQUIRE_TOOL("sqlite3");
  Site* s = MakeSite("ops", OperatorSite(3));
  for (const char* name : {"a.msg", "b.msg"}) {
    MessageFile* f = AddFile(*s, name, "aaaa");
    f->GetNotationFile().Write(Record(0), 0);
    f->GetNotationFile().Write(Record(1), 1);
  }
  s->Save(kComputerId);
  Site::DestroyAll();
  // The second file's last record claims a parent beyond the file: the first file's rows are
  // rewritten before the conversion meets it.
  Sql("update NOTATION_FILE set NotationBuffer = substr(NotationBuffer, 1, 96);"
      "update NOTATION_FILE set NotationBuffer = cast(substr(NotationBuffer, 1, 12) || "
      "x'09000000' || substr(NotationBuffer, 17, 80) as blob) where File_Id = (select "
      "max(File_Id) from NOTATION_FILE) and Sequence_Number = 1;"
      "update SITEDATA_INFO set SiteVersion = '>Version 1.1.7';");
  std::string before =
      Sql("select * from SITEDATA_INFO; select File_Id, Sequence_Number, "
          "hex(NotationBuffer) from NOTATION_FILE order by 1, 2;");
  action_ = MakeSite("actionsite", MailboxSite());
  EXPECT_THROW(Load("ops"), NotationBufferError);
  EXPECT_EQ(Site::FindSiteWithName(U8("ops")), nullptr);
  EXPECT_EQ(Sql("select * from SITEDATA_INFO; select File_Id, Sequence_Number, "
                "hex(NotationBuffer) from NOTATION_FILE order by 1, 2;"),
            before);
}

// What a load made of a site: its schedule and versions, then per message file in list order
// its name, id, flags, fingerprints and notation records.
std::string Describe(Site& s) {
  std::string d = std::to_string(s.UserRepeat()) + "|" + std::to_string(s.CurrentVersion()) + "|" +
                  std::to_string(s.CurrentManyVersion()[3]) + "|" +
                  std::to_string(s.m_siteFlagsTag) + "\n";
  for (MessageFileLoop loop(&s); loop; ++loop) {
    MessageFile& f = *loop;
    d += StringOf(f.Location().Name().NameURef()) + "|" + std::to_string(f.FileId()) + "|" +
         std::to_string(f.Size()) + "|" + std::to_string(f.AbsoluteReport()) +
         std::to_string(f.SideLined()) + std::to_string(f.Unprocessed()) + "|" +
         std::to_string(f.GetSideLinedState().Count());
    if (!f.SideLined()) {
      NotationFile& notations = f.GetNotationFile();
      for (uint32_t i = 0; i < notations.Count(); ++i) {
        NotationBuffer record;
        notations.Read(record, i);
        d += "|" + std::to_string(record.ContentId());
      }
    }
    d += "\n";
  }
  return d;
}

// The 80-byte notation of message `index` as a 1.1.0 file holds it.
std::string Record80(uint32_t index) {
  std::string r(80, '\0');
  uint32_t flags = 0x18, begin = 10 * index, end = 10 * index + 9;
  uint64_t id = 1000 + index;
  std::memcpy(&r[0], &flags, 4);
  std::memcpy(&r[4], &begin, 4);
  std::memcpy(&r[8], &end, 4);
  std::memcpy(&r[16], &id, 8);
  r[40] = 1;
  return r;
}

// A 1.1.0 file whose rows name files that are no longer in the site folder: the site loads
// without them, and its save keeps no notations or fingerprints of theirs, so that it loads
// again as the same site.
TEST_F(SiteConversionTest, FilesGoneBeforeTheConversionLeaveNoRowsBehind) {
  ORV_REQUIRE_TOOL("sqlite3");
  const FileEntry goneA{"gone-a.msg", 4, 1000000000, 0, {Record80(0), Record80(1)}, {}};
  const FileEntry goneB{"gone-b.msg", 2, 1000000000, 4, {Record80(0)}, {}};
  const FileEntry goneSideLined{
      "gone-c.msg", 1, 1000000000, 2, {}, {InspectionFingerprint{1, 2, 3, 4}}};
  const FileEntry a{"a.msg", 4, 1000000000, 1, {Record80(0), Record80(1)}, {}};
  const FileEntry c{"c.msg", 1, 1000000000, 2, {}, {InspectionFingerprint{5, 6, 7, 8}}};
  struct Case {
    const char* what;
    std::vector<FileEntry> files;
    const char* files1;  // the message files of the first load
  } cases[] = {
      {"some gone",
       {goneA, a, goneB, c, goneSideLined},
       "c.msg|4|1|010|1\na.msg|2|4|100|0|1000|1001\n"},
      {"every file gone", {goneA, goneB, goneSideLined}, ""},
      // The file rows are keyed by name ignoring case: the later row of a name takes the
      // place of the earlier, whose notations no file row names then.
      {"a name given twice",
       {FileEntry{"C.msg", 4, 1000000000, 0, {Record80(0), Record80(1)}, {}}, a, goneB, c,
        goneSideLined},
       "c.msg|4|1|010|1\na.msg|2|4|100|0|1000|1001\n"},
      // Names that are no single file of the folder: zero bytes (the system would read the
      // folder itself), a path through the parent, the folder. Taken as gone, not as the
      // folder or another site's file, and their notation file is never looked for there.
      {"names that are no file of the folder",
       {FileEntry{std::string(5, '\0'), 4, 1000000000, 0, {Record80(0), Record80(1)}, {}}, a,
        FileEntry{"../ops/a.msg", 4, 1000000000, 0, {Record80(0)}, {}}, c,
        FileEntry{".", 1, 1000000000, 2, {}, {InspectionFingerprint{1, 2, 3, 4}}}},
       "c.msg|4|1|010|1\na.msg|2|4|100|0|1000|1001\n"},
      {"the parent folder and a name of no byte",
       {FileEntry{"..", 4, 1000000000, 0, {Record80(0), Record80(1)}, {}}, a,
        FileEntry{"", 2, 1000000000, 0, {Record80(0)}, {}}, c},
       "c.msg|4|1|010|1\na.msg|2|4|100|0|1000|1001\n"},
  };
  for (const Case& k : cases) {
    FileBytes f = Head(">Version 1.1.0");
    Files(f, k.files);
    Tail(f);
    ContentFiles("ops");
    ::mkdir((SiteFolder("ops") + "/__Local").c_str(), 0755);
    WriteFile(SiteDataPath("ops"), f.Str());

    Site* first = Load("ops");
    ASSERT_NE(first, nullptr) << k.what;
    const std::string site = Describe(*first);
    EXPECT_EQ(site, std::string("3600|42|7|9\n") + k.files1) << k.what;
    first->Save(kComputerId);
    EXPECT_FALSE(first->Changed()) << k.what;
    EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where File_Id not in (select File_Id "
                  "from MESSAGEFILE_INFO); select count(*) from SIDELINED_STATE where File_Id "
                  "not in (select File_Id from MESSAGEFILE_INFO);"),
              "0\n0\n")
        << k.what;
    const std::string rows = FileRows() + Sql("select CheckValue from SITEDATA_INFO;");

    Site::DestroyAll();
    action_ = MakeSite("actionsite", MailboxSite());
    Site* second = nullptr;
    try {
      second = Load("ops");
    } catch (const std::exception& e) {
      ADD_FAILURE() << k.what << ": the second load fails: " << e.what();
    }
    ASSERT_NE(second, nullptr) << k.what;
    EXPECT_EQ(Describe(*second), site) << k.what;
    second->Save(kComputerId);
    EXPECT_EQ(FileRows() + Sql("select CheckValue from SITEDATA_INFO;"), rows) << k.what;
    Site::DeleteSite(*second);
  }
}

TEST_F(SiteConversionTest, SideLinedStateRoundTrips) {
  SideLinedState state;
  state.AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
  state.AddInspectorFingerPrint(InspectionFingerprint{5, 6, 7, 8});
  struct Collect : DataWriter {
    Collect& operator<<(ConstData d) override {
      bytes.append(reinterpret_cast<const char*>(d.Start()), d.Length());
      return *this;
    }
    std::string bytes;
  } out;
  WriteSideLinedState(out, state);
  ASSERT_EQ(out.bytes.size(), 4u + 32u);
  ConstDataReader in(
      ConstData(reinterpret_cast<const unsigned char*>(out.bytes.data()), out.bytes.size()));
  SideLinedState back;
  ReadSideLinedState(back, in);
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.GetInspectionFingerprint(1), (InspectionFingerprint{5, 6, 7, 8}));
}

}  // namespace

}  // namespace orv::registry
