// Message files of a site: their order, marks, change checks, evaluation schedule and
// positioned reads, over real files in a temporary storage root.
#include "trust/registry/message_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <string>
#include <vector>

#include "trust/crypto/startup.h"
#include "foundation/files/file_errors.h"
#include "testing/exchange/site_fixture.h"

namespace orv::registry {

using namespace orv::crypto;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// The helpers look at one site from two sides: Names walks the list the site itself keeps, while
// PathOf gives the path for changing a file on disk without telling the site.
class MessageFileTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    site = MakeSite("files", OperatorSite(5));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (MessageFileLoop loop(site); loop; ++loop)
      names.push_back(StringOf(loop->Location().Name().NameURef()));
    return names;
  }
  std::string PathOf(const std::string& name) { return SiteFolder("files") + "/" + name; }

  Site* site = nullptr;
};

// A new file goes in front of its kind, and names starting with "Group" stand ahead of the rest.
// The first case grows as a; Group2, a; Group2, b, a; Group1, Group2, b, a. The prefix is matched
// with its capital, so "grouped" is an ordinary name.
TEST_F(MessageFileTest, GroupFilesComeFirst) {
  struct Case {
    std::vector<std::string> added;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{"a", "Group2", "b", "Group1"}, {"Group1", "Group2", "b", "a"}},
      {{"Group", "x", "Groupie"}, {"Groupie", "Group", "x"}},
      {{"b", "a"}, {"a", "b"}},
      {{"grouped", "Group9"}, {"Group9", "grouped"}},
  };
  for (const Case& k : cases) {
    for (const std::string& name : k.added)
      ASSERT_NE(AddFile(*site, name), nullptr) << name;
    EXPECT_EQ(Names(), k.order);
    // Deleting changes the list, so the head is asked for again each round; the next case needs an
    // empty site.
    while (site->FirstMessageFile())
      site->DeleteMessageFile(site->FirstMessageFile());
  }
}

TEST_F(MessageFileTest, AKnownFileIsNotAddedTwice) {
  MessageFile* f = AddFile(*site, "known.zqf");
  f->GetNotationFile();
  EXPECT_EQ(MessageFile::AddMessageFile(*site, site->SiteFolder().Child(U8("known.zqf"))), nullptr);
}

TEST_F(MessageFileTest, UnprocessedIsCountedOnce) {
  MessageFile* f = AddFile(*site, "u.zqf");
  MessageFile* g = AddFile(*site, "v.zqf");
  // The sum is static and may already hold counts from elsewhere, so only the difference from here
  // is compared.
  uint32_t sumBefore = Site::m_sumOfEvaluateUnprocessMessageFileCount;
  // A non-zero counter makes the reset to 0 by SetUnprocessed(true) visible below.
  f->SetAttemptCounter(4);
  f->SetUnprocessed(true);
  f->SetUnprocessed(true);
  g->SetUnprocessed(true);
  EXPECT_EQ(site->m_unprocessedCount, 2u);
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, sumBefore + 2);
  EXPECT_EQ(f->AttemptCounter(), 0u);
  // g is deleted while still marked, so the deletion itself must take back its share: 2 becomes 1.
  site->DeleteMessageFile(g);
  EXPECT_EQ(site->m_unprocessedCount, 1u);
  f->SetUnprocessed(false);
  EXPECT_EQ(site->m_unprocessedCount, 0u);
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, sumBefore);
}

// The site list's entry carries the count that relevance reads, through every change.
TEST_F(MessageFileTest, TheSiteListEntryFollowsTheUnprocessedCount) {
  ASSERT_NE(site->GetSiteMap(), nullptr);
  MessageFile* f = AddFile(*site, "u.zqf");
  MessageFile* g = AddFile(*site, "v.zqf");
  f->SetUnprocessed(true);
  g->SetUnprocessed(true);
  EXPECT_EQ(site->GetSiteMap()->unprocessedMessageFiles, 2u);
  site->DeleteMessageFile(g);
  EXPECT_EQ(site->GetSiteMap()->unprocessedMessageFiles, 1u);
  f->SetUnprocessed(false);
  EXPECT_EQ(site->GetSiteMap()->unprocessedMessageFiles, 0u);
}

TEST_F(MessageFileTest, SideLiningResetsFingerprintsAndTheStore) {
  MessageFile* f = AddFile(*site, "s.zqf");
  f->GetSideLinedState().AddInspectorFingerPrint(InspectionFingerprint{1, 2, 3, 4});
  f->SetSideLined(false);  // not side-lined before, still empties the fingerprints
  EXPECT_EQ(f->GetSideLinedState().Count(), 0u);
  // One written record and a save bring the store to the state where the database rows alone hold
  // it; otherwise the false expected after side-lining would prove nothing.
  f->GetNotationFile().Write(Record(0), 0);
  f->GetNotationFile().inSiteData = true;
  site->Save(kComputerId);
  EXPECT_TRUE(f->GetNotationFile().inDatabaseOnly);
  f->SetSideLined(true);
  EXPECT_FALSE(f->GetNotationFile().inDatabaseOnly);
  EXPECT_FALSE(f->GetNotationFile().inSiteData);
  EXPECT_EQ(f->GetNotationFile().Count(), 0u);
  EXPECT_TRUE(f->SideLined());
}

