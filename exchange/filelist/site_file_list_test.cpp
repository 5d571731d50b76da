/*
 * Checks how a site's file list is filled, searched and cleared, with STDFileList as the store and
 * STDFileListMaker as the receiver that fills it. Binding the maker to a held version and a list
 * returns a FileListReceiver: Start brings the header values, entries then enter the list under
 * that list's mode, and ReceiveEnd closes the reading. Entries also go in directly, singly, as a
 * whole store or from a file on disk. The helpers turn entries and URLs into short strings, so a
 * failed check shows which entry came back.
 */
#include "exchange/filelist/site_file_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_item.h"
#include "testing/foundation/test_support.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::filelist {

namespace {

using Versions = ManyVersionOfSize<128>;

// Fixed values fill the fields the tests don't vary, such as the modification time. The size
// doubles as a tag that tells entries of one name apart; tests that search by URL pass their own,
// since the default is shared.
STDFileItem Item(const UStringRef<UTF8>& type, const std::string& name, std::uint64_t size = 1,
                 const std::string& url = "http://relay/files/x") {
  return STDFileItem(type, URL(TextRef(url)), TextRef(name), Instant(1000), size, {}, Versions(),
                     Versions(), U8(""));
}

// Gives name and size, such as "c.txt@2", where the name is the last component of the entry's
// path. A null pointer becomes "null", so a lookup that finds nothing shows as a plain mismatch
// instead of a crash.
std::string Name(const STDFileItem* item) {
  return item == nullptr ? "null"
                         : StringOf(item->Name().NameURef()) + "@" + std::to_string(item->size);
}

std::string Str(const URL& u) {
  return StringOf(u.Text());
}

// Sends the text through the filler as one complete start, data and end sequence, the way a buffer
// is filled by a sender.
void Fill(FileListHeaderSet::ByteBuffer& b, const std::string& text) {
  BufferFiller filler;
  StartReceiveAndEnd(filler(b), ConstData(text.data(), text.size()));
}

// Counts the pacing calls and never waits, so a test can tie their number to the entries kept.
class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++calls; }
  int calls = 0;
};

TEST(STDFileList, KeepsEntriesByKind) {
  // The first three are the kinds a list can keep. The others differ from "FILE" by case or by
  // length, or are empty, and are dropped in both modes: a kind has to match exactly.
  const UStringRef<UTF8> kinds[] = {STDFileItem::ClientFileType(),
                                    STDFileItem::NonClientFileType(),
                                    STDFileItem::NonClientFilePathType(),
                                    U8("file"),
                                    U8("FILES"),
                                    U8("")};
  for (STDFileListMode mode : {ClientFilesOnly, AllFileTypes}) {
    SCOPED_TRACE(int(mode));
    CountingBudget budget;
    STDFileList list(mode, &budget);
    int i = 0;
    for (const UStringRef<UTF8>& kind : kinds)
      list.AddItem(Item(kind, "n" + std::to_string(i++)));
    // Of the six entries, ClientFilesOnly keeps n0 alone and AllFileTypes keeps n0, n1 and n2. A
    // dropped entry must not cost a budget call.
    const std::size_t kept = mode == ClientFilesOnly ? 1 : 3;
    ASSERT_EQ(list.Count(), kept);
    EXPECT_EQ(Name(&list[0]), "n0@1");
    EXPECT_EQ(budget.calls, int(kept));  // once per item kept
  }
  // A null budget means no pacing. The receiver's entry call stores an item just as AddItem does.
  STDFileList unpaced(ClientFilesOnly, nullptr);
  unpaced.ReceiveFileListEntry(Item(STDFileItem::ClientFileType(), "a"));
  EXPECT_EQ(unpaced.Count(), 1u);
}

