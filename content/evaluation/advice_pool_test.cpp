// The background evaluation pool over real sites, message files written as a content
// author writes them and the relevance engine: passes, slices, stops and resumes,
// side-lined and unprocessed files, files that change under it.
#include "content/evaluation/advice_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "testing/content/background_evaluation_test_fixture.h"
#include "testing/foundation/file_system_faults.h"
#include "trust/registry/site.h"

using namespace orv::http;

namespace orv::evaluation {

using namespace orv::registry;

using namespace orv::agent_state;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using namespace authoring;

class AdvicePoolTest : public EvaluationFixture {
 protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    BackgroundEvaluationServices::Install(&counting);
  }
  void TearDown() override {
    AdvicePool::DestroyAll();
    EvaluationFixture::TearDown();
  }
  static AdvicePool& pool() { return AdvicePool::The(); }
  bool Slice(TimeInterval t = TimeInterval::Second()) {
    return pool().DoBackgroundAdviceEvaluation(t);
  }
  // Slices until the pass that the first slice begins has ended; the number of slices.
  int Pass(TimeInterval slice = TimeInterval::Second()) {
    Slice(slice);
    for (int n = 1; n < 100000; ++n) {
      if (pool().InSiteLoop())
        return n;
      Slice(slice);
    }
    ADD_FAILURE() << "the pass did not end";
    return -1;
  }
  // A file of n leaves with ids from first on, each with the clause and some padding.
  std::string Leaves(unsigned long long first, int n, const std::string& clause,
                     std::size_t padding = 60) {
    std::vector<std::string> parts;
    for (int k = 0; k < n; ++k)
      parts.push_back(
          Leaf(first + k, Relevance(clause) + "subject: " + std::string(padding, 's') + nl));
    return Digest(parts);
  }
  std::uint32_t EntriesOf(MessageFile& f) { return index().FileCount(f); }
  int EventCount(EvaluationEvent e) {
    int n = 0;
    for (const auto& [event, detail] : counting.events)
      n += event == e;
    return n;
  }
  std::string EventDetail(EvaluationEvent e) {
    for (const auto& [event, detail] : counting.events)
      if (event == e)
        return detail;
    return "(none)";
  }

  // Counts the evaluations of each entry's clauses (the per-content timer brackets each).
  RecordingEvaluationServices counting;
};

TEST_F(AdvicePoolTest, PassMergesNewFilesThenEvaluatesEveryMessage) {
  MessageFile* a = AddFile(*site, "a.zqf", Leaves(1, 5, "true"));
  MessageFile* b = AddFile(*site, "b.zqf", Leaves(100, 3, "false"));
  ASSERT_TRUE(a->FileMissing());
  EXPECT_GT(Pass(), 0);
  EXPECT_EQ(EntriesOf(*a), 6u);  // the digest and its leaves
  for (unsigned long long id = 1; id <= 5; ++id)
    EXPECT_TRUE(Has(id, MessageFlag::relevant)) << id;
  // Nothing of b is for this computer: it is side-lined, its messages out of the index.
  EXPECT_TRUE(b->SideLined());
  EXPECT_EQ(EntriesOf(*b), 0u);
  EXPECT_FALSE(a->SideLined());
  EXPECT_FALSE(b->FileMissing());  // side-lined is not missing
  EXPECT_FALSE(a->FileMissing());
  EXPECT_EQ(site->Statistics().numberOfEvaluations, 1u);
  EXPECT_EQ(EventCount(EvaluationEvent::finishedSite), 1);
}

TEST_F(AdvicePoolTest, ZeroSliceFeedsOneChunkAndSlicesGiveTheResultsOfOne) {
  const std::string text = Leaves(1, 60, "true", 80);
  ASSERT_GT(text.size(), 5u * 1024);
  MessageFile* f = AddFile(*site, "big.zqf", text);
  f->SetFileMissing(false);
  Merge(*f);
  const std::size_t chunks = (text.size() + 1023) / 1024;
  // The first slice begins the pass and opens the file; each zero slice then feeds one chunk.
  Slice(TimeInterval::Zero());
  for (std::size_t k = 0; k < chunks - 1; ++k) {
    Slice(TimeInterval::Zero());
    EXPECT_FALSE(Has(60, MessageFlag::beenReceived)) << "after chunk " << k + 1;
    EXPECT_EQ(pool().Engine()->CurrentFile(), f);
  }
  Slice(TimeInterval::Zero());
  EXPECT_TRUE(Has(60, MessageFlag::beenReceived));
  std::vector<bool> sliced;
  for (unsigned long long id = 1; id <= 60; ++id)
    sliced.push_back(Has(id, MessageFlag::relevant));
  for (const auto& [id, n] : counting.evaluations)
    EXPECT_EQ(n, 1) << "message " << id << " evaluated more than once";
  EXPECT_EQ(counting.evaluations.size(), 60u);
  EXPECT_EQ(sliced, std::vector<bool>(60, true));
}

