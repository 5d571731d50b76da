// The message index over real message files and notation stores: files leaving the index
// from the middle and the end, groups and their children as tables of entries, the group
// look-up, the write-back of changed notations, and the headers read from message files as
// a content author writes them (a subject at every place around the 1024-byte reads).
#include "content/evaluation/advice_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/evaluation/advice_list_services.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/pragle_callbacks.h"
#include "foundation/files/url.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "content/evaluation/advice_list_receiver.h"
#include "testing/content/advice_list_test_fixture.h"
#include "testing/exchange/site_fixture.h"
#include "testing/trust/notation_files_only.h"

using namespace orv::agent_inspectors;

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

using AdviceListTest = AdviceListFixture;

class Told : public AdviceListReceiver {
 public:
  void AdjustIndices(uint32_t first, uint32_t end, bool reevaluate) override {
    calls.push_back({first, end, reevaluate});
  }
  struct Call {
    uint32_t first, end;
    bool reevaluate;
  };
  std::vector<Call> calls;
};

TEST_F(AdviceListTest, EachFileIsOneRunAndStartFileFindsIt) {
  MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  MessageFile* b = FileOf(*site, "b.zqf", {Msg("B0"), Msg("B1"), Msg("B2")}, 20);
  MessageFile* empty = AddFile(*site, "empty.zqf", "nothing indexed");
  EXPECT_EQ(index().Count(), 5u);
  EXPECT_EQ(index().StartFile(*a), 0u);
  EXPECT_EQ(index().StartFile(*b), 2u);
  EXPECT_EQ(b->FirstIndex(), 2u);
  EXPECT_EQ(index().StartFile(*empty), 5u);
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(index()[i].Ordinal(), i < 2 ? i : i - 2);
  // A file's run must stay contiguous: no more entries for a file once another follows.
  EXPECT_THROW(index().AddEntry(*a, PersistentMessageLocationData{kLeaf, 0, 1, 0}, 99),
               MessageFileNotLast);
  EXPECT_EQ(index().Count(), 5u);
}

TEST_F(AdviceListTest, AFileLeavingFromTheMiddleMovesTheRestWithTheirCaches) {
  MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  MessageFile* b = FileOf(*site, "b.zqf", {Msg("B0"), Msg("B1"), Msg("B2")}, 20);
  MessageFile* c = FileOf(*site, "c.zqf", {Msg("C0"), Msg("C1")}, 30);
  Told receiver;
  // The entries after b hold a cached header and a cached notation; one of b's has a change
  // not yet written.
  EXPECT_EQ(Title(5), "C0");
  index().SetUserNotify(3, true);
  index().SetUserNotify(6, true);
  CachedMessage* header = index()[5].GetCachedMessage();
  CachedNotation* notation = index()[6].GetCachedNotation();
  ASSERT_NE(header, nullptr);
  ASSERT_NE(notation, nullptr);
  uint32_t countBefore = AdviceList::ContextGetChangeCount();

  index().Problematic(*b, true);

  EXPECT_TRUE(b->FileMissing());
  EXPECT_EQ(index().Count(), 4u);
  EXPECT_EQ(recorder.closing, 1);
  ASSERT_EQ(recorder.removed.size(), 1u);
  EXPECT_EQ(recorder.removed[0], (std::pair<uint32_t, uint32_t>{2, 5}));
  ASSERT_EQ(receiver.calls.size(), 1u);
  EXPECT_EQ(receiver.calls[0].first, 2u);
  EXPECT_EQ(receiver.calls[0].end, 5u);
  EXPECT_TRUE(receiver.calls[0].reevaluate);
  EXPECT_EQ(AdviceList::ContextGetChangeCount(), countBefore + 1);
  EXPECT_TRUE(index().Changed());
  // Entry end + k is now first + k, and its caches point at it there.
  EXPECT_EQ(&index()[2].File(), c);
  EXPECT_EQ(index()[2].ContentId(), 30u);
  EXPECT_EQ(index()[2].GetCachedMessage(), header);
  EXPECT_EQ(header->Creator(), &index()[2]);
  EXPECT_EQ(index()[3].GetCachedNotation(), notation);
  EXPECT_EQ(&notation->Creator(), &index()[3]);
  EXPECT_EQ(Title(2), "C0");
  EXPECT_EQ(Title(3), "C1");
  EXPECT_EQ(index().StartFile(*c), 2u);
  EXPECT_EQ(index().StartFile(*a), 0u);
  // Look-ups by content id follow the move; b's ids are gone.
  EXPECT_EQ(index().FindContentId(31), 3u);
  EXPECT_EQ(index().FindContentId(21), AdviceList::kNone);
  // b's change was written back before its entries went.
  Notation stored;
  ReadNotation(*b, stored, 1);
  EXPECT_TRUE(stored.Flags() & MessageFlag::userNotify);
  // New entries still go to the end, after c.
  MessageFile* d = FileOf(*site, "d.zqf", {Msg("D0")}, 40);
  EXPECT_EQ(index().StartFile(*d), 4u);
  EXPECT_THROW(index().AddEntry(*c, PersistentMessageLocationData{kLeaf, 0, 1, 0}, 1),
               MessageFileNotLast);

  // A file already missing changes nothing, not even the change count.
  uint32_t countAfter = AdviceList::ContextGetChangeCount();
  index().Problematic(*b, false);
  EXPECT_EQ(AdviceList::ContextGetChangeCount(), countAfter);
  EXPECT_EQ(receiver.calls.size(), 1u);
  EXPECT_EQ(recorder.closing, 1);
}

TEST_F(AdviceListTest, LookUpsByIdFollowRemovalsAndAdditionsInAnyOrder) {
  // Removals leave the id look-up to be rebuilt at its next use: entries added and ids
  // changed meanwhile must be found there too.
  MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  MessageFile* b = FileOf(*site, "b.zqf", {Msg("B0")}, 20);
  FileOf(*site, "c.zqf", {Msg("C0"), Msg("C1")}, 30);
  index().Problematic(*a, false);
  MessageFile* d = FileOf(*site, "d.zqf", {Msg("D0")}, 40);
  index().Problematic(*b, false);
  MessageFile* e = FileOf(*site, "e.zqf", {Msg("E0"), Msg("E1")}, 50);
  const struct {
    unsigned long long id;
    uint32_t index;
  } rows[] = {{10, AdviceList::kNone},
              {11, AdviceList::kNone},
              {20, AdviceList::kNone},
              {30, 0},
              {31, 1},
              {40, 2},
              {50, 3},
              {51, 4}};
  for (const auto& row : rows)
    EXPECT_EQ(index().FindContentId(row.id), row.index) << row.id;
  EXPECT_EQ(&index()[2].File(), d);
  EXPECT_EQ(&index()[4].File(), e);
  // Once rebuilt, it is kept up to date entry by entry again.
  FileOf(*site, "f.zqf", {Msg("F0")}, 60);
  EXPECT_EQ(index().FindContentId(60), 5u);
  EXPECT_EQ(index().FindContentId(40), 2u);
}

