// The notation holder over real site databases and notation files: a message file replaced
// by a newer version that keeps some messages and loses others, with its notations in the
// local file or only in the database; files that go; a holder never committed; records that
// cannot be read; and updates killed by SIGKILL. Records are read with Python's struct,
// rows with the sqlite3 command line.
#include "content/evaluation/notation_holder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "content/evaluation/notation_cache.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "testing/exchange/site_fixture.h"
#include "testing/foundation/held_memory.h"
#include "testing/foundation/kill_during_rounds.h"
#include "testing/trust/fake_site_services.h"
#include "testing/trust/notation_files_only.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// A file that goes takes its cached notations along, as in the index's own services.
class HolderServices : public FakeSiteServices {
 public:
  void ReleaseCachedNotations(MessageFile& file) override {
    NotationCache::TheNotationCache()->ReleaseAll(file);
  }
  void DiscardCachedNotations(MessageFile& file) override {
    NotationCache::TheNotationCache()->Discard(file);
  }
};

// One message of a file version: its id and flags; its range follows from its ordinal.
struct Message {
  unsigned long long id;
  MessageFlags flags;
};

PersistentMessageLocationData Where(uint32_t ordinal, MessageFlags flags, uint32_t shift = 0) {
  return PersistentMessageLocationData{flags, 100 * ordinal + shift, 100 * ordinal + 99 + shift, 0};
}

// The remaining ids the callback was given, with their site's name.
std::vector<std::string> remaining;
void Remember(unsigned long long id, const Site& site) {
  remaining.push_back(std::to_string(id) + "@" + StringOf(site.Name()));
}

class NotationHolderTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    SiteServices::Install(&services);
    remaining.clear();
    site = MakeSite("holder", OperatorSite(4));
    file = AddFile(*site, "news.zqf", "version 1");
  }
  void TearDown() override {
    NotationFile::SetBufferedWrite(false);
    NotationCache::TheNotationCache()->ReleaseAll();
    SiteFixture::TearDown();
  }

  // These tests look at the local notation files, unless a test says otherwise.
  NotationFilesOnly filesOnly;
  // The old version's notations: message i of `messages` with a state that says where it
  // came from (report sequence 500 + id, action word 7000 + id, date false for the
  // non-relevant).
  static void WriteOld(MessageFile& f, const std::vector<Message>& messages) {
    for (uint32_t i = 0; i < messages.size(); ++i) {
      Notation n(messages[i].id, Where(i, messages[i].flags));
      n.SetDateTrue(Instant(900000000ll * 1000000));
      n.SetDateFalse((messages[i].flags & MessageFlag::relevant) ? Instant()
                                                                 : Instant(900000100ll * 1000000));
      n.SetDateChanged(Instant(900000200ll * 1000000));
      n.SetReportSequence(static_cast<unsigned>(500 + messages[i].id));
      n.GetActionState().word = static_cast<uint32_t>(7000 + messages[i].id);
      WriteNotation(f, n, i);
    }
  }

  // Every record of the file's local notation file as Python's struct reads it: flags,
  // range begin, range end, id, date true, date false, report sequence, action word.
  std::vector<std::string> Records(MessageFile& f) {
    NotationFile::FlushBufferedWrite();
    std::string path = StringOf(f.GetNotationFileLocation().PathRef());
    std::string script =
        "import struct, sys, os\n"
        "p = sys.argv[1]\n"
        "d = open(p, 'rb').read() if os.path.exists(p) else b''\n"
        "for i in range(len(d) // 104):\n"
        "    f = struct.unpack_from('<IIIIQIIIII4xHBBHHHHIqqqqQ', d, i * 104)\n"
        "    print(f[0], f[1], f[2], f[4], f[5], f[6], f[9], f[17])\n";
    return Lines(CheckedOutput("python3 -c " + ShellQuote(script) + " " + ShellQuote(path)));
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  // A record as Records prints it: taken over (the old state of message id) or fresh.
  static std::string TakenOver(uint32_t ordinal, MessageFlags oldFlags, unsigned long long id,
                               uint32_t shift = 0) {
    PersistentMessageLocationData w = Where(ordinal, 0, shift);
    std::string dateFalse = (oldFlags & MessageFlag::relevant) ? "0" : "900000100";
    return std::to_string(oldFlags) + " " + std::to_string(w.rangeBegin) + " " +
           std::to_string(w.rangeEnd) + " " + std::to_string(id) + " 900000000 " + dateFalse + " " +
           std::to_string(500 + id) + " " + std::to_string(7000 + id);
  }
  static std::string Fresh(uint32_t ordinal, MessageFlags flags, unsigned long long id,
                           uint32_t shift = 0) {
    PersistentMessageLocationData w = Where(ordinal, 0, shift);
    return std::to_string(flags) + " " + std::to_string(w.rangeBegin) + " " +
           std::to_string(w.rangeEnd) + " " + std::to_string(id) + " 0 0 0 0";
  }
  std::vector<MessageFlags> Transfer(const NotationHolder& holder, MessageFile& f,
                                     const std::vector<Message>& messages, uint32_t shift = 0) {
    std::vector<MessageFlags> flags;
    for (uint32_t i = 0; i < messages.size(); ++i)
      flags.push_back(
          holder.TransferNotation(f, messages[i].id, i, Where(i, messages[i].flags, shift), false));
    return flags;
  }
  // The end of the update after a stop, once it merged what the carry held: it reports what
  // nobody took over (the list written to out), drops the carry and commits.
  static void EndWithoutTheCarry(NotationHolder& holder, const std::string& out,
                                 const FileLocation& carry) {
    holder.TransferRemaining(LocationAt(out), &Remember);
    NotationHolder::RemoveCarry(carry);
    holder.Commit();
  }
  std::string TempPath(MessageFile& f) const {
    return StringOf(f.GetTempNotationFileLocation().PathRef());
  }

  HolderServices services;
  Site* site = nullptr;
  MessageFile* file = nullptr;
};

const MessageFlags kLeaf = MessageFlag::leaf;
const MessageFlags kRelevantLeaf = MessageFlag::leaf | MessageFlag::relevant;
const MessageFlags kMarkedLeaf = kRelevantLeaf | MessageFlag::userNotify;

