// Merging new and changed message files into the index: files written as a content author
// writes them, replaced by newer versions that keep, move and lose messages, checked in
// memory, after a restart and after a child killed with SIGKILL in the middle of its merges
// and saves.

#include "content/evaluation/merge_receivers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/index_site_services.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/notation_holder.h"
#include "content/evaluation/pragle_callbacks.h"
#include "trust/registry/message_file.h"
#include "testing/foundation/kill_during_rounds.h"

using namespace orv::agent_inspectors;

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

const std::string nl = "\r\n";

std::string Head(unsigned long long id, const std::string& more = "") {
  return "x-pragle-id: " + std::to_string(id) + nl + more;
}
std::string Leaf(const std::string& head, const std::string& type = "text/plain",
                 const std::string& body = "body" + nl) {
  return "content-type: " + type + nl + head + nl + body;
}
std::string Multipart(const std::string& type, const std::string& head,
                      const std::vector<std::string>& parts, const std::string& boundary) {
  std::string s = "content-type: " + type + "; boundary=\"" + boundary + "\"" + nl + head + nl;
  for (const std::string& p : parts)
    s += "--" + boundary + nl + p + nl;
  s += "--" + boundary + "--" + nl;
  return s;
}
std::string Digest(const std::vector<std::string>& parts) {
  return Multipart("multipart/digest", "", parts, "digest-part");
}
// A message file of leaves with these ids.
std::string FileOfIds(const std::vector<unsigned long long>& ids) {
  std::vector<std::string> parts;
  for (unsigned long long id : ids)
    parts.push_back(Leaf(Head(id, "subject: message " + std::to_string(id) + nl)));
  return Digest(parts);
}

std::vector<unsigned long long> remaining;
void Remaining(unsigned long long id, const Site&) {
  remaining.push_back(id);
}

class MergeTest : public AdviceListFixture {
 protected:
  // Reads the file's present text into the index; the file's old entries (if any) leave
  // the index first and their notations are held for the new ones.
  void Merge(MessageFile& f) {
    index().Problematic(f, false);
    NotationHolder holder;
    holder.Add(f);
    f.SetFileMissing(false);
    MergeAdvisoryReceiver merge(holder, index(), f);
    ASSERT_TRUE(index().ReadAdviceFile(merge));
    EXPECT_TRUE(holder.Committed());
    remaining.clear();
    holder.TransferRemaining(FileLocation(), &Remaining);
  }
  MessageFile* NewFile(const std::string& name, const std::string& text) {
    MessageFile* f = AddFile(*site, name, text);
    EXPECT_NE(f, nullptr);
    return f;
  }
  // A new version arrives whole, as the gatherer puts it in place: written aside, renamed.
  void Rewrite(const std::string& name, const std::string& text) {
    const std::string path = SiteFolder("news") + "/" + name;
    WriteFile(path + ".new", text);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  }
  std::uint32_t Of(unsigned long long id) {
    std::uint32_t i = index().FindContentId(id);
    EXPECT_NE(i, AdviceList::kNone) << id;
    return i;
  }
  MessageFlags FlagsOf(unsigned long long id) { return index()[Of(id)].Flags(); }
  // The entry and its notation agree on every flag (but the entry's own "complete").
  void ExpectInStep() {
    for (std::uint32_t i = 0; i < index().Count(); ++i) {
      NotationReference n(index().At(i));
      EXPECT_EQ(n->Flags() & ~MessageFlag::complete, index()[i].Flags() & ~MessageFlag::complete)
          << "entry " << i;
      EXPECT_EQ(n->ContentId(), index()[i].ContentId()) << "entry " << i;
    }
  }
};