TEST_F(AdviceListTest, LookUpsByIdStayRightWhileFilesLeaveRightAfterTheirMerge) {
  // As in a first pass, each file is merged and half of them leave at once, between the
  // look-ups; now and then one leaves from the middle. Files 0, 3, 6... share their ids, so
  // an id has entries in several runs.
  std::vector<MessageFile*> kept;
  for (int k = 0; k < 24; ++k) {
    MessageFile* f =
        FileOf(*site, "f" + std::to_string(k) + ".zqf", {Msg("M"), Msg("N")}, 10 * (k % 3 + 1));
    if (k % 2 == 1)
      index().Problematic(*f, false);
    else
      kept.push_back(f);
    if (k % 7 == 6) {
      index().Problematic(*kept[kept.size() / 2], false);
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2));
    }
    ASSERT_EQ(index().Count(), 2 * kept.size()) << k;
    for (std::size_t r = 0; r < kept.size(); ++r)
      ASSERT_EQ(index().StartFile(*kept[r]), 2 * r) << k;
    for (unsigned long long id : {10ULL, 11ULL, 20ULL, 21ULL, 30ULL, 31ULL, 12ULL}) {
      for (uint32_t near = 0; near <= index().Count(); near += 3) {
        // The one nearest before `near`, else the first after it, found by a scan.
        uint32_t expected = AdviceList::kNone;
        for (uint32_t i = 0; i < index().Count(); ++i)
          if (index()[i].ContentId() == id && (i < near || expected == AdviceList::kNone))
            expected = i;
        ASSERT_EQ(index().FindContentId(id, near), expected) << k << " " << id << " " << near;
      }
    }
  }
  // The last run left: new entries join the run before it.
  EXPECT_NO_THROW(Add(*kept.back(), PersistentMessageLocationData{kLeaf, 0, 5, 0}, 99));
  EXPECT_EQ(index().FindContentId(99), index().Count() - 1);
}

// As a gather of changed files: file after file leaves from the middle, each alone; until a
// sweep the rest keep their places, and every look-up of them stays right after each leave
// and after the sweeps the leaving makes on its way.
TEST_F(AdviceListTest, FilesLeavingFromTheMiddleOneByOneKeepEveryLookUpOfTheRest) {
  std::vector<MessageFile*> kept;
  std::map<MessageFile*, unsigned long long> ids;
  for (int k = 0; k < 40; ++k) {
    std::vector<std::string> messages;
    for (int m = 0; m <= k % 3; ++m)
      messages.push_back(Msg("M" + std::to_string(k) + "-" + std::to_string(m)));
    kept.push_back(FileOf(*site, "mid" + std::to_string(k) + ".zqf", messages, 100ULL * (k + 1)));
    ids[kept.back()] = 100ULL * (k + 1);
  }
  const uint32_t total = index().Count();
  const auto check = [&](const std::string& when) {
    uint32_t live = 0;
    uint32_t previous = 0;
    for (MessageFile* f : kept) {
      const uint32_t first = index().StartFile(*f);
      ASSERT_EQ(f->FirstIndex(), first) << when;
      ASSERT_GE(first, previous) << when;  // the runs keep their order
      for (uint32_t o = 0; o < index().FileCount(*f); ++o) {
        ASSERT_EQ(&index()[first + o].File(), f) << when;
        ASSERT_EQ(index().IndexOf(index()[first + o]), first + o) << when;
        ASSERT_EQ(index().FindContentId(ids[f] + o), first + o) << when;
      }
      previous = first + index().FileCount(*f);
      live += index().FileCount(*f);
    }
    ASSERT_EQ(index().Count(), live + index().LeftCount()) << when;
  };
  int gone = 0;
  for (int step = 0; step < 30; ++step) {
    // From the middle outwards, one side then the other.
    const std::size_t at = kept.size() / 2 + (step % 2 == 0 ? 0 : 1) - 1;
    MessageFile* f = kept[at];
    const unsigned long long id = ids[f];
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at));
    index().Problematic(*f, false);
    ++gone;
    EXPECT_TRUE(f->FileMissing());
    EXPECT_EQ(index().FileCount(*f), 0u);
    EXPECT_EQ(index().FindContentId(id), AdviceList::kNone);
    check("after " + std::to_string(gone) + " left");
  }
  index().TakeOutLeft();
  check("after the sweep");
  EXPECT_EQ(index().LeftCount(), 0u);
  // Every removal the engine heard of was of entries that are gone: the ranges it was told
  // add up to the entries that left.
  uint32_t told = 0;
  for (const auto& [first, end] : recorder.removed)
    told += end - first;
  uint32_t live = 0;
  for (MessageFile* f : kept)
    live += index().FileCount(*f);
  EXPECT_EQ(told + live, total);
}

// A changed file leaves from the middle and its new text comes back at the end before the
// sweep: it is found at its new run only, and the sweep takes out only its old entries.
TEST_F(AdviceListTest, AFileThatLeavesAndComesBackIsFoundAtItsNewRunOnly) {
  std::vector<MessageFile*> files;
  for (int k = 0; k < 20; ++k)
    files.push_back(FileOf(*site, "back" + std::to_string(k) + ".zqf",
                           {Msg("B" + std::to_string(k))}, 10ULL * (k + 1)));
  MessageFile* b = files[5];
  const uint32_t old = index().StartFile(*b);
  index().Problematic(*b, false);
  ASSERT_EQ(index().Count(), 20u);  // the old entry keeps its place until the sweep
  const uint32_t back = Add(*b, PersistentMessageLocationData{kLeaf, 0, 5, 0}, 60);
  EXPECT_EQ(back, 20u);
  EXPECT_EQ(index().StartFile(*b), 20u);
  EXPECT_EQ(index().FileCount(*b), 1u);
  EXPECT_EQ(index().FindContentId(60), 20u);
  EXPECT_FALSE(index()[old].Has(MessageFlag::complete));  // no item to a walk by position
  recorder.removed.clear();
  index().TakeOutLeft();
  EXPECT_EQ(recorder.removed, (std::vector<std::pair<uint32_t, uint32_t>>{{old, old + 1}}));
  EXPECT_EQ(index().Count(), 20u);
  EXPECT_EQ(index().StartFile(*b), 19u);
  EXPECT_EQ(index().FindContentId(60), 19u);
  EXPECT_EQ(&index()[19].File(), b);
  EXPECT_EQ(index().StartFile(*files[6]), 5u);
}

