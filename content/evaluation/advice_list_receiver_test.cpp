// Reading message files into the index: message files written as a content author writes
// them, read from disk through the open-file pool, with other files leaving the index in
// the middle of a read and stop requests.

#include "content/evaluation/advice_list_receiver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content/evaluation/advice_list_test_fixture.h"
#include "sites/registry/message_file.h"

namespace {

const std::string nl = "\r\n";

// One typed part of a digest: a leaf with its content id.
std::string Leaf(unsigned long long id, const std::string& body = "body" + nl) {
  return "content-type: text/plain" + nl + "x-pragle-id: " + std::to_string(id) + nl + nl +
         body;
}

// A multipart/digest of the parts, with the given boundary.
std::string Digest(const std::vector<std::string>& parts, const std::string& boundary = "b",
                   const std::string& extraHeader = "") {
  std::string s = extraHeader + "content-type: multipart/digest; boundary=\"" + boundary +
                  "\"" + nl + nl;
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
        File(), PersistentMessageLocationData{flags, static_cast<std::uint32_t>(MessageStart()),
                                              0, i - ParentAdviceListIndex()},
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

class StopAfter : public Recorder {
 public:
  bool GetStopRequest() const override { return ++asked > after; }
  int after = 1 << 30;
  mutable int asked = 0;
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
  StopAfter services;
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
  const std::string empty = "content-type: multipart/digest; boundary=\"e\"" + nl + nl +
                            "--e--" + nl;
  const std::vector<Case> cases = {
      {"three leaves",
       Digest({Leaf(1), Leaf(2), Leaf(3)}),
       {"start 3 in 3", "start 4 in 3", "end 4", "start 5 in 3", "end 5", "start 6 in 3",
        "end 6", "end 3"},
       {0, 1, 2, 3}},
      {"a group of two, then a leaf in the digest again",
       Digest({Leaf(1), Digest({Leaf(2), Leaf(3)}, "g"), Leaf(4)}),
       {"start 3 in 3", "start 4 in 3", "end 4", "start 5 in 3", "start 6 in 5", "end 6",
        "start 7 in 5", "end 7", "end 5", "start 8 in 3", "end 8", "end 3"},
       {0, 1, 2, 1, 2, 5}},
      {"a group in a group",
       Digest({Digest({Leaf(1), Digest({Leaf(2)}, "h")}, "g"), Leaf(3)}),
       {"start 3 in 3", "start 4 in 3", "start 5 in 4", "end 5", "start 6 in 4",
        "start 7 in 6", "end 7", "end 6", "end 4", "start 8 in 3", "end 8", "end 3"},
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

}  // namespace