// Each header field's effect on the entry, one leaf per case, plus a group whose parts
// inherit the group's marks.
TEST_F(MergeTest, HeaderFieldsAsContentAuthorsWriteThem) {
  struct Case {
    unsigned long long id;
    std::string more;
    MessageFlags set;
    MessageFlags clear;
  };
  using namespace MessageFlag;
  const std::vector<Case> cases = {
      {1, "", leaf | complete | includeApplicability,
       urgent | multiActionGroup | offer | actionContent70 | suppressReporting},
      {2, "x-include-in-group-applicability: FALSE" + nl, leaf, includeApplicability},
      {3, "x-include-in-group-applicability: false" + nl, leaf, includeApplicability},
      {4, "x-include-in-group-applicability: no" + nl, includeApplicability, 0},
      {5, "x-pragle-urgent: true" + nl, urgent, 0},
      {6, "x-pragle-urgent: True" + nl, 0, urgent},
      {7, "x-velkor-minimum-required-client-version: 6.9" + nl, 0, actionContent70},
      {8, "x-velkor-minimum-required-client-version: 7.0" + nl, actionContent70, 0},
      {9, "x-velkor-minimum-required-client-version: 9.5.1" + nl, actionContent70, 0},
      {10, "x-offer: 1" + nl, offer, 0},
      {11, "x-offer: 2" + nl, 0, offer},
      {12, "x-action-suppress-reporting: 1" + nl, suppressReporting, 0},
      {13, "x-action-component-type: group header" + nl, 0, multiActionGroup},
      // Longer than the 32 bytes kept: the kept part is not "false".
      {14, "x-include-in-group-applicability: false" + std::string(40, ' ') + "x" + nl,
       includeApplicability, 0},
  };
  std::vector<std::string> parts;
  for (const Case& c : cases)
    parts.push_back(Leaf(Head(c.id, c.more)));
  const std::string group = Multipart(
      "multipart/digest",
      Head(20, "x-action-component-type: Group Header" + nl +
                   "x-velkor-minimum-required-client-version: 7.0" + nl),
      {Leaf(Head(21, "x-velkor-minimum-required-client-version: 6.9" + nl)),
       Multipart("multipart/digest", Head(22, "x-action-component-type: Group Header" + nl),
                 {Leaf(Head(23))}, "inner")},
      "group");
  parts.push_back(group);
  parts.push_back(Leaf("subject: no id" + nl));
  MessageFile* f = NewFile("fields.zqf", Digest(parts));
  Merge(*f);

  for (const Case& c : cases) {
    const MessageFlags flags = FlagsOf(c.id);
    EXPECT_EQ(flags & c.set, c.set) << "id " << c.id;
    EXPECT_EQ(flags & c.clear, 0u) << "id " << c.id;
  }
  for (unsigned long long id : {20, 21, 22, 23}) {
    EXPECT_TRUE(FlagsOf(id) & MessageFlag::multiActionGroup) << id;
    EXPECT_TRUE(FlagsOf(id) & MessageFlag::actionContent70) << id;
  }
  EXPECT_TRUE(index().IsMultiActionGroupLeader(Of(20)));
  EXPECT_FALSE(index().IsMultiActionGroupLeader(Of(22))) << "a group in a group leads nothing";
  EXPECT_EQ(index()[index().Count() - 1].ContentId(), 0u) << "no id field: id 0";
  // Containers are made relevant; every entry is complete and in step with its notation.
  EXPECT_TRUE(index()[0].Has(MessageFlag::relevant | MessageFlag::complete));
  for (std::uint32_t i = 0; i < index().Count(); ++i)
    EXPECT_TRUE(index()[i].Has(MessageFlag::complete)) << i;
  ExpectInStep();
}