TEST_F(AdviceListTest, FilesLeavingInABatchKeepTheOrderAndEveryLookUp) {
  // As a first pass over a gathered index side-lines files: every third file and a few out
  // of order leave in one batch, the last one among them, alone or after a file of the
  // middle that left alone and waits for the same sweep. Ids recur across files (base 10,
  // 20, 30).
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "stale id look-up" : "kept id look-up");
    std::vector<MessageFile*> files;
    for (int k = 0; k < 20; ++k) {
      std::vector<std::string> messages{Msg("F" + std::to_string(k) + "a")};
      if (k % 4 != 0)
        messages.push_back(Msg("F" + std::to_string(k) + "b"));
      files.push_back(FileOf(*site,
                             "g" + std::string(stale ? "s" : "k") + std::to_string(k) + ".zqf",
                             messages, 10 * (k % 3 + 1)));
    }
    // A file of the middle that leaves alone waits for the sweep with the batch.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (stale) {
      ranges.push_back({index().StartFile(*files[1]), index().StartFile(*files[2])});
      index().Problematic(*files[1], false);
    }
    std::vector<MessageFile*> kept;
    for (MessageFile* f : files)
      if (!stale || f != files[1])
        kept.push_back(f);
    std::map<MessageFile*, uint32_t> starts;
    for (MessageFile* f : kept)
      starts[f] = index().StartFile(*f);
    // Cached headers after the left files move with their entries.
    const std::string lastTitle = "F18a";
    const uint32_t lastTitleAt = index().StartFile(*files[18]);
    EXPECT_EQ(Title(lastTitleAt), lastTitle);
    Told receiver;
    recorder.removed.clear();
    recorder.batches = 0;

    const std::uint32_t count = index().Count();
    for (int k : {19, 3, 9, 6, 12, 15, 0}) {
      MessageFile* f = files[static_cast<std::size_t>(k)];
      const uint32_t first = index().StartFile(*f);
      ranges.push_back({first, first + index().FileCount(*f)});
      index().Leave(*f, true);
      kept.erase(std::find(kept.begin(), kept.end(), f));
      EXPECT_TRUE(f->FileMissing());
      // Nothing moved, and nothing looks the left file up.
      ASSERT_EQ(index().Count(), count) << k;
      ASSERT_EQ(index().FileCount(*f), 0u) << k;
      for (MessageFile* live : kept)
        ASSERT_EQ(index().StartFile(*live), starts[live]) << k;
      // A walk by position, as a report's, passes every left entry, whatever order the files
      // left in.
      std::vector<uint32_t> walked, expected;
      for (uint32_t i = index().SkipLeft(0); i < index().Count(); i = index().SkipLeft(i + 1))
        walked.push_back(i);
      for (uint32_t i = 0; i < count; ++i)
        if (std::none_of(ranges.begin(), ranges.end(),
                         [i](const auto& r) { return i >= r.first && i < r.second; }))
          expected.push_back(i);
      ASSERT_EQ(walked, expected) << k;
    }
    EXPECT_TRUE(recorder.removed.empty());
    EXPECT_TRUE(receiver.calls.empty());
    for (unsigned long long id : {10ULL, 11ULL, 20ULL, 21ULL, 30ULL, 31ULL}) {
      for (uint32_t near = 0; near <= index().Count(); near += 2) {
        uint32_t expected = AdviceList::kNone;
        for (uint32_t i = 0; i < index().Count(); ++i)
          if (index()[i].ContentId() == id && index().IndexOf(index()[i]) == i &&
              (i < near || expected == AdviceList::kNone))
            expected = i;
        ASSERT_EQ(index().FindContentId(id, near), expected) << "before: " << id << " " << near;
      }
    }

    index().TakeOutLeft();

    // The engine heard of every range at once, the reader of each, the last first, both in
    // the positions before the batch.
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(recorder.batches, 1);
    EXPECT_EQ(recorder.removed, ranges);
    ASSERT_EQ(receiver.calls.size(), ranges.size());
    for (std::size_t r = 0; r < ranges.size(); ++r)
      EXPECT_EQ(receiver.calls[r].first, ranges[ranges.size() - 1 - r].first);
    EXPECT_EQ(index().LeftCount(), 0u);
    // The kept files' runs follow each other in their order, each entry in its place.
    uint32_t at = 0;
    for (MessageFile* f : kept) {
      ASSERT_EQ(index().StartFile(*f), at);
      ASSERT_EQ(f->FirstIndex(), at);
      for (uint32_t o = 0; o < index().FileCount(*f); ++o) {
        ASSERT_EQ(&index()[at + o].File(), f);
        ASSERT_EQ(index()[at + o].Ordinal(), o);
      }
      at += index().FileCount(*f);
    }
    ASSERT_EQ(index().Count(), at);
    EXPECT_EQ(Title(index().StartFile(*files[18])), lastTitle);
    for (unsigned long long id : {10ULL, 11ULL, 20ULL, 21ULL, 30ULL, 31ULL}) {
      for (uint32_t near = 0; near <= index().Count(); near += 2) {
        uint32_t expected = AdviceList::kNone;
        for (uint32_t i = 0; i < index().Count(); ++i)
          if (index()[i].ContentId() == id && (i < near || expected == AdviceList::kNone))
            expected = i;
        ASSERT_EQ(index().FindContentId(id, near), expected) << "after: " << id << " " << near;
      }
    }
    // The last file left: new entries join the last kept run.
    EXPECT_NO_THROW(Add(*kept.back(), PersistentMessageLocationData{kLeaf, 0, 5, 0}, 99));
    EXPECT_EQ(index().FindContentId(99), index().Count() - 1);
    for (MessageFile* f : kept)
      index().Problematic(*f, false);
    ASSERT_EQ(index().Count(), 0u);
  }
}

TEST_F(AdviceListTest, FilesLeftStayInPlaceBlankUntilAnEighthLeftWhileNewFilesJoinTheEnd) {
  // 24 files of one entry each: the left entries are swept only once they are an eighth of
  // the index; until then nothing moves, a walk by position sees them blank, and files
  // merged meanwhile join the end after them.
  std::vector<MessageFile*> files;
  for (int k = 0; k < 24; ++k)
    files.push_back(FileOf(*site, "e" + std::to_string(k) + ".zqf", {Msg("E" + std::to_string(k))},
                           100 + 10 * static_cast<unsigned long long>(k)));
  Told receiver;
  recorder.removed.clear();
  recorder.batches = 0;
  const auto blankWalk = [&](std::vector<std::uint32_t>& seen) {
    seen.clear();
    for (std::uint32_t i = index().SkipLeft(0); i < index().Count(); i = index().SkipLeft(i + 1))
      seen.push_back(i);
  };
  for (int k : {5, 6}) {
    index().Leave(*files[static_cast<std::size_t>(k)], true);
    EXPECT_FALSE(index().LeftDue()) << k;
  }
  // Left entries: no id, no flags; the walk passes both (they touch) and nothing else.
  for (std::uint32_t i : {5u, 6u}) {
    EXPECT_EQ(index()[i].ContentId(), 0u);
    EXPECT_EQ(index()[i].Flags(), 0u);
    EXPECT_FALSE(index().IsLeafOrGroupLeader(index()[i], i));
  }
  std::vector<std::uint32_t> seen;
  blankWalk(seen);
  ASSERT_EQ(seen.size(), 22u);
  EXPECT_EQ(seen[5], 7u);
  EXPECT_EQ(index().SkipLeft(6), 7u);
  EXPECT_EQ(index().SkipLeft(4), 4u);
  EXPECT_EQ(index().FindContentId(150), AdviceList::kNone);
  EXPECT_EQ(index().FindContentId(170), 7u);

  // A file merged now joins the end, after the left entries; nothing moved yet.
  MessageFile* late = FileOf(*site, "late.zqf", {Msg("L0"), Msg("L1")}, 900);
  EXPECT_EQ(index().StartFile(*late), 24u);
  EXPECT_EQ(late->FirstIndex(), 24u);
  EXPECT_EQ(index().FindContentId(901), 25u);
  EXPECT_EQ(recorder.batches, 0);
  EXPECT_TRUE(receiver.calls.empty());
  EXPECT_EQ(Title(25), "L1");

  index().Leave(*files[20], true);
  EXPECT_TRUE(index().LeftDue());  // 3 of 26
  index().Leave(*files[0], true);
  EXPECT_EQ(recorder.batches, 0);
  index().TakeOutLeft();
  EXPECT_EQ(recorder.batches, 1);
  EXPECT_EQ(recorder.removed,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {5, 6}, {6, 7}, {20, 21}}));
  EXPECT_EQ(receiver.calls.size(), 4u);
  ASSERT_EQ(index().Count(), 22u);
  EXPECT_EQ(index().StartFile(*late), 20u);
  EXPECT_EQ(late->FirstIndex(), 20u);
  EXPECT_EQ(index().FindContentId(901), 21u);
  EXPECT_EQ(Title(21), "L1");
  EXPECT_EQ(index().FindContentId(170), 4u);
  EXPECT_EQ(index().StartFile(*files[21]), 17u);
  // The late file's run is the last: it may grow.
  EXPECT_NO_THROW(Add(*late, PersistentMessageLocationData{kLeaf, 0, 5, 0}, 999));
  EXPECT_EQ(index().FindContentId(999), 22u);
}

TEST_F(AdviceListTest, AFileThatGoesTakesTheLeftEntriesOutFirst) {
  MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0")}, 10);
  MessageFile* b = FileOf(*site, "b.zqf", {Msg("B0"), Msg("B1")}, 20);
  FileOf(*site, "c.zqf", {Msg("C0")}, 30);
  index().Leave(*b, true);
  ASSERT_EQ(index().LeftCount(), 2u);
  index().FileGoing(*a);  // any file: one of the left runs may be its own
  EXPECT_EQ(index().LeftCount(), 0u);
  EXPECT_EQ(index().Count(), 2u);
  EXPECT_EQ(index().FindContentId(30), 1u);
  index().FileGoing(*a);  // nothing left: nothing happens
  EXPECT_EQ(index().Count(), 2u);
}