// A newer version keeps messages 3, 4 and 5 (in new places), loses 1 and 2 and brings 6 and
// 7; the old notations lie in the local file, or only in the site database after a save.
TEST_F(NotationHolderTest, ANewerVersionKeepsTheStateOfTheMessagesItKeeps) {
  for (bool databaseOnly : {false, true}) {
    SCOPED_TRACE(databaseOnly ? "in the database only" : "in the local file");
    remaining.clear();
    MessageFile* f = AddFile(*site, databaseOnly ? "db.zqf" : "local.zqf", "version 1");
    WriteOld(
        *f,
        {{1, kMarkedLeaf}, {2, kRelevantLeaf}, {3, kMarkedLeaf}, {4, kLeaf}, {5, kRelevantLeaf}});
    site->Save(kComputerId);
    if (databaseOnly) {
      f->SiteDataContainsNotations();
      ASSERT_TRUE(f->GetNotationFile().inDatabaseOnly);
      // The save leaves the local file; what it holds now is not read, the rows are.
      WriteFile(StringOf(f->GetNotationFileLocation().PathRef()),
                std::string(5 * kNotationBufferSize, 'Z'));
    }
    std::string irrelevant = root.Path() + "/irrelevant" + (databaseOnly ? "1" : "0");
    {
      NotationHolder holder;
      holder.Add(*f);
      ASSERT_EQ(holder.Items().size(), 1u);
      EXPECT_EQ(holder.Items()[0]->Entries().size(), 5u);
      EXPECT_TRUE(Exists(f->GetTempNotationFileLocation()));
      EXPECT_EQ(f->GetNotationFile().Count(), 0u);
      std::vector<MessageFlags> flags =
          Transfer(holder, *f, {{5, kLeaf}, {3, kLeaf}, {6, kLeaf}, {4, kLeaf}, {7, kLeaf}}, 7);
      EXPECT_EQ(flags,
                (std::vector<MessageFlags>{kRelevantLeaf, kMarkedLeaf, kLeaf, kLeaf, kLeaf}));
      holder.TransferRemaining(LocationAt(irrelevant), &Remember);
      holder.Commit();
    }
    EXPECT_FALSE(Exists(f->GetTempNotationFileLocation()));
    std::vector<std::string> records = Records(*f);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], TakenOver(0, kRelevantLeaf, 5, 7));
    EXPECT_EQ(records[1], TakenOver(1, kMarkedLeaf, 3, 7));
    EXPECT_EQ(records[3], TakenOver(3, kLeaf, 4, 7));
    // New messages: fresh state.
    EXPECT_EQ(records[2], Fresh(2, kLeaf, 6, 7));
    EXPECT_EQ(records[4], Fresh(4, kLeaf, 7, 7));
    // 1 and 2 went: both had a relevance history; 1 was marked for the next report.
    EXPECT_EQ(remaining, (std::vector<std::string>{"1@holder", "2@holder"}));
    EXPECT_EQ(ReadFile(irrelevant), "-1\r\n!2\r\n");
    // The save replaces the file's rows with the new version's.
    site->Save(kComputerId);
    EXPECT_EQ(Sql("select count(*), min(length(NotationBuffer)) from NOTATION_FILE where "
                  "Site_Name = 'holder' and File_Id = " +
                  std::to_string(f->FileId()) + ";"),
              "5|104\n");
    EXPECT_EQ(Sql("select group_concat(substr(hex(NotationBuffer), 33, 2), ',') from (select "
                  "NotationBuffer from NOTATION_FILE where Site_Name = 'holder' and File_Id = " +
                  std::to_string(f->FileId()) + " order by Sequence_Number);"),
              "05,03,06,04,07\n");
  }
}

// A version that loses most messages leaves no old record behind its own.
TEST_F(NotationHolderTest, AShorterVersionLeavesNoOldRecordsBehind) {
  std::vector<Message> old;
  for (unsigned long long id = 1; id <= 60; ++id)
    old.push_back({id, kRelevantLeaf});
  WriteOld(*file, old);
  {
    NotationHolder holder(*file);
    Transfer(holder, *file, {{40, kLeaf}, {41, kLeaf}});
    holder.Commit();
  }
  std::vector<std::string> records = Records(*file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], TakenOver(0, kRelevantLeaf, 40));
  EXPECT_EQ(records[1], TakenOver(1, kRelevantLeaf, 41));
  EXPECT_EQ(file->GetNotationFile().Count(), 2u);
  site->Save(kComputerId);
  EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where Site_Name = 'holder';"), "2\n");
}