TEST_F(AdvicePoolTest, SliceStopsAtItsLimitOnCostlyRelevanceAndGoesOnAtTheNextMessage) {
  // Each message costs a few milliseconds; a slice of 1 ms ends after the chunk in which it
  // ran out, and the next slice goes on with the next message of the same file.
  const std::string costly = "number of integers in (1, 20000) > 0";
  MessageFile* f = AddFile(*site, "costly.zqf", Leaves(1, 40, costly, 200));
  f->SetFileMissing(false);
  Merge(*f);
  Slice(TimeInterval::Millisecond());  // begins the pass
  int slices = 0;
  std::size_t seen = 0;
  while (!pool().InSiteLoop() && slices < 1000) {
    Slice(TimeInterval::Millisecond());
    ++slices;
    EXPECT_GE(counting.evaluations.size(), seen) << "slice " << slices;
    seen = counting.evaluations.size();
  }
  EXPECT_GT(slices, 5);  // the file took many slices, not one
  EXPECT_EQ(counting.evaluations.size(), 40u);
  for (const auto& [id, n] : counting.evaluations)
    EXPECT_EQ(n, 1) << "message " << id;
  for (unsigned long long id = 1; id <= 40; ++id)
    EXPECT_TRUE(Has(id, MessageFlag::relevant)) << id;
}

TEST_F(AdvicePoolTest, ControlRequestInsideAnEvaluationStopsAndResumesAtTheMessage) {
  MessageFile* f =
      AddFile(*site, "costly.zqf", Leaves(1, 30, "number of integers in (1, 3000) > 0", 120));
  f->SetFileMissing(false);
  Merge(*f);
  // Every safe point of an evaluation asks the controller; its 500th question raises.
  context->SetInterruptSleepTimes(0, 4294967295u, 0, 100, true);
  controller.throwAt = 500;
  int interrupted = 0;
  std::map<unsigned long long, int> beforeStop;
  for (int n = 0; n < 10000 && interrupted == 0; ++n) {
    try {
      Slice(TimeInterval::Millisecond());
    } catch (const ControlAction&) {
      ++interrupted;
      beforeStop = counting.evaluations;
      EXPECT_FALSE(pool().BackGroundAdviceEvaluationStopped());  // started again
    }
  }
  ASSERT_EQ(interrupted, 1);
  Pass(TimeInterval::Millisecond());
  ASSERT_FALSE(beforeStop.empty());
  EXPECT_LT(beforeStop.size(), 30u);  // it was stopped inside the file
  EXPECT_EQ(EventCount(EvaluationEvent::resumeAtFile), 1);
  int again = 0;
  for (unsigned long long id = 1; id <= 30; ++id) {
    EXPECT_TRUE(Has(id, MessageFlag::relevant)) << id;
    EXPECT_GE(counting.evaluations[id], 1) << id;
    again += counting.evaluations[id] - 1;
  }
  // Only the message the request interrupted is evaluated again.
  EXPECT_EQ(again, 1);
}

TEST_F(AdvicePoolTest, StoppedEvaluationReadsNothing) {
  MessageFile* f = AddFile(*site, "a.zqf", Leaves(1, 3, "true"));
  pool().StopIdle();
  index().SetChanged();
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(Slice());
  EXPECT_EQ(EntriesOf(*f), 0u);
  EXPECT_TRUE(pool().BackGroundAdviceEvaluationStopped());
  pool().StartIdle();
  EXPECT_FALSE(pool().BackGroundAdviceEvaluationStopped());
  Pass();
  EXPECT_TRUE(Has(1, MessageFlag::relevant));
}

TEST_F(AdvicePoolTest, NestedStopsResumeAtTheSavedFileAndOffset) {
  MessageFile* a = AddFile(*site, "a.zqf", Leaves(1, 30, "true", 100));
  MessageFile* b = AddFile(*site, "b.zqf", Leaves(100, 30, "true", 100));
  for (MessageFile* f : {a, b}) {
    f->SetFileMissing(false);
    Merge(*f);
  }
  Slice(TimeInterval::Zero());
  for (int k = 0; k < 3; ++k)
    Slice(TimeInterval::Zero());  // three chunks of a
  MessageFile* current = pool().Engine()->CurrentFile();
  ASSERT_TRUE(current == a || current == b);
  const std::string name = current == a ? "a.zqf" : "b.zqf";
  const std::uint32_t reached = pool().GetResumeState().lastMessageEnd;
  ASSERT_GT(reached, 0u);
  const auto before = counting.evaluations;

  pool().StopIdle();
  pool().StopIdle();
  pool().StartIdle();
  EXPECT_TRUE(pool().BackGroundAdviceEvaluationStopped());
  Slice();
  EXPECT_EQ(counting.evaluations, before);  // still stopped
  pool().StartIdle();
  Pass();
  EXPECT_EQ(EventDetail(EvaluationEvent::resumeAtFile), name + " " + std::to_string(reached));
  // Messages before the stop were not evaluated again in the resumed pass.
  for (const auto& [id, n] : before)
    EXPECT_EQ(counting.evaluations[id], n) << "message " << id;
  for (unsigned long long first : {1ULL, 100ULL})
    for (unsigned long long id = first; id < first + 30; ++id) {
      EXPECT_EQ(counting.evaluations[id], 1) << id;
      EXPECT_TRUE(Has(id, MessageFlag::relevant)) << id;
    }
}