TEST_F(AdviceListTest, AFileMarkedMissingElsewhereStillTakesItsEntriesAlong) {
  FileOf(*site, "a.zqf", {Msg("A0")}, 10);
  MessageFile* b = FileOf(*site, "b.zqf", {Msg("B0"), Msg("B1")}, 20);
  FileOf(*site, "c.zqf", {Msg("C0")}, 30);
  b->SetFileMissing(true);
  index().Problematic(*b, false);
  EXPECT_EQ(index().Count(), 2u);
  EXPECT_EQ(index()[1].ContentId(), 30u);
  EXPECT_EQ(index().FileCount(*b), 0u);
}

// A gather merges the side-lined files of a pass as well as the indexed ones: a left file's
// merge waits for the next sweep rather than making one, and its new entries join the end.
// A file that left the index, missing or side-lined (a pass marks a side-lined file not
// missing again), is merged without a sweep: its blank entries wait for the next one.
TEST_F(AdviceListTest, AFileThatLeftIsMergedWithoutASweep) {
  for (const bool sideLined : {false, true}) {
    SCOPED_TRACE(sideLined ? "side-lined" : "missing");
    TearDown();
    SetUp();
    MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0")}, 10);
    std::vector<MessageFile*> files;
    for (int i = 0; i < 20; ++i)
      files.push_back(FileOf(*site, "f" + std::to_string(i) + ".zqf", {Msg("F")}, 100 + 10 * i));
    index().Leave(*a, true);
    index().Leave(*files[3], true);
    if (sideLined)
      a->SetFileMissing(false);
    ASSERT_EQ(index().LeftCount(), 2u);
    index().Problematic(*a, false);
    EXPECT_EQ(index().LeftCount(), 2u);
    EXPECT_EQ(index().Count(), 21u);
    EXPECT_TRUE(a->FileMissing());
    a->SetFileMissing(false);
    EXPECT_EQ(index().StartFile(*a), 21u);
    Add(*a, PersistentMessageLocationData{kLeaf, 0, 5, 0}, 11);
    EXPECT_EQ(index().FindContentId(11), 21u);
    EXPECT_EQ(index().FileCount(*a), 1u);
    index().TakeOutLeft();
    EXPECT_EQ(index().LeftCount(), 0u);
    ASSERT_EQ(index().Count(), 20u);
    EXPECT_EQ(index().StartFile(*a), 19u);
    EXPECT_EQ(index().FindContentId(11), 19u);
    EXPECT_EQ(index().FindContentId(100), 0u);
    EXPECT_EQ(index().FindContentId(140), 3u);
    EXPECT_EQ(index().FindContentId(130), AdviceList::kNone);
  }
}

// A file that a reader still follows (an on-demand evaluation whose read failed) cannot wait
// blank for the sweep: it leaves at once, from the middle of the index too, however few its
// entries, and the reader hears that its own entries went.
TEST_F(AdviceListTest, AFileAReaderFollowsLeavesAtOnceFromTheMiddle) {
  std::vector<MessageFile*> files;
  for (int i = 0; i < 24; ++i)
    files.push_back(FileOf(*site, "r" + std::to_string(i) + ".zqf", {Msg("R" + std::to_string(i))},
                           100 + 10 * static_cast<unsigned long long>(i)));
  MessageFile& followed = *files[5];
  AdviceListReceiver reader(index(), followed);
  reader.Reset();
  ASSERT_FALSE(index().LeftDue());
  EXPECT_THROW(index().Problematic(followed, true), InvalidIndex);
  EXPECT_TRUE(followed.FileMissing());
  EXPECT_EQ(index().LeftCount(), 0u);
  ASSERT_EQ(index().Count(), 23u);
  EXPECT_EQ(index().FindContentId(150), AdviceList::kNone);
  EXPECT_EQ(index().StartFile(*files[6]), 5u);
  EXPECT_EQ(index().FindContentId(160), 5u);
  EXPECT_EQ(Title(5), "R6");
}

// The id look-up made again after a file left from the middle at once is made past the runs
// that left since, in whatever order they left: their blank entries (no id) are no message
// without an id.
TEST_F(AdviceListTest, TheIdLookUpMadeAgainPassesTheFilesThatLeftOutOfOrder) {
  // Ids 0 to 2: a message without an id among them.
  MessageFile* noId = FileOf(*site, "noid.zqf", {Msg("N0"), Msg("N1"), Msg("N2")}, 0);
  std::vector<MessageFile*> files;
  for (int i = 0; i < 20; ++i)
    files.push_back(FileOf(*site, "s" + std::to_string(i) + ".zqf", {Msg("S" + std::to_string(i))},
                           100 + 10 * static_cast<unsigned long long>(i)));
  MessageFile* big = FileOf(*site, "big.zqf", {Msg("B0"), Msg("B1"), Msg("B2"), Msg("B3")}, 500);
  FileOf(*site, "last.zqf", {Msg("L0")}, 600);
  // An eighth of the index: it goes at once, and the entries after it move.
  ASSERT_GE(4u, index().Count() / 8);
  index().Problematic(*big, true);
  ASSERT_EQ(index().FileCount(*big), 0u);
  // Then two files leave, the later one first.
  index().Leave(*files[15], true);
  index().Leave(*files[4], true);
  ASSERT_EQ(index().LeftCount(), 2u);
  // The look-up is made at the first question, before any walk by position.
  const auto lookUps = [&](const std::vector<unsigned long long>& ids) {
    std::vector<std::string> answers;
    for (unsigned long long id : ids)
      for (uint32_t near = 0; near <= index().Count(); ++near)
        answers.push_back(std::to_string(id) + " near " + std::to_string(near) + ": " +
                          std::to_string(index().FindContentId(id, near)));
    return answers;
  };
  // A live entry of the id, the nearest before `near`, else the first after it.
  const auto expected = [&](const std::vector<unsigned long long>& ids) {
    std::vector<std::string> answers;
    for (unsigned long long id : ids)
      for (uint32_t near = 0; near <= index().Count(); ++near) {
        uint32_t found = AdviceList::kNone;
        for (uint32_t i = 0; i < index().Count(); ++i)
          if (index()[i].ContentId() == id && index().IndexOf(index()[i]) == i &&
              (i < near || found == AdviceList::kNone))
            found = i;
        answers.push_back(std::to_string(id) + " near " + std::to_string(near) + ": " +
                          std::to_string(found));
      }
    return answers;
  };
  const std::vector<unsigned long long> ids{0, 1, 2, 110, 120, 140, 150, 250, 600};
  const std::vector<std::string> answered = lookUps(ids);
  EXPECT_EQ(answered, expected(ids));
  index().TakeOutLeft();
  EXPECT_EQ(lookUps(ids), expected(ids));
  EXPECT_EQ(index().FindContentId(0, index().Count()), index().StartFile(*noId));
}

// A site that goes (the agent's stop among others) takes its files out of the index in a
// few sweeps, whichever order the index holds them in: the site's list is newest first, and
// files that left one at a time, each going before the next left, swept the whole index for
// every file not last in it.
TEST_F(AdviceListTest, ASiteThatGoesTakesItsFilesOutInAFewSweeps) {
  constexpr int kFiles = 400;
  for (const bool newestFirst : {false, true}) {
    SCOPED_TRACE(newestFirst ? "indexed newest first" : "indexed oldest first");
    Site* many = MakeSite(newestFirst ? "newest" : "oldest", OperatorSite(newestFirst ? 5 : 6));
    std::vector<MessageFile*> files;
    for (int i = 0; i < kFiles; ++i)
      files.push_back(AddFile(*many, "f" + std::to_string(i) + ".zqf", Msg("F")));
    for (int k = 0; k < kFiles; ++k)
      Add(*files[newestFirst ? kFiles - 1 - k : k], PersistentMessageLocationData{kLeaf, 0, 5, 0},
          1000 + k);
    ASSERT_EQ(index().Count(), static_cast<uint32_t>(kFiles));
    recorder.batches = 0;
    delete many;
    EXPECT_EQ(index().Count(), 0u);
    EXPECT_EQ(index().LeftCount(), 0u);
    EXPECT_LE(recorder.batches, kFiles / 4);
  }
}