// What kind of content each leaf is, recorded in its notation's action state.
TEST_F(MergeTest, RecordsEachLeafsKindOfContent) {
  const std::string action = Leaf("", "application/x-velkor-devuvazi-action", "act" + nl);
  const std::string templ = Leaf("", "application/x-velkor-analysis-template", "props" + nl);
  const std::string text = Digest({
      Leaf(Head(1)),
      Multipart("multipart/related", Head(2), {action}, "r"),
      Multipart("multipart/related", Head(3), {templ, action}, "r"),
      Multipart("multipart/related; type=\"application/x-velkor-devuvazi-analysis\"", Head(4),
                {Leaf("")}, "r"),
      Leaf(Head(5), "application/x-velkor-devuvazi-analysis"),
      Multipart("multipart/related", Head(6), {Leaf("")}, "r"),
  });
  MessageFile* f = NewFile("kinds.zqf", text);
  Merge(*f);
  struct Case {
    unsigned long long id;
    std::uint16_t kind;
    bool analysis;
  };
  for (const Case& c : {Case{1, 0x20, false},
                        {2, 0x10, false},
                        {3, 0x80, false},
                        {4, 0x40, true},
                        {5, 0x08, false},
                        {6, 0x20, false}}) {
    NotationReference n(index().At(Of(c.id)));
    EXPECT_EQ(n->GetActionState().actionFlags & 0xF8, c.kind) << "id " << c.id;
    EXPECT_EQ(index()[Of(c.id)].Has(MessageFlag::analysis), c.analysis) << "id " << c.id;
  }
  ExpectInStep();
}

// A newer version that keeps some messages (one of them moved) and loses others: the kept
// ones keep their state by content id, new ones start fresh, the lost ones are left over;
// all of it survives a save and a restart.
TEST_F(MergeTest, ANewerVersionKeepsTheStateOfTheMessagesItKeeps) {
  MessageFile* f = NewFile("replaced.zqf", FileOfIds({11, 12, 13, 15}));
  Merge(*f);
  ASSERT_EQ(index().Count(), 5u);
  index().SetUserRead(Of(12), true);
  index().At(Of(13)).SetRelevant(true, Of(13), kRelevanceEvaluated);
  index().At(Of(15)).SetRelevant(true, Of(15), kRelevanceEvaluated);
  index().FlushDirty(*site);

  // 13 moves to the front, 12 stays, 14 is new, 11 and 15 are gone.
  Rewrite("replaced.zqf", FileOfIds({13, 12, 14}));
  Merge(*f);
  ASSERT_EQ(index().Count(), 4u);
  EXPECT_TRUE(FlagsOf(12) & MessageFlag::userRead);
  EXPECT_FALSE(FlagsOf(12) & MessageFlag::relevant);
  EXPECT_TRUE(FlagsOf(13) & MessageFlag::relevant);
  EXPECT_FALSE(FlagsOf(13) & MessageFlag::userRead);
  EXPECT_FALSE(FlagsOf(14) & (MessageFlag::userRead | MessageFlag::relevant));
  EXPECT_EQ(index()[Of(13)].Ordinal(), 1u);
  std::sort(remaining.begin(), remaining.end());
  EXPECT_EQ(remaining, (std::vector<unsigned long long>{11, 15}));
  ExpectInStep();
  const std::string text = FileOfIds({13, 12, 14});
  EXPECT_EQ(index()[0].RangeEnd(), text.size());

  site->Save(kComputerId);
  Restart();
  ASSERT_EQ(index().Count(), 4u);
  EXPECT_TRUE(FlagsOf(12) & MessageFlag::userRead);
  EXPECT_TRUE(FlagsOf(13) & MessageFlag::relevant);
  EXPECT_FALSE(FlagsOf(14) & (MessageFlag::userRead | MessageFlag::relevant));
  EXPECT_EQ(index().FindContentId(11), AdviceList::kNone);
  ExpectInStep();
}