// The file keeps its store across the new version, emptied: whether the old records lay in
// a local file the pool held open, only in the database, or still in the write batch,
// nothing of them is read, written or saved under the new version, and the state taken
// over is the old version's.
TEST_F(NotationHolderTest, TheStoreStartsAfreshInPlaceWhereverTheOldRecordsLay) {
  enum Where { kOpenLocalFile, kDatabaseOnly, kWriteBatch };
  const struct {
    Where where;
    const char* name;
  } cases[] = {
      {kOpenLocalFile, "open.zqf"}, {kDatabaseOnly, "saved.zqf"}, {kWriteBatch, "batched.zqf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageFile* f = AddFile(*site, c.name, "version 1");
    NotationFile::SetBufferedWrite(c.where == kWriteBatch);
    WriteOld(*f, {{1, kRelevantLeaf},
                  {2, kMarkedLeaf},
                  {3, kLeaf},
                  {4, kRelevantLeaf},
                  {5, kLeaf},
                  {6, kMarkedLeaf}});
    NotationFile* store = &f->GetNotationFile();
    if (c.where == kOpenLocalFile) {
      NotationBuffer first;
      store->Read(first, 0);
      ASSERT_TRUE(store->IsOpen());
    } else if (c.where == kDatabaseOnly) {
      site->Save(kComputerId);
      f->SiteDataContainsNotations();
      ASSERT_TRUE(store->inDatabaseOnly);
    } else {
      ASSERT_EQ(NotationFile::Batch().File(), store);
    }
    {
      NotationHolder holder(*f);
      EXPECT_EQ(&f->GetNotationFile(), store);
      EXPECT_EQ(store->Count(), 0u);
      Transfer(holder, *f, {{5, kLeaf}, {2, kLeaf}, {9, kLeaf}}, 3);
      holder.Commit();
    }
    EXPECT_EQ(&f->GetNotationFile(), store);
    EXPECT_FALSE(Exists(f->GetTempNotationFileLocation()));
    EXPECT_EQ(Records(*f),
              (std::vector<std::string>{TakenOver(0, kLeaf, 5, 3), TakenOver(1, kMarkedLeaf, 2, 3),
                                        Fresh(2, kLeaf, 9, 3)}));
    EXPECT_EQ(store->Count(), 3u);
    NotationFile::SetBufferedWrite(false);
    site->Save(kComputerId);
    EXPECT_EQ(Sql("select group_concat(substr(hex(NotationBuffer), 33, 2), ',') from (select "
                  "NotationBuffer from NOTATION_FILE where Site_Name = 'holder' and File_Id = " +
                  std::to_string(f->FileId()) + " order by Sequence_Number);"),
              "05,02,09\n");
  }
}

// Which held records can pass their state on: leaves and the leaders of multi-action groups
// (a group record inside the range of the last group is a member, not a leader); which
// have a relevance history.
TEST_F(NotationHolderTest, LeavesAndGroupLeadersAreHeldWithTheirMarks) {
  const MessageFlags group = MessageFlag::multiActionGroup;
  std::vector<Message> old = {
      {10, MessageFlag::relevant},          // a container: not held
      {11, group | MessageFlag::relevant},  // starts a group (100..299)
      {12, group | kLeaf},                  // inside the group, a leaf: held as a leaf
      {13, kMarkedLeaf},
      {14, kLeaf},                          // not relevant, but a date false
      {15, kRelevantLeaf},                  // its action state in use: no history mark
      {16, group | MessageFlag::relevant},  // inside the group: a member, not held
      {17, group},                          // outside it: starts a new group
  };
  for (uint32_t i = 0; i < old.size(); ++i) {
    PersistentMessageLocationData w = Where(i, old[i].flags);
    if (i == 1)
      w.rangeEnd = 299;
    if (i == 2)
      w = PersistentMessageLocationData{old[i].flags, 150, 250, 1};
    if (i == 6)
      w = PersistentMessageLocationData{old[i].flags, 160, 170, 5};
    Notation n(old[i].id, w);
    if (!(old[i].flags & MessageFlag::relevant))
      n.SetDateFalse(Instant(900000100ll * 1000000));
    if (old[i].id == 15)
      n.GetActionState().actionFlags = 0x11;
    WriteNotation(*file, n, i);
  }
  NotationHolder holder(*file);
  std::map<unsigned long long, std::pair<uint32_t, uint8_t>> held;
  for (const auto& e : holder.Items()[0]->Entries())
    held[e.contentId] = {e.ordinal, e.marks};
  using Held = std::map<unsigned long long, std::pair<uint32_t, uint8_t>>;
  EXPECT_EQ(held, (Held{{11, {1, HeldMark::relevanceHistory}},
                        {12, {2, HeldMark::relevanceHistory}},
                        {13, {3, HeldMark::relevanceHistory | HeldMark::reportMarked}},
                        {14, {4, HeldMark::relevanceHistory}},
                        {15, {5, 0}},
                        {17, {7, HeldMark::relevanceHistory}}}));
  holder.Commit();
}

TEST_F(NotationHolderTest, DuplicateIdsAndContainers) {
  WriteOld(*file, {{8, kMarkedLeaf}, {8, kRelevantLeaf}, {9, kRelevantLeaf}});
  std::string irrelevant = root.Path() + "/irrelevant";
  {
    NotationHolder holder(*file);
    // 8 takes over the first record with its id; 9 comes as a container and starts afresh.
    std::vector<MessageFlags> flags = Transfer(holder, *file, {{8, kLeaf}, {9, 0}});
    EXPECT_EQ(flags[0], kMarkedLeaf);
    EXPECT_EQ(flags[1], MessageFlag::relevant | MessageFlag::beenRelevant);
    holder.TransferRemaining(LocationAt(irrelevant), &Remember);
    holder.Commit();
  }
  std::vector<std::string> records = Records(*file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], TakenOver(0, kMarkedLeaf, 8));
  // The container: relevant now, no old dates, report sequence or action word.
  std::istringstream container(records[1]);
  std::vector<long long> f;
  for (long long v; container >> v;)
    f.push_back(v);
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[0], MessageFlag::relevant | MessageFlag::beenRelevant);
  EXPECT_GT(f[4], 1700000000);  // date true: now
  EXPECT_EQ(f[6], 0);
  EXPECT_EQ(f[7], 0);
  // The second 8 and the 9 nobody took over.
  EXPECT_EQ(remaining, (std::vector<std::string>{"8@holder", "9@holder"}));
  EXPECT_EQ(ReadFile(irrelevant), "!8\r\n!9\r\n");
}

// The first record of a duplicate id is taken over whether the file holds a few entries
// (found by a scan) or many (found through a map of its own), ids of files of either size.
TEST_F(NotationHolderTest, TheFirstRecordOfAnIdIsTakenOverInSmallAndLargeFiles) {
  for (uint32_t count : {3u, 8u, 9u, 40u}) {
    SCOPED_TRACE(std::to_string(count) + " entries");
    remaining.clear();
    MessageFile* f = AddFile(*site, "many-" + std::to_string(count) + ".zqf", "version 1");
    // Ids 100.. in turn, the last one the first's again.
    std::vector<Message> old;
    for (uint32_t i = 0; i + 1 < count; ++i)
      old.push_back({100 + i, i == 0 ? kMarkedLeaf : kRelevantLeaf});
    old.push_back({100, kRelevantLeaf});
    WriteOld(*f, old);
    // The new version keeps the first id and the last distinct one, and brings 999.
    const unsigned long long last = 100 + count - 2;
    {
      NotationHolder holder(Holding::untilReached);
      holder.Add(*f);
      holder.Reach(*f);
      std::vector<MessageFlags> flags =
          Transfer(holder, *f, {{last, kLeaf}, {100, kLeaf}, {999, kLeaf}});
      EXPECT_EQ(flags[0], kRelevantLeaf);
      EXPECT_EQ(flags[1], kMarkedLeaf);
      EXPECT_EQ(flags[2], kLeaf);
      holder.TransferRemaining(LocationAt(root.Path() + "/out-many"), &Remember);
      holder.Commit();
    }
    // The second record of 100 is left, with every id the new version dropped.
    EXPECT_EQ(remaining.size(), count - 2);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), "100@holder"), 1);
  }
}

// A re-gather of one-item files holds every file before its merge: what the hold keeps of each,
// the journal written, is a few hundred bytes (about 440), not a path of its own for the
// journal's records and a map of its one entry besides (about 810).
TEST_F(NotationHolderTest, AHeldOneItemFileCostsAFewHundredBytes) {
  constexpr int kFiles = 2000;
  std::vector<MessageFile*> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(AddFile(*site, "held-" + std::to_string(i) + ".zqf", "version 1"));
    WriteOld(*files.back(), {{static_cast<unsigned long long>(1000 + i), kRelevantLeaf}});
  }
  NotationFile::FlushBufferedWrite();
  const FileLocation carry = LocationAt(root.Path() + "/carry-held");
  const std::size_t before = HeldBytes();
  std::size_t held = 0;
  {
    NotationHolder holder(Holding::untilReached);
    for (MessageFile* f : files)
      holder.Add(*f);
    ASSERT_TRUE(holder.Journal(carry));
    held = HeldBytes() - before;
  }
  NotationHolder::RemoveCarry(carry);
  EXPECT_LT(held / kFiles, 600u) << held << " bytes for " << kFiles << " held files";
}

