// The notation store of a message file: reads and writes of records in the local notation
// file and the site database, and the write batch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trust/registry/notation_file.h"
#include "testing/exchange/site_fixture.h"
#include "testing/trust/fake_site_services.h"
#include "testing/trust/notation_files_only.h"

namespace orv::registry {

using namespace orv::base;

namespace {

class NotationStoreTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    SiteServices::Install(&log);
    site = MakeSite("store", OperatorSite(2));
    file = AddFile(*site, "m.zqf", "message file");
  }
  void TearDown() override {
    NotationFile::SetBufferedWrite(false);
    SiteFixture::TearDown();
  }
  NotationFile& Store() { return file->GetNotationFile(); }
  std::string StorePath() { return StringOf(Store().Location().PathRef()); }
  // Record n of the local file as it lies on disk; empty when the file is shorter.
  std::string OnDisk(uint32_t n) {
    std::string all = Exists(Store().Location()) ? ReadFile(StorePath()) : std::string();
    if (all.size() < (n + 1) * kNotationBufferSize)
      return "";
    return all.substr(n * kNotationBufferSize, kNotationBufferSize);
  }
  static std::string Bytes(const NotationBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.bytes), kNotationBufferSize);
  }
  static std::string Hex(const NotationBuffer& b) {
    std::string out;
    char two[3];
    for (unsigned char c : b.bytes) {
      std::snprintf(two, sizeof two, "%02X", c);
      out += two;
    }
    return out;
  }
  // Record(n) with a marker in the report sequence, so two versions of a record differ.
  static NotationBuffer Version(uint32_t n, uint32_t version) {
    NotationBuffer b = Record(n);
    b.Set<uint32_t>(40, version);
    return b;
  }

  // The local notation file becomes a folder, so every open of it fails.
  void BreakStore() {
    Store().RealClose();
    ::unlink(StorePath().c_str());
    ASSERT_EQ(::mkdir(StorePath().c_str(), 0700), 0);
  }
  void RepairStore() { ASSERT_EQ(::rmdir(StorePath().c_str()), 0); }

  FakeSiteServices log;
  // These tests look at the local file, unless a test says otherwise.
  NotationFilesOnly filesOnly;
  Site* site = nullptr;
  MessageFile* file = nullptr;
};

TEST_F(NotationStoreTest, StoresLeaveTheListOfLiveStoresFromAnyPlace) {
  std::vector<MessageFile*> files{file};
  for (int k = 1; k < 5; ++k)
    files.push_back(AddFile(*site, "m" + std::to_string(k) + ".zqf", "message file"));
  for (MessageFile* f : files)
    f->GetNotationFile();
  // The middle one, the first made, the last made: the others stay listed.
  for (int k : {2, 0, 4})
    files[k]->DeleteNotationFile(false);
  for (int k : {1, 3})
    EXPECT_NE(files[k]->NotationStore(), nullptr) << k;
  NotationFile::ReleaseAll();
  for (MessageFile* f : files)
    EXPECT_EQ(f->NotationStore(), nullptr);
  // A store made again is listed again, and goes with the next release.
  files[3]->GetNotationFile();
  NotationFile::ReleaseAll();
  EXPECT_EQ(files[3]->NotationStore(), nullptr);
}

TEST_F(NotationStoreTest, BatchedNeighboursReachTheFileInOneRunWhenTheRunBreaks) {
  NotationFile::SetBufferedWrite(true);
  for (uint32_t n : {5u, 6u, 7u, 4u, 3u})
    Store().Write(Version(n, 1), n);
  const NotationFileBuffer& batch = NotationFile::Batch();
  EXPECT_EQ(batch.File(), &Store());
  EXPECT_EQ(batch.First(), 3u);
  EXPECT_EQ(batch.Last(), 7u);
  EXPECT_EQ(OnDisk(3), "");
  EXPECT_EQ(Store().Count(), 8u);
  // Record 9 does not extend the run: the five go to the file first.
  Store().Write(Version(9, 1), 9);
  for (uint32_t n = 3; n <= 7; ++n)
    EXPECT_EQ(OnDisk(n), Bytes(Version(n, 1))) << n;
  EXPECT_EQ(OnDisk(9), "");
  EXPECT_EQ(batch.First(), 9u);
  NotationFile::SetBufferedWrite(false);
  EXPECT_EQ(OnDisk(9), Bytes(Version(9, 1)));
  EXPECT_EQ(batch.File(), nullptr);
}

