// Reading message files into the index: message files written as a content author writes
// them, read from disk through the open-file pool, with other files leaving the index in
// the middle of a read and stop requests.

#include "content/evaluation/advice_list_receiver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "testing/content/advice_list_test_fixture.h"
#include "trust/registry/message_file.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;

namespace {

const std::string nl = "\r\n";

// One typed part of a digest: a leaf with its content id.
std::string Leaf(unsigned long long id, const std::string& body = "body" + nl) {
  return "content-type: text/plain" + nl + "x-pragle-id: " + std::to_string(id) + nl + nl + body;
}

// A multipart/digest of the parts, with the given boundary.
std::string Digest(const std::vector<std::string>& parts, const std::string& boundary = "b",
                   const std::string& extraHeader = "") {
  std::string s =
      extraHeader + "content-type: multipart/digest; boundary=\"" + boundary + "\"" + nl + nl;
  for (const std::string& p : parts)
    s += "--" + boundary + nl + p + nl;
  s += "--" + boundary + "--" + nl;
  return s;
}

// Makes one entry per message, as the merging readers do, and checks at every step that
// the receiver's numbering is the index's.
class Indexer : public AdviceListReceiver {
 public:
  Indexer(AdviceList& list, MessageFile& file) : AdviceListReceiver(list, file) {}

  LineReceiver& StartBody(std::uint64_t offset) override {
    LineReceiver& body = AdviceListReceiver::StartBody(offset);
    const std::uint32_t i = AdviceListIndex();
    EXPECT_EQ(i, List().Count()) << "a message's index is the next entry";
    MessageFlags flags = Leaf() ? MessageFlag::leaf : 0;
    const std::uint32_t at = List().AddEntry(
        File(),
        PersistentMessageLocationData{flags, static_cast<std::uint32_t>(MessageStart()), 0,
                                      i - ParentAdviceListIndex()},
        1000 + i);
    EXPECT_EQ(at, i);
    events.push_back("start " + std::to_string(i) + " in " +
                     std::to_string(ParentAdviceListIndex()));
    if (onStart)
      onStart(Started());
    return body;
  }
  void ReceiveEnd(std::uint64_t offset) override {
    AdviceListReceiver::ReceiveEnd(offset);
    const std::uint32_t i = AdviceListIndex();
    List().At(i).SetRangeEnd(static_cast<std::uint32_t>(offset));
    events.push_back("end " + std::to_string(i));
  }
  void Commit() override { ++commits; }