TEST_F(AdvicePoolTest, SecondStopBeforeTheResumeOffsetKeepsTheOffset) {
  MessageFile* a = AddFile(*site, "a.zqf", Leaves(1, 40, "true", 150));
  a->SetFileMissing(false);
  Merge(*a);
  Slice(TimeInterval::Zero());
  for (int k = 0; k < 5; ++k)
    Slice(TimeInterval::Zero());
  const std::uint32_t reached = pool().GetResumeState().lastMessageEnd;
  ASSERT_GT(reached, 3000u);
  pool().StopIdle();
  pool().StartIdle();
  // The resumed pass reads the file from its start again, skipping what was evaluated; a
  // stop one chunk in, still short of the resume offset, must not lose that offset.
  Slice(TimeInterval::Zero());
  Slice(TimeInterval::Zero());
  ASSERT_LT(pool().GetResumeState().lastMessageEnd, reached);
  pool().StopIdle();
  pool().StartIdle();
  Pass();
  for (unsigned long long id = 1; id <= 40; ++id)
    EXPECT_EQ(counting.evaluations[id], 1) << "message " << id;
}

// The agent stops the evaluation between slices again and again (a gather, an action's
// start, and, while the index holds no entry, the pass's end that the service loop takes at
// every turn): a merge that each stop threw away would begin again at the file's start, and
// a file whose merge takes more slices than the stops leave it would never be merged (with
// no entry in the index, no file ever would). Stopped after every slice, every second or
// every third (a slice of 0 feeds one chunk), the merge of a file of over 20 chunks ends at the
// first stop, once; the passes after it evaluate every message of the file.
TEST_F(AdvicePoolTest, AMergeStoppedAsOftenAsTheLoadStopsItEndsOnce) {
  const std::string text = Leaves(1, 200, "true", 80);
  const std::size_t chunks = (text.size() + 1023) / 1024;
  ASSERT_GT(chunks, 20u);
  for (const int every : {1, 2, 3}) {
    SCOPED_TRACE("a stop after every " + std::to_string(every) + " slices");
    const std::string name = "big" + std::to_string(every) + ".zqf";
    MessageFile* f = AddFile(*site, name, text);
    ASSERT_TRUE(f->FileMissing());
    counting.lines.clear();
    counting.evaluations.clear();
    // Ten times the slices an unstopped merge takes.
    for (std::size_t n = 1; n <= 10 * chunks; ++n) {
      Slice(TimeInterval::Zero());
      if (n % every != 0)
        continue;
      pool().StopIdle();
      pool().StartIdle();
    }
    EXPECT_EQ(EntriesOf(*f), 201u);  // the digest and its leaves
    EXPECT_FALSE(f->FileMissing());
    EXPECT_FALSE(f->FileChanged());
    std::vector<std::string> merges;
    for (const std::string& line : counting.lines)
      if (line.find("merge") != std::string::npos)
        merges.push_back(line);
    EXPECT_EQ(merges, std::vector<std::string>{
                          "BackgroundAdviceEvaluation::Stop finished file merge " + name});
    Pass();
    Pass();
    for (unsigned long long id = 1; id <= 200; ++id) {
      EXPECT_TRUE(Has(id, MessageFlag::relevant)) << id;
      EXPECT_GE(counting.evaluations[id], 1) << id;
    }
    index().Problematic(*f, false);
    site->DeleteMessageFile(f);
  }
}

// A stop whose finish of a background merge fails (a read of the file refused by the system
// halfway) leaves the file to be merged again, not taken for merged: its half-read run leaves
// the index, and once it reads again the next passes merge it whole and evaluate every
// message.
TEST_F(AdvicePoolTest, AMergeWhoseFinishFailsAtAStopIsMergedAgain) {
  const std::string text = Leaves(1, 200, "true", 80);
  ASSERT_GT(text.size(), 20u * 1024);
  MessageFile* f = AddFile(*site, "refused.zqf", text);
  ASSERT_TRUE(f->FileMissing());
  for (int n = 0; n < 3; ++n)
    Slice(TimeInterval::Zero());
  ASSERT_LT(EntriesOf(*f), 201u) << "merged before the stop";
  counting.lines.clear();
  {
    ReadFault refused(2, EIO, StringOf(f->Location().PathRef()));
    pool().StopIdle();
    EXPECT_TRUE(refused.Failed());
  }
  std::vector<std::string> merges;
  for (const std::string& line : counting.lines)
    if (line.find("merge") != std::string::npos)
      merges.push_back(line);
  EXPECT_EQ(merges, std::vector<std::string>{"BackgroundAdviceEvaluation::Stop file merge " +
                                             std::string("refused.zqf")});
  // Until then the index holds nothing of its half-read run, which a pass would take for the
  // whole file.
  EXPECT_EQ(EntriesOf(*f), 0u);
  EXPECT_TRUE(f->FileMissing());
  pool().StartIdle();
  Pass();
  Pass();
  EXPECT_EQ(EntriesOf(*f), 201u);  // the digest and its leaves
  for (unsigned long long id = 1; id <= 200; ++id) {
    EXPECT_TRUE(Has(id, MessageFlag::relevant)) << id;
    EXPECT_GE(counting.evaluations[id], 1) << id;
  }
}