TEST_F(AdviceListTest, RemovingTheLastFilesLeavesAnEmptyIndexThatGrowsAgain) {
  MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  MessageFile* b = FileOf(*site, "b.zqf", {Msg("B0")}, 20);
  index().Problematic(*b, false);
  EXPECT_EQ(index().Count(), 2u);
  // a's run is the last one again: it may grow.
  EXPECT_NO_THROW(Add(*a, PersistentMessageLocationData{kLeaf, 0, 5, 0}, 12));
  uint32_t count = AdviceList::ContextGetChangeCount();
  index().Problematic(*a, false);
  EXPECT_EQ(index().Count(), 0u);
  EXPECT_EQ(AdviceList::ContextGetChangeCount(), count + 1);
  MessageFile* c = FileOf(*site, "c.zqf", {Msg("C0")}, 30);
  EXPECT_EQ(index().StartFile(*c), 0u);
  EXPECT_EQ(Title(0), "C0");
}

TEST_F(AdviceListTest, AHeaderInUseWhenItsFileLeavesIsDetachedNotLeftDangling) {
  FileOf(*site, "a.zqf", {Msg("A0")}, 10);
  MessageFile* b = FileOf(*site, "b.zqf", {Msg("B0")}, 20);
  FileOf(*site, "c.zqf", {Msg("C0")}, 30);
  uint32_t count = MessageCache::TheMessageCache()->Count();
  {
    MessageReference held(index()[1]);
    index().Problematic(*b, false);
    // Still readable by its holder; the moved entry does not inherit it.
    EXPECT_STREQ(held->Title(), "B0");
    EXPECT_EQ(index()[1].GetCachedMessage(), nullptr);
    EXPECT_EQ(Title(1), "C0");
  }
  EXPECT_EQ(MessageCache::TheMessageCache()->Count(), count + 1);
}

TEST_F(AdviceListTest, ReleasingTheIndexWritesItsNotationsAndCountsOn) {
  MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  index().SetAnalysis(1, true);
  EXPECT_EQ(Title(0), "A0");
  uint32_t count = AdviceList::ContextGetChangeCount();
  AdviceList::ReleaseAll();
  EXPECT_EQ(recorder.cleared, 1);
  EXPECT_EQ(NotationCache::TheNotationCache()->Count(), 0u);
  EXPECT_EQ(MessageCache::TheMessageCache()->Count(), 0u);
  Notation stored;
  ReadNotation(*a, stored, 1);
  EXPECT_TRUE(stored.Flags() & MessageFlag::analysis);
  // A fresh index goes on from the old count, so an inspector never sees a count again.
  EXPECT_EQ(index().Count(), 0u);
  EXPECT_GT(AdviceList::ContextGetChangeCount(), count);
}

// Entries built from (flags, parent distance, range): the groups and the children follow
// from them alone.
struct Shape {
  F flags;
  uint32_t parentDistance;
  uint32_t begin, end;
};

class GroupShapes : public AdviceListTest {
 protected:
  void Build(const std::vector<Shape>& shapes, MessageFile* f = nullptr) {
    if (f == nullptr)
      f = AddFile(*site, "group" + std::to_string(files++) + ".zqf", "group");
    for (const Shape& s : shapes)
      Add(*f, PersistentMessageLocationData{s.flags, s.begin, s.end, s.parentDistance},
          100 + index().Count());
  }
  int files = 0;
};

