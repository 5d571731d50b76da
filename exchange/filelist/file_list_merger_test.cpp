#include "exchange/filelist/file_list_merger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/filelist/site_file_list.h"
#include "testing/foundation/test_support.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::filelist {

namespace {

using Versions = ManyVersionOfSize<128>;

Versions V(std::initializer_list<std::uint32_t> parts) {
  Versions v;
  std::size_t i = 0;
  for (std::uint32_t p : parts)
    v[i++] = p;
  return v;
}

// An entry: its name, the leaf it comes from (kept in its size, to tell which entry won),
// its creation and modification versions.
struct Entry {
  std::string name;
  std::uint64_t leaf;
  Versions creation;
  Versions modification;
};

struct Leaf {
  Versions sourceVersions;
  std::uint32_t version;
  std::vector<Entry> entries;
};

STDFileItem Item(const Entry& e) {
  return STDFileItem(STDFileItem::ClientFileType(), URL(U8("http://relay/f")), TextRef(e.name),
                     Instant(1000), e.leaf, {}, e.creation, e.modification, U8(""));
}

class Collector : public FileListReceiver {
 public:
  void Start(const FileListHeaderSet& h) override {
    header = h;
    events += "S";
  }
  void ReceiveFileListEntry(const STDFileItem& item) override {
    entries.push_back(StringOf(item.Name().NameURef()) + "@" + std::to_string(item.size));
    events += "E";
  }
  void ExpectFileListEntries(std::size_t count) override { events += "X" + std::to_string(count); }
  void ReceiveEnd() override { events += "R"; }