// An empty file holds no items: a new one adds no entry, and emptying a file takes its
// messages out, handing their states to the deletion notifier. Each survives a restart, and
// the file filled again is read as any other.
TEST_F(MergeTest, AnEmptyFileHoldsNoItemsWhetherNewOrEmptied) {
  MessageFile* empty = NewFile("empty.zqf", "");
  MessageFile* f = NewFile("emptied.zqf", FileOfIds({31, 32}));
  Merge(*empty);
  EXPECT_EQ(index().Count(), 0u);
  Merge(*f);
  ASSERT_EQ(index().Count(), 3u);
  index().At(Of(31)).SetRelevant(true, Of(31), kRelevanceEvaluated);
  index().FlushDirty(*site);

  Rewrite("emptied.zqf", "");
  Merge(*f);
  EXPECT_EQ(index().Count(), 0u);
  std::sort(remaining.begin(), remaining.end());
  EXPECT_EQ(remaining, (std::vector<unsigned long long>{31, 32}));
  site->Save(kComputerId);
  ASSERT_NO_THROW(Restart());
  EXPECT_EQ(index().Count(), 0u);
  f = site->FindMessageFile(site->SiteFolder().Child(U8("emptied.zqf")));
  ASSERT_NE(f, nullptr);

  Rewrite("emptied.zqf", FileOfIds({33}));
  Merge(*f);
  ASSERT_EQ(index().Count(), 2u);
  EXPECT_EQ(Title(Of(33)), "message 33");
  ExpectInStep();
  site->Save(kComputerId);
  ASSERT_NO_THROW(Restart());
  ASSERT_EQ(index().Count(), 2u);
  ExpectInStep();
}

// A message of no bytes is no item, wherever the file holds one: a part written
// "--b\r\n--b--", a file cut right after a boundary line, an rfc822 body of no bytes. A file
// nested past the bound is read down to it. The messages around are merged with notations of
// their own, and the same entries come back after a restart.
TEST_F(MergeTest, AMessageOfNoBytesIsNoItem) {
  const std::string leaf41 = Leaf(Head(41));
  const std::string leaf42 = Leaf(Head(42));
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t entries;  // the digest and its items
  };
  std::vector<Case> cases = {
      {"only an empty part",
       "content-type: multipart/digest; boundary=\"b\"" + nl + nl + "--b" + nl + "--b--" + nl, 1},
      {"an empty part between two",
       "content-type: multipart/digest; boundary=\"b\"" + nl + nl + "--b" + nl + leaf41 + nl +
           "--b" + nl + "--b" + nl + leaf42 + nl + "--b--" + nl,
       3},
      {"cut after a boundary line",
       "content-type: multipart/digest; boundary=\"b\"" + nl + nl + "--b" + nl + leaf41 + nl +
           "--b" + nl,
       2},
      {"an rfc822 body of no bytes",
       "content-type: multipart/digest; boundary=\"b\"" + nl + nl + "--b" + nl + leaf41 + nl +
           "--b" + nl + "content-type: message/rfc822" + nl + nl + "--b--" + nl,
       3},
  };
  // Digests nested past the bound: the one past it is a leaf whose text is left unread.
  std::string nested = leaf41;
  for (int level = 0; level < 140; ++level)
    nested = Multipart("multipart/digest", "", {nested}, "n" + std::to_string(level));
  cases.push_back({"nested past the bound", nested, DigestReceiver::maxContainers + 1});
  unsigned n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageFile* f = NewFile("shape" + std::to_string(n++) + ".zqf", c.text);
    const std::uint32_t before = index().Count();
    Merge(*f);
    EXPECT_EQ(index().Count() - before, c.entries);
    for (std::uint32_t i = before; i < index().Count(); ++i)
      EXPECT_LT(index()[i].RangeBegin(), index()[i].RangeEnd()) << "entry " << i;
    ExpectInStep();
  }
  const std::uint32_t count = index().Count();
  site->Save(kComputerId);
  ASSERT_NO_THROW(Restart());
  EXPECT_EQ(index().Count(), count);
  ExpectInStep();
}