// A whole store of entries given up at once: a list that holds none yet takes the store
// itself (no second vector of them), keeping the kinds its mode keeps in their order; a list
// that holds entries takes them after its own. Paced once per entry kept, the store left empty.
TEST(STDFileList, TakesAWholeStoreKeepingItsKinds) {
  struct Case {
    STDFileListMode mode;
    bool holdsOne;
    std::vector<std::string> names;
    // Whether the list must end up on the very buffer the store had, which is possible only when
    // it held nothing before.
    bool storeTaken;
  };
  const Case cases[] = {
      {ClientFilesOnly, false, {"n0@1", "n4@1"}, true},
      {AllFileTypes, false, {"n0@1", "n1@1", "n2@1", "n4@1"}, true},
      {ClientFilesOnly, true, {"held@1", "n0@1", "n4@1"}, false},
      {AllFileTypes, true, {"held@1", "n0@1", "n1@1", "n2@1", "n4@1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.mode)) + (c.holdsOne ? " holding one" : " empty"));
    CountingBudget budget;
    STDFileList list(c.mode, &budget);
    if (c.holdsOne)
      list.AddItem(Item(STDFileItem::ClientFileType(), "held"));
    // The unknown kind n3 stands before n4, so dropping it leaves a gap in the middle that n4 has
    // to close without changing the order.
    std::vector<STDFileItem> store;
    store.push_back(Item(STDFileItem::ClientFileType(), "n0"));
    store.push_back(Item(STDFileItem::NonClientFileType(), "n1"));
    store.push_back(Item(STDFileItem::NonClientFilePathType(), "n2"));
    store.push_back(Item(U8("file"), "n3"));
    store.push_back(Item(STDFileItem::ClientFileType(), "n4"));
    // Noted before the move and used later only as an address to compare, never to read an entry.
    const STDFileItem* storeData = store.data();
    // Leaves out the call already spent on "held", so the later check sees the bulk take alone.
    const int before = budget.calls;
    list.TakeFileListEntries(std::move(store));
    std::vector<std::string> names;
    for (const STDFileItem& item : list.Items())
      names.push_back(Name(&item));
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(list.Items().data() == storeData, c.storeTaken);
    EXPECT_TRUE(store.empty());
    // The names include "held", which was paced earlier, hence the one taken off: for
    // ClientFilesOnly holding one, three names mean two calls.
    EXPECT_EQ(budget.calls - before, int(c.names.size()) - (c.holdsOne ? 1 : 0));
    // The search by name has to work after a bulk take as well, not only after single additions.
    EXPECT_NE(list.LookupByName(FileName(U8("n4"))), nullptr);
  }
}

TEST(STDFileList, LookupByNameIgnoresCase) {
  STDFileList list(ClientFilesOnly, nullptr);
  EXPECT_EQ(list.LookupByName(FileName(U8("readme"))), nullptr);
  // The names come in an order that ignores case; sorted by bytes, Beta and Zeta would stand
  // before alpha.
  for (const char* name : {"alpha", "Beta", "gamma.txt", "readme", "Zeta"})
    list.AddItem(Item(STDFileItem::ClientFileType(), name));
  EXPECT_EQ(Name(list.LookupByName(FileName(U8("README")))), "readme@1");
  EXPECT_EQ(Name(list.LookupByName(FileName(U8("beta")))), "Beta@1");
  EXPECT_EQ(Name(list.LookupByName(FileName(U8("ALPHA")))), "alpha@1");
  EXPECT_EQ(Name(list.LookupByName(FileName(U8("zeta")))), "Zeta@1");
  // "gamma" is only the start of "gamma.txt", and a partial name is no match. "omega" would fall
  // between two names that are present.
  EXPECT_EQ(list.LookupByName(FileName(U8("gamma"))), nullptr);
  EXPECT_EQ(list.LookupByName(FileName(U8("omega"))), nullptr);
}

// Two names equal but for case: the exact one is found, whichever of the two comes first.
TEST(STDFileList, LookupByNamePrefersTheExactName) {
  // The first of the pair has size 1 and the second size 2, so the tag shows which was found. "a"
  // and "z" surround the pair, which keeps it away from both ends of the list.
  for (bool upperFirst : {true, false}) {
    SCOPED_TRACE(upperFirst);
    STDFileList list(ClientFilesOnly, nullptr);
    list.AddItem(Item(STDFileItem::ClientFileType(), "a"));
    list.AddItem(Item(STDFileItem::ClientFileType(), upperFirst ? "README" : "Readme", 1));
    list.AddItem(Item(STDFileItem::ClientFileType(), upperFirst ? "Readme" : "README", 2));
    list.AddItem(Item(STDFileItem::ClientFileType(), "z"));
    EXPECT_EQ(Name(list.LookupByName(FileName(U8("README")))),
              upperFirst ? "README@1" : "README@2");
    EXPECT_EQ(Name(list.LookupByName(FileName(U8("Readme")))),
              upperFirst ? "Readme@2" : "Readme@1");
    // Neither entry has this exact spelling, so either one will do; the check asks only that
    // something is found.
    EXPECT_NE(list.LookupByName(FileName(U8("readme"))), nullptr);
  }
}

TEST(STDFileList, LinearLookups) {
  // The entries share the last component "c.txt" and differ in folder and size. These searches
  // compare case exactly, unlike LookupByName.
  STDFileList list(AllFileTypes, nullptr);
  list.AddItem(Item(STDFileItem::NonClientFilePathType(), "a/b/c.txt", 1, "http://r/x/one%20file"));
  list.AddItem(Item(STDFileItem::NonClientFilePathType(), "d/c.txt", 2, "http://r/x/two"));
  list.AddItem(Item(STDFileItem::ClientFileType(), "c.txt", 3, "http://r/x/two"));
  EXPECT_EQ(Name(list.FindByName(FileName(U8("c.txt")), U8("d/"))), "c.txt@2");
  // An empty folder matches only the entry that has none, so the two earlier entries of the same
  // name are passed over and size 3 is found.
  EXPECT_EQ(Name(list.FindByName(FileName(U8("c.txt")), U8(""))), "c.txt@3");
  EXPECT_EQ(list.FindByName(FileName(U8("C.txt")), U8("d/")), nullptr);
  // The folder has to match as a whole: "a/" is only the start of "a/b/".
  EXPECT_EQ(list.FindByName(FileName(U8("c.txt")), U8("a/")), nullptr);
  // The entries of size 2 and 3 share this URL, and the first in list order wins.
  EXPECT_EQ(Name(list.FindByPreHAURL(URL(U8("http://r/x/two")))), "c.txt@2");
  EXPECT_EQ(list.FindByPreHAURL(URL(U8("http://r/x/three"))), nullptr);
  // The last component, decoded, compared exactly.
  EXPECT_EQ(Name(list.FindByPreHAURLName(U8("one file"))), "c.txt@1");
  EXPECT_EQ(Name(list.FindByPreHAURLName(U8("two"))), "c.txt@2");
  EXPECT_EQ(list.FindByPreHAURLName(U8("TWO")), nullptr);
}

TEST(STDFileList, IndexedAccess) {
  STDFileList list(ClientFilesOnly, nullptr);
  list.AddItem(Item(STDFileItem::ClientFileType(), "a"));
  // Set gives a writable reference to the stored entry, so the change is seen through the plain
  // index on the next line.
  list.Set(0).size = 9;
  EXPECT_EQ(list[0].size, 9u);
  // With one entry held, 1 is the smallest index out of range. Both forms of access throw instead
  // of growing the list.
  EXPECT_THROW(list.Set(1), IndexError);
  EXPECT_THROW(list[1], std::out_of_range);
  int walked = 0;
  list.AddItem(Item(STDFileItem::ClientFileType(), "b"));
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) {
    // Comparing addresses shows that the loop hands out the list's own entries, not copies.
    EXPECT_EQ(&loop.Item(), &list[loop.Index()]);
    ++walked;
  }
  EXPECT_EQ(walked, 2);
}

TEST(STDFileList, AddsFilesOnDisk) {
  TempFolder dir;
  WriteFile(dir.File("site file.txt"), "12345");
  STDFileList list(ClientFilesOnly, nullptr);
  // The entry is built from the file itself: type "FILE", the five bytes of content as its size,
  // and a file URL. The space stays as it is in the name but becomes %20 in the URL.
  list.AddItem(FileItem(LocationAt(dir.File("site file.txt"))));
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(StringOf(list[0].type), "FILE");
  EXPECT_EQ(Name(&list[0]), "site file.txt@5");
  EXPECT_EQ(Str(list[0].url), "file://" + dir.Path() + "/site%20file.txt");
  EXPECT_EQ(list[0].modified, FileItem(LocationAt(dir.File("site file.txt"))).ModificationTime());
  // An item whose status was never read: the file model's failure, the list unchanged.
  files::UnixPlatform::FileItem unread(LocationAt(dir.File("site file.txt")));
  EXPECT_THROW(list.AddItem(FileItem(unread)), FileItemError);
  EXPECT_EQ(list.Count(), 1u);
}

// Sets every header value the tests compare except the epoch text, which tests that need one add
// themselves. Slots 0 and 127 of the source versions are both set, so a copy that stops early
// would show.
FileListHeaderSet FullHeader() {
  FileListHeaderSet h;
  h.version = 12;
  Fill(h.fullSiteURL, "http://relay/full.archive");
  h.fullSiteSize = 4096;
  h.relevance = U8("true");
  Fill(h.differenceBaseURL, "http://relay/diff/");
  Fill(h.differenceList, "0101");
  h.uniqueId = 77;
  h.sourceVersions[0] = 3;
  h.sourceVersions[127] = 5;
  h.displayName = U8("Site \xc3\xa9");
  return h;
}

TEST(STDFileListMaker, FillsTheListFromTheHeader) {
  FileListHeaderSet h = FullHeader();
  h.epochText = U8("Sun, 06 Nov 1994 08:49:37 GMT");
  STDFileList list(ClientFilesOnly, nullptr);
  // An entry from before the reading, there to show that Start empties the list and doesn't append
  // to it.
  list.AddItem(Item(STDFileItem::ClientFileType(), "left over"));
  STDFileListMaker maker;
  FileListReceiver& r = maker(10, list);  // 12 - 10 = 2: the list "0101" has "1" there
  r.Start(h);
  EXPECT_EQ(list.Count(), 0u);
  r.ReceiveFileListEntry(Item(STDFileItem::ClientFileType(), "f"));
  // The receiver respects the list's mode: this kind is dropped without an error, which leaves one
  // entry.
  r.ReceiveFileListEntry(Item(STDFileItem::NonClientFileType(), "g"));
  r.ReceiveEnd();
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.version, 12u);
  EXPECT_EQ(Str(list.GetFullSiteURL()), "http://relay/full.archive");
  EXPECT_EQ(list.fullSiteSize, 4096u);
  EXPECT_EQ(StringOf(list.relevance), "true");
  // The difference URL is the header's base followed by the held version, not the new one.
  EXPECT_EQ(Str(list.GetDiffURL()), "http://relay/diff/10");
  EXPECT_EQ(list.uniqueId, 77u);
  EXPECT_EQ(list.sourceVersions[0], 3u);
  EXPECT_EQ(list.sourceVersions[127], 5u);
  EXPECT_EQ(StringOf(list.siteDisplayName), "Site \xc3\xa9");
  EXPECT_TRUE(list.epochPresent);
  EXPECT_EQ(list.actionSiteEpoch, h.ActionSiteEpoch());
  EXPECT_EQ(list.actionSiteEpoch.date.year, 1994);
}