// A message that moved to another file takes its state along; the file it left goes after
// the commit, with its notation files.
TEST_F(NotationHolderTest, DeletedFilesGoAfterTheCommitAndTheirStateMoves) {
  MessageFile* old = AddFile(*site, "old.zqf", "gone soon");
  WriteOld(*old, {{21, kMarkedLeaf}, {22, kRelevantLeaf}});
  WriteOld(*file, {{1, kLeaf}});
  FileLocation oldLocation = old->Location();
  FileLocation oldNotations = old->GetNotationFileLocation();
  {
    NotationHolder holder;
    holder.Add(*file);
    holder.PrepareToDelete(*old);
    Transfer(holder, *file, {{1, kLeaf}, {22, kLeaf}});
    holder.TransferRemaining(LocationAt(root.Path() + "/out"), &Remember);
    holder.Commit();
    EXPECT_NE(site->FindMessageFile(oldLocation), nullptr);
  }
  EXPECT_EQ(site->FindMessageFile(oldLocation), nullptr);
  EXPECT_FALSE(Exists(oldNotations));
  std::vector<std::string> records = Records(*file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], TakenOver(0, kLeaf, 1));
  EXPECT_EQ(records[1], TakenOver(1, kRelevantLeaf, 22));
  EXPECT_EQ(remaining, (std::vector<std::string>{"21@holder"}));
  EXPECT_EQ(ReadFile(root.Path() + "/out"), "-21\r\n");
}

// Without a commit every old notation file comes back with its count, so the next save
// writes the old rows; files marked for deletion stay.
TEST_F(NotationHolderTest, AHolderNotCommittedPutsTheOldNotationsBack) {
  for (bool databaseOnly : {false, true}) {
    SCOPED_TRACE(databaseOnly ? "in the database only" : "in the local file");
    MessageFile* f = AddFile(*site, databaseOnly ? "d.zqf" : "l.zqf", "version 1");
    MessageFile* gone = AddFile(*site, databaseOnly ? "dg.zqf" : "lg.zqf", "version 1");
    WriteOld(*f, {{1, kMarkedLeaf}, {2, kLeaf}, {3, kRelevantLeaf}});
    WriteOld(*gone, {{4, kLeaf}});
    site->Save(kComputerId);
    if (databaseOnly) {
      f->SiteDataContainsNotations();
      gone->SiteDataContainsNotations();
    }
    std::vector<std::string> before = {TakenOver(0, kMarkedLeaf, 1), TakenOver(1, kLeaf, 2),
                                       TakenOver(2, kRelevantLeaf, 3)};
    {
      NotationHolder holder;
      holder.Add(*f);
      holder.PrepareToDelete(*gone);
      Transfer(holder, *f, {{2, kLeaf}}, 3);
    }
    EXPECT_NE(site->FindMessageFile(gone->Location()), nullptr);
    EXPECT_FALSE(Exists(f->GetTempNotationFileLocation()));
    EXPECT_EQ(Records(*f), before);
    EXPECT_EQ(f->GetNotationFile().Count(), 3u);
    site->Save(kComputerId);
    EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where Site_Name = 'holder' and File_Id = " +
                  std::to_string(f->FileId()) + ";"),
              "3\n");
    EXPECT_EQ(Sql("select count(*) from NOTATION_FILE where Site_Name = 'holder' and File_Id = " +
                  std::to_string(gone->FileId()) + ";"),
              "1\n");
  }
}

// A file whose records cannot be read is logged and held as nothing, and the new version
// starts on a fresh store: none of the old records stays behind the new ones.
TEST_F(NotationHolderTest, UnreadableRecordsAreDroppedNotMixedIn) {
  WriteOld(*file, {{1, kRelevantLeaf}, {2, kRelevantLeaf}, {3, kRelevantLeaf}, {4, kRelevantLeaf}});
  NotationBuffer reversed;
  reversed.Set<uint32_t>(0, kLeaf);
  reversed.Set<uint32_t>(4, 50);
  reversed.Set<uint32_t>(8, 40);
  file->GetNotationFile().Write(reversed, 1);
  {
    NotationHolder holder(*file);
    EXPECT_TRUE(holder.Items()[0]->Entries().empty());
    Transfer(holder, *file, {{1, kLeaf}});
    holder.Commit();
  }
  ASSERT_FALSE(services.debug.empty());
  EXPECT_EQ(services.debug[0].rfind("NotationHolderItem::NotationHolderItem caught "
                                    "DebuggableException 3 ",
                                    0),
            0u)
      << services.debug[0];
  std::vector<std::string> records = Records(*file);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], Fresh(0, kLeaf, 1));
}

// Old records kept in memory (a small file's, between two saves, or copied there from the
// rows) are moved aside with the file as local records are: the new version takes their
// state over, and a holder that is not committed puts them back.
TEST_F(NotationHolderTest, RecordsKeptInMemoryAreHeldAsALocalFilesAre) {
  NotationFile::SetMemoryBudget(filesOnly.Budget());
  for (bool commit : {true, false})
    for (bool databaseOnly : {false, true}) {
      SCOPED_TRACE(std::string(commit ? "committed" : "not committed") +
                   (databaseOnly ? ", in the database only" : ", in memory"));
      MessageFile* f =
          AddFile(*site, std::string(commit ? "c" : "n") + (databaseOnly ? "db.zqf" : "memory.zqf"),
                  "version 1");
      WriteOld(*f, {{1, kMarkedLeaf}, {2, kRelevantLeaf}});
      if (databaseOnly) {
        site->Save(kComputerId);
        ASSERT_TRUE(f->GetNotationFile().inDatabaseOnly);
      } else {
        ASSERT_TRUE(f->GetNotationFile().InMemory());
      }
      {
        NotationHolder holder;
        holder.Add(*f);
        EXPECT_TRUE(Exists(f->GetTempNotationFileLocation()));
        EXPECT_EQ(holder.Items()[0]->Entries().size(), 2u);
        Transfer(holder, *f, {{2, kLeaf}, {9, kLeaf}}, 7);
        if (commit)
          holder.Commit();
      }
      EXPECT_FALSE(Exists(f->GetTempNotationFileLocation()));
      f->GetNotationFile().MoveToLocalFile();
      EXPECT_EQ(Records(*f), commit ? (std::vector<std::string>{TakenOver(0, kRelevantLeaf, 2, 7),
                                                                Fresh(1, kLeaf, 9, 7)})
                                    : (std::vector<std::string>{TakenOver(0, kMarkedLeaf, 1),
                                                                TakenOver(1, kRelevantLeaf, 2)}));
      site->Save(kComputerId);
      EXPECT_EQ(NotationFile::MemoryInUse(), 0u);
    }
}

// A held record that cannot be read any more leaves the message its fresh notation, and a
// list that cannot be written still reports every remaining id; both are logged.
TEST_F(NotationHolderTest, FailuresWhileTakingOverAndListingAreLogged) {
  WriteOld(*file, {{1, kMarkedLeaf}, {2, kRelevantLeaf}, {3, kRelevantLeaf}});
  {
    NotationHolder holder(*file);
    // The temporary file loses its records behind the holder's back.
    WriteFile(TempPath(*file), "");
    std::vector<MessageFlags> flags = Transfer(holder, *file, {{1, kLeaf}});
    EXPECT_EQ(flags[0], kLeaf);
    EXPECT_FALSE(
        holder.TransferRemaining(LocationAt(root.Path() + "/no/such/folder/list"), &Remember));
    holder.Commit();
  }
  EXPECT_EQ(Records(*file), (std::vector<std::string>{Fresh(0, kLeaf, 1)}));
  ASSERT_EQ(services.debug.size(), 2u);
  EXPECT_EQ(services.debug[0].rfind("NotationHolder::TransferNotation caught ", 0), 0u)
      << services.debug[0];
  EXPECT_EQ(services.debug[1].rfind("NotationHolder::TransferRemaining caught FileIOError", 0), 0u)
      << services.debug[1];
  // The list failed at its first line; the callback still hears of every remaining id.
  EXPECT_EQ(remaining, (std::vector<std::string>{"2@holder", "3@holder"}));
}