// A file that changed while the agent was down is read afresh when its site loads: the
// entries describe its present text, the messages it kept keep their state, and the new
// state is what the next restart loads. One that went missing meanwhile is left out.
TEST_F(MergeTest, AFileChangedWhileTheAgentWasDownIsReadAgainAtLoad) {
  MessageFile* f = NewFile("changed.zqf", FileOfIds({11, 12, 13}));
  MessageFile* g = NewFile("gone.zqf", FileOfIds({21}));
  Merge(*f);
  Merge(*g);
  index().SetUserRead(Of(12), true);
  index().At(Of(13)).SetRelevant(true, Of(13), kRelevanceEvaluated);
  index().FlushDirty(*site);
  site->Save(kComputerId);

  AdviceList::ReleaseAll();  // the agent stops; the files change before it starts again
  MessageCache::TheMessageCache()->ReleaseAll();
  NotationCache::TheNotationCache()->ReleaseAll();
  Rewrite("changed.zqf", FileOfIds({13, 12, 14, 15}));
  ASSERT_EQ(std::remove((SiteFolder("news") + "/gone.zqf").c_str()), 0);
  log.lines.clear();
  ASSERT_NO_THROW(Restart());

  ASSERT_EQ(index().Count(), 5u);  // the container and four leaves; nothing of gone.zqf
  EXPECT_EQ(index().FindContentId(11), AdviceList::kNone);
  EXPECT_EQ(index().FindContentId(21), AdviceList::kNone);
  EXPECT_EQ(index()[Of(13)].Ordinal(), 1u);
  EXPECT_TRUE(FlagsOf(12) & MessageFlag::userRead);
  EXPECT_TRUE(FlagsOf(13) & MessageFlag::relevant);
  EXPECT_TRUE(FlagsOf(13) & MessageFlag::userNotify);
  EXPECT_FALSE(FlagsOf(14) & (MessageFlag::userRead | MessageFlag::relevant));
  EXPECT_EQ(Title(Of(15)), "message 15");
  EXPECT_EQ(index()[0].RangeEnd(), FileOfIds({13, 12, 14, 15}).size());
  ExpectInStep();
  const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& l) {
    return l.find("NotationFile::RestoreNotations file changed ") == 0 &&
           l.find("changed.zqf") != std::string::npos;
  });
  EXPECT_TRUE(logged);

  site->Save(kComputerId);
  Restart();
  ASSERT_EQ(index().Count(), 5u);
  EXPECT_TRUE(FlagsOf(12) & MessageFlag::userRead);
  EXPECT_TRUE(FlagsOf(13) & MessageFlag::relevant);
  EXPECT_EQ(index()[Of(15)].Ordinal(), 4u);
  ExpectInStep();
}

// A child merges alternating versions of a file and saves, again and again, and is killed
// with SIGKILL at a random moment: after a restart the index shows one whole version, each
// kept message with its state, and every entry in step with its notation.
TEST_F(MergeTest, AChildKilledWhileMergingAndSavingLeavesOneWholeVersion) {
  const std::vector<unsigned long long> first = {1, 2, 3, 4};
  const std::vector<unsigned long long> second = {4, 2, 5};
  MessageFile* f = NewFile("versions.zqf", FileOfIds(first));
  Merge(*f);
  index().SetUserRead(Of(2), true);
  index().At(Of(4)).SetRelevant(true, Of(4), kRelevanceEvaluated);
  site->Save(kComputerId);
  Restart();
  Site::CloseSiteDataDb();

  std::mt19937 random(20261227);
  for (int trial = 0; trial < 5; ++trial) {
    const int roundsBeforeKill = 1 + static_cast<int>(random() % 4);
    ASSERT_NO_FATAL_FAILURE(KillDuringRounds(roundsBeforeKill, [&](const RoundDone& roundDone) {
      MessageFile* file = MessageFileLoop(site).Get();
      for (std::uint32_t round = 1;; ++round) {
        Rewrite("versions.zqf", FileOfIds(round % 2 == 1 ? second : first));
        Merge(*file);
        site->Save(kComputerId);
        if (!roundDone())
          return;
      }
    }));

    Restart();
    MessageFile* file = MessageFileLoop(site).Get();
    ASSERT_NE(file, nullptr);
    // The file on disk may be newer than the saved index: the agent merges it again.
    if (file->FileChanged())
      Merge(*file);
    std::vector<unsigned long long> ids;
    for (std::uint32_t i = 1; i < index().Count(); ++i)
      ids.push_back(index()[i].ContentId());
    EXPECT_TRUE(ids == first || ids == second) << "trial " << trial;
    EXPECT_TRUE(FlagsOf(2) & MessageFlag::userRead) << "trial " << trial;
    EXPECT_TRUE(FlagsOf(4) & MessageFlag::relevant) << "trial " << trial;
    ExpectInStep();
    NotationCache::TheNotationCache()->ReleaseAll();
    Site::CloseSiteDataDb();
  }
}