TEST_F(NotationStoreTest, TheBatchBreaksOnARepeatAFullAreaAndAnotherFile) {
  MessageFile* other = AddFile(*site, "other.zqf", "another message file");
  struct Case {
    const char* id;
    std::vector<uint32_t> writes;  // record numbers, each a new version
    uint32_t heldFirst, heldLast;
  };
  const Case cases[] = {
      {"repeat", {5, 5}, 5, 5},
      {"thirty-nine-fit", {}, 0, 38},
      {"fortieth-flushes", {}, 39, 39},
      {"gap", {2, 4}, 4, 4},
      {"down-then-up", {10, 9, 8, 11}, 8, 11},
  };
  for (Case k : cases) {
    if (std::string(k.id) == "thirty-nine-fit")
      for (uint32_t n = 0; n < 39; ++n)
        k.writes.push_back(n);
    if (std::string(k.id) == "fortieth-flushes")
      for (uint32_t n = 0; n < 40; ++n)
        k.writes.push_back(n);
    NotationFile::SetBufferedWrite(true);
    uint32_t version = 100;
    std::vector<uint32_t> lastVersion(64, 0);
    for (uint32_t n : k.writes) {
      Store().Write(Version(n, ++version), n);
      lastVersion[n] = version;
    }
    EXPECT_EQ(NotationFile::Batch().First(), k.heldFirst) << k.id;
    EXPECT_EQ(NotationFile::Batch().Last(), k.heldLast) << k.id;
    // Every record reads as its last version, held or not.
    for (uint32_t n : k.writes) {
      NotationBuffer read;
      Store().Read(read, n);
      EXPECT_EQ(Hex(read), Hex(Version(n, lastVersion[n]))) << k.id << " " << n;
    }
    // A write to another store sends this one's records to their file.
    other->GetNotationFile().Write(Record(0), 0);
    EXPECT_EQ(NotationFile::Batch().File(), &other->GetNotationFile()) << k.id;
    for (uint32_t n : k.writes)
      EXPECT_EQ(OnDisk(n), Bytes(Version(n, lastVersion[n]))) << k.id << " " << n;
    NotationFile::SetBufferedWrite(false);
  }
}

TEST_F(NotationStoreTest, LentRecordsBlockAddsAndOnlyHeldRecordsComeBack) {
  NotationFile::SetBufferedWrite(true);
  Store().Write(Version(3, 1), 3);
  Store().Write(Version(4, 1), 4);
  NotationFileBuffer& batch = NotationFile::Batch();
  EXPECT_EQ(batch.GetNotationBuffer(&Store(), 5), nullptr);
  NotationBuffer* lent = batch.GetNotationBuffer(&Store(), 4);
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(Hex(*lent), Hex(Version(4, 1)));
  EXPECT_EQ(batch.Outstanding(), 1u);
  EXPECT_THROW(Store().Write(Version(5, 1), 5), MessageFileError);
  EXPECT_THROW(batch.AddNotation(&Store(), 5, Version(5, 1)), AddNotationWhileOutstandingReference);
  // A flush while a record is lent writes the run but keeps it where the borrower sees it.
  lent->Set<uint32_t>(40, 2);
  NotationFile::FlushBufferedWrite();
  EXPECT_EQ(OnDisk(4), Bytes(Version(4, 2)));
  EXPECT_EQ(batch.File(), &Store());
  NotationBuffer outside = Version(4, 2);
  EXPECT_THROW(batch.ReleaseNotationBuffer(&outside), InvalidNotationBufferRelease);
  EXPECT_THROW(batch.ReleaseNotationBuffer(reinterpret_cast<NotationBuffer*>(lent->bytes + 1)),
               InvalidNotationBufferRelease);
  batch.ReleaseNotationBuffer(lent);
  EXPECT_EQ(batch.Outstanding(), 0u);
  EXPECT_THROW(batch.ReleaseNotationBuffer(lent), InvalidNotationBufferRelease);
  EXPECT_THROW(batch.AddNotation(&Store(), 9, Version(9, 1)), NotationFileBufferError);
}