  std::vector<std::string> events;
  std::function<void(std::uint32_t started)> onStart;
  int commits = 0;
};

class AdviceListReceiverTest : public AdviceListFixture {
 protected:
  void SetUp() override {
    AdviceListFixture::SetUp();
    AdviceListServices::Install(&services);
  }
  // A file of the site with the text; read into the index.
  MessageFile* Read(const std::string& name, const std::string& text, Indexer** out = nullptr) {
    MessageFile* f = AddFile(*site, name, text);
    EXPECT_NE(f, nullptr);
    keep.emplace_back(std::make_unique<Indexer>(index(), *f));
    EXPECT_TRUE(index().ReadAdviceFile(*keep.back()));
    if (out)
      *out = keep.back().get();
    return f;
  }
  Recorder services;
  std::vector<std::unique_ptr<Indexer>> keep;
};

// Entries in document order from the file's first index; every message ends at its own
// index, so the entry it finishes is its own (nested groups, an empty multipart, a message
// after a group).
TEST_F(AdviceListReceiverTest, NumbersMessagesInDocumentOrderWithTheirParents) {
  Read("first.zqf", Digest({Leaf(1), Leaf(2)}));
  ASSERT_EQ(index().Count(), 3u);

  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> events;
    std::vector<std::uint32_t> parentDistances;
  };
  const std::string empty =
      "content-type: multipart/digest; boundary=\"e\"" + nl + nl + "--e--" + nl;
  const std::vector<Case> cases = {
      {"three leaves",
       Digest({Leaf(1), Leaf(2), Leaf(3)}),
       {"start 3 in 3", "start 4 in 3", "end 4", "start 5 in 3", "end 5", "start 6 in 3", "end 6",
        "end 3"},
       {0, 1, 2, 3}},
      {"a group of two, then a leaf in the digest again",
       Digest({Leaf(1), Digest({Leaf(2), Leaf(3)}, "g"), Leaf(4)}),
       {"start 3 in 3", "start 4 in 3", "end 4", "start 5 in 3", "start 6 in 5", "end 6",
        "start 7 in 5", "end 7", "end 5", "start 8 in 3", "end 8", "end 3"},
       {0, 1, 2, 1, 2, 5}},
      {"a group in a group",
       Digest({Digest({Leaf(1), Digest({Leaf(2)}, "h")}, "g"), Leaf(3)}),
       {"start 3 in 3", "start 4 in 3", "start 5 in 4", "end 5", "start 6 in 4", "start 7 in 6",
        "end 7", "end 6", "end 4", "start 8 in 3", "end 8", "end 3"},
       {0, 1, 1, 2, 1, 5}},
      {"an empty multipart does not climb",
       Digest({empty, Leaf(2)}),
       {"start 3 in 3", "start 4 in 3", "end 4", "start 5 in 3", "end 5", "end 3"},
       {0, 1, 2}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    Indexer* reader = nullptr;
    MessageFile* f = Read("case" + std::to_string(k) + ".zqf", c.text, &reader);
    EXPECT_EQ(reader->events, c.events);
    EXPECT_EQ(reader->commits, 1);
    EXPECT_TRUE(reader->Released());
    EXPECT_EQ(index().FileCount(*f), c.parentDistances.size());
    for (std::uint32_t n = 0; n < c.parentDistances.size(); ++n) {
      const MessageLocation& e = index()[3 + n];
      EXPECT_EQ(e.ParentDistance(), c.parentDistances[n]) << "entry " << 3 + n;
      EXPECT_LT(e.RangeBegin(), e.RangeEnd());
      EXPECT_LE(e.RangeEnd(), c.text.size());
    }
    index().Problematic(*f, false);
    ASSERT_EQ(index().Count(), 3u);
  }
}

// Another file leaves the index in the middle of a read: the reader's indices move down
// with the entries, so the rest of the file still lands in its own entries. When the file
// being read loses its own entries, the read fails as the file's error.
TEST_F(AdviceListReceiverTest, FollowsEntriesThatMoveUnderARead) {
  MessageFile* before = Read("before.zqf", Digest({Leaf(1), Leaf(2)}));
  const std::string text = Digest({Leaf(3), Digest({Leaf(4), Leaf(5)}, "g"), Leaf(6)});
  MessageFile* f = AddFile(*site, "moving.zqf", text);
  ASSERT_NE(f, nullptr);
  {
    Indexer reader(index(), *f);
    reader.onStart = [&](std::uint32_t started) {
      if (started == 4)  // inside the group
        index().Problematic(*before, false);
    };
    ASSERT_TRUE(index().ReadAdviceFile(reader));
    EXPECT_EQ(reader.events,
              (std::vector<std::string>{"start 3 in 3", "start 4 in 3", "end 4", "start 5 in 3",
                                        "start 6 in 5", "end 3", "start 4 in 2", "end 4", "end 2",
                                        "start 5 in 0", "end 5", "end 0"}));
  }
  ASSERT_EQ(index().Count(), 6u);
  const std::vector<std::uint32_t> distances = {0, 1, 2, 1, 2, 5};
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(index()[i].ParentDistance(), distances[i]) << i;
    EXPECT_NE(index()[i].RangeEnd(), 0u) << "entry " << i << " was finished";
    EXPECT_EQ(&index()[i].File(), f);
  }
  EXPECT_EQ(index()[0].RangeEnd(), text.size());

  MessageFile* self = AddFile(*site, "self.zqf", Digest({Leaf(7), Leaf(8), Leaf(9)}));
  Indexer reader(index(), *self);
  reader.onStart = [&](std::uint32_t started) {
    if (started == 3)
      index().Problematic(*self, false);
  };
  log.lines.clear();
  EXPECT_THROW(index().ReadAdviceFile(reader), MessageFileError);
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"MFE: Turning ... into MessageFileError in ReadAdviceFile"});
  EXPECT_TRUE(self->CanClose()) << "the file went back to the pool";
  // The removal that hit the reader still went through whole.
  EXPECT_EQ(index().FileCount(*self), 0u);
  EXPECT_EQ(index().Count(), 6u);
}