// A change that still waits in the notation cache belongs to the old version and is carried
// over with the rest of its state.
TEST_F(NotationHolderTest, ChangesWaitingInTheCacheAreCarriedOver) {
  WriteOld(*file, {{1, kRelevantLeaf}, {2, kRelevantLeaf}});
  MessageLocation second(*file, 1, Where(1, kRelevantLeaf));
  {
    NotationReference n(second);
    n.SetMutable()->SetReportSequence(4242);
  }
  ASSERT_NE(second.GetCachedNotation(), nullptr);
  {
    NotationHolder holder(*file);
    EXPECT_EQ(second.GetCachedNotation(), nullptr);
    Transfer(holder, *file, {{2, kLeaf}});
    holder.Commit();
  }
  Notation carried;
  ReadNotation(*file, carried, 0);
  EXPECT_EQ(carried.ReportSequence(), 4242u);
  EXPECT_EQ(carried.GetActionState().word, 7002u);
}

// A side-lined file holds nothing and moves nothing.
TEST_F(NotationHolderTest, ASideLinedFileHoldsNothing) {
  WriteOld(*file, {{1, kRelevantLeaf}});
  file->SetSideLined(true);
  NotationHolder holder(*file);
  EXPECT_TRUE(holder.Items()[0]->Entries().empty());
  EXPECT_TRUE(holder.Items()[0]->TemporaryLocation().IsEmpty());
  EXPECT_FALSE(Exists(file->GetTempNotationFileLocation()));
  holder.Commit();
}

// Round after round a child replaces the file by the other of two versions (ids 1..30 and
// 21..60), carries the notations over with the round in every record, commits and saves;
// SIGKILL stops it at a moment of its work. The rows then hold exactly one version of one
// round, and a restart restores it.
TEST_F(NotationHolderTest, AKilledUpdateLeavesTheOldOrTheNewNotations) {
  auto version = [](uint32_t round) {
    std::vector<Message> m;
    unsigned long long first = round % 2 ? 21 : 1, count = round % 2 ? 40 : 30;
    for (unsigned long long id = first; id < first + count; ++id)
      m.push_back({id, kRelevantLeaf});
    return m;
  };
  std::vector<Message> v0 = version(0);
  WriteOld(*file, v0);
  site->Save(kComputerId);
  NotationCache::TheNotationCache()->ReleaseAll();
  Site::CloseSiteDataDb();
  std::mt19937 random(20261227);
  for (int trial = 0; trial < 6; ++trial) {
    int roundsBeforeKill = 1 + static_cast<int>(random() % 4);
    ASSERT_NO_FATAL_FAILURE(KillDuringRounds(roundsBeforeKill, [&](const RoundDone& roundDone) {
      for (uint32_t round = 1;; ++round) {
        std::vector<Message> next = version(round);
        WriteFile(StringOf(file->Location().PathRef()), "version " + std::to_string(round));
        {
          NotationHolder holder(*file);
          NotationFile::SetBufferedWrite(true);
          for (uint32_t i = 0; i < next.size(); ++i) {
            holder.TransferNotation(*file, next[i].id, i, Where(i, kLeaf), false);
            Notation n;
            ReadNotation(*file, n, i);
            n.SetReportSequence(round);
            WriteNotation(*file, n, i);
          }
          NotationFile::SetBufferedWrite(false);
          file->FileInSync();
          holder.Commit();
        }
        site->Save(kComputerId);
        if (!roundDone())
          return;
      }
    }));
    // One round in every row (the report sequence at hex offset 81), and that round's ids.
    std::string rows =
        Sql("select count(*), count(distinct substr(hex(NotationBuffer), 81, 8)), "
            "min(substr(hex(NotationBuffer), 81, 2)), min(substr(hex(NotationBuffer), 33, 2)), "
            "max(substr(hex(NotationBuffer), 33, 2)) from NOTATION_FILE where Site_Name = "
            "'holder';");
    std::vector<std::string> parts;
    std::istringstream fields(rows.substr(0, rows.size() - 1));
    for (std::string p; std::getline(fields, p, '|');)
      parts.push_back(p);
    ASSERT_EQ(parts.size(), 5u) << rows;
    EXPECT_EQ(parts[1], "1") << "trial " << trial;
    uint32_t saved = static_cast<uint32_t>(std::stoul(parts[2], nullptr, 16));
    EXPECT_TRUE(saved == static_cast<uint32_t>(roundsBeforeKill) ||
                saved == static_cast<uint32_t>(roundsBeforeKill) + 1)
        << "trial " << trial << " saved round " << saved << " after " << roundsBeforeKill;
    std::vector<Message> want = version(saved);
    EXPECT_EQ(parts[0], std::to_string(want.size())) << "trial " << trial;
    char low[3], high[3];
    std::snprintf(low, sizeof low, "%02llX", want.front().id);
    std::snprintf(high, sizeof high, "%02llX", want.back().id);
    EXPECT_EQ(parts[3], low) << "trial " << trial;
    EXPECT_EQ(parts[4], high) << "trial " << trial;

    // A restart: the site loads its file with the saved notations.
    Site::DestroyAll();
    Site* action = MakeSite("actionsite", MailboxSite());
    site = Site::Load(U8("holder"), action, kComputerId);
    ASSERT_NE(site, nullptr) << "trial " << trial;
    file = site->FindMessageFile(site->SiteFolder().Child(U8("news.zqf")));
    ASSERT_NE(file, nullptr);
    Notation last;
    ReadNotation(*file, last, static_cast<uint32_t>(want.size() - 1));
    EXPECT_EQ(last.ContentId(), want.back().id);
    EXPECT_EQ(last.ReportSequence(), saved);
    // The next round starts from what the restart found.
    file->FileInSync();
    site->Save(kComputerId);
    Site::CloseSiteDataDb();
  }
}