TEST_F(MessageFileTest, ChangesOnDiskAreSeenBySizeAndTime) {
  MessageFile* f = AddFile(*site, "c.zqf", "first");
  EXPECT_FALSE(f->FileChanged());
  EXPECT_FALSE(f->UnparsedFile());
  // The same size, only the time moves.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(PathOf("c.zqf").c_str(), times), 0);
  EXPECT_TRUE(f->FileChanged());
  f->FileInSync();
  EXPECT_FALSE(f->FileChanged());
  // The size goes from 5 to 7 bytes and the time is put back to the recorded one, so the size
  // alone must give the change away.
  WriteFile(PathOf("c.zqf"), "second!");
  ASSERT_EQ(::utimes(PathOf("c.zqf").c_str(), times), 0);
  EXPECT_TRUE(f->FileChanged());
  ::unlink(PathOf("c.zqf").c_str());
  // A file that was read and then vanished raises an error, while one added without being written
  // first reports itself unparsed and missing without throwing.
  EXPECT_THROW(f->FileChanged(), MessageFileError);
  MessageFile* fresh = MessageFile::AddMessageFile(*site, site->SiteFolder().Child(U8("new")));
  EXPECT_TRUE(fresh->UnparsedFile());
  EXPECT_TRUE(fresh->FileMissing());
}

// A reader that read the old content while a same-size write was landing recorded the
// write's (recent) time: the file is asked again once the window passed, once.
TEST_F(MessageFileTest, ARecentTimeIsReadAgainOnceTheWindowPassed) {
  MessageFile* f = AddFile(*site, "r.zqf", "old content");  // read and recorded
  const std::string path = PathOf("r.zqf");
  const Instant recorded = f->Date();
  EXPECT_TRUE(f->SyncUncertain());
  // The write lands after the reading and its time is the recorded one.
  WriteFile(path, "new content");
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<time_t>(recorded.Microseconds() / 1000000), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // One microsecond short of the window, then exactly its length: the limit itself already counts
  // as passed.
  siteServices.Pass(MessageFile::kUncertainWindow - TimeInterval(1));
  EXPECT_FALSE(f->FileChanged()) << "not before the window passed";
  siteServices.Pass(TimeInterval(1));
  EXPECT_TRUE(f->FileChanged()) << "the window passed";
  EXPECT_TRUE(f->FileChanged()) << "until it is read again";
  // The re-read records the same stamp: certain from now on.
  f->FileInSync();
  EXPECT_FALSE(f->SyncUncertain());
  EXPECT_FALSE(f->FileChanged());
  // A further change with a recent time is uncertain again, once.
  const struct timespec later[2] = {
      {0, UTIME_OMIT}, {static_cast<time_t>(recorded.Microseconds() / 1000000) + 1, 0}};
  // One second past the recorded time makes a new stamp, so it is reported at once and the
  // uncertainty starts over after the sync.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_TRUE(f->FileChanged());
  f->FileInSync();
  EXPECT_TRUE(f->SyncUncertain());
  EXPECT_FALSE(f->FileChanged()) << "its window begins anew";
  siteServices.Pass(MessageFile::kUncertainWindow);
  EXPECT_TRUE(f->FileChanged());
  f->FileInSync();
  EXPECT_FALSE(f->FileChanged());
}

// Old times and times far ahead of the clock (a clock set back) never loop.
TEST_F(MessageFileTest, OldAndFutureTimesAreNotReadAgainForEver) {
  const time_t now = ::time(nullptr);
  struct Case {
    const char* name;
    time_t mtime;
    bool uncertain;
  };
  // A time ahead of the clock counts as recent, one an hour back does not. Syncing again with an
  // unchanged stamp settles both.
  const Case cases[] = {
      {"an hour old", now - 3600, false},
      {"a day ahead", now + 86400, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MessageFile* f = AddFile(*site, "o.zqf", "content");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {k.mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, PathOf("o.zqf").c_str(), times, 0), 0);
    f->FileInSync();
    EXPECT_EQ(f->SyncUncertain(), k.uncertain);
    siteServices.Pass(MessageFile::kUncertainWindow);
    EXPECT_EQ(f->FileChanged(), k.uncertain);
    f->FileInSync();
    EXPECT_FALSE(f->SyncUncertain());
    EXPECT_FALSE(f->FileChanged());
    // The next case adds the same name, which would be refused while this file is known.
    site->DeleteMessageFile(f);
  }
}

