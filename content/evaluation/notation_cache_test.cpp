// The notation cache over real notation stores: eviction and write-back, the free list, a
// cache whose entries are all in use, write-backs that fail, buffered references on the
// write batch, and a save killed by SIGKILL. Records on disk are read with Python's struct.
#include "content/evaluation/notation_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "content/evaluation/index_site_services.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "testing/exchange/site_fixture.h"
#include "testing/foundation/kill_during_rounds.h"
#include "testing/trust/fake_site_services.h"
#include "testing/trust/notation_files_only.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// The stored layout, field by field.
const char kLayout[] = "<IIIIQIIIII4xHBBHHHHIqqqqQ";

// Stands in for the site's services and passes requests about a file's cached notations straight
// to the shared cache. Without these overrides the requests would not reach the cache that the
// tests inspect.
class CacheServices : public FakeSiteServices {
 public:
  void ReleaseCachedNotations(MessageFile& file) override {
    NotationCache::TheNotationCache()->ReleaseAll(file);
  }
  void DiscardCachedNotations(MessageFile& file) override {
    NotationCache::TheNotationCache()->Discard(file);
  }
  // The index entries a site load rebuilds from the rows.
  void RestoreAdvice(MessageFile&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                     const InspectionFingerprint&, uint64_t, bool, bool) override {
    // Only the number of calls matters: the kill test compares it with the rows that a site load
    // brings back, one call for each row.
    ++restored;
  }
  int restored = 0;
};