// A stopped update: the file not reached is put back whole and takes nothing over any more;
// the other's notations nobody took over are carried, and the next update's holder passes
// them on after its own files, with the ids already taken over from the put-back file
// never reported. The carry goes once it is passed on.
TEST_F(NotationHolderTest, AStoppedUpdatePutsBackWhatItDidNotReachAndCarriesTheRest) {
  for (Holding holding : {Holding::atOnce, Holding::untilReached}) {
    SCOPED_TRACE(holding == Holding::atOnce ? "moved aside at once" : "in place until reached");
    remaining.clear();
    const std::string name = holding == Holding::atOnce ? "holder" : "inplace";
    Site* s = holding == Holding::atOnce ? site : MakeSite(name, OperatorSite(5));
    MessageFile* a = AddFile(*s, "a.zqf", "version 1");
    MessageFile* b = AddFile(*s, "b.zqf", "version 1");
    MessageFile* c = AddFile(*s, "c.zqf", "version 1");
    WriteOld(*a, {{1, kMarkedLeaf}, {2, kRelevantLeaf}});
    WriteOld(*b, {{3, kRelevantLeaf}, {4, kLeaf}, {5, kMarkedLeaf}});
    WriteOld(*c, {{5, kRelevantLeaf}});
    const std::string carryPath = root.Path() + "/carry-" + name;
    const FileLocation carry = LocationAt(carryPath);
    {
      NotationHolder holder(holding);
      EXPECT_FALSE(holder.LoadCarried(*s, carry));
      holder.Add(*a);
      holder.Add(*b);
      // b merged: it takes 1 from a and keeps 3; 4 and 5 wait for a file not read yet.
      holder.Reach(*b);
      Transfer(holder, *b, {{1, kLeaf}, {3, kLeaf}});
      holder.Commit();
      holder.PutBack({a});
      EXPECT_EQ(holder.Items().size(), 1u);
      EXPECT_EQ(Records(*a), (std::vector<std::string>{TakenOver(0, kMarkedLeaf, 1),
                                                       TakenOver(1, kRelevantLeaf, 2)}));
      EXPECT_FALSE(Exists(a->GetTempNotationFileLocation()));
      EXPECT_EQ(a->GetNotationFile().Count(), 2u);
      // Nothing takes over from a put-back file.
      EXPECT_EQ(holder.TransferNotation(*b, 2, 2, Where(2, kLeaf), false), kLeaf);
      EXPECT_TRUE(holder.Carry(carry));
    }
    EXPECT_FALSE(Exists(b->GetTempNotationFileLocation()));
    EXPECT_EQ(ReadFile(carryPath + "/index"),
              "carried notations 1\nitem 0 2\n4 1 4\n5 2 6\ntaken 1 5 a.zqf\n1\nend\n");
    EXPECT_TRUE(remaining.empty());

    // The next update holds a again (its 1 lives on in b) and c, which holds 5 itself.
    std::string irrelevant = root.Path() + "/irrelevant-" + name;
    {
      NotationHolder holder(holding);
      EXPECT_TRUE(holder.LoadCarried(*s, carry));
      holder.Add(*a);
      holder.Add(*c);
      ASSERT_EQ(holder.Items().size(), 3u);
      EXPECT_EQ(holder.Items()[2]->File(), nullptr);
      // a keeps 2 and takes the carried 4; c's own 5 wins over the carried one.
      Transfer(holder, *a, {{2, kLeaf}, {4, kLeaf}});
      Transfer(holder, *c, {{5, kLeaf}});
      EndWithoutTheCarry(holder, irrelevant, carry);
    }
    EXPECT_EQ(Records(*a),
              (std::vector<std::string>{TakenOver(0, kRelevantLeaf, 2), TakenOver(1, kLeaf, 4)}));
    EXPECT_EQ(Records(*c), (std::vector<std::string>{TakenOver(0, kRelevantLeaf, 5)}));
    // The carried 5 went without a taker; 1 is not among the remaining.
    EXPECT_EQ(remaining, (std::vector<std::string>{"5@" + name}));
    EXPECT_EQ(ReadFile(irrelevant), "-5\r\n");
    EXPECT_FALSE(Exists(carry));
  }
}

// The ids a merged file took over from a file put back at a stop stay named by the journal
// of the update after it, which holds that file again: killed in its merge, it leaves them
// to the next update, which never reports them remaining.
TEST_F(NotationHolderTest, TheIdsTakenBeforeAStopStayInTheNextUpdatesJournal) {
  MessageFile* a = AddFile(*site, "a.zqf", "version 1");
  MessageFile* b = AddFile(*site, "b.zqf", "version 1");
  WriteOld(*a, {{1, kMarkedLeaf}, {2, kRelevantLeaf}});
  WriteOld(*b, {{3, kRelevantLeaf}});
  const std::string carryPath = root.Path() + "/carry-taken";
  const FileLocation carry = LocationAt(carryPath);
  {
    NotationHolder holder(Holding::untilReached);
    holder.Add(*a);
    holder.Add(*b);
    holder.Reach(*b);
    Transfer(holder, *b, {{1, kLeaf}, {3, kLeaf}});
    holder.Commit();
    holder.PutBack({a});
    EXPECT_TRUE(holder.Carry(carry));
  }
  EXPECT_EQ(ReadFile(carryPath + "/index"), "carried notations 1\ntaken 1 5 a.zqf\n1\nend\n");
  // The next update holds a again and writes its journal; a kill follows.
  {
    NotationHolder holder(Holding::untilReached);
    ASSERT_TRUE(holder.LoadCarried(*site, carry));
    holder.Add(*a);
    ASSERT_TRUE(holder.Journal(carry));
    EXPECT_EQ(ReadFile(carryPath + "/index"),
              "carried notations 1\nheld 0 1 5 a.zqf\n2 1 4\ntaken 1 5 a.zqf\n1\nend\n");
  }
  {
    NotationHolder holder(Holding::untilReached);
    ASSERT_TRUE(holder.LoadCarried(*site, carry));
    holder.Add(*a);
    holder.Reach(*a);
    Transfer(holder, *a, {{2, kLeaf}});
    EndWithoutTheCarry(holder, root.Path() + "/out-taken", carry);
  }
  EXPECT_EQ(Records(*a), (std::vector<std::string>{TakenOver(0, kRelevantLeaf, 2)}));
  EXPECT_TRUE(remaining.empty()) << ::testing::PrintToString(remaining);
}

// Two stopped updates in a row that reached the same file: the second carries the file's
// record of an id that nobody took over next to the one the first carried, the newer first;
// the next update takes over the newer.
TEST_F(NotationHolderTest, TheNewerOfTwoCarriedRecordsOfAnIdIsTakenOver) {
  MessageFile* a = AddFile(*site, "a.zqf", "version 1");
  MessageFile* b = AddFile(*site, "b.zqf", "version 1");
  // a holds 2 twice: its new version takes the first over, the second is carried.
  WriteOld(*a, {{2, kMarkedLeaf}, {2, kRelevantLeaf}});
  const FileLocation carry = LocationAt(root.Path() + "/carry-twice");
  {
    NotationHolder holder(Holding::untilReached);
    holder.Add(*a);
    holder.Reach(*a);
    Transfer(holder, *a, {{2, kLeaf}});
    holder.Commit();
    EXPECT_TRUE(holder.Carry(carry));
  }
  // a's state of 2 moves on: the second update finds it newer than the carried one.
  Notation n;
  ReadNotation(*a, n, 0);
  n.SetReportSequence(9002);
  WriteNotation(*a, n, 0);
  {
    NotationHolder holder(Holding::untilReached);
    EXPECT_TRUE(holder.LoadCarried(*site, carry));
    holder.Add(*a);
    holder.Reach(*a);
    Transfer(holder, *a, {{3, kLeaf}});
    holder.Commit();
    EXPECT_TRUE(holder.Carry(carry));
  }
  EXPECT_EQ(ReadFile(root.Path() + "/carry-twice/index"),
            "carried notations 1\nitem 1 1\n2 0 6\nitem 0 1\n2 1 4\nend\n");
  {
    NotationHolder holder(Holding::untilReached);
    EXPECT_TRUE(holder.LoadCarried(*site, carry));
    holder.Add(*b);
    holder.Reach(*b);
    Transfer(holder, *b, {{2, kLeaf}});
    EndWithoutTheCarry(holder, root.Path() + "/out-twice", carry);
  }
  ReadNotation(*b, n, 0);
  EXPECT_EQ(n.ReportSequence(), 9002u);
  EXPECT_EQ(remaining, (std::vector<std::string>{"2@holder"}));
}