// The moves one removal makes, index by index; once released nothing moves.
TEST_F(AdviceListReceiverTest, AdjustsEachIndexByWhereItLies) {
  Read("a.zqf", Digest({Leaf(1), Leaf(2)}));  // 0..2
  const std::string text = Digest({Digest({Leaf(3)}, "g"), Leaf(4)});
  MessageFile* f = AddFile(*site, "b.zqf", text);
  Indexer reader(index(), *f);
  struct Seen {
    std::uint32_t current, parent, container, first;
  } seen{};
  reader.onStart = [&](std::uint32_t started) {
    if (started != 3)
      return;
    seen = {reader.AdviceListIndex(), reader.ParentAdviceListIndex(), reader.ContainerIndex(),
            reader.FirstIndex()};
    EXPECT_EQ(seen.current, 5u);
    EXPECT_EQ(seen.parent, 4u);
    EXPECT_EQ(seen.container, 4u);
    EXPECT_EQ(seen.first, 3u);
    // Applied in turn to the same reader: below the removal, above it, inside it.
    reader.AdjustIndices(9, 12, false);
    EXPECT_EQ(reader.AdviceListIndex(), 5u);
    EXPECT_EQ(reader.FirstIndex(), 3u);
    reader.AdjustIndices(0, 2, false);
    EXPECT_EQ(reader.AdviceListIndex(), 3u);
    EXPECT_EQ(reader.ParentAdviceListIndex(), 2u);
    EXPECT_EQ(reader.ContainerIndex(), 2u);
    EXPECT_EQ(reader.FirstIndex(), 1u);
    EXPECT_THROW(reader.AdjustIndices(3, 4, false), InvalidIndex) << "the current entry";
    throw std::runtime_error("enough");  // the read ends here as a failure of the file
  };
  EXPECT_THROW(index().ReadAdviceFile(reader), MessageFileError);
  EXPECT_TRUE(f->CanClose());

  Indexer idle(index(), *f);
  idle.ReleaseAll();
  idle.AdjustIndices(0, 100, false);  // would raise for any index it still followed
  EXPECT_TRUE(idle.Released());
}

// A stop request ends the read early: false, the file given back to the pool, the file not
// recorded as read (its changed size still shows), and the reader no longer follows moves
// (so removing the file's partial entries afterwards does not fail on it).
TEST_F(AdviceListReceiverTest, AStopRequestEndsTheReadEarly) {
  std::vector<std::string> parts;
  for (int i = 0; i < 40; ++i)
    parts.push_back(Leaf(i, "a body line long enough to need several reads of the file" + nl));
  const std::string text = Digest(parts);
  ASSERT_GT(text.size(), 3u * AdviceMaker::readSize);
  MessageFile* f = AddFile(*site, "stopped.zqf", "x");
  WriteFile(SiteFolder("news") + "/stopped.zqf", text);
  ASSERT_TRUE(f->FileChanged());

  services.stopAfter = 2;
  services.stopAsked = 0;
  Indexer reader(index(), *f);
  EXPECT_FALSE(index().ReadAdviceFile(reader));
  EXPECT_EQ(services.stopAsked, 3);
  EXPECT_TRUE(f->CanClose());
  EXPECT_TRUE(f->FileChanged()) << "a stopped read does not record the file as read";
  EXPECT_GT(index().FileCount(*f), 0u) << "the entries made so far stay";
  EXPECT_LT(index().FileCount(*f), 41u);
  EXPECT_EQ(reader.commits, 0);

  index().Problematic(*f, false);
  services.stopAfter = 1 << 30;
  Indexer again(index(), *f);
  EXPECT_TRUE(index().ReadAdviceFile(again));
  EXPECT_EQ(index().FileCount(*f), 41u);
  EXPECT_FALSE(f->FileChanged());
}

// An error raised while a file is read becomes the file's MessageFileError, logged once; only
// a full disk, the writer's or the copier's, is marked so that the update tries it again once
// there is room instead of treating the file as damaged.
TEST_F(AdviceListReceiverTest, AReadErrorBecomesTheFilesErrorMarkedWhenTheDiskIsFull) {
  struct Case {
    const char* name;
    std::function<void(const files::FileLocation&)> raise;
    bool diskFull;
  };
  const std::vector<Case> cases = {
      {"a writer's full disk",
       [](const files::FileLocation& at) { throw files::FileDiskFullError(at, ENOSPC); }, true},
      {"the copier's full disk",
       [](const files::FileLocation& at) { throw files::DiskFullError(at, ENOSPC); }, true},
      {"another file error",
       [](const files::FileLocation& at) { throw files::FileIOError(at, EIO); }, false},
      {"anything else", [](const files::FileLocation&) { throw std::runtime_error("x"); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageFile* f =
        AddFile(*site, "failing" + std::to_string(n++) + ".zqf", Digest({Leaf(1), Leaf(2)}));
    log.lines.clear();
    {
      Indexer reader(index(), *f);
      reader.onStart = [&](std::uint32_t) { c.raise(f->Location()); };
      try {
        index().ReadAdviceFile(reader);
        ADD_FAILURE() << "no error";
      } catch (const MessageFileError& e) {
        EXPECT_EQ(&e.File(), f);
        EXPECT_EQ(e.DiskFull(), c.diskFull);
      }
    }
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"MFE: Turning ... into MessageFileError in ReadAdviceFile"});
    EXPECT_TRUE(f->CanClose()) << "the file went back to the pool";
    index().Problematic(*f, false);
  }
}