std::string View(ConstData d) {
  return std::string(d.begin(), d.end());
}

// The inspectors' walk over a site's items: complete leaves and group leaders in index
// order, each header copied only into a buffer that holds it.
TEST_F(MergeTest, InspectorsWalkItemsAndCopyHeadersOnlyIntoRoomEnough) {
  const std::string text = Digest({
      Leaf(Head(1, "subject: first" + nl)),
      Multipart("multipart/digest", Head(2, "x-action-component-type: Group Header" + nl),
                {Leaf(Head(3))}, "g"),
      Leaf(Head(4, "x-offer: 1" + nl)),
  });
  MessageFile* f = NewFile("walk.zqf", text);
  Merge(*f);
  index().At(Of(4)).SetRelevant(true, Of(4), kRelevanceEvaluated);
  const SiteMap* map = site->GetSiteMap();

  struct Case {
    bool relevantOnly, offersOnly;
    std::vector<unsigned long long> ids;
  };
  for (const Case& c : {Case{false, false, {1, 2, 3, 4}}, {true, false, {4}}, {false, true, {4}}}) {
    std::vector<unsigned long long> ids;
    InspectorPragleData item;
    while (FRGetPragleProperties(map, &item, c.relevantOnly, c.offersOnly)) {
      ids.push_back(item.id);
      EXPECT_EQ(View(ConstData(item.siteUrl.begin(), item.siteUrl.end())),
                "http://relay.example:52311/gather/news");
      ++item.index;
    }
    EXPECT_EQ(ids, c.ids) << c.relevantOnly << c.offersOnly;
  }
  EXPECT_FALSE(FRGetPragleProperties(nullptr, nullptr, false, false));

  InspectorPragleData item;
  item.index = Of(1);
  ASSERT_TRUE(FRGetPragleHeaderSize(&item));
  const std::string header = Leaf(Head(1, "subject: first" + nl)).substr(0, item.headerSize);
  EXPECT_EQ(header, "content-type: text/plain" + nl + Head(1, "subject: first" + nl) + nl);
  std::vector<unsigned char> buffer(item.headerSize + 8, '#');
  item.headerBuffer = buffer.data();
  ASSERT_TRUE(FRGetPragleHeaderData(&item));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + item.headerSize), header);
  EXPECT_EQ(buffer[item.headerSize], '#');

  // A buffer one byte short (its size asked of another item): nothing is written.
  std::vector<unsigned char> small(header.size() - 1, '#');
  item.headerBuffer = small.data();
  item.headerSize = static_cast<std::uint32_t>(small.size());
  EXPECT_FALSE(FRGetPragleHeaderData(&item));
  EXPECT_EQ(std::string(small.begin(), small.end()), std::string(small.size(), '#'));

  InspectorPragleData beyond;
  beyond.index = index().Count();
  EXPECT_FALSE(FRGetPragleHeaderSize(&beyond));
  item.headersUnavailable = true;
  EXPECT_FALSE(FRGetPragleHeaderSize(&item));
}