// A kill after the journal: the files reached had their notation files moved to the records
// the journal names; the next update takes those as the state the killed merge started from,
// over whatever its own holds say of the same ids, names the reached files to merge again and
// reports what nobody takes over. A file not reached is held again in place.
TEST_F(NotationHolderTest, AJournalGivesTheNextUpdateTheStateTheKilledMergeStartedFrom) {
  MessageFile* a = AddFile(*site, "a.zqf", "version 1");
  MessageFile* b = AddFile(*site, "b.zqf", "version 1");
  MessageFile* gone = AddFile(*site, "gone.zqf", "version 1");
  WriteOld(*a, {{1, kMarkedLeaf}, {2, kRelevantLeaf}});
  WriteOld(*b, {{3, kRelevantLeaf}});
  WriteOld(*gone, {{4, kMarkedLeaf}});
  const std::string carryPath = root.Path() + "/carry-journal";
  const FileLocation carry = LocationAt(carryPath);
  // The update, killed once a and gone are reached: a child that ends without a word.
  const pid_t child = ::fork();
  if (child == 0) {
    NotationHolder holder(Holding::untilReached);
    holder.LoadCarried(*site, carry);
    holder.PrepareToDelete(*gone);
    holder.Add(*a);
    holder.Add(*b);
    if (!holder.Journal(carry))
      ::_exit(1);
    // gone is removed and a merged (it takes 3 from b, which stays in place).
    holder.Reach(*gone);
    Transfer(holder, *a, {{3, kLeaf}, {1, kLeaf}});
    NotationFile::FlushBufferedWrite();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(carryPath + "/index"),
            "carried notations 1\nheld 0 1 5 b.zqf\n3 0 4\nheld 1 2 5 a.zqf\n1 0 6\n2 1 4\n"
            "held 2 1 8 gone.zqf\n4 0 6\nend\n");
  EXPECT_FALSE(Exists(LocationAt(carryPath + "/0")));
  EXPECT_TRUE(Exists(LocationAt(carryPath + "/1")));
  EXPECT_TRUE(Exists(LocationAt(carryPath + "/2")));
  // What the start after the kill finds: a's store as it made it from its old version.
  a->GetNotationFile().StartAfresh();
  WriteNotation(*a, Notation(3, Where(0, kLeaf)), 0);
  WriteNotation(*a, Notation(1, Where(1, kLeaf)), 1);
  {
    NotationHolder holder(Holding::untilReached);
    EXPECT_TRUE(holder.LoadCarried(*site, carry));
    EXPECT_EQ(holder.MergedBeforeKill(), (std::vector<std::string>{"b.zqf", "a.zqf", "gone.zqf"}));
    holder.Add(*b);
    holder.AddAfresh(*a);
    ASSERT_TRUE(holder.Journal(carry));
    holder.Reach(*a);
    Transfer(holder, *a, {{3, kLeaf}, {1, kLeaf}});
    holder.Reach(*b);
    Transfer(holder, *b, {{5, kLeaf}});
    EndWithoutTheCarry(holder, root.Path() + "/out-journal", carry);
  }
  EXPECT_EQ(Records(*a), (std::vector<std::string>{TakenOver(0, kRelevantLeaf, 3),
                                                   TakenOver(1, kMarkedLeaf, 1)}));
  EXPECT_EQ(Records(*b), (std::vector<std::string>{Fresh(0, kLeaf, 5)}));
  EXPECT_EQ(remaining, (std::vector<std::string>{"2@holder", "4@holder"}));
  EXPECT_EQ(ReadFile(root.Path() + "/out-journal"), "!2\r\n-4\r\n");
  EXPECT_FALSE(Exists(carry));
}

// A kill after the journal of two files that both hold id 3 (b's copy newer, added last):
// the journal's first item keeps the id. A stop in the next update before either file is
// reached puts both back and carries the journal's items with their names, so that the
// update after merges them again over those records: b's state of 3 goes to a, the copy
// that loses is never reported.
TEST_F(NotationHolderTest, AJournalPutBackAtAStopKeepsItsNamesAndItsFirstItemOfAnId) {
  MessageFile* a = AddFile(*site, "a.zqf", "version 1");
  MessageFile* b = AddFile(*site, "b.zqf", "version 1");
  WriteOld(*a, {{3, kRelevantLeaf}});
  WriteOld(*b, {{3, kMarkedLeaf}});
  Notation n;
  ReadNotation(*b, n, 0);
  n.SetReportSequence(9003);
  WriteNotation(*b, n, 0);
  const std::string carryPath = root.Path() + "/carry-first";
  const FileLocation carry = LocationAt(carryPath);
  const pid_t child = ::fork();
  if (child == 0) {
    NotationHolder holder(Holding::untilReached);
    holder.LoadCarried(*site, carry);
    holder.Add(*a);
    holder.Add(*b);
    if (!holder.Journal(carry))
      ::_exit(1);
    holder.Reach(*a);
    holder.Reach(*b);
    NotationFile::FlushBufferedWrite();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(carryPath + "/index"),
            "carried notations 1\nheld 0 1 5 b.zqf\n3 0 6\nheld 1 1 5 a.zqf\n3 0 4\nend\n");
  for (MessageFile* m : {a, b})
    m->GetNotationFile().StartAfresh();
  // The next update, stopped before it reaches either file.
  {
    NotationHolder holder(Holding::untilReached);
    ASSERT_TRUE(holder.LoadCarried(*site, carry));
    EXPECT_EQ(holder.MergedBeforeKill(), (std::vector<std::string>{"b.zqf", "a.zqf"}));
    holder.AddAfresh(*a);
    holder.AddAfresh(*b);
    ASSERT_TRUE(holder.Journal(carry));
    holder.Commit();
    holder.PutBack({a, b});
    EXPECT_TRUE(holder.Carry(carry));
  }
  {
    NotationHolder holder(Holding::untilReached);
    ASSERT_TRUE(holder.LoadCarried(*site, carry));
    EXPECT_EQ(holder.MergedBeforeKill(), (std::vector<std::string>{"b.zqf", "a.zqf"}));
    holder.AddAfresh(*a);
    holder.AddAfresh(*b);
    ASSERT_TRUE(holder.Journal(carry));
    holder.Reach(*a);
    Transfer(holder, *a, {{3, kLeaf}});
    holder.Reach(*b);
    Transfer(holder, *b, {{4, kLeaf}});
    EndWithoutTheCarry(holder, root.Path() + "/out-first", carry);
  }
  EXPECT_EQ(Records(*a), (std::vector<std::string>{std::to_string(kMarkedLeaf) +
                                                   " 0 99 3 900000000 0 9003 7003"}));
  EXPECT_EQ(Records(*b), (std::vector<std::string>{Fresh(0, kLeaf, 4)}));
  EXPECT_TRUE(remaining.empty());
  EXPECT_FALSE(Exists(carry));
}