TEST_F(AdvicePoolTest, FileEndedByItsOuterClauseIsSideLined) {
  MessageFile* f =
      AddFile(*site, "outer.zqf",
              Digest({Leaf(1, Relevance("true")), Leaf(2, Relevance("true"))}, Relevance("false")));
  Pass();
  EXPECT_TRUE(f->SideLined());
  EXPECT_EQ(f->GetSideLinedState().Count(), 1u);
  EXPECT_EQ(EntriesOf(*f), 0u);
  EXPECT_FALSE(f->FileMissing());
  EXPECT_EQ(counting.evaluations.count(1), 0u);  // the rest of the file was not evaluated
  Pass();
  EXPECT_EQ(EventCount(EvaluationEvent::unSideLinedFile), 0);
}

TEST_F(AdvicePoolTest, AMessageThatTurnsRelevantDuringThePassKeepsItsFile) {
  // Every message is false when the receiver looks at it; between slices the first one
  // turns relevant (as the engine's own evaluation of an action does). The file stays.
  const std::string costly = "number of integers in (1, 20000) = 0";
  MessageFile* f = AddFile(*site, "turning.zqf", Leaves(1, 40, costly, 200));
  f->SetFileMissing(false);
  Merge(*f);
  Slice(TimeInterval::Millisecond());  // begins the pass
  int slices = 0;
  while (!pool().InSiteLoop() && counting.evaluations.count(1) == 0 && slices < 1000) {
    Slice(TimeInterval::Millisecond());
    ++slices;
  }
  ASSERT_FALSE(pool().InSiteLoop()) << "the file was read in one slice";
  const std::uint32_t i = index().FindContentId(1);
  ASSERT_NE(i, AdviceList::kNone);
  index().At(i).SetRelevant(true, i, kRelevanceEvaluated);
  while (!pool().InSiteLoop() && slices < 2000) {
    Slice(TimeInterval::Millisecond());
    ++slices;
  }
  EXPECT_FALSE(f->SideLined());
  EXPECT_EQ(EntriesOf(*f), 41u);
  EXPECT_NE(index().FindContentId(1), AdviceList::kNone);
}

TEST_F(AdvicePoolTest, ResumePointOfAChangedFileResumesAtTheSitesFirstFile) {
  MessageFile* a = AddFile(*site, "a.zqf", Leaves(1, 30, "true", 100));
  a->SetFileMissing(false);
  Merge(*a);
  Slice(TimeInterval::Zero());
  Slice(TimeInterval::Zero());
  pool().StopIdle();
  // A new version of the file arrives while the evaluation is stopped.
  WriteFile(SiteFolder("news") + "/a.zqf", Leaves(1, 31, "true", 90));
  pool().StartIdle();
  Pass();
  EXPECT_EQ(EventCount(EvaluationEvent::resumeNoFile), 1);
  EXPECT_EQ(EventCount(EvaluationEvent::resumeAtFile), 0);
  // It was merged again and evaluated whole.
  EXPECT_EQ(EntriesOf(*a), 32u);
  EXPECT_TRUE(Has(31, MessageFlag::relevant));
}

// Another process's shared mapping of the file, its descriptor closed, written and kept open
// over the passes: the file's status changed, and the merge and the passes go on.
TEST_F(AdvicePoolTest, AFileWrittenThroughAMappingKeptOpenIsMergedAgainAndThePassesGoOn) {
  const std::string path = SiteFolder("news") + "/a.zqf";
  MessageFile* a = AddFile(*site, "a.zqf", Leaves(1, 3, "not false"));
  AddFile(*site, "b.zqf", Leaves(100, 2, "true"));
  // Dated an hour back, as a gather may leave it: the write moves its time whatever the
  // clock's grain.
  const timespec back{std::time(nullptr) - 3600, 0};
  const timespec times[2] = {back, back};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  Pass();
  ASSERT_TRUE(Has(1, MessageFlag::relevant));
  ASSERT_FALSE(a->FileChanged());

  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(fstat(fd, &status), 0);
  const auto size = static_cast<std::size_t>(status.st_size);
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(map, MAP_FAILED);
  char* bytes = static_cast<char*>(map);
  const std::string from = "not false";
  int written = 0;
  for (char* at = bytes;
       (at = static_cast<char*>(memmem(at, size - static_cast<std::size_t>(at - bytes), from.data(),
                                       from.size()))) != nullptr;
       at += from.size(), ++written)
    std::memcpy(at, "not  true", from.size());
  ASSERT_EQ(written, 3);
  // A file system that keeps the time of a file written through a mapping (a tmpfs) leaves
  // nothing a look at the file's status can tell.
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  if (after.st_size == status.st_size && after.st_mtim.tv_sec == status.st_mtim.tv_sec &&
      after.st_mtim.tv_nsec == status.st_mtim.tv_nsec) {
    munmap(map, size);
    GTEST_SKIP() << "the file system here keeps the time of a file written through a mapping";
  }

  EXPECT_GT(Pass(), 0);
  EXPECT_FALSE(pool().MergeInProgress());
  for (unsigned long long id = 1; id <= 3; ++id)
    EXPECT_FALSE(Has(id, MessageFlag::relevant)) << id;
  EXPECT_FALSE(a->FileChanged());
  EXPECT_FALSE(a->FileMissing());
  // And the next pass too, the mapping still open.
  EXPECT_GT(Pass(), 0);
  EXPECT_FALSE(pool().MergeInProgress());
  EXPECT_TRUE(Has(100, MessageFlag::relevant));
  EXPECT_EQ(EventCount(EvaluationEvent::finishedSite), 3);
  munmap(map, size);
}