  FileListHeaderSet header;
  std::vector<std::string> entries;
  std::string events;
};

Collector Merge(const std::vector<Leaf>& leaves) {
  FileListMerger merger;
  merger.Reset();
  for (const Leaf& leaf : leaves) {
    FileListHeaderSet h;
    h.sourceVersions = leaf.sourceVersions;
    h.version = leaf.version;
    h.displayName = TextRef("leaf " + std::to_string(leaf.version));
    FileListReceiver& r = merger.StartLeafList();
    r.Start(h);
    for (const Entry& e : leaf.entries)
      r.ReceiveFileListEntry(Item(e));
    r.ReceiveEnd();
  }
  Collector out;
  merger.PutMergedFileList(out);
  return out;
}

using Names = std::vector<std::string>;

TEST(FileListMerger, OneLeafIsFilteredAndSorted) {
  Collector out = Merge({{V({2}),
                          7,
                          {{"zeta", 1, V({1}), V({1})},
                           {"Alpha", 1, V({}), V({2})},
                           {"beta", 1, V({}), V({})},
                           {"not-covered", 1, V({}), V({3})},
                           {"created-after-change", 1, V({2}), V({1})},
                           {"other-part", 1, V({}), V({0, 1})}}}});
  EXPECT_EQ(out.entries, (Names{"Alpha@1", "beta@1", "zeta@1"}));
  EXPECT_EQ(out.header.version, 7u);
  EXPECT_EQ(StringOf(out.header.displayName), "leaf 7");
  EXPECT_EQ(out.events, "SEEER");
}

TEST(FileListMerger, Cases) {
  struct Case {
    const char* id;
    std::vector<Leaf> leaves;
    Names expected;
  } cases[] = {
      // The second leaf has seen the change and no longer lists the file: deleted.
      {"omitted-after-seen", {{V({1}), 1, {{"f", 1, V({1}), V({1})}}}, {V({2}), 2, {}}}, {}},
      // The second leaf comes from another source and never saw the change: kept.
      {"omitted-unseen", {{V({1}), 1, {{"f", 1, V({1}), V({1})}}}, {V({0, 1}), 2, {}}}, {"f@1"}},
      {"later-change-wins",
       {{V({1}), 1, {{"f", 1, V({1}), V({1})}}}, {V({2}), 2, {{"f", 2, V({1}), V({2})}}}},
       {"f@2"}},
      {"earlier-leaf-has-the-later-change",
       {{V({2}), 1, {{"f", 1, V({1}), V({2})}}}, {V({1}), 2, {{"f", 2, V({1}), V({1})}}}},
       {"f@1"}},
      // Concurrent changes: (0,1) is below (1) in the lexicographic order, so the first stays.
      {"concurrent-older-leaf",
       {{V({1}), 1, {{"f", 1, V({1}), V({1})}}}, {V({0, 1}), 2, {{"f", 2, V({}), V({0, 1})}}}},
       {"f@1"}},
      {"concurrent-newer-leaf",
       {{V({0, 1}), 1, {{"f", 1, V({}), V({0, 1})}}}, {V({1}), 2, {{"f", 2, V({1}), V({1})}}}},
       {"f@2"}},
      // The same change in both: the newer leaf's entry.
      {"same-change",
       {{V({1}), 1, {{"f", 1, V({1}), V({1})}}}, {V({2}), 2, {{"f", 2, V({1}), V({1})}}}},
       {"f@2"}},
      // Only in the second leaf, but the first already covered its change: it was deleted.
      {"new-but-covered", {{V({3}), 1, {}}, {V({3}), 2, {{"g", 2, V({1}), V({2})}}}}, {}},
      {"new-and-unseen",
       {{V({3}), 1, {}}, {V({3, 1}), 2, {{"g", 2, V({0, 1}), V({0, 1})}}}},
       {"g@2"}},
      {"case-differs",
       {{V({1}), 1, {{"Readme", 1, V({1}), V({1})}}},
        {V({0, 1}), 2, {{"README", 2, V({}), V({0, 1})}}}},
       {"README@2", "Readme@1"}},
      {"sorted-across-leaves",
       {{V({1}), 1, {{"b", 1, V({1}), V({1})}, {"D", 1, V({1}), V({1})}}},
        {V({0, 1}), 2, {{"C", 2, V({0, 1}), V({0, 1})}, {"a", 2, V({0, 1}), V({0, 1})}}}},
       {"a@2", "b@1", "C@2", "D@1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Merge(c.leaves).entries, c.expected);
  }
}

// Each of two names equal but for case is matched to its own entry, in whatever order the
// two lie: a third leaf that changes one of them leaves one entry of each name.
TEST(FileListMerger, NamesEqualButForCaseKeepTheirOwnEntries) {
  for (const char* changed : {"README", "Readme"}) {
    SCOPED_TRACE(changed);
    Collector out =
        Merge({{V({1}), 1, {{"Readme", 1, V({1}), V({1})}}},
               {V({1, 1}), 2, {{"README", 2, V({}), V({0, 1})}, {"Readme", 2, V({1}), V({1})}}},
               {V({2, 1}),
                3,
                {{changed, 3, V({}), V({2})},
                 {std::string(changed) == "README" ? "Readme" : "README", 3, V({}), V({1, 1})}}}});
    // Adjacent, in either order.
    Names sorted = out.entries;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Names{"README@3", "Readme@3"}));
  }
  // A third leaf that has seen both and still lists the one that sorts second of the two:
  // it stays, the other was deleted.
  Collector out =
      Merge({{V({1}), 1, {{"Readme", 1, V({1}), V({1})}}},
             {V({1, 1}), 2, {{"README", 2, V({}), V({0, 1})}, {"Readme", 2, V({1}), V({1})}}},
             {V({1, 1}), 3, {{"Readme", 3, V({1}), V({1})}}}});
  EXPECT_EQ(out.entries, (Names{"Readme@3"}));
}

TEST(FileListMerger, MergedHeader) {
  // The first leaf's header stays; versions are the maximum; the version the newer leaf's.
  Collector newer = Merge({{V({1, 5}), 3, {}}, {V({2, 1}), 9, {}}});
  EXPECT_EQ(newer.header.sourceVersions.Ref() == V({2, 5}).Ref(), true);
  EXPECT_EQ(newer.header.version, 9u);
  EXPECT_EQ(StringOf(newer.header.displayName), "leaf 3");
  Collector older = Merge({{V({2, 1}), 3, {}}, {V({1, 5}), 9, {}}});
  EXPECT_EQ(older.header.sourceVersions.Ref() == V({2, 5}).Ref(), true);
  EXPECT_EQ(older.header.version, 3u);
  // While no leaf had versions, each leaf's header is taken whole.
  Collector unversioned = Merge({{V({}), 3, {}}, {V({}), 9, {}}});
  EXPECT_EQ(StringOf(unversioned.header.displayName), "leaf 9");
}

TEST(FileListMerger, ResetStartsANewDocumentAndReplaysRepeat) {
  FileListMerger merger;
  merger.Reset();
  FileListHeaderSet h;
  h.sourceVersions = V({1});
  merger.Start(h);
  merger.ReceiveFileListEntry(Item({"old", 1, V({1}), V({1})}));
  merger.ReceiveEnd();
  merger.Reset();
  EXPECT_TRUE(merger.MergedItems().empty());
  h.sourceVersions = V({});
  merger.Start(h);
  merger.ReceiveFileListEntry(Item({"new", 2, V({}), V({})}));
  merger.ReceiveEnd();
  Collector first, second;
  merger.PutMergedFileList(first);
  merger.PutMergedFileList(second);
  EXPECT_EQ(first.entries, (Names{"new@2"}));
  EXPECT_EQ(second.entries, first.entries);
}

// Taking the merged list moves each item out once: the receiver hears how many follow, the
// same entries in the same order as a replay, and the merger is left with none. A site's list
// takes the merger's own store, keeping only the kinds its mode keeps.
TEST(FileListMerger, TakingTheListMovesItsItemsOut) {
  auto filled = [](FileListMerger& merger) {
    merger.Reset();
    for (std::uint32_t leaf : {1u, 2u}) {
      FileListHeaderSet h;
      h.sourceVersions = V({leaf});
      h.version = leaf;
      merger.Start(h);
      for (const char* name : {"b", "a", "c"})
        merger.ReceiveFileListEntry(
            Item({std::string(name) + std::to_string(leaf), leaf, V({leaf}), V({leaf})}));
      merger.ReceiveEnd();
    }
  };
  FileListMerger merger;
  filled(merger);
  Collector replayed, taken;
  merger.PutMergedFileList(replayed);
  merger.TakeMergedFileList(taken);
  EXPECT_EQ(replayed.entries, (Names{"a2@2", "b2@2", "c2@2"}));
  EXPECT_EQ(taken.entries, replayed.entries);
  EXPECT_EQ(taken.events, "SX3EEER");
  EXPECT_TRUE(merger.MergedItems().empty());

  filled(merger);
  STDFileList list(ClientFilesOnly, nullptr);
  STDFileListMaker maker;
  const STDFileItem* mergedStore = merger.MergedItems().data();
  merger.TakeMergedFileList(maker(0, list));
  ASSERT_EQ(list.Count(), 3u);
  // The list holds the merger's own store: the entries were never in two vectors at once.
  EXPECT_EQ(list.Items().data(), mergedStore);
  EXPECT_TRUE(merger.MergedItems().empty());
  EXPECT_EQ(StringOf(list[0].Name().NameURef()), "a2");
  EXPECT_EQ(StringOf(list[2].Name().NameURef()), "c2");
  EXPECT_EQ(list.version, 2u);

  STDFileList kept(ClientFilesOnly, nullptr);
  kept.TakeFileListEntry(STDFileItem(STDFileItem::NonClientFileType(), URL(U8("http://relay/n")),
                                     U8("n"), Instant(1000), 1, {}, V({}), V({}), U8("")));
  kept.TakeFileListEntry(Item({"f", 1, V({}), V({})}));
  ASSERT_EQ(kept.Count(), 1u);
  EXPECT_EQ(StringOf(kept[0].Name().NameURef()), "f");
}

}  // namespace

}  // namespace orv::filelist