TEST_F(GroupShapes, LeadersSubActionsAndTheWalkUp) {
  // 0 container of the file; 1 group leader (its parent 0 is no group member); 2, 3 parts
  // of the group; 4 a sub-group inside the group; 5 its part; 6 a plain leaf; 7 a member
  // whose distance reaches before the index; 8 a member without a parent.
  Build({{0, 0, 0, 1000},
         {kGroup, 1, 10, 900},
         {kGroup | kLeaf, 1, 20, 100},
         {kGroup | kLeaf, 2, 100, 200},
         {kGroup, 3, 200, 800},
         {kGroup | kLeaf, 1, 210, 300},
         {kLeaf, 6, 900, 950},
         {kGroup | kLeaf, 40, 950, 960},
         {kGroup | kLeaf, 0, 960, 970}});
  struct Row {
    uint32_t i;
    bool leader, sub;
    int leaderIndex;  // -1: NoGroupLeader
  };
  const Row rows[] = {
      {0, false, false, -1}, {1, true, false, 1},   {2, false, true, 1},     {3, false, true, 1},
      {4, false, true, 1},   {5, false, true, 1},   {6, false, false, -1},   {7, false, false, -1},
      {8, false, false, -1}, {9, false, false, -1}, {500, false, false, -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(index().IsMultiActionGroupLeader(r.i), r.leader) << r.i;
    EXPECT_EQ(index().IsSubAction(r.i), r.sub) << r.i;
    if (r.leaderIndex < 0) {
      EXPECT_THROW(index().GetMultiActionGroupLeaderIndex(r.i), NoGroupLeader) << r.i;
    } else {
      EXPECT_EQ(index().GetMultiActionGroupLeaderIndex(r.i), static_cast<uint32_t>(r.leaderIndex))
          << r.i;
      EXPECT_EQ(&index().GetMultiActionGroupLeader(r.i), &index().At(r.leaderIndex));
    }
  }
  EXPECT_TRUE(index().IsLeafOrGroupLeader(index()[1], 1));
  EXPECT_TRUE(index().IsLeafOrGroupLeader(index()[6], 6));
  EXPECT_FALSE(index().IsLeafOrGroupLeader(index()[0], 0));
}

TEST_F(GroupShapes, ChildScansAsATable) {
  constexpr F inc = MessageFlag::includeApplicability;
  constexpr F app = MessageFlag::applicable;
  constexpr F became = MessageFlag::becameApplicable;
  constexpr F fv = MessageFlag::failedValid;
  constexpr F fail = MessageFlag::failed;
  struct Case {
    const char* what;
    std::vector<F> children;  // leaves inside the leader, one after another
    bool satisfied, becameSatisfied, anyFailed;
  };
  const Case cases[] = {
      {"no children", {}, true, true, false},
      {"none counts for the group", {kLeaf, kLeaf | app}, true, true, false},
      {"one counting child not applicable", {kLeaf | inc, kLeaf | app}, false, false, false},
      {"a counting applicable child", {kLeaf | inc, kLeaf | inc | app}, true, false, false},
      {"applicable and became so", {kLeaf | inc | app | became}, true, true, false},
      {"failed without a valid failed state", {kLeaf | fail}, true, true, false},
      {"a valid failure", {kLeaf | fail | fv}, true, true, true},
      {"a container child is no leaf", {kGroup | inc | fail | fv}, true, true, false},
  };
  for (const Case& c : cases) {
    AdviceList::ReleaseAll();
    std::vector<Shape> shapes{{0, 0, 0, 1000}, {kGroup, 1, 10, 900}};
    uint32_t at = 20;
    for (F child : c.children) {
      shapes.push_back({child | kGroup, static_cast<uint32_t>(shapes.size()) - 1, at, at + 10});
      at += 10;
    }
    // After the group: a leaf outside its range that would count against it.
    shapes.push_back({kLeaf | inc | fail | fv, 1, 900, 950});
    Build(shapes);
    EXPECT_EQ(index().ChildApplicabilitySatisfied(1), c.satisfied) << c.what;
    EXPECT_EQ(index().ChildApplicabilityBecameSatisfied(1), c.becameSatisfied) << c.what;
    EXPECT_EQ(index().AnyChildFailed(1), c.anyFailed) << c.what;
  }
}

TEST_F(GroupShapes, ChildrenEndWithTheirFile) {
  // The leader is the last message of its file; the next file's first message has a range
  // that lies inside the leader's, but it is no child of it.
  MessageFile* first = AddFile(*site, "first.zqf", "g");
  Build({{0, 0, 0, 1000}, {kGroup, 1, 10, 900}}, first);
  MessageFile* second = AddFile(*site, "second.zqf", "n");
  Build(
      {{kLeaf | MessageFlag::includeApplicability | MessageFlag::failed | MessageFlag::failedValid,
        0, 20, 30}},
      second);
  EXPECT_TRUE(index().ChildApplicabilitySatisfied(1));
  EXPECT_FALSE(index().AnyChildFailed(1));
}

TEST_F(GroupShapes, ClearingChildrenReachesTheirNotations) {
  constexpr F inc = MessageFlag::includeApplicability;
  constexpr F app = MessageFlag::applicable;
  constexpr F became = MessageFlag::becameApplicable;
  constexpr F fv = MessageFlag::failedValid;
  Build({{0, 0, 0, 1000},
         {kGroup, 1, 10, 900},
         {kLeaf | kGroup | inc | app | became | fv, 1, 20, 30},
         {kLeaf | kGroup | inc | app, 2, 30, 40},
         {kLeaf | kGroup | became | fv, 3, 40, 50},
         {kLeaf | app | became | fv, 5, 900, 950}});
  // The notations hold the same flags as the entries.
  for (uint32_t i = 0; i < index().Count(); ++i) {
    NotationReference n(index().At(i));
    n.Set()->SetApplicable(index()[i].Has(app));
    n.Set()->SetBecameApplicable(index()[i].Has(became));
    n.Set()->SetFailedValid(index()[i].Has(fv));
  }
  index().ClearAllChildFailedValid(1);
  index().ClearAllChildApplicable(1);
  for (uint32_t i = 2; i <= 4; ++i) {
    EXPECT_FALSE(index()[i].Flags() & (app | became | fv)) << i;
    NotationReference n(index().At(i));
    EXPECT_FALSE(n->Flags() & (app | became | fv)) << i;
  }
  // Outside the group nothing changed.
  EXPECT_TRUE(index()[5].Has(app | became | fv));
  index().ClearAllChildBecameApplicable(1);
  EXPECT_TRUE(index()[5].Has(became));
}

int ticks = 0;
void Tick() {
  ++ticks;
}

TEST_F(AdviceListTest, GroupLookUpByIdAndSite) {
  Site* master = MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
  Site* custom = MakeSite("mine", CustomSite("mine"));
  URL masterUrl = master->SiteLocator();
  URL customUrl = custom->SiteLocator();
  MessageFile* m1 = AddFile(*master, "g1.zqf", "g");
  Add(*m1, {kLeaf | MessageFlag::relevant, 0, 10, 0}, 77);  // 0
  Add(*m1, {kLeaf, 10, 20, 0}, 78);                         // 1
  MessageFile* ops = AddFile(*site, "op.zqf", "o");
  Add(*ops, {kLeaf | MessageFlag::relevant, 0, 10, 0}, 77);  // 2: an operator site's
  MessageFile* m2 = AddFile(*master, "g2.zqf", "g");
  Add(*m2, {kLeaf, 0, 10, 0}, 77);               // 3
  Add(*m2, {MessageFlag::leaf, 10, 20, 0}, 79);  // 4: not complete
  MessageFile* c1 = AddFile(*custom, "c.zqf", "c");
  Add(*c1, {kLeaf | MessageFlag::relevant, 0, 10, 0}, 77);  // 5

  InspectorGroupData out;
  EXPECT_FALSE(index().GetGroupFromId(77, masterUrl, nullptr, nullptr, false));
  // Nearest before the message under evaluation, else the nearest after it.
  struct Row {
    uint32_t evaluating;
    unsigned long long id;
    const URL* url;
    bool found;
    bool relevant;
  };
  const Row rows[] = {
      {AdviceList::kNone, 77, &masterUrl, true, false},  // from the end: 3
      {3, 77, &masterUrl, true, true},                   // before 3: 0
      {0, 77, &masterUrl, true, true},                   // nothing before: 0 after
      {4, 77, &customUrl, true, true},                   // 5
      {6, 78, &masterUrl, true, false},
      {6, 79, &masterUrl, false, false},  // incomplete
      {6, 80, &masterUrl, false, false},
  };
  for (const Row& r : rows) {
    index().SetCurrentEvaluationIndex(r.evaluating);
    out = InspectorGroupData{};
    // Without a memo of the same id.
    index().GetGroupFromId(78, masterUrl, &out, nullptr, false);
    EXPECT_EQ(index().GetGroupFromId(r.id, *r.url, &out, nullptr, false), r.found) << r.id;
    if (r.found) {
      EXPECT_EQ(out.relevant, r.relevant) << r.evaluating << " " << r.id;
      EXPECT_EQ(out.id, r.id);
    }
  }
  // The operator site's item is never found under its own URL.
  EXPECT_FALSE(index().GetGroupFromId(77, site->SiteLocator(), &out, nullptr, false));

  // The memo answers again; after the memo's entry left it falls back to the look-up.
  index().SetCurrentEvaluationIndex(AdviceList::kNone);
  ASSERT_TRUE(index().GetGroupFromId(77, customUrl, &out, nullptr, false));
  index().Problematic(*c1, false);
  EXPECT_FALSE(index().GetGroupFromId(77, customUrl, &out, nullptr, false));
  EXPECT_TRUE(index().GetGroupFromId(77, masterUrl, &out, nullptr, false));
}

TEST_F(AdviceListTest, TheTickRunsOnEveryTwelfthCandidateAcrossCalls) {
  Site* master = MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
  MessageFile* f = AddFile(*master, "g.zqf", "g");
  // Five candidates of the id, none of them a match (not complete).
  for (uint32_t i = 0; i < 5; ++i)
    Add(*f, {MessageFlag::leaf, 10 * i, 10 * i + 9, 0}, 5);
  InspectorGroupData out;
  ticks = 0;
  std::vector<int> ticksAfter;
  for (int call = 0; call < 5; ++call) {
    index().GetGroupFromId(5, master->SiteLocator(), &out, Tick, false);
    ticksAfter.push_back(ticks);
  }
  // 5, 10, 15 (tick at 12), 20, 25 (tick at 24) candidates.
  EXPECT_EQ(ticksAfter, (std::vector<int>{0, 0, 1, 1, 2}));
}

TEST_F(AdviceListTest, FlushDirtyWritesTheSitesChangesOnly) {
  MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1"), Msg("A2")}, 10);
  Site* other = MakeSite("other", OperatorSite(4));
  MessageFile* o = FileOf(*other, "o.zqf", {Msg("O0")}, 20);
  for (uint32_t i = 0; i < 4; ++i)
    NotationReference(index().At(i)).Set()->SetReportSequence(900 + i);
  // Held references keep the notations cached while the site is flushed.
  std::vector<std::unique_ptr<NotationReference>> held;
  for (uint32_t i = 0; i < 4; ++i)
    held.push_back(std::make_unique<NotationReference>(index().At(i)));
  index().FlushDirty(*site);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(index()[i].GetCachedNotation()->Changed()) << i;
    Notation stored;
    ReadNotation(*a, stored, i);
    EXPECT_EQ(stored.ReportSequence(), 900 + i);
  }
  EXPECT_TRUE(index()[3].GetCachedNotation()->Changed());
  // The other site's new notation was never written.
  Notation untouched;
  EXPECT_THROW(ReadNotation(*o, untouched, 0), MessageFileError);
  EXPECT_GE(log.balances, 1);
}