// A file replaced while its evaluation reads it (its folder moved aside and made again, a new
// version renamed over it), the read spanning slices: what was read is the old file, so the
// file is not taken as in sync with the new one, and the next pass reads the new one. The
// new version is dated long before the pass, so that no window of a recent time asks again.
TEST_F(AdvicePoolTest, AFileReplacedWhileItsEvaluationReadsItIsReadAgain) {
  const std::string path = SiteFolder("news") + "/a.zqf";
  const std::string text = Leaves(1, 60, "not false", 80);
  ASSERT_GT(text.size(), 5u * 1024);
  MessageFile* a = AddFile(*site, "a.zqf", text);
  const auto dated = [](const std::string& file, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const std::time_t hourBack = std::time(nullptr) - 3600;
  dated(path, hourBack);
  Pass();
  ASSERT_TRUE(Has(60, MessageFlag::relevant));
  ASSERT_FALSE(a->FileChanged());

  // The next pass evaluates the file at once; its first slices open it and read a chunk.
  a->SetEvaluateNow(true);
  Slice(TimeInterval::Zero());
  Slice(TimeInterval::Zero());
  ASSERT_EQ(pool().Engine()->CurrentFile(), a);
  std::string next = text;
  for (std::size_t at = 0; (at = next.find("not false", at)) != std::string::npos; at += 9)
    next.replace(at, 9, "not  true");
  WriteFile(path + ".new", next);
  dated(path + ".new", hourBack - 60);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  Pass(TimeInterval::Zero());
  EXPECT_TRUE(a->FileChanged()) << "taken as in sync with what it never read";
  Pass();
  EXPECT_FALSE(a->FileChanged());
  for (unsigned long long id = 1; id <= 60; ++id)
    EXPECT_FALSE(Has(id, MessageFlag::relevant)) << id;
}

TEST_F(AdvicePoolTest, SideLinedFileIsSkippedOnlyWhileItsFingerprintsHold) {
  struct Case {
    const char* id;
    std::vector<InspectionFingerprint> prints;  // in place of those of the first pass
    bool skipped;
  };
  const Case cases[] = {
      {"as-evaluated", {}, true},
      {"no-fingerprint", {InspectionFingerprint{0, 1, 1, 1}}, false},
      {"one-of-two-changed", {InspectionFingerprint{}, InspectionFingerprint{0, 1, 1, 1}}, false},
      {"empty", {InspectionFingerprint{}}, false},  // replaced by none below
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ++n;
    MessageFile* f =
        AddFile(*site, "side" + std::to_string(n) + ".zqf", Leaves(1000 * n, 3, "false"));
    Pass();
    ASSERT_TRUE(f->SideLined());
    EXPECT_EQ(EntriesOf(*f), 0u);  // a side-lined file's messages leave the index
    EXPECT_EQ(f->GetSideLinedState().Count(), 1u);
    if (!c.prints.empty()) {
      const InspectionFingerprint kept = f->GetSideLinedState().GetInspectionFingerprint(0);
      f->GetSideLinedState().Clear();
      if (std::string(c.id) != "empty")
        for (InspectionFingerprint p : c.prints)
          f->GetSideLinedState().AddInspectorFingerPrint(p == InspectionFingerprint{} ? kept : p);
    }
    Pass();
    if (c.skipped) {
      EXPECT_TRUE(f->SideLined());
      EXPECT_EQ(EntriesOf(*f), 0u);
    } else {
      // Merged again and evaluated again (and, as nothing changed, side-lined again).
      EXPECT_GE(EventCount(EvaluationEvent::unSideLinedFile), 1);
      EXPECT_TRUE(f->SideLined());
    }
    counting.events.clear();
    index().Problematic(*f, false);
    site->DeleteMessageFile(f);
  }
}

TEST_F(AdvicePoolTest, UnprocessedFileIsEvaluatedBeforeItIsDueUntilItsFourthVisit) {
  counting.detail = 2000;  // the file events name each file evaluated
  MessageFile* due = AddFile(*site, "due.zqf", Leaves(1, 2, "true"));
  MessageFile* later = AddFile(*site, "later.zqf", Leaves(10, 2, "true"));
  Pass();  // merged and evaluated once
  const TimeInterval day = TimeInterval::Day();
  const TimeInterval now = AdviceListReceiver::BackgroundTimer().ElapsedTime();
  for (MessageFile* f : {due, later})
    f->SetEvaluationPeriod(day, day, now);  // not due again for a day
  const std::string evaluateDue = "Evaluate unprocessed file news/due.zqf";
  struct Case {
    const char* id;
    bool dueUnprocessed;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"unprocessed-though-not-due", true, {evaluateDue}},
      {"processed-and-not-due", false, {}},
  };
  for (const Case& c : cases) {
    counting.events.clear();
    due->SetUnprocessed(c.dueUnprocessed);
    Pass();
    std::vector<std::string> opened;
    for (const auto& [event, detail] : counting.events)
      if (event == EvaluationEvent::fileTime && detail.rfind("Evaluate", 0) == 0)
        opened.push_back(detail);
    EXPECT_EQ(opened, c.opened) << c.id;
    EXPECT_FALSE(due->Unprocessed()) << c.id;
  }

  // A file whose visits fail stays unprocessed until its fourth visit.
  later->SetUnprocessed(true);
  ASSERT_EQ(::unlink((SiteFolder("news") + "/later.zqf").c_str()), 0);
  for (int visit = 1; visit <= 4; ++visit) {
    EXPECT_TRUE(later->Unprocessed()) << "before visit " << visit;
    Pass();
  }
  EXPECT_FALSE(later->Unprocessed());
}