TEST(STDFileListMaker, DifferenceURLOfTheHeldVersion) {
  const FileListHeaderSet h = FullHeader();  // version 12, list "0101"
  // The digit for a held version is at position 12 minus held, counted from 1. In "0101" version
  // 11 has "0", 10 has "1", 9 has "0" and 8 has "1". Version 7 would need a fifth digit and 0 a
  // twelfth, so neither gets a URL; 12 and 13 aren't older than the header, so nothing is offered
  // either.
  struct Case {
    std::uint32_t held;
    const char* url;
  } cases[] = {{10, "http://relay/diff/10"},
               {8, "http://relay/diff/8"},
               {11, ""},
               {9, ""},
               {0, ""},
               {12, ""},
               {13, ""},
               {7, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    STDFileList list(ClientFilesOnly, nullptr);
    STDFileListMaker maker;
    maker(c.held, list).Start(h);
    EXPECT_EQ(Str(list.GetDiffURL()), c.url);
  }
}

TEST(STDFileListMaker, WithoutEpochAndWithoutHeaderCopy) {
  FileListHeaderSet h = FullHeader();
  FileListHeaderSet copy;
  copy.version = 99;
  STDFileList list(ClientFilesOnly, nullptr);
  STDFileListMaker maker;
  // This binding is replaced before any Start. If the maker still remembered the copy, its marker
  // version 99 would be overwritten with 12.
  maker(2, list, copy);
  maker(2, list).Start(h);  // bound again, without a copy
  EXPECT_EQ(copy.version, 99u);
  // FullHeader carries no epoch text, so the flag stays false and the time keeps its default
  // value.
  EXPECT_FALSE(list.epochPresent);
  EXPECT_EQ(list.actionSiteEpoch, TimeObject());
}

TEST(STDFileListMaker, CopiesTheWholeHeaderBeforeTheFirstEntry) {
  FileListHeaderSet h = FullHeader();
  FileListHeaderSet copy;
  STDFileList list(ClientFilesOnly, nullptr);
  STDFileListMaker maker;
  FileListReceiver& r = maker(3, list, copy);
  // No entry and no end follow, so everything found in the copy must have been written during
  // Start.
  r.Start(h);
  EXPECT_EQ(copy.version, 12u);
  EXPECT_EQ(StringOf(copy.displayName), StringOf(h.displayName));
  EXPECT_EQ(copy.SiteDifferenceList(), h.SiteDifferenceList());
  EXPECT_EQ(copy.uniqueId, 77u);
  EXPECT_TRUE(copy.sourceVersions.Ref() == h.sourceVersions.Ref());
}

TEST(STDFileListMaker, SecondReadingStartsFromAnEmptyList) {
  STDFileList list(ClientFilesOnly, nullptr);
  STDFileListMaker maker;
  FileListHeaderSet h = FullHeader();
  FileListReceiver& first = maker(0, list);
  first.Start(h);
  first.ReceiveFileListEntry(Item(STDFileItem::ClientFileType(), "a"));
  first.ReceiveEnd();
  // Sets nothing but the version, so a value left from the first reading would show up in the
  // list.
  FileListHeaderSet second;
  second.version = 3;
  FileListReceiver& again = maker(0, list);
  again.Start(second);
  again.ReceiveFileListEntry(Item(STDFileItem::ClientFileType(), "b"));
  again.ReceiveEnd();
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(Name(&list[0]), "b@1");
  EXPECT_EQ(list.version, 3u);
  EXPECT_TRUE(list.GetFullSiteURL().IsEmpty());
  // Reset keeps this id, so the zero can come only from Start writing the second header's value
  // over the old 77.
  EXPECT_EQ(list.uniqueId, 0u);  // the second header's
}

TEST(STDFileListMaker, AnEpochThatIsNoTimeLeavesTheListAlone) {
  FileListHeaderSet h = FullHeader();
  h.epochText = U8("not a time");
  STDFileList list(ClientFilesOnly, nullptr);
  list.AddItem(Item(STDFileItem::ClientFileType(), "kept"));
  // A marker, like the entry "kept": both survive only if the epoch is parsed before the list is
  // emptied or any value is set.
  list.version = 5;
  STDFileListMaker maker;
  EXPECT_ANY_THROW(maker(10, list).Start(h));  // the time parser's own failure
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.version, 5u);
}