TEST_F(AdviceListTest, FlushDirtyFindsTheSitesChangesHeldOrWaitingInTheCache) {
  // The files of two sites alternate in the index; every notation changed, one in three held,
  // the others waiting unreferenced in the cache.
  Site* other = MakeSite("other", OperatorSite(4));
  constexpr uint32_t kEach = 12;
  std::vector<MessageFile*> files;
  for (uint32_t k = 0; k < 2 * kEach; ++k)
    files.push_back(
        FileOf(k % 2 == 0 ? *site : *other, "f" + std::to_string(k) + ".zqf", {Msg("M")}, 10 + k));
  std::vector<std::unique_ptr<NotationReference>> held;
  for (uint32_t i = 0; i < 2 * kEach; ++i) {
    NotationReference(index().At(i)).Set()->SetReportSequence(500 + i);
    if (i % 3 == 0)
      held.push_back(std::make_unique<NotationReference>(index().At(i)));
  }
  log.balances = 0;
  index().FlushDirty(*site);
  NotationFile::FlushBufferedWrite();
  for (uint32_t i = 0; i < 2 * kEach; ++i) {
    const CachedNotation* n = index()[i].GetCachedNotation();
    ASSERT_NE(n, nullptr) << i;
    EXPECT_EQ(n->Changed(), i % 2 == 1) << i;
    if (i % 2 == 0) {
      Notation stored;
      ReadNotation(*files[i], stored, 0);
      EXPECT_EQ(stored.ReportSequence(), 500 + i) << i;
    }
  }
  // Twelve writes give the budget its turn at the start and after the eighth.
  EXPECT_GE(log.balances, 2);
}

TEST_F(AdviceListTest, AFlushThatFailsKeepsTheChangeAndStillWritesTheOthers) {
  // The failing write is a local file's.
  NotationFilesOnly filesOnly;
  for (bool batched : {false, true}) {
    AdviceList::ReleaseAll();
    AdviceList::bufferedFlush = batched;
    std::string tag = batched ? "batched" : "single";
    // The middle file fails, so that in either order of the site's files one is written
    // after the failure.
    std::vector<MessageFile*> files;
    for (int k = 0; k < 3; ++k)
      files.push_back(FileOf(*site, tag + std::to_string(k) + ".zqf", {Msg("M")}, 10 + k));
    {
      std::vector<std::unique_ptr<NotationReference>> held;
      for (uint32_t i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<NotationReference>(index().At(i)));
        held.back()->Set()->SetReportSequence(700 + i);
      }
      // The middle notation file becomes a folder: its writes fail.
      NotationFile& store = files[1]->GetNotationFile();
      std::string path = StringOf(store.Location().PathRef());
      store.RealClose();
      ::unlink(path.c_str());
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      EXPECT_THROW(index().FlushDirty(*site), MessageFileError) << tag;
      // Unbatched, each write stands alone: the others are written at once. (A batch that
      // cannot be written holds back what follows it until it can.)
      if (!batched) {
        EXPECT_TRUE(index()[1].GetCachedNotation()->Changed());
        EXPECT_FALSE(index()[0].GetCachedNotation()->Changed());
        EXPECT_FALSE(index()[2].GetCachedNotation()->Changed());
        for (uint32_t k : {0u, 2u}) {
          Notation stored;
          ReadNotation(*files[k], stored, 0);
          EXPECT_EQ(stored.ReportSequence(), 700u + k) << k;
        }
      }
      ASSERT_EQ(::rmdir(path.c_str()), 0);
      index().FlushDirty(*site);
    }
    // Repaired: nothing was lost.
    NotationFile::FlushBufferedWrite();
    for (uint32_t k = 0; k < 3; ++k) {
      Notation stored;
      ReadNotation(*files[k], stored, 0);
      EXPECT_EQ(stored.ReportSequence(), 700u + k) << tag << " " << k;
      EXPECT_FALSE(index()[k].GetCachedNotation()->Changed()) << tag << " " << k;
    }
  }
  AdviceList::bufferedFlush = true;
}

TEST_F(AdviceListTest, MarkingForAnalysisAndDisplayFlags) {
  FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  index().MarkForAnalysis(7);  // beyond the count: nothing
  index().MarkForAnalysis(1);
  EXPECT_TRUE(index()[1].Has(MessageFlag::userNotify));
  EXPECT_FALSE(index()[0].Has(MessageFlag::userNotify));
  NotationCache::TheNotationCache()->ReleaseAll();
  index().MarkForAnalysis(1);  // marked already: the notation is not even loaded
  EXPECT_EQ(index()[1].GetCachedNotation(), nullptr);
  EXPECT_EQ(index()[0].DisplayFlags(), DisplayFlag::initial);
  index().SetInDisplay(0, true);
  EXPECT_EQ(index()[0].DisplayFlags(), DisplayFlag::initial | DisplayFlag::inDisplay);
  index().SetInDisplay(0, false);
  EXPECT_EQ(index()[0].DisplayFlags(), DisplayFlag::initial);
}

TEST_F(AdviceListTest, AReceiverThatIsGoneIsNotTold) {
  FileOf(*site, "a.zqf", {Msg("A0")}, 10);
  MessageFile* b = FileOf(*site, "b.zqf", {Msg("B0")}, 20);
  Told kept;
  { Told gone; }
  index().Problematic(*b, false);
  ASSERT_EQ(kept.calls.size(), 1u);
  EXPECT_EQ(kept.calls[0].first, 1u);
  EXPECT_FALSE(kept.calls[0].reevaluate);
}

TEST_F(AdviceListTest, InvalidatedFingerprintsForceTheNextEvaluation) {
  FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  index().At(0).SetFingerprint(InspectionFingerprint{5, 6, 7, 8});
  index().At(1).SetFingerprint(InspectionFingerprint{1, 2, 3, 4});
  index().InvalidateFingerprints();
  for (uint32_t i = 0; i < 2; ++i)
    EXPECT_EQ(index()[i].Fingerprint(), kNoFingerprint);
}

TEST_F(AdviceListTest, FilesMissingOverAllSites) {
  FileOf(*site, "a.zqf", {Msg("A0")}, 10);
  Site* other = MakeSite("other", OperatorSite(4));
  MessageFile* o = FileOf(*other, "o.zqf", {Msg("O0")}, 20);
  EXPECT_FALSE(AdviceList::FilesMissing());
  index().Problematic(*o, false);
  EXPECT_TRUE(AdviceList::ContextFilesMissing());
}

// ---- Headers

TEST_F(AdviceListTest, ASubjectIsReadWhereverTheReadsCutIt) {
  // The subject line is moved across the first 1024-byte read boundary (and the second
  // message across the next ones) one byte at a time.
  for (int shift = 990; shift <= 1040; ++shift) {
    AdviceList::ReleaseAll();
    std::string padding(static_cast<size_t>(shift), 'p');
    std::string subject = "Update " + std::to_string(shift);
    MessageFile* f =
        FileOf(*site, "cut" + std::to_string(shift) + ".zqf",
               {Msg(subject, "body\r\n", padding),
                Msg("Second " + std::to_string(shift), std::string(1500, 'b'), padding)},
               1);
    (void)f;
    EXPECT_EQ(Title(0), subject);
    EXPECT_EQ(Title(1), "Second " + std::to_string(shift));
    MessageReference m(index()[1]);
    std::string second = Msg("Second " + std::to_string(shift), "", padding);
    EXPECT_EQ(m->StartOffset(), index()[1].RangeBegin());
    EXPECT_EQ(m->HeaderSize(), second.size()) << shift;
  }
}

TEST_F(AdviceListTest, SubjectsLongAbsentOrAtTheBodysStart) {
  struct Case {
    std::string message;
    bool hasTitle;
    std::string title;
    size_t headerSize;
  };
  std::string longSubject(300, 's');
  std::string bare = "subject: x\r\n\r\n";
  const Case cases[] = {
      {Msg(longSubject), true, std::string(256, 's'), Msg(longSubject, "").size()},
      {Msg(""), false, "", Msg("", "").size()},
      {bare + "body", true, "x", bare.size()},
      // A repeated subject: the later one counts.
      {"subject: first\r\nsubject: later\r\n\r\n", true, "later", 34},
      {"subject:\r\n\r\n", true, "", 12},
  };
  for (const Case& c : cases) {
    AdviceList::ReleaseAll();
    FileOf(*site, "s" + std::to_string(c.headerSize) + ".zqf", {c.message}, 1);
    MessageReference m(index()[0]);
    EXPECT_EQ(m->Title() != nullptr, c.hasTitle) << c.message;
    if (m->Title() != nullptr) {
      EXPECT_EQ(std::string(m->Title()), c.title);
    }
    EXPECT_EQ(m->HeaderSize(), c.headerSize) << c.message;
    EXPECT_EQ(Title(0), c.title);
  }
}