TEST_F(NotationStoreTest, TheSaveWritesBatchedRecordsIntoTheDatabase) {
  NotationFile::SetBufferedWrite(true);
  Store().Write(Version(0, 7), 0);
  Store().Write(Version(1, 8), 1);
  site->Save(kComputerId);
  EXPECT_EQ(Sql("select Sequence_Number, hex(NotationBuffer) from NOTATION_FILE where "
                "Site_Name = 'store' order by Sequence_Number;"),
            "0|" + Hex(Version(0, 7)) + "\n1|" + Hex(Version(1, 8)) + "\n");
  // From the database from now on; the local file stays, to be written over in place.
  EXPECT_TRUE(Store().inDatabaseOnly);
  struct stat before {};
  ASSERT_EQ(::stat(StorePath().c_str(), &before), 0);
  NotationBuffer read;
  Store().Read(read, 1);
  EXPECT_EQ(Hex(read), Hex(Version(1, 8)));
  // The next change takes the same file again: no file is made or removed by the pass.
  Store().Write(Version(1, 9), 1);
  NotationFile::FlushBufferedWrite();
  struct stat after {};
  ASSERT_EQ(::stat(StorePath().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(OnDisk(0), Bytes(Version(0, 7)));
  EXPECT_EQ(OnDisk(1), Bytes(Version(1, 9)));
  site->Save(kComputerId);
  EXPECT_EQ(Sql("select hex(NotationBuffer) from NOTATION_FILE where Site_Name = 'store' and "
                "Sequence_Number = 1;"),
            Hex(Version(1, 9)) + "\n");
}

// A file at a store's location that the store did not write (left by an earlier run, or by
// the last save, longer than the rows) is never read: it reads as no file, and the store's
// first write empties it or copies the rows over it and cuts it after them.
TEST_F(NotationStoreTest, AFileTheStoreDidNotWriteIsNeverReadAndIsWrittenOver) {
  Store().Write(Version(0, 1), 0);
  site->Save(kComputerId);
  const std::string stale = Bytes(Version(0, 66)) + Bytes(Version(1, 66)) + Bytes(Version(2, 66));
  struct Case {
    const char* name;
    bool inDatabase;  // restored from its rows, as at a start
  };
  for (const Case& c : {Case{"left by an earlier run, rows in the database", true},
                        Case{"left beside a store that has no rows", false}}) {
    SCOPED_TRACE(c.name);
    // A new store over the file, as a restart makes it.
    file->DeleteNotationFile(false);
    WriteFile(StorePath(), stale);
    Store().inDatabaseOnly = c.inDatabase;
    Store().New(2);
    EXPECT_FALSE(Store().HoldsLocalFile());
    NotationBuffer read;
    Store().Read(read, c.inDatabase ? 1 : 0);
    EXPECT_EQ(Hex(read), Hex(NotationBuffer())) << "the left file was read";
    Store().Write(Version(1, 2), 1);
    EXPECT_TRUE(Store().HoldsLocalFile());
    EXPECT_EQ(OnDisk(0),
              c.inDatabase ? Bytes(Version(0, 1)) : std::string(kNotationBufferSize, '\0'));
    EXPECT_EQ(OnDisk(1), Bytes(Version(1, 2)));
    EXPECT_EQ(OnDisk(2), "") << "the left file was not cut";
    Store().Read(read, 2);
    EXPECT_EQ(Hex(read), Hex(NotationBuffer()));
  }
}

TEST_F(NotationStoreTest, DatabaseRowsReadAsTheyAreAndOddBlobsAsZeros) {
  Store().Write(Record(0), 0);
  site->Save(kComputerId);
  uint32_t id = file->FileId();
  std::string ninetySix(192, 'A');
  Sql("insert into NOTATION_FILE values ('store', " + std::to_string(id) + ", 1, x'" + ninetySix +
      "');");
  Site::CloseSiteDataDb();
  struct Case {
    uint32_t sequence;
    std::string hex;
  };
  const Case cases[] = {
      {0, Hex(Record(0))},
      {1, Hex(NotationBuffer())},  // 96 bytes
      {2, Hex(NotationBuffer())},  // no row
  };
  for (const Case& k : cases) {
    NotationBuffer read;
    Store().Read(read, k.sequence);
    EXPECT_EQ(Hex(read), k.hex) << k.sequence;
  }
  // A save of a store still in the database only leaves the rows alone.
  std::string before =
      Sql("select count(*), group_concat(hex(NotationBuffer)) from NOTATION_FILE;");
  Store().WriteNotations(id, true);
  EXPECT_EQ(Sql("select count(*), group_concat(hex(NotationBuffer)) from NOTATION_FILE;"), before);
  // The first write copies the rows into the local file.
  Store().Write(Version(2, 5), 2);
  EXPECT_EQ(OnDisk(0), Bytes(Record(0)));
  EXPECT_EQ(OnDisk(2), Bytes(Version(2, 5)));
}

// A side-lined file's save keeps its local file; taken up again, the file's old records are
// not read and its first write empties it in place.
TEST_F(NotationStoreTest, ASideLinedFileKeepsItsLocalFileButNotItsRecords) {
  Store().Write(Version(0, 5), 0);
  Store().Write(Version(2, 5), 2);
  struct stat before {};
  ASSERT_EQ(::stat(StorePath().c_str(), &before), 0);
  file->SetSideLined(true);
  site->Save(kComputerId);
  struct stat kept {};
  ASSERT_EQ(::stat(StorePath().c_str(), &kept), 0) << "the save removed the file";
  EXPECT_EQ(kept.st_ino, before.st_ino);
  file->SetSideLined(false);
  Store().New(2);
  NotationBuffer read;
  Store().Read(read, 2);
  EXPECT_EQ(Hex(read), Hex(NotationBuffer())) << "an old record was read";
  Store().Write(Version(0, 6), 0);
  EXPECT_EQ(OnDisk(0), Bytes(Version(0, 6)));
  EXPECT_EQ(OnDisk(2), "");
  struct stat after {};
  ASSERT_EQ(::stat(StorePath().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(NotationStoreTest, AFileThatGoesWithBatchedRecordsLeavesNoNotationFile) {
  NotationFile::SetBufferedWrite(true);
  Store().Write(Version(0, 1), 0);
  std::string path = StorePath();
  site->DeleteMessageFile(file);
  file = nullptr;
  EXPECT_EQ(NotationFile::Batch().File(), nullptr);
  NotationFile::FlushBufferedWrite();
  EXPECT_FALSE(Exists(LocationAt(path)));
}

TEST_F(NotationStoreTest, FailuresBecomeMessageFileErrorsAndAreLoggedTwice) {
  Store().Write(Record(0), 0);
  BreakStore();
  struct Case {
    const char* operation;
    bool write;
  };
  for (const Case& k : {Case{"Write", true}, Case{"Read", false}}) {
    log.debug.clear();
    log.lines.clear();
    try {
      NotationBuffer b = Record(0);
      if (k.write)
        Store().Write(b, 0);
      else
        Store().Read(b, 0);
      ADD_FAILURE() << k.operation << " did not fail";
    } catch (const MessageFileError& e) {
      EXPECT_EQ(&e.File(), file);
    }
    std::string op = std::string("NotationFile::") + k.operation;
    ASSERT_EQ(log.debug.size(), 1u) << op;
    EXPECT_EQ(log.debug[0].rfind(op + " caught FileIOError ", 0), 0u) << log.debug[0];
    ASSERT_EQ(log.lines.size(), 1u) << op;
    EXPECT_EQ(
        log.lines[0].rfind("MFE: Turning FileIOError into MessageFileError in " + op + " (", 0), 0u)
        << log.lines[0];
  }
  RepairStore();
}

TEST_F(NotationStoreTest, ABatchWhoseWriteFailsKeepsItsRecords) {
  NotationFile::SetBufferedWrite(true);
  Store().Write(Version(0, 1), 0);
  Store().Write(Version(1, 1), 1);
  BreakStore();
  EXPECT_THROW(NotationFile::FlushBufferedWrite(), MessageFileError);
  EXPECT_EQ(NotationFile::Batch().File(), &Store());
  NotationBuffer read;
  Store().Read(read, 1);
  EXPECT_EQ(Hex(read), Hex(Version(1, 1)));
  RepairStore();
  NotationFile::SetBufferedWrite(false);
  EXPECT_EQ(OnDisk(0), Bytes(Version(0, 1)));
  EXPECT_EQ(OnDisk(1), Bytes(Version(1, 1)));
}

// A store of a few records keeps them in memory: no local file is made, not by the first
// write, not by the save, not by the next change; the save puts them into the database and
// frees the memory.
TEST_F(NotationStoreTest, AFewRecordsStayInMemoryUntilTheSaveAndNoFileIsMade) {
  NotationFile::SetMemoryBudget(filesOnly.Budget());
  NotationFile::SetBufferedWrite(true);
  Store().Write(Version(0, 1), 0);
  Store().Write(Version(1, 1), 1);
  NotationFile::FlushBufferedWrite();
  EXPECT_TRUE(Store().InMemory());
  EXPECT_EQ(NotationFile::MemoryInUse(), 2 * kNotationBufferSize);
  NotationBuffer read;
  Store().Read(read, 1);
  EXPECT_EQ(Hex(read), Hex(Version(1, 1)));
  Store().New(2);  // announced, never written: a zero record, as past a file's end
  site->Save(kComputerId);
  EXPECT_EQ(Sql("select Sequence_Number, hex(NotationBuffer) from NOTATION_FILE where "
                "Site_Name = 'store' order by Sequence_Number;"),
            "0|" + Hex(Version(0, 1)) + "\n1|" + Hex(Version(1, 1)) + "\n2|" +
                Hex(NotationBuffer()) + "\n");
  EXPECT_FALSE(Store().InMemory());
  EXPECT_EQ(NotationFile::MemoryInUse(), 0u);
  EXPECT_TRUE(Store().inDatabaseOnly);
  // The next change copies the rows into memory again.
  Store().Write(Version(1, 2), 1);
  EXPECT_TRUE(Store().InMemory());
  Store().Read(read, 0);
  EXPECT_EQ(Hex(read), Hex(Version(0, 1)));
  site->Save(kComputerId);
  EXPECT_EQ(Sql("select hex(NotationBuffer) from NOTATION_FILE where Site_Name = 'store' and "
                "Sequence_Number = 1;"),
            Hex(Version(1, 2)) + "\n");
  EXPECT_FALSE(Exists(Store().Location())) << "a local file was made";
  // A side-lined file's records in memory are nobody's: forgotten, the memory freed.
  Store().Write(Version(0, 3), 0);
  file->SetSideLined(true);
  EXPECT_EQ(NotationFile::MemoryInUse(), 0u);
  Store().Read(read, 0);
  EXPECT_EQ(Hex(read), Hex(NotationBuffer()));
  EXPECT_FALSE(Exists(Store().Location()));
}

// A site of many one-record stores keeps every store's record in memory however small the
// set budget: each store brings its own share, so no store of a large site makes a file that
// a small site's would not; the save stores every record all the same.
TEST_F(NotationStoreTest, ManySmallStoresStayInMemoryPastTheSetBudget) {
  NotationFile::SetMemoryBudget(3 * kNotationBufferSize);
  std::vector<MessageFile*> files{file};
  for (int k = 1; k < 12; ++k)
    files.push_back(AddFile(*site, "many" + std::to_string(k) + ".zqf", "message file"));
  for (MessageFile* f : files)
    f->GetNotationFile();
  for (std::size_t k = 0; k < files.size(); ++k) {
    NotationFile& store = files[k]->GetNotationFile();
    store.Write(Version(0, static_cast<uint32_t>(k)), 0);
    EXPECT_TRUE(store.InMemory()) << k;
    EXPECT_FALSE(Exists(store.Location())) << k << ": a local file was made";
  }
  EXPECT_EQ(NotationFile::MemoryInUse(), files.size() * kNotationBufferSize);
  site->Save(kComputerId);
  EXPECT_EQ(NotationFile::MemoryInUse(), 0u);
  EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where Site_Name = 'store';"),
            std::to_string(files.size()) + "\n");
  for (MessageFile* f : files)
    EXPECT_FALSE(Exists(f->GetNotationFile().Location()));
}

// Past one batch area of records, past the memory budget, or when the file is to be moved
// aside, the records move to the local file, where every later write goes; what the save
// stores is the same.
TEST_F(NotationStoreTest, RecordsLeaveMemoryForTheLocalFileWhenTheyOutgrowIt) {
  struct Case {
    const char* name;
    size_t budget;
    uint32_t records;   // written, 0 to records - 1
    bool moveAside;     // MoveToLocalFile after the writes
    uint32_t spillsAt;  // the record whose write finds the store's records in the file
  };
  const Case cases[] = {
      {"one record past the batch area", filesOnly.Budget(), NotationFileBuffer::kMaxRecords + 1,
       false, NotationFileBuffer::kMaxRecords},
      {"past the memory budget", 3 * kNotationBufferSize, 5, false, 3},
      {"moved aside", filesOnly.Budget(), 2, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file->DeleteNotationFile(true);
    NotationFile::SetMemoryBudget(c.budget);
    for (uint32_t n = 0; n < c.records; ++n) {
      Store().Write(Version(n, 4), n);
      EXPECT_EQ(Store().InMemory(), n < c.spillsAt) << n;
    }
    if (c.moveAside)
      Store().MoveToLocalFile();
    EXPECT_FALSE(Store().InMemory());
    EXPECT_EQ(NotationFile::MemoryInUse(), 0u);
    for (uint32_t n = 0; n < c.records; ++n) {
      EXPECT_EQ(OnDisk(n), Bytes(Version(n, 4))) << n;
      NotationBuffer read;
      Store().Read(read, n);
      EXPECT_EQ(Hex(read), Hex(Version(n, 4))) << n;
    }
    site->Save(kComputerId);
    EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where Site_Name = 'store';"),
              std::to_string(c.records) + "\n");
    EXPECT_EQ(Sql("select hex(NotationBuffer) from NOTATION_FILE where Site_Name = 'store' and "
                  "Sequence_Number = " +
                  std::to_string(c.records - 1) + ";"),
              Hex(Version(c.records - 1, 4)) + "\n");
  }
}

}  // namespace

}  // namespace orv::registry