TEST_F(AdvicePoolTest, InSiteLoopBetweenPassesOnly) {
  AddFile(*site, "a.zqf", Leaves(1, 40, "true", 100));
  EXPECT_TRUE(pool().InSiteLoop());
  Slice(TimeInterval::Zero());
  EXPECT_FALSE(pool().InSiteLoop());
  int n = 0;
  while (!pool().InSiteLoop() && n++ < 10000)
    Slice(TimeInterval::Zero());
  EXPECT_TRUE(pool().InSiteLoop());  // right after the last site
  Slice(TimeInterval::Zero());
  EXPECT_FALSE(pool().InSiteLoop());  // the next pass has begun
}

TEST_F(AdvicePoolTest, UnreadableFileLeavesTheIndexAndComesBackWhenReadable) {
  MessageFile* a = AddFile(*site, "a.zqf", Leaves(1, 3, "true"));
  MessageFile* b = AddFile(*site, "b.zqf", Leaves(10, 3, "true"));
  Pass();
  ASSERT_EQ(EntriesOf(*a), 4u);
  const std::string path = SiteFolder("news") + "/a.zqf";
  ASSERT_EQ(::rename(path.c_str(), (path + ".away").c_str()), 0);
  a->ResetEvaluationPeriod();
  Pass();
  EXPECT_EQ(EntriesOf(*a), 0u);
  EXPECT_TRUE(Has(10, MessageFlag::relevant));  // the loop went on to the next file
  ASSERT_EQ(::rename((path + ".away").c_str(), path.c_str()), 0);
  Pass();
  EXPECT_EQ(EntriesOf(*a), 4u);
  EXPECT_TRUE(Has(1, MessageFlag::relevant));
  (void)b;
}

TEST_F(AdvicePoolTest, MalformedFileLeavesTheIndexAndTheLoopGoesOn) {
  struct Case {
    const char* id;
    std::string text;
  };
  const Case cases[] = {
      {"control-byte-in-content-type", "content-type:\x11multipart/digest; boundary=\"p\"" + nl +
                                           nl + "--p" + nl + Leaf(1, Relevance("true")) + nl +
                                           "--p--" + nl},
      // An inner type the reader refuses. (An empty boundary, "boundary=", is no fault of the
      // reader's: such a file holds no item, and stays in the index, neither side-lined nor
      // merged again.)
      {"malformed-inner-type",
       Digest({"content-type:\x11multipart/digest; boundary=\"q\"" + nl + nl + "--q" + nl +
               Leaf(7, Relevance("true")) + nl + "--q--" + nl})},
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ++n;
    MessageFile* bad = AddFile(*site, "bad" + std::to_string(n) + ".zqf", c.text);
    MessageFile* good =
        AddFile(*site, "good" + std::to_string(n) + ".zqf", Leaves(100 * n, 2, "true"));
    for (TimeInterval slice : {TimeInterval::Zero(), TimeInterval::Second()}) {
      EXPECT_NO_THROW(Pass(slice));
      EXPECT_EQ(EntriesOf(*bad), 0u);
      EXPECT_TRUE(Has(100 * n, MessageFlag::relevant));
    }
    (void)good;
  }
}