// Wherever the 1024-byte reads cut the messages (every boundary position, including
// between the two bytes of a line break), the entries and their ranges are the same.
TEST_F(AdviceListReceiverTest, EntriesDoNotDependOnWhereTheReadsCut) {
  std::vector<std::string> parts;
  for (int i = 0; i < 6; ++i)
    parts.push_back(Leaf(i, "relevance line " + std::to_string(i) + " of a longer body" + nl +
                                "and one more line of it" + nl));
  parts.push_back(Digest({Leaf(50), Leaf(51)}, "g"));
  const std::string content = Digest(parts);
  MessageFile* f = AddFile(*site, "cut.zqf", "x");

  std::vector<std::string> expected;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expectedRanges;
  for (unsigned shift = 0; shift < AdviceMaker::readSize; ++shift) {
    const std::string pad = "x-pad: " + std::string(shift, 'p') + nl;
    const std::string text = pad + content;
    WriteFile(SiteFolder("news") + "/cut.zqf", text);
    Indexer reader(index(), *f);
    ASSERT_TRUE(index().ReadAdviceFile(reader));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (std::uint32_t i = 0; i < index().Count(); ++i)
      ranges.push_back(
          {index()[i].RangeBegin() - (i == 0 ? 0 : static_cast<std::uint32_t>(pad.size())),
           index()[i].RangeEnd() - static_cast<std::uint32_t>(pad.size())});
    if (shift == 0) {
      expected = reader.events;
      expectedRanges = ranges;
      ASSERT_EQ(index().Count(), 10u);
      // Each leaf's range begins at its header as written.
      for (std::uint32_t i = 1; i < 7; ++i)
        EXPECT_EQ(content.compare(ranges[i].first, 24, "content-type: text/plain"), 0) << i;
    } else {
      ASSERT_EQ(reader.events, expected) << "shift " << shift;
      ASSERT_EQ(ranges, expectedRanges) << "shift " << shift;
    }
    index().Problematic(*f, false);
  }
}

TEST(AdviceListReceiverNumbers, HeaderNumbersAndFlooredQuotients) {
  auto bytes = [](const char* t) { return ConstData(t, std::strlen(t)); };
  struct Case8 {
    const char* text;
    unsigned value;
  };
  for (const Case8& c :
       {Case8{"300", 0}, {"12ab", 12}, {"255", 255}, {"256", 0}, {"", 0}, {"007", 7}, {" 5", 0}})
    EXPECT_EQ(AdviceListReceiver::ConstDataToUint8(bytes(c.text)), c.value) << c.text;
  struct Case32 {
    const char* text;
    std::uint32_t value;
  };
  for (const Case32& c : {Case32{"1 2", 12},
                          {"12a", 0},
                          {" 4294967295 ", 4294967295u},
                          {"4294967296", 0},
                          {"99999999999999999999", 0},
                          {"", 0}})
    EXPECT_EQ(AdviceListReceiver::ConstDataToUint32(bytes(c.text)), c.value) << c.text;
  struct CaseFloor {
    std::int64_t a, b, q;
  };
  for (const CaseFloor& c : {CaseFloor{-1, 1000000, -1},
                             {1, 1000000, 0},
                             {-1000000, 1000000, -1},
                             {-1000001, 1000000, -2},
                             {2999999, 1000000, 2},
                             {5, -2, -3}})
    EXPECT_EQ(AdviceListReceiver::tfloor(TimeInterval(c.a), TimeInterval(c.b)), c.q)
        << c.a << " / " << c.b;
}

// Whether a file holds a leaf with the id: only a leaf's id read whole counts.
TEST_F(AdviceListReceiverTest, FindsAnActionByItsId) {
  const std::string text =
      Digest({Leaf(17), Digest({Leaf(23)}, "g", "x-pragle-id: 99" + nl),
              "content-type: text/plain" + nl + "x-pragle-id: 18446744073709551616" + nl + nl +
                  "overflowing" + nl,
              "content-type: text/plain" + nl + "X-Pragle-Id: 4 2" + nl + nl + "spaced" + nl});
  MessageFile* f = AddFile(*site, "actions.zqf", text);
  struct Case {
    unsigned long long id;
    bool found;
  };
  for (const Case& c : {Case{17, true},
                        {23, true},
                        {99, false},
                        {0, false},
                        {42, true},
                        {18446744073709551615ull, false},
                        {1, false}}) {
    ActionExistsReceiver r(c.id);
    AdviceMaker maker(r);
    maker.ReadMessageFile(*f, 0, text.size());
    EXPECT_EQ(r.Found(), c.found) << c.id;
  }
}

}  // namespace

}  // namespace orv::evaluation