// One field at a time out of a header block.
TEST(PragleHeader, FindsFieldsAndWalksTheHeader) {
  const std::string block = "Subject: hello" + nl + "X-Pragle-Id: 42" + nl + nl + "body" + nl;
  const ConstData text(block.data(), block.size());
  ConstData name, value, rest;

  EXPECT_TRUE(FRGetPragleHeader(text, name, value, rest)) << "a second field follows";
  EXPECT_EQ(View(name), "Subject");
  EXPECT_EQ(View(value), "hello");
  EXPECT_EQ(View(rest).substr(0, 11), "X-Pragle-Id");

  ConstData second;
  ConstData rest2;
  EXPECT_TRUE(FRGetPragleHeader(rest, second, value, rest2)) << "the last field is found";
  EXPECT_EQ(View(second), "X-Pragle-Id");
  EXPECT_EQ(View(value), "42");
  EXPECT_EQ(rest2.Length(), 0u) << "nothing after the last field";
  ConstData third;
  EXPECT_FALSE(FRGetPragleHeader(rest2, third, value, rest)) << "and nothing more";

  ConstData wanted("x-pragle-id");
  EXPECT_TRUE(FRGetPragleHeader(text, wanted, value, rest));
  EXPECT_EQ(View(value), "42");

  ConstData missing("x-offer");
  value = ConstData("unchanged");
  EXPECT_FALSE(FRGetPragleHeader(text, missing, value, rest));
  EXPECT_EQ(View(value), "unchanged");

  const std::string one = "Subject: only" + nl + nl;
  ConstData first;
  EXPECT_TRUE(FRGetPragleHeader(ConstData(one.data(), one.size()), first, value, rest));
  EXPECT_EQ(View(first), "Subject");
  EXPECT_EQ(View(value), "only");

  // A block that ends without the blank line ends its last field all the same.
  const std::string cut = "Subject: cut";
  ConstData last;
  EXPECT_TRUE(FRGetPragleHeader(ConstData(cut.data(), cut.size()), last, value, rest));
  EXPECT_EQ(View(value), "cut");
}

// A folded value is given as it is written in the block: a view into the block, never into
// a copy that is gone once the call returns.
TEST(PragleHeader, AFoldedValueIsAViewIntoTheBlock) {
  const std::string block = "Subject: first" + nl + "\tsecond" + nl + "X-Pragle-Id: 42" + nl + nl;
  const ConstData text(block.data(), block.size());
  ConstData name, value, rest;
  EXPECT_TRUE(FRGetPragleHeader(text, name, value, rest));
  EXPECT_EQ(View(name), "Subject");
  EXPECT_TRUE(value.begin() >= text.begin() && value.end() <= text.end());
  EXPECT_EQ(View(value), "first" + nl + "\tsecond");
  EXPECT_EQ(View(rest).substr(0, 11), "X-Pragle-Id");
}

// The background evaluation's reader holds each file's present notations itself, from the
// start of the file to its end, for one file after another.
TEST_F(MergeTest, TheBackgroundReaderHoldsEachFilesNotationsItself) {
  MessageFile* a = NewFile("a.zqf", FileOfIds({1, 2}));
  MessageFile* b = NewFile("b.zqf", FileOfIds({7, 8}));
  Merge(*a);
  Merge(*b);
  index().SetUserRead(Of(2), true);
  index().SetUserRead(Of(7), true);
  index().FlushDirty(*site);

  Rewrite("a.zqf", FileOfIds({3, 2}));
  Rewrite("b.zqf", FileOfIds({8, 9, 7}));
  MergeBackgroundReceiver background(index());
  for (MessageFile* f : {a, b}) {
    index().Problematic(*f, false);
    f->SetFileMissing(false);
    background.StartFile(*f);
    ASSERT_TRUE(index().ReadAdviceFile(background));
    EXPECT_TRUE(background.Released());
  }
  ASSERT_EQ(index().Count(), 7u);
  for (unsigned long long id : {2, 7})
    EXPECT_TRUE(FlagsOf(id) & MessageFlag::userRead) << id;
  for (unsigned long long id : {3, 8, 9})
    EXPECT_FALSE(FlagsOf(id) & MessageFlag::userRead) << id;
  ExpectInStep();
}