TEST_F(MessageFileTest, ReadsAtAnyOffsetThroughThePool) {
  std::string content;
  for (int i = 0; i < 3000; ++i)
    content += static_cast<char>('a' + i % 26);
  MessageFile* f = AddFile(*site, "r.zqf", content);
  PoolUse<OpenFileCache> use(*f);
  MessageFileReadingPath path(*f);
  // Ten bytes from 1023 run over the 1024 boundary, and those from 2990 end on the last byte,
  // 2999. Position 1023 holds j and 1024 holds k, so a shift by one shows.
  for (unsigned long long offset : {0ull, 1023ull, 1024ull, 2990ull}) {
    char bytes[10];
    path.Read(offset, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, sizeof bytes), content.substr(offset, 10)) << offset;
  }
  char bytes[10];
  // Bytes 2995 to 3004 would pass the end at 3000: the read fails instead of handing back five
  // bytes.
  EXPECT_THROW(path.Read(2995, bytes, sizeof bytes), FileIOError);
}

TEST_F(MessageFileTest, ShortPeriodsAreNotSpread) {
  MessageFile* f = AddFile(*site, "p.zqf");
  f->SetEvaluationPeriod(TimeInterval(500000), TimeInterval(1), TimeInterval(2));
  EXPECT_EQ(f->SpreadFactor(), 0);
  EXPECT_EQ(f->SpreadOffset().Microseconds(), 0);
  // An hour is longer than the ten minutes that are spread in the next test, but the 0 chosen for
  // the half second stays with the file.
  f->SetEvaluationPeriod(TimeInterval(3600000000LL), TimeInterval(1), TimeInterval(2));
  EXPECT_EQ(f->SpreadFactor(), 0);
  EXPECT_EQ(f->SpreadOffset().Microseconds(), 0);
  EXPECT_EQ(f->EvaluationPeriod().Microseconds(), 3600000000LL);
  EXPECT_EQ(f->SecondInterval().Microseconds(), 1);
  EXPECT_EQ(f->ThirdInterval().Microseconds(), 2);
  f->ResetEvaluationPeriod();
  EXPECT_EQ(f->EvaluationPeriod().Microseconds(), 0);
  EXPECT_EQ(f->SecondInterval().Microseconds(), 0);
  EXPECT_EQ(f->SpreadOffset().Microseconds(), 0);
}

// A factor is ten times a table step plus a digit from 0 to 9, in thousandths of the period, so at
// most 32 * 10 + 9 = 329, just under a third. Step 16 with digit 3 gives 163, which in ten minutes
// is 97.8 seconds.
TEST_F(MessageFileTest, FilesStartingTogetherAreSpreadOverTheFirstThirdOfTheirPeriod) {
  InitializeOpenSSL(false);
  const int32_t table[33] = {0, 32, 16, 8, 24, 4, 20, 12, 28, 2, 26, 6,  10, 22, 18, 14, 30,
                             1, 17, 31, 7, 21, 3, 27, 13, 19, 5, 29, 15, 9,  25, 11, 23};
  const TimeInterval tenMinutes(600000000LL);
  std::vector<int32_t> factors;
  std::vector<bool> randomSeen(10, false);
  for (int i = 0; i < 66; ++i) {
    MessageFile* f = AddFile(*site, "spread" + std::to_string(i));
    f->SetEvaluationPeriod(tenMinutes, TimeInterval(), TimeInterval());
    int32_t factor = f->SpreadFactor();
    ASSERT_GE(factor, 0);
    ASSERT_LE(factor, 329);
    // 6 seconds per table step, plus up to 5.4 seconds.
    EXPECT_EQ(f->SpreadOffset().Microseconds(), 600000000LL * factor / 1000);
    factors.push_back(factor);
    randomSeen[factor % 10] = true;
    // The factor stays once chosen.
    f->SetEvaluationPeriod(tenMinutes * 2, TimeInterval(), TimeInterval());
    EXPECT_EQ(f->SpreadFactor(), factor);
  }
  // The steps follow the table from wherever this process stood in it, and wrap.
  int start = -1;
  // The position is shared by the process, so earlier calls may have moved it. Each step occurs
  // once in the table, so the first factor without its last digit fixes the start.
  for (int j = 0; j < 33; ++j)
    if (table[j] == factors[0] / 10)
      start = j;
  ASSERT_GE(start, 0);
  for (int i = 0; i < 66; ++i)
    EXPECT_EQ(factors[i] / 10, table[(start + i) % 33]) << i;
  // 66 draws from 0 to 9: all ten are seen unless the random part is broken.
  int seen = 0;
  for (bool b : randomSeen)
    seen += b ? 1 : 0;
  // Half of the ten digits is enough, so that an unlucky run of draws does not fail; a fixed digit
  // would give 1.
  EXPECT_GE(seen, 5);
}

}  // namespace

}  // namespace orv::registry