TEST(STDFileList, ResetKeepsTheUniqueId) {
  STDFileList list(ClientFilesOnly, nullptr);
  STDFileListMaker maker;
  FileListHeaderSet h = FullHeader();
  // A time without a weekday has to be accepted too, since Start throws on text that is no time
  // and that would end the test here.
  h.epochText = U8("07 Nov 1994 08:49:37 GMT");
  maker(10, list).Start(h);
  list.AddItem(Item(STDFileItem::ClientFileType(), "a"));
  list.Reset();
  EXPECT_EQ(list.uniqueId, 77u);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.version, 0u);
  EXPECT_TRUE(list.GetDiffURL().IsEmpty());
  EXPECT_TRUE(list.GetFullSiteURL().IsEmpty());
  EXPECT_EQ(list.fullSiteSize, 0u);
  EXPECT_EQ(list.relevance.SizeInUnits(), 0u);
  EXPECT_EQ(list.siteDisplayName.SizeInUnits(), 0u);
  EXPECT_FALSE(list.epochPresent);
  // Slots 0 and 127 were 3 and 5 after Start. With trailing zeroes cut off, the vector is empty
  // only if each slot is zero again.
  EXPECT_TRUE(WithoutTrailingZeroes(list.sourceVersions).IsEmpty());
  list.AddItem(Item(STDFileItem::ClientFileType(), "b"));
  // Drops the entries and, like Reset, leaves the unique id in place.
  list.RemoveItems();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.uniqueId, 77u);
}

}  // namespace

}  // namespace orv::filelist