// A message of no bytes is no item for the background evaluation either, and digests
// nested past the bound are read down to it: each file is merged once, keeps its entries
// from pass to pass, and its items are evaluated.
TEST_F(AdvicePoolTest, MessagesOfNoBytesAndDeepNestingAreReadAsTheMergeReadsThem) {
  const std::string head = "content-type: multipart/digest; boundary=\"b\"" + nl + nl;
  std::string nested = Leaf(9, Relevance("true"));
  for (int level = 0; level < 140; ++level)
    nested = "content-type: multipart/digest; boundary=\"n" + std::to_string(level) + "\"" + nl +
             nl + "--n" + std::to_string(level) + nl + nested + nl + "--n" + std::to_string(level) +
             "--" + nl;
  struct Case {
    const char* id;
    std::string text;
    std::uint32_t entries;
  };
  const Case cases[] = {
      {"empty-part",
       head + "--b" + nl + Leaf(1, Relevance("true")) + nl + "--b" + nl + "--b--" + nl, 2},
      {"cut-after-a-boundary-line",
       head + "--b" + nl + Leaf(2, Relevance("true")) + nl + "--b" + nl, 2},
      {"nested",
       head + "--b" + nl + Leaf(3, Relevance("true")) + nl + "--b" + nl + nested + nl + "--b--" +
           nl,
       2 + DigestReceiver::maxContainers},
  };
  std::vector<MessageFile*> files;
  unsigned n = 0;
  for (const Case& c : cases)
    files.push_back(AddFile(*site, "shape" + std::to_string(n++) + ".zqf", c.text));
  for (TimeInterval slice : {TimeInterval::Zero(), TimeInterval::Second(), TimeInterval::Zero()}) {
    EXPECT_NO_THROW(Pass(slice));
    for (unsigned k = 0; k < files.size(); ++k) {
      SCOPED_TRACE(cases[k].id);
      EXPECT_EQ(EntriesOf(*files[k]), cases[k].entries);
      EXPECT_FALSE(files[k]->Unprocessed());
      files[k]->ResetEvaluationPeriod();
    }
    for (unsigned long long id : {1, 2, 3})
      EXPECT_TRUE(Has(id, MessageFlag::relevant)) << id;
    EXPECT_EQ(index().FindContentId(9), AdviceList::kNone);
  }
}

// As after a gather: every file already in the index, every second one not for this
// computer. Those leave the index together at the slice's end; the others' runs follow each
// other in their order, and the id look-up finds each kept item and none of the others.
TEST_F(AdvicePoolTest, FilesSideLinedInOneSliceLeaveTheIndexTogetherInOrder) {
  std::vector<MessageFile*> files;
  for (int k = 0; k < 12; ++k) {
    files.push_back(AddFile(*site, "g" + std::to_string(k) + ".zqf",
                            Leaves(100 * (k + 1), 1 + k % 3, k % 2 == 0 ? "true" : "false")));
    Merge(*files.back());
    files.back()->FileInSync();
    files.back()->ResetEvaluationPeriod();
  }
  const std::uint32_t gathered = index().Count();
  Slice();
  Pass();
  std::uint32_t at = 0;
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    MessageFile& f = *files[static_cast<std::size_t>(k)];
    const bool kept = k % 2 == 0;
    EXPECT_EQ(f.SideLined(), !kept);
    for (int m = 0; m < 1 + k % 3; ++m) {
      const unsigned long long id = 100ULL * (k + 1) + static_cast<unsigned long long>(m);
      const std::uint32_t i = index().FindContentId(id);
      if (!kept) {
        EXPECT_EQ(i, AdviceList::kNone);
        continue;
      }
      ASSERT_LT(i, index().Count());
      EXPECT_EQ(&index()[i].File(), &f);
      EXPECT_TRUE(Has(id, MessageFlag::relevant));
    }
    if (!kept) {
      EXPECT_EQ(EntriesOf(f), 0u);
      continue;
    }
    EXPECT_EQ(index().StartFile(f), at);
    for (std::uint32_t o = 0; o < EntriesOf(f); ++o) {
      EXPECT_EQ(&index()[at + o].File(), &f);
      EXPECT_EQ(index()[at + o].Ordinal(), o);
    }
    at += EntriesOf(f);
  }
  EXPECT_EQ(index().Count(), at);
  EXPECT_LT(at, gathered);
  EXPECT_EQ(index().LeftCount(), 0u);
}