// An entry rebuilt from its stored state at start-up is complete and keeps what was
// stored; one out of its file's order is refused.
TEST_F(MergeTest, RestoredEntriesAreCompleteAndInOrder) {
  MessageFile* f = NewFile("restored.zqf", FileOfIds({1}));
  f->SetFileMissing(false);
  const MessageFlags stored = MessageFlag::leaf | MessageFlag::userRead | MessageFlag::urgent;
  const InspectionFingerprint fp{7, 8, 9, 10};
  index().RestoreAdvice(*f, 0, 0, 120, 0, MessageFlag::relevant, kNoFingerprint, 0, false, false);
  index().RestoreAdvice(*f, 1, 40, 110, 1, stored, fp, 1, true, false);
  ASSERT_EQ(index().Count(), 2u);
  EXPECT_EQ(index()[1].Flags(), stored | MessageFlag::complete);
  EXPECT_EQ(index()[1].Fingerprint(), fp);
  EXPECT_EQ(index()[1].ParentDistance(), 1u);
  EXPECT_EQ(index()[1].RangeBegin(), 40u);
  EXPECT_EQ(index()[1].RangeEnd(), 110u);
  EXPECT_THROW(index().RestoreAdvice(*f, 5, 0, 1, 0, stored, fp, 2, false, false), InvalidIndex);
}

// The site load restores a file's entries through the site services: they come out as
// complete as the index's own restore makes them (an entry that is not complete is never
// offered to the action engine), and one out of its file's order is left out.
TEST_F(MergeTest, TheSiteLoadRestoresCompleteEntries) {
  MessageFile* f = NewFile("restored.zqf", FileOfIds({1}));
  f->SetFileMissing(false);
  LogLines services;
  const MessageFlags stored = MessageFlag::leaf | MessageFlag::relevant;
  const InspectionFingerprint fp{0, 1, 1, 1};
  services.RestoreAdvice(*f, 0, 0, 120, 0, MessageFlag::relevant, fp, 0, false, false);
  services.RestoreAdvice(*f, 1, 40, 110, 1, stored, fp, 1, false, false);
  services.RestoreAdvice(*f, 5, 0, 1, 0, stored, fp, 2, false, false);
  ASSERT_EQ(index().Count(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i)
    EXPECT_TRUE(index()[i].Has(MessageFlag::complete)) << i;
  EXPECT_EQ(index()[1].Flags(), stored | MessageFlag::complete);
  EXPECT_EQ(index()[1].Fingerprint(), fp);
  EXPECT_EQ(index()[1].RangeBegin(), 40u);
}

// On the master action site, a relevant message that carries an action part reaches the
// action engine when its new version is merged; a relevant one without is held back.
TEST_F(MergeTest, OnTheMasterActionSiteOnlyActionsReachTheActionEngine) {
  Site* master = MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
  const std::string text = Digest({
      Multipart("multipart/related", Head(30),
                {Leaf("", "application/x-velkor-devuvazi-action", "act" + nl)}, "r"),
      Leaf(Head(31)),
  });
  MessageFile* f = AddFile(*master, "m.zqf", text);
  ASSERT_NE(f, nullptr);
  Merge(*f);
  index().At(Of(30)).SetRelevant(true, Of(30), kRelevanceEvaluated);
  index().At(Of(31)).SetRelevant(true, Of(31), kRelevanceEvaluated);
  index().FlushDirty(*master);

  recorder.calls.clear();
  Merge(*f);
  std::vector<std::string> actions;
  for (const std::string& c : recorder.calls)
    if (c.rfind("action", 0) == 0)
      actions.push_back(c);
  EXPECT_EQ(actions, (std::vector<std::string>{"action 30 at " + std::to_string(Of(30)) + " 0"}));
  EXPECT_FALSE(index()[Of(30)].DisplayFlags() & DisplayFlag::heldBack);
  EXPECT_TRUE(index()[Of(31)].DisplayFlags() & DisplayFlag::heldBack);
  EXPECT_TRUE(FlagsOf(31) & MessageFlag::relevant);
}

}  // namespace

}  // namespace orv::evaluation