// Gives each test a site named "cache" with one file that has no records yet; Messages fills it,
// and the test reaches its records through locations. The helpers at the end compare what is on
// disk with a notation built in memory.
class NotationCacheTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    SiteServices::Install(&services);
    site = MakeSite("cache", OperatorSite(6));
    file = AddFile(*site, "many.zqf", "a message file");
  }
  // The order matters. Buffered writing is a static switch that a test left early by a failed
  // ASSERT may still have on. The cache is emptied while the locations still exist, because
  // dropping an entry also resets what GetCachedNotation returns on its location.
  void TearDown() override {
    NotationFile::SetBufferedWrite(false);
    cache()->ReleaseAll();
    locations.clear();
    SiteFixture::TearDown();
  }
  // These tests look at the local notation files.
  NotationFilesOnly filesOnly;
  // The cache is one object for the whole process, so entries left behind by one test would count
  // in the next; TearDown empties it for that reason.
  static NotationCache* cache() { return NotationCache::TheNotationCache(); }
  // n messages with stored records 0..n-1 (as Record(i) of the fixture).
  void Messages(uint32_t n, MessageFile* in = nullptr) {
    // Record numbers start at 0 in each file, but the locations are appended to one vector. After
    // Messages(166) and then Messages(1, other), locations[166] is record 0 of the other file.
    MessageFile* f = in ? in : file;
    for (uint32_t i = 0; i < n; ++i) {
      // The record has to be in the store before a reference is made to its location, since a
      // reference to a missing record throws. Each location covers ten positions: message 3 has
      // the range 30 to 39.
      f->GetNotationFile().Write(Record(i), i);
      locations.push_back(std::make_unique<MessageLocation>(
          *f, i, PersistentMessageLocationData{0x18, 10 * i, 10 * i + 9, 0}));
    }
  }
  std::string StorePath(MessageFile* f = nullptr) {
    return StringOf((f ? f : file)->GetNotationFile().Location().PathRef());
  }
  // One line per record of the local notation file as Python's struct reads it with the
  // stored layout: flags, range, parent distance, content id, the four dates, the report
  // sequence, action flags and code.
  std::vector<std::string> PythonRecords(const std::string& path) {
    // Reading with Python keeps the check independent of the C++ packing code. The loop runs over
    // whole 104-byte records, so a shorter tail would be ignored, and the slice 0:12 ends with the
    // action code.
    std::string script =
        "import struct, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "for i in range(len(d) // 104):\n"
        "    f = struct.unpack_from('" +
        std::string(kLayout) +
        "', d, i * 104)\n"
        "    print(' '.join(str(x) for x in f[0:12]))\n";
    // Both the script and the path go through ShellQuote because the script holds spaces, quotes
    // and line breaks that the shell would otherwise split or interpret.
    std::string out = CheckedOutput("python3 -c " + ShellQuote(script) + " " + ShellQuote(path));
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  // Must list the same twelve values in the same order as PythonRecords prints them, because tests
  // compare the two strings whole. An Instant counts microseconds and the record stores whole
  // seconds, hence the division by 1000000.
  static std::string Fields(const Notation& n) {
    auto seconds = [](const Instant& t) { return std::to_string(t.Microseconds() / 1000000); };
    return std::to_string(n.Flags()) + " " + std::to_string(n.Location().rangeBegin) + " " +
           std::to_string(n.Location().rangeEnd) + " " +
           std::to_string(n.Location().parentDistance) + " " + std::to_string(n.ContentId()) + " " +
           seconds(n.DateTrue()) + " " + seconds(n.DateFalse()) + " " + seconds(n.DateChanged()) +
           " " + seconds(n.DateAnalyzed()) + " " + std::to_string(n.ReportSequence()) + " " +
           std::to_string(n.GetActionState().actionFlags) + " " +
           std::to_string(n.GetActionState().actionCode);
  }
  // The notation that Record(i) holds, with the given report sequence.
  static Notation Expected(uint32_t i, uint32_t sequence) {
    // Built from the same packed record that Messages stores, so fields a test does not touch are
    // expected to come back unchanged.
    Notation n;
    n.Unpack(Record(i));
    n.SetReportSequence(sequence);
    return n;
  }

  CacheServices services;
  Site* site = nullptr;
  MessageFile* file = nullptr;
  // Held by pointer so that a location keeps its address while the vector grows; references and
  // cached entries made from it stay valid when Messages is called again.
  std::vector<std::unique_ptr<MessageLocation>> locations;
};

TEST_F(NotationCacheTest, EvictedChangesAreWrittenInTheStoredLayout) {
  Messages(200);
  for (uint32_t i = 0; i < 200; ++i) {
    // The reference ends with each pass, so its entry goes on the free list and can be evicted to
    // make room for a later one. That is why the count stays within the capacity here, while held
    // references push it beyond.
    NotationReference n(*locations[i]);
    n.Set()->SetReportSequence(5000 + i);
    EXPECT_LE(cache()->Count(), NotationCache::kCapacity);
  }
  EXPECT_EQ(cache()->Count(), NotationCache::kCapacity);
  EXPECT_TRUE(cache()->CheckFreeListInvariant());
  // The 34 released first were evicted and written; the rest wait, changed, in the cache.
  std::vector<std::string> onDisk = PythonRecords(StorePath());
  ASSERT_EQ(onDisk.size(), 200u);
  for (uint32_t i = 0; i < 200; ++i) {
    // With a capacity of 166, records 0 to 33 are evicted. Record 33 must show 5033 on disk, while
    // record 34 still shows the 0 it was first written with and keeps its change in memory.
    bool evicted = i < 200 - NotationCache::kCapacity;
    EXPECT_EQ(locations[i]->GetCachedNotation() == nullptr, evicted) << i;
    Notation expected = Expected(i, evicted ? 5000 + i : 0);
    if (evicted) {
      // Date changed is now, so take it from what was written.
      std::istringstream fields(onDisk[i]);
      std::string word;
      // Stops after the eighth word, which is the date changed: it follows flags, begin, end,
      // parent distance, content id, date true and date false. The value is in seconds and is
      // scaled back to microseconds below.
      for (int w = 0; w < 8 && fields >> word; ++w) {
      }
      expected.SetDateChanged(Instant(std::stoll(word) * 1000000));
    } else {
      // Set stamps the cached copy only, so the record of an entry that is still waiting has no
      // date changed yet.
      expected.SetDateChanged(Instant(0));
    }
    EXPECT_EQ(onDisk[i], Fields(expected)) << i;
  }
  // Writes the entries that were still waiting, so that from here on all 200 records carry their
  // new sequence. The text searched for is the sequence followed by action flags 1 and code 0, as
  // in " 5040 1 0".
  cache()->ReleaseAll(*file);
  EXPECT_EQ(cache()->Count(), 0u);
  onDisk = PythonRecords(StorePath());
  for (uint32_t i = 0; i < 200; ++i)
    EXPECT_NE(onDisk[i].find(" " + std::to_string(5000 + i) + " 1 0"), std::string::npos)
        << onDisk[i];
}

TEST_F(NotationCacheTest, AReleasedEntryIsTakenBackWithoutReadingTheStore) {
  Messages(3);
  CachedNotation* first = nullptr;
  {
    NotationReference n(*locations[1]);
    first = n.Cached();
    EXPECT_EQ(n->ReportSequence(), 0u);
  }
  // A released entry goes to the head of the free list. Releasing another one pushes it back, and
  // here, with two entries, that makes it the tail, the end from which entries are evicted.
  EXPECT_EQ(cache()->FreeHead(), first);
  { NotationReference other(*locations[2]); }
  EXPECT_EQ(cache()->FreeTail(), first);
  // The stored record changes behind the cache's back; the cached copy is what counts.
  NotationBuffer changed = Record(1);
  // Byte 40 is where the report sequence lies: 16 bytes of flags and range, 8 of content id and 16
  // of dates come before it. A read from the store would now give 77, so the 0 seen below proves
  // that the cached copy was used.
  changed.Set<uint32_t>(40, 77);
  file->GetNotationFile().Write(changed, 1);
  NotationReference again(*locations[1]);
  EXPECT_EQ(again.Cached(), first);
  EXPECT_EQ(again->ReportSequence(), 0u);
  // An entry in use must not be on the free list, or it could be evicted under the reference that
  // holds it.
  EXPECT_FALSE(cache()->IsOnFreeList(first));
  EXPECT_TRUE(cache()->CheckFreeListInvariant());
}

TEST_F(NotationCacheTest, ACacheWhoseEntriesAreAllInUseGrowsAndShrinksBack) {
  // Four more than the capacity, all held at once, so that no entry is free to be evicted and the
  // cache has to go beyond its limit.
  const uint32_t n = NotationCache::kCapacity + 4;
  Messages(n);
  std::vector<std::unique_ptr<NotationReference>> held;
  for (uint32_t i = 0; i < n; ++i) {
    held.push_back(std::make_unique<NotationReference>(*locations[i]));
    // Each held entry gets its own value, so an entry reused while still in use would show up as a
    // wrong sequence in the loop below.
    held.back()->Set()->SetReportSequence(i + 1);
  }
  EXPECT_EQ(cache()->Count(), n);
  for (uint32_t i = 0; i < n; ++i)
    EXPECT_EQ((*held[i])->ReportSequence(), i + 1);
  // Dropping the references brings the cache back to its capacity. The four entries that had to go
  // were changed, so their sequences 1 to 4 must be in records 0 to 3.
  held.clear();
  EXPECT_EQ(cache()->Count(), NotationCache::kCapacity);
  EXPECT_TRUE(cache()->CheckFreeListInvariant());
  std::vector<std::string> onDisk = PythonRecords(StorePath());
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_NE(onDisk[i].find(" " + std::to_string(i + 1) + " 1 0"), std::string::npos) << i;
}

TEST_F(NotationCacheTest, AWriteBackThatFailsKeepsTheChangeUntilItCanBeWritten) {
  MessageFile* other = AddFile(*site, "other.zqf", "another message file");
  Messages(NotationCache::kCapacity);
  Messages(1, other);
  {
    NotationReference n(*locations[0]);
    n.Set()->SetReportSequence(4242);
  }
  // The reference lives for one pass only. Using the other entries after record 0 fills the cache
  // and leaves record 0, the changed one, at the tail as the first candidate for eviction.
  for (uint32_t i = 1; i < NotationCache::kCapacity; ++i)
    NotationReference n(*locations[i]);
  EXPECT_EQ(cache()->Count(), NotationCache::kCapacity);
  EXPECT_EQ(cache()->FreeTail(), locations[0]->GetCachedNotation());
  // The notation file becomes a folder: every write to it fails.
  NotationFile& store = file->GetNotationFile();
  std::string path = StorePath();
  std::string saved = ReadFile(path);
  // Closed before the path is replaced, because a descriptor that is still open would go on
  // writing to the unlinked file and the write would succeed.
  store.RealClose();
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  // Cleared here so that a message found below can only come from the write-back that is about to
  // fail.
  services.lines.clear();
  // Room for another file's notation: the changed one cannot go, the next one goes instead.
  { NotationReference n(*locations.back()); }
  EXPECT_EQ(cache()->Count(), NotationCache::kCapacity);
  // Record 1 was released next after record 0 and is unchanged, so it can be dropped without
  // touching the broken store. The count therefore stays at the capacity even though the tail
  // could not be evicted.
  EXPECT_EQ(locations[1]->GetCachedNotation(), nullptr);
  // Not dropped: still cached and changed, and the failure is in the client log.
  ASSERT_NE(locations[0]->GetCachedNotation(), nullptr);
  EXPECT_TRUE(locations[0]->GetCachedNotation()->Changed());
  bool logged = false;
  for (const std::string& line : services.lines)
    logged = logged || line.find("could not be written") != std::string::npos;
  EXPECT_TRUE(logged);
  // Repaired: the next release writes it.
  ASSERT_EQ(::rmdir(path.c_str()), 0);
  // The restored file holds the old record 0, with sequence 0. Finding 4242 afterwards shows that
  // the change came from the entry kept in the cache.
  WriteFile(path, saved);
  cache()->ReleaseAll();
  EXPECT_EQ(locations[0]->GetCachedNotation(), nullptr);
  EXPECT_NE(PythonRecords(path)[0].find(" 4242 1 0"), std::string::npos);
}

TEST_F(NotationCacheTest, AMissingRecordFailsTheReferenceAndLeavesNoEntry) {
  Messages(1);
  // Record 5 of a file that holds only record 0.
  MessageLocation beyond(*file, 5, PersistentMessageLocationData{0x18, 0, 9, 0});
  uint32_t before = cache()->Count();
  services.lines.clear();
  // When a constructor throws, the destructor of that object does not run, so the reference cannot
  // clean up after itself later. The checks below make sure that the failed attempt left neither
  // an entry in the cache nor a link from the location.
  EXPECT_THROW(NotationReference n(beyond), MessageFileError);
  EXPECT_EQ(beyond.GetCachedNotation(), nullptr);
  EXPECT_EQ(cache()->Count(), before);
  ASSERT_FALSE(services.lines.empty());
  EXPECT_EQ(services.lines.back().rfind("MFE: Turning ", 0), 0u);
  EXPECT_TRUE(cache()->CheckFreeListInvariant());
}

TEST_F(NotationCacheTest, RecordsThatAreNoNotationFailAsTheFilesError) {
  Messages(1);
  NotationBuffer reversed = Record(0);
  // Offsets 4 and 8 are the begin and the end of the range. Setting both to 9 makes an empty
  // range, which fails as a notation although the record has its full size.
  reversed.Set<uint32_t>(4, 9);
  reversed.Set<uint32_t>(8, 9);
  file->GetNotationFile().Write(reversed, 1);
  site->Save(kComputerId);
  uint32_t id = file->FileId();
  // Adds row 2 by hand, because the store would not write such a record: 192 hex digits make 96
  // bytes, 8 short of the 104 of the current layout.
  Sql("insert into NOTATION_FILE values ('cache', " + std::to_string(id) + ", 2, x'" +
      std::string(192, '1') + "');");
  Site::CloseSiteDataDb();
  struct Case {
    const char* id;
    bool inDatabase;
    uint32_t sequence;
    bool fails;
  };
  // The database cases come first on purpose. The first local case creates the local file, after
  // which the file is no longer in the database only and the earlier cases could not be run.
  const Case cases[] = {
      {"database-row", true, 0, false},     {"database-empty-range", true, 1, true},
      {"database-96-bytes", true, 2, true}, {"database-no-row", true, 3, true},
      {"local-record", false, 0, false},    {"local-past-the-end", false, 7, true},
  };
  for (const Case& k : cases) {
    if (!k.inDatabase && file->GetNotationFile().inDatabaseOnly)
      WriteNotation(*file, Expected(0, 0), 0);  // makes the local file
    ASSERT_EQ(file->GetNotationFile().inDatabaseOnly, k.inDatabase) << k.id;
    services.lines.clear();
    Notation n;
    if (k.fails) {
      EXPECT_THROW(ReadNotation(*file, n, k.sequence), MessageFileError) << k.id;
      // Whatever the cause, each failing read must leave exactly one log line with the same text,
      // so a caller sees a single kind of error for a bad range, a short row and a missing record.
      ASSERT_EQ(services.lines.size(), 1u) << k.id;
      EXPECT_EQ(services.lines[0],
                "MFE: Turning DebuggableException into MessageFileError in NotationFile::Read "
                "(InvalidNotation)");
    } else {
      ReadNotation(*file, n, k.sequence);
      EXPECT_EQ(n.ContentId(), 1000u) << k.id;
    }
  }
}

TEST_F(NotationCacheTest, ANewMessageGetsAFreshNotationWrittenOnRelease) {
  struct Case {
    uint32_t flags;
    bool dateTrue;
  };
  // The two flag values differ in bit 0x08. With it (0x18) the new notation gets a date true;
  // without it (0x10) it gets a date false, and the other date stays unset.
  const Case cases[] = {{0x18, true}, {0x10, false}};
  uint32_t ordinal = 0;
  for (const Case& k : cases) {
    MessageLocation where(*file, ordinal, PersistentMessageLocationData{k.flags, 0, 50, 0});
    CachedNotation* made = cache()->AddNewReference(where, 900 + ordinal);
    EXPECT_TRUE(made->Changed());
    EXPECT_EQ(made->ContentId(), 900u + ordinal);
    EXPECT_EQ(made->GetActionState().actionFlags, 1u);
    EXPECT_EQ(made->DateTrue() != Instant(), k.dateTrue);
    EXPECT_EQ(made->DateFalse() != Instant(), !k.dateTrue);
    // The store already counts the new record while the entry is still held, before the release
    // that the test reads back from disk.
    EXPECT_EQ(file->GetNotationFile().Count(), ordinal + 1);
    // AddNewReference returns an entry that is in use, and there is no NotationReference to end
    // that use, so it is given up by hand before the release.
    cache()->DeleteCacheReference(made);
    cache()->ReleaseAll(*file);
    EXPECT_EQ(where.GetCachedNotation(), nullptr);
    std::vector<std::string> onDisk = PythonRecords(StorePath());
    ASSERT_EQ(onDisk.size(), ordinal + 1);
    // rfind with position 0 matches only at the start of the line. For the first case the line
    // must begin with "24 0 50 0 900 ", for the second with "16 0 50 0 901 ".
    EXPECT_EQ(onDisk[ordinal].rfind(
                  std::to_string(k.flags) + " 0 50 0 " + std::to_string(900 + ordinal) + " ", 0),
              0u)
        << onDisk[ordinal];
    ++ordinal;
  }
}

TEST_F(NotationCacheTest, ChangesOfASideLinedFileAreNotWritten) {
  Messages(1);
  {
    NotationReference n(*locations[0]);
    n.Set()->SetReportSequence(31);
  }
  // Set after the change and before the release, so the cache holds a changed entry whose file
  // must no longer be written. The record on disk keeps its old sequence.
  file->SetSideLined(true);
  cache()->ReleaseAll();
  EXPECT_EQ(PythonRecords(StorePath())[0].find(" 31 1 0"), std::string::npos);
}

TEST_F(NotationCacheTest, ADeletedFileTakesItsCachedNotationsWithIt) {
  // The index's own services, as the agent runs them, answer the file's going.
  BasicFakeSiteServices<IndexSiteServices> index;
  SiteServices::Install(&index);
  Messages(1);
  MessageFile* other = AddFile(*site, "other.zqf", "another message file");
  Messages(2, other);
  { NotationReference n(*locations[0]); }
  {
    // One of the two entries of the file to be deleted is changed and the other is not, so both
    // kinds have to go with the file.
    NotationReference n(*locations[1]);
    n.Set()->SetReportSequence(12);
  }
  { NotationReference n(*locations[2]); }
  EXPECT_EQ(cache()->Count(), 3u);
  std::string path = StorePath(other);
  site->DeleteMessageFile(other);
  // Only the other file's entries go; a kept one would be read after its file was freed.
  EXPECT_EQ(cache()->Count(), 1u);
  EXPECT_NE(locations[0]->GetCachedNotation(), nullptr);
  EXPECT_TRUE(cache()->CheckFreeListInvariant());
  cache()->ReleaseAll();
  EXPECT_EQ(cache()->Count(), 0u);
  // The changed entry must not bring the deleted notation file back through a late write.
  EXPECT_FALSE(Exists(LocationAt(path)));
  // The message is evaluated only when the check fails, so lines[0] is not read from an empty
  // list.
  EXPECT_TRUE(index.lines.empty()) << index.lines[0];
  // The services installed above are a local of this test. The fixture's own are put back before
  // it is destroyed, since TearDown still works with the site.
  SiteServices::Install(&services);
}

TEST_F(NotationCacheTest, SettingPullsAFutureAnalysisDateBack) {
  Messages(1);
  NotationReference n(*locations[0]);
  site->SetChanged();
  Instant future = Instant::Now() + TimeInterval::Second() * 3600;
  // SetMutable gives write access without adjusting the date, so the future value, an hour ahead,
  // stays until Set is called.
  n.SetMutable()->SetDateAnalyzed(future);
  EXPECT_EQ(n->DateAnalyzed(), future);
  Instant before = Instant::Now();
  n.Set();
  EXPECT_LE(n->DateAnalyzed(), before);
  // Together with the check above this allows a window of two seconds before the clock reading
  // taken ahead of Set, so the date is pulled back to about now and not cleared.
  EXPECT_GE(n->DateAnalyzed(), before - TimeInterval::Second() * 2);
  EXPECT_TRUE(n.Cached()->Changed());
  EXPECT_TRUE(site->Changed());
}

TEST_F(NotationCacheTest, BufferedReferencesShareABatchRecordAndKeepEveryChange) {
  Messages(3);
  NotationFile::SetBufferedWrite(true);
  NotationFile& store = file->GetNotationFile();
  // Writing records 1 and 2 again while buffering is on puts them in the batch. Record 0 is left
  // out, so a reference to it has to go through the cache.
  store.Write(Record(1), 1);
  store.Write(Record(2), 2);
  {
    BufferedNotationReference first(*locations[1]);
    ASSERT_TRUE(first.ThroughBatch());
    {
      BufferedNotationReference second(*locations[1]);
      // Both references must work on the same batch record; with separate copies, the one that
      // ends last could overwrite the other's change.
      EXPECT_EQ(first.operator->(), second.operator->());
      // The sharer that changes it is not the last to go: the change must survive.
      second.Set()->SetReportSequence(66);
    }
    EXPECT_EQ(first->ReportSequence(), 66u);
    BufferedNotationReference plain(*locations[0]);
    EXPECT_FALSE(plain.ThroughBatch());
  }
  // With the references gone the batch has no record in use, and the read below still sees the
  // change before buffering is switched off.
  EXPECT_EQ(NotationFile::Batch().Outstanding(), 0u);
  NotationBuffer read;
  store.Read(read, 1);
  EXPECT_EQ(read.Get<uint32_t>(40), 66u);
  // Switching buffering off brings the batch to the file, which is why Python can read the change
  // only after this line.
  NotationFile::SetBufferedWrite(false);
  EXPECT_NE(PythonRecords(StorePath())[1].find(" 66 1 0"), std::string::npos);
  // The one entry is that of record 0; the references through the batch took no place in the
  // cache.
  EXPECT_EQ(cache()->Count(), 1u);
}

// A child changes every notation of a site and saves, round after round; SIGKILL stops it
// at a moment of its work. The database then holds one round's notations, never a mix.
TEST_F(NotationCacheTest, AKilledSaveLeavesTheOldOrTheNewNotations) {
  // Gives 360 rows. The file made in SetUp has no records and adds none to that count.
  const int kFiles = 12, kMessages = 30;
  std::vector<MessageFile*> files;
  for (int f = 0; f < kFiles; ++f) {
    files.push_back(AddFile(*site, "f" + std::to_string(f) + ".zqf", "content"));
    Messages(kMessages, files.back());
  }
  site->Save(kComputerId);
  cache()->ReleaseAll();
  locations.clear();
  // An SQLite connection must not be carried across a fork, so it is closed before the child
  // starts, here for the first trial and at the end of the loop for the later ones.
  Site::CloseSiteDataDb();
  std::mt19937 random(20261227);
  for (int trial = 0; trial < 6; ++trial) {
    // Between 1 and 4 rounds. The generator has a fixed seed, so each run uses the same sequence
    // of round counts, although the moment of the kill varies.
    int roundsBeforeKill = 1 + static_cast<int>(random() % 4);
    // A failed ASSERT in a called function only leaves that function; the wrapper makes such a
    // failure end the test.
    ASSERT_NO_FATAL_FAILURE(KillDuringRounds(roundsBeforeKill, [&](const RoundDone& roundDone) {
      std::vector<std::unique_ptr<MessageLocation>> where;
      for (MessageFile* f : files)
        for (uint32_t i = 0; i < kMessages; ++i)
          where.push_back(std::make_unique<MessageLocation>(
              *f, i, PersistentMessageLocationData{0x18, 10 * i, 10 * i + 9, 0}));
      for (uint32_t round = 1;; ++round) {
        NotationFile::SetBufferedWrite(true);
        for (auto& w : where) {
          BufferedNotationReference n(*w);
          n.SetMutable()->SetReportSequence(round);
        }
        // Ends buffering before the save, so that the round's changes have left the batch and the
        // save can take them up.
        NotationFile::SetBufferedWrite(false);
        site->Save(kComputerId);
        if (!roundDone())
          return;
      }
    }));
    // One report sequence over all rows: the last saved round, or the next one when the kill
    // came after its commit.
    std::string sequences =
        Sql("select count(*), count(distinct substr(hex(NotationBuffer), 81, 8)) from "
            "NOTATION_FILE where Site_Name = 'cache';");
    // The count shows that no row was lost, and the single distinct value that rounds were not
    // mixed. In hex each byte takes two digits and substr counts from 1, so byte 40 starts at
    // digit 81.
    EXPECT_EQ(sequences, std::to_string(kFiles * kMessages) + "|1\n") << "trial " << trial;
    std::string round =
        Sql("select distinct substr(hex(NotationBuffer), 81, 8) from NOTATION_FILE where "
            "Site_Name = 'cache';");
    uint32_t saved = 0;
    // The number is stored with its lowest byte first, so the bytes are taken from the last to the
    // first. "03000000" gives 0 for b = 3, 2 and 1, and then 0 * 256 + 3 = 3.
    for (int b = 3; b >= 0; --b)
      saved = saved * 256 + static_cast<uint32_t>(std::stoul(round.substr(2 * b, 2), nullptr, 16));
    EXPECT_TRUE(saved == static_cast<uint32_t>(roundsBeforeKill) ||
                saved == static_cast<uint32_t>(roundsBeforeKill) + 1)
        << "trial " << trial << " saved round " << saved << " after " << roundsBeforeKill;

    // A restart: the site loads, its index entries come back from the rows, and every
    // notation reads as the saved round.
    Site::DestroyAll();
    Site* action = MakeSite("actionsite", MailboxSite());
    services.restored = 0;
    site = Site::Load(U8("cache"), action, kComputerId);
    ASSERT_NE(site, nullptr) << "trial " << trial;
    EXPECT_EQ(services.restored, kFiles * kMessages) << "trial " << trial;
    // The earlier file pointers went with the destroyed sites. They are looked up again in the
    // loaded site, both for the checks here and for the child of the next trial.
    files.clear();
    for (int f = 0; f < kFiles; ++f) {
      files.push_back(site->FindMessageFile(
          site->SiteFolder().Child(TextRef("f" + std::to_string(f) + ".zqf"))));
      ASSERT_NE(files.back(), nullptr);
      // The first and the last record of each file, 0 and 29.
      for (uint32_t i : {0u, static_cast<uint32_t>(kMessages - 1)}) {
        locations.push_back(std::make_unique<MessageLocation>(
            *files.back(), i, PersistentMessageLocationData{0x18, 10 * i, 10 * i + 9, 0}));
        NotationReference n(*locations.back());
        EXPECT_EQ(n->ReportSequence(), saved) << "trial " << trial << " file " << f;
        EXPECT_EQ(n->ContentId(), 1000u + i);
      }
    }
    // Leaves things as the next trial needs them: no cached entries that refer to these locations,
    // and no open database when the next child starts.
    cache()->ReleaseAll();
    locations.clear();
    Site::CloseSiteDataDb();
  }
}

}  // namespace

}  // namespace orv::evaluation