TEST_F(AdviceListTest, AHeaderThatCannotBeReadIsTheFilesError) {
  MessageFile* f = FileOf(*site, "short.zqf", {Msg("Here")}, 1);
  // The entry claims more bytes than the file holds.
  index().At(0).SetRangeEnd(5000);
  ASSERT_EQ(::truncate(StringOf(f->Location().PathRef()).c_str(), 10), 0);
  log.lines.clear();
  try {
    MessageReference m(index()[0]);
    FAIL() << "read a header that is not there";
  } catch (const MessageFileError& e) {
    EXPECT_EQ(&e.File(), f);
  }
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines.back().find("into MessageFileError in Message constructor"),
            std::string::npos);
  EXPECT_EQ(index()[0].GetCachedMessage(), nullptr);
}

class MessageCacheTest : public AdviceListTest {};

TEST_F(MessageCacheTest, ReferencesShareAndReleasedOnesWaitInOrder) {
  FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1"), Msg("A2")}, 10);
  MessageCache cache(2);
  CachedMessage* first = cache.AddReference(index()[0]);
  CachedMessage* again = cache.AddReference(index()[0]);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->References(), 2u);
  cache.DeleteCacheReference(first);
  EXPECT_EQ(cache.FreeHead(), nullptr);
  cache.DeleteCacheReference(first);
  EXPECT_EQ(cache.FreeHead(), first);
  CachedMessage* second = cache.AddReference(index()[1]);
  cache.DeleteCacheReference(second);
  EXPECT_EQ(cache.FreeHead(), second);
  EXPECT_EQ(cache.FreeTail(), first);
  // Full: the third header takes the place of the one released longest ago.
  CachedMessage* third = cache.AddReference(index()[2]);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(index()[0].GetCachedMessage(), nullptr);
  EXPECT_EQ(index()[1].GetCachedMessage(), second);
  EXPECT_STREQ(third->Title(), "A2");
  cache.DeleteCacheReference(third);
  cache.ReleaseAll();
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(index()[1].GetCachedMessage(), nullptr);
}

TEST_F(MessageCacheTest, TheProcessCacheHolds833AndDropsTheOldestReleased) {
  std::vector<std::string> messages;
  for (int i = 0; i < 834; ++i)
    messages.push_back(Msg("M" + std::to_string(i)));
  FileOf(*site, "many.zqf", messages, 1);
  MessageCache* cache = MessageCache::TheMessageCache();
  cache->ReleaseAll();
  for (uint32_t i = 0; i < 833; ++i)
    EXPECT_EQ(Title(i), "M" + std::to_string(i));
  EXPECT_EQ(cache->Count(), 833u);
  EXPECT_EQ(Title(833), "M833");
  EXPECT_EQ(cache->Count(), 833u);
  EXPECT_EQ(index()[0].GetCachedMessage(), nullptr);
  EXPECT_NE(index()[1].GetCachedMessage(), nullptr);
}

TEST_F(MessageCacheTest, EveryHeaderInUseGrowsTheCacheAndReleasesShrinkIt) {
  FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1"), Msg("A2"), Msg("A3")}, 10);
  MessageCache cache(2);
  std::vector<CachedMessage*> held;
  for (uint32_t i = 0; i < 4; ++i)
    held.push_back(cache.AddReference(index()[i]));
  EXPECT_EQ(cache.Count(), 4u);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(std::string(held[i]->Title()), "A" + std::to_string(i));
  for (CachedMessage* m : held)
    cache.DeleteCacheReference(m);
  EXPECT_EQ(cache.Count(), 2u);
  // The two released last stay.
  EXPECT_NE(index()[3].GetCachedMessage(), nullptr);
  EXPECT_NE(index()[2].GetCachedMessage(), nullptr);
  cache.ReleaseAll();
}

TEST_F(MessageCacheTest, ReleasingAFileLeavesItsHeadersInUseAlone) {
  MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  FileOf(*site, "b.zqf", {Msg("B0")}, 20);
  MessageCache* cache = MessageCache::TheMessageCache();
  cache->ReleaseAll();
  EXPECT_EQ(Title(0), "A0");
  EXPECT_EQ(Title(2), "B0");
  {
    MessageReference held(index()[1]);
    cache->ReleaseAll(*a);
    EXPECT_EQ(index()[0].GetCachedMessage(), nullptr);
    EXPECT_NE(index()[1].GetCachedMessage(), nullptr);
    EXPECT_NE(index()[2].GetCachedMessage(), nullptr);
  }
  EXPECT_EQ(cache->Count(), 2u);
}

// The items of one site, walked as the content-item inspectors walk them, follow the index:
// files of two sites read in turns, relevance that comes and goes, a file that leaves from
// the middle, a file that comes after it.
std::vector<unsigned long long> Items(const Site& s, bool relevantOnly) {
  std::vector<unsigned long long> ids;
  InspectorPragleData item;
  item.index = 0;
  while (FRGetPragleProperties(s.GetSiteMap(), &item, relevantOnly, false)) {
    ids.push_back(item.id);
    ++item.index;
  }
  return ids;
}

TEST_F(AdviceListTest, ASitesItemsFollowRelevanceAndFilesComingAndGoing) {
  using Ids = std::vector<unsigned long long>;
  Site* other = MakeSite("other", OperatorSite(4));
  MessageFile* a = FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1"), Msg("A2")}, 10);
  FileOf(*other, "x.zqf", {Msg("X0"), Msg("X1")}, 20);
  FileOf(*site, "b.zqf", {Msg("B0"), Msg("B1")}, 30);
  FileOf(*other, "y.zqf", {Msg("Y0")}, 40);
  EXPECT_EQ(Items(*site, false), (Ids{10, 11, 12, 30, 31}));
  EXPECT_EQ(Items(*site, true), Ids{});

  const uint32_t relevanceBefore = AdviceList::ContextGetRelevanceCount();
  index().At(2).SetRelevant(true, 2, kRelevanceEvaluated);
  index().At(6).SetRelevant(true, 6, kRelevanceEvaluated);
  index().At(0).SetRelevant(true, 0, kRelevanceEvaluated);
  index().At(3).SetRelevant(true, 3, kRelevanceEvaluated);  // of the other site
  EXPECT_NE(AdviceList::ContextGetRelevanceCount(), relevanceBefore);
  EXPECT_EQ(Items(*site, true), (Ids{10, 12, 31}));
  EXPECT_EQ(Items(*other, true), Ids{20});
  index().At(2).SetRelevant(false, 2, kRelevanceEvaluated);
  EXPECT_EQ(Items(*site, true), (Ids{10, 31}));

  // The site's first file leaves; every later entry, of both sites, moves down.
  index().Problematic(*a, false);
  EXPECT_EQ(Items(*site, false), (Ids{30, 31}));
  EXPECT_EQ(Items(*site, true), Ids{31});
  EXPECT_EQ(Items(*other, false), (Ids{20, 21, 40}));
  FileOf(*site, "c.zqf", {Msg("C0")}, 50);
  index().At(index().Count() - 1).SetRelevant(true, index().Count() - 1, kRelevanceEvaluated);
  EXPECT_EQ(Items(*site, true), (Ids{31, 50}));
  // An entry not read to its end is no item, relevant or not.
  index().At(index().Count() - 1).PatchFlags(kLeaf & ~MessageFlag::complete);
  EXPECT_EQ(Items(*site, true), Ids{31});
}

}  // namespace

}  // namespace orv::evaluation