// The same over 40 files, a file or so a slice: the side-lined files' entries stay in place
// across slices until they are an eighth of the index (and the rest at the pass's end), blank
// to a walk by position and found by no look-up, while the kept items keep their places.
TEST_F(AdvicePoolTest, FilesSideLinedAcrossSlicesLeaveOnceAnEighthLeftOrThePassEnds) {
  std::vector<MessageFile*> files;
  for (int k = 0; k < 40; ++k) {
    files.push_back(AddFile(*site, "s" + std::to_string(k) + ".zqf",
                            Leaves(100 * (k + 1), 1, k % 2 == 0 ? "true" : "false")));
    Merge(*files.back());
    files.back()->FileInSync();
    files.back()->ResetEvaluationPeriod();
  }
  Slice(TimeInterval::Zero());
  bool keptAcrossSlices = false;
  for (int n = 0; n < 1000 && !pool().InSiteLoop(); ++n) {
    Slice(TimeInterval::Zero());
    const std::uint32_t left = index().LeftCount();
    keptAcrossSlices = keptAcrossSlices || left != 0;
    ASSERT_LT(left, index().Count() / 8 + 2) << n;  // a file of two entries tips it
    for (int k = 1; k < 40; k += 2)
      if (files[static_cast<std::size_t>(k)]->SideLined()) {
        ASSERT_EQ(index().FindContentId(100ULL * (k + 1)), AdviceList::kNone) << n;
      }
    for (std::uint32_t i = index().SkipLeft(0); i < index().Count(); i = index().SkipLeft(i + 1))
      ASSERT_NE(index().IndexOf(index()[i]), AdviceList::kNone) << n << " " << i;
    for (int k = 0; k < 40; k += 2) {
      const std::uint32_t i = index().FindContentId(100ULL * (k + 1));
      ASSERT_LT(i, index().Count()) << n << " " << k;
      ASSERT_EQ(&index()[i].File(), files[static_cast<std::size_t>(k)]);
    }
  }
  ASSERT_TRUE(pool().InSiteLoop());
  EXPECT_TRUE(keptAcrossSlices);
  EXPECT_EQ(index().LeftCount(), 0u);
  std::uint32_t at = 0;
  for (int k = 0; k < 40; ++k) {
    MessageFile& f = *files[static_cast<std::size_t>(k)];
    EXPECT_EQ(f.SideLined(), k % 2 != 0) << k;
    if (k % 2 != 0)
      continue;
    EXPECT_EQ(index().StartFile(f), at) << k;
    EXPECT_TRUE(Has(100ULL * (k + 1), MessageFlag::relevant)) << k;
    at += EntriesOf(f);
  }
  EXPECT_EQ(index().Count(), at);
}

// A file whose digest holds no leaf message holds no item: it is neither side-lined nor, its
// state of no fingerprints never seeming unchanged, merged again at the next pass.
TEST_F(AdvicePoolTest, AFileOfNoItemIsNeitherSideLinedNorMergedAgain) {
  const std::string head = "content-type: multipart/digest; boundary=\"b\"" + nl + nl;
  const struct {
    const char* id;
    std::string text;
  } cases[] = {
      {"one-empty-part", head + "--b" + nl + "--b--" + nl},
      {"three-empty-parts", head + "--b" + nl + "--b" + nl + "--b" + nl + "--b--" + nl},
      {"ten-boundary-lines",
       [&] {
         std::string t = head;
         for (int i = 0; i < 10; ++i)
           t += "--b" + nl;
         return t;
       }()},
      {"only-the-closing-line", head + "--b--" + nl},
      {"only-a-preamble", head + "text before any part" + nl},
      {"an-empty-digest-inside", Digest({"content-type: multipart/digest; boundary=" + nl + nl})},
  };
  std::vector<MessageFile*> files;
  unsigned n = 0;
  for (const auto& c : cases)
    files.push_back(AddFile(*site, "none" + std::to_string(n++) + ".zqf", c.text));
  std::vector<std::uint32_t> entries;
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_NO_THROW(Pass());
    for (unsigned k = 0; k < files.size(); ++k) {
      SCOPED_TRACE(cases[k].id);
      EXPECT_FALSE(files[k]->SideLined());
      if (pass == 0)
        entries.push_back(EntriesOf(*files[k]));
      EXPECT_EQ(EntriesOf(*files[k]), entries[k]);
      files[k]->ResetEvaluationPeriod();
    }
  }
}

TEST_F(AdvicePoolTest, FingerprintsExpireAfterTheirLifetime) {
  struct Case {
    const char* id;
    TimeInterval lifetime;
    bool kept;
  };
  const Case cases[] = {
      {"within-a-day", TimeInterval::Day(), true},
      {"past-the-lifetime", TimeInterval::Zero(), false},
  };
  AddFile(*site, "b.zqf", Leaves(10, 2, "true"));
  Pass();  // the lifetime is measured from the first pass's start
  for (const Case& c : cases) {
    Pass();
    const std::uint32_t i = index().FindContentId(10);
    ASSERT_NE(index()[i].Fingerprint(), kNoFingerprint) << c.id;
    pool().Engine()->SetFingerprintLifetime(c.lifetime);
    Slice();  // a new pass begins
    EXPECT_EQ(index()[i].Fingerprint() != kNoFingerprint, c.kept) << c.id;
    pool().Engine()->SetFingerprintLifetime(TimeInterval::Day());
  }
}

}  // namespace

}  // namespace orv::evaluation