// Held until reached, a file's notation file and store stay as they were: other files take
// over its ids from the store, wherever its records lie; a stop before the file is reached
// leaves it untouched; once reached it starts afresh as if held at once, and a file that
// goes takes its notation file along.
TEST_F(NotationHolderTest, AFileHeldUntilReachedKeepsItsNotationsInPlace) {
  for (bool databaseOnly : {false, true}) {
    SCOPED_TRACE(databaseOnly ? "in the database only" : "in the local file");
    remaining.clear();
    const std::string tag = databaseOnly ? "d" : "l";
    MessageFile* f = AddFile(*site, tag + "-kept.zqf", "version 1");
    MessageFile* gone = AddFile(*site, tag + "-gone.zqf", "version 1");
    MessageFile* idle = AddFile(*site, tag + "-idle.zqf", "version 1");
    WriteOld(*f, {{1, kMarkedLeaf}, {2, kLeaf}});
    WriteOld(*gone, {{3, kRelevantLeaf}, {4, kMarkedLeaf}});
    WriteOld(*idle, {{5, kRelevantLeaf}});
    site->Save(kComputerId);
    if (databaseOnly)
      for (MessageFile* m : {f, gone, idle})
        m->SiteDataContainsNotations();
    const FileLocation goneNotations = gone->GetNotationFileLocation();
    const FileLocation goneLocation = gone->Location();
    {
      NotationHolder holder(Holding::untilReached);
      holder.Add(*f);
      holder.PrepareToDelete(*gone);
      holder.Add(*idle);
      for (MessageFile* m : {f, gone, idle}) {
        EXPECT_FALSE(Exists(m->GetTempNotationFileLocation()));
        EXPECT_NE(m->GetNotationFile().Count(), 0u);
      }
      // f, written first, is reached: its own 1 and gone's 3 come over; 6 is new.
      Transfer(holder, *f, {{3, kLeaf}, {1, kLeaf}, {6, kLeaf}});
      EXPECT_TRUE(Exists(f->GetTempNotationFileLocation()));
      holder.Reach(*f);
      holder.PutBack({idle});
      holder.TransferRemaining(LocationAt(root.Path() + "/out-" + tag), &Remember);
      holder.Commit();
    }
    EXPECT_EQ(Records(*f),
              (std::vector<std::string>{TakenOver(0, kRelevantLeaf, 3),
                                        TakenOver(1, kMarkedLeaf, 1), Fresh(2, kLeaf, 6)}));
    EXPECT_FALSE(Exists(f->GetTempNotationFileLocation()));
    EXPECT_EQ(site->FindMessageFile(goneLocation), nullptr);
    EXPECT_FALSE(Exists(goneNotations));
    // The file the stop did not reach kept its store and records.
    EXPECT_EQ(idle->GetNotationFile().Count(), 1u);
    NotationBuffer kept;
    idle->GetNotationFile().Read(kept, 0);
    Notation n;
    n.Unpack(kept);
    EXPECT_EQ(n.ContentId(), 5u);
    EXPECT_EQ(n.GetActionState().word, 7005u);
    EXPECT_EQ(remaining, (std::vector<std::string>{"4@holder", "2@holder"}));
    EXPECT_EQ(ReadFile(root.Path() + "/out-" + tag), "-4\r\n!2\r\n");
  }
}

// A carry that cannot be read is left out whole (logged); a records file without the
// records its index names leaves out that item only.
TEST_F(NotationHolderTest, ACarryThatCannotBeReadIsLeftOut) {
  const FileLocation carry = LocationAt(root.Path() + "/carry");
  const std::string records(3 * kNotationBufferSize, '\0');
  const struct {
    const char* name;
    const char* index;
    std::size_t records;  // bytes of the records file "0"
    std::size_t items;    // loaded
  } cases[] = {
      {"whole", "carried notations 1\nitem 0 1\n7 2 4\nend\n", records.size(), 1},
      {"cut short", "carried notations 1\nitem 0 1\n7 2 4\n", records.size(), 0},
      {"another version", "carried notations 2\nitem 0 1\n7 2 4\nend\n", records.size(), 0},
      {"a count beyond its lines", "carried notations 1\nitem 0 9\n7 2 4\nend\n", records.size(),
       0},
      {"marks out of range", "carried notations 1\nitem 0 1\n7 2 9\nend\n", records.size(), 0},
      {"an ordinal past its records", "carried notations 1\nitem 0 1\n7 3 4\nend\n", records.size(),
       0},
      {"no records file", "carried notations 1\nitem 0 1\n7 2 4\nend\n", 0, 0},
      {"one records file for two items",
       "carried notations 1\nitem 0 1\n7 2 4\nitem 0 1\n8 1 4\nend\n", records.size(), 0},
      {"one records file for an item and a held one",
       "carried notations 1\nitem 0 1\n7 2 4\nheld 0 1 5 a.zqf\n8 1 4\nend\n", records.size(), 0},
      {"a held item's name cut", "carried notations 1\nheld 0 1 9 a.zqf\n7 2 4\nend\n",
       records.size(), 0},
      {"a held item's name of no bytes", "carried notations 1\nheld 0 1 0 \n7 2 4\nend\n",
       records.size(), 0},
      {"a taken name of no bytes", "carried notations 1\nitem 0 1\n7 2 4\ntaken 1 0 \n7\nend\n",
       records.size(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForceDeleteRecursiveWithRetry(carry);
    ForceDirectoryExistence(carry, DirectoryCreatingInfo());
    WriteFile(root.Path() + "/carry/index", c.index);
    if (c.records != 0)
      WriteFile(root.Path() + "/carry/0", records.substr(0, c.records));
    services.lines.clear();
    NotationHolder holder;
    EXPECT_EQ(holder.LoadCarried(*site, carry), c.items != 0);
    EXPECT_EQ(holder.Items().size(), c.items);
    EXPECT_EQ(services.lines.size(), c.items != 0 ? 0u : 1u);
  }
}

}  // namespace

}  // namespace orv::evaluation
