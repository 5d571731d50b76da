#include "exchange/reports/report_content.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdio>

#include <functional>
#include <string>
#include <vector>

#include "content/evaluation/background_evaluation_services.h"
#include "testing/exchange/fake_report_action_engine.h"
#include "testing/exchange/fake_report_content_services.h"
#include "testing/content/background_evaluation_test_fixture.h"
#include "content/evaluation/analysis_property_list.h"
#include "trust/crypto/startup.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/retry.h"
#include "exchange/reports/disk_looks.h"
#include "exchange/reports/report_content_selection.h"
#include "exchange/reports/report_file.h"
#include "foundation/files/storage_path.h"

using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::values;
using namespace orv::http;

namespace orv::reports {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

// The plain report of AddProblematicFiles for the site.
std::string ProblematicFilesReport(Site& site, const FileLocation& epoch, const Site*& last) {
  ReportFile report(nullptr, epoch, 0, 5, Instant::Now());
  AddProblematicFiles(site, last, report);
  report.ReportClose();
  return ReadFile(StringOf(report.Location().PathRef().Ref()));
}

// The analyses' side of the agent: the action site alone.
class AnalysisSide : public AnalysisPropertyServices {
 public:
  Site* ActionSite() override { return actionSite; }
  void Balance() override {}
  void DebugMessage(const UStringRef<UTF8>&) override {}
  Site* actionSite = nullptr;
};

std::string Typed(const std::string& type, const std::string& body = "x\r\n") {
  return "Content-Type: " + type + "\r\n\r\n" + body;
}

std::string Related(const std::string& partType) {
  return "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\nContent-Type: " + partType +
         "\r\n\r\nbody\r\n--r--\r\n";
}

class ReportContentTest : public EvaluationFixture {
 protected:
  void SetUp() override {
    if (!IsOpenSSLInitialized())
      InitializeOpenSSL(false);
    EvaluationFixture::SetUp();
    actions = MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
    contentServices.actionSite = actions;
    analysis.actionSite = actions;
    contentServices.epoch = LocationAt(Data() + "/no-epoch");
    SetReportContentServices(&contentServices);
    SetReportActionEngine(&engine);
    SetAnalysisPropertyServices(&analysis);
    ForceDirectoryExistenceWithRetry(StoragePath::SiteDataLocation(actions->SiteFolder()));
  }
  void TearDown() override {
    SetReportContentServices(nullptr);
    SetReportActionEngine(nullptr);
    SetAnalysisPropertyServices(nullptr);
    EvaluationFixture::TearDown();
  }
  std::string ActionData() const {
    return StringOf(StoragePath::SiteDataLocation(actions->SiteFolder()).PathRef().Ref());
  }
  // One message in a file of its own; its index.
  std::uint32_t One(Site& s, const std::string& name, const std::string& message,
                    MessageFlags flags, unsigned long long id) {
    MessageFile* f = AddFile(s, name, message);
    return Add(
        *f, PersistentMessageLocationData{flags, 0, static_cast<std::uint32_t>(message.size()), 0},
        id);
  }
  void SetFalseOnce(std::uint32_t i) {
    NotationReference n(index().At(i));
    n.Set()->SetDateFalse(Instant(1000000));
  }
  void SetSequence(std::uint32_t i, unsigned sequence) {
    NotationReference n(index().At(i));
    n.Set()->SetReportSequence(sequence);
  }

  FakeReportContentServices contentServices;
  FakeReportActionEngine engine;
  AnalysisSide analysis;
  Site* actions = nullptr;
};

constexpr MessageFlags kChanged = MessageFlag::userNotify;
constexpr MessageFlags kRelevant = MessageFlag::relevant;

TEST_F(ReportContentTest, ItemsOfOtherSitesByChangeRelevanceAndSequence) {
  const std::uint32_t unchanged = One(*site, "a.zqf", Msg("a"), kLeaf | kRelevant, 1);
  const std::uint32_t changed = One(*site, "b.zqf", Msg("b"), kLeaf | kChanged, 2);
  const std::uint32_t neverFalse = One(*site, "c.zqf", Msg("c"), kLeaf, 3);
  {
    NotationReference n(index().At(neverFalse));
    n.Set()->SetDateFalse(Instant());
  }
  const std::uint32_t onceFalse = One(*site, "d.zqf", Msg("d"), kLeaf, 4);
  SetFalseOnce(onceFalse);
  const std::uint32_t old = One(*site, "e.zqf", Msg("e"), kLeaf | kRelevant, 5);
  SetSequence(old, 3);
  SetSequence(unchanged, 7);

  struct Case {
    const char* what;
    std::uint32_t i;
    bool absolute;
    std::uint32_t rangeStart;
    bool stated;
  };
  const Case cases[] = {
      {"unchanged, difference report", unchanged, false, 0, false},
      {"changed, difference report", changed, false, 0, true},
      {"relevant, full report", unchanged, true, 0, true},
      {"never relevant nor false, full report", neverFalse, true, 0, false},
      {"once false, full report", onceFalse, true, 0, true},
      {"carried before the range", old, true, 4, false},
      {"carried in the range", unchanged, true, 4, true},
      {"changed, whatever its sequence", changed, true, 4, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReportThisPragle(c.absolute, index().At(c.i), c.rangeStart), c.stated) << c.what;
}

TEST_F(ReportContentTest, MasterActionSiteStatesByItemType) {
  const std::uint32_t plain = One(*actions, "a.zqf", Msg("a"), kLeaf | kChanged, 10);
  const std::uint32_t question = One(*actions, "Question1.zqf", Msg("q"), kLeaf | kChanged, 11);
  const std::uint32_t newStyle =
      One(*actions, "n.zqf",
          "Content-Type: multipart/related; type=\"application/x-velkor-devuvazi-analysis\"; "
          "boundary=\"r\"\r\n\r\n--r\r\nContent-Type: text/plain\r\n\r\nq\r\n--r--\r\n",
          kLeaf | kChanged, 12);
  const std::uint32_t templ = One(
      *actions, "t.zqf", Related("application/x-velkor-analysis-template"), kLeaf | kChanged, 13);
  const std::uint32_t oldKind =
      One(*actions, "o.zqf", Typed("application/x-velkor-devuvazi-analysis"), kLeaf | kChanged, 14);
  const std::uint32_t action =
      One(*actions, "x.zqf", Related("application/x-velkor-devuvazi-action"), kLeaf | kChanged, 15);
  const std::uint32_t member = One(*actions, "g.zqf", Msg("g"), kLeaf | kChanged | kGroup, 16);

  struct Case {
    const char* what;
    std::uint32_t i;
    bool withOldRelay;
    bool withNewRelay;
    std::uint16_t type;
  };
  const Case cases[] = {
      {"plain message", plain, true, true, 0},
      {"question file", question, false, false, 0},
      {"new-style analysis", newStyle, true, false, ItemType::newStyleAnalysis},
      {"analysis template", templ, false, true, ItemType::analysisTemplate},
      {"old-kind analysis", oldKind, false, false, ItemType::oldAnalysis},
      {"action", action, false, false, ItemType::action},
      {"multi-action group member", member, false, false, 0},
  };
  for (const Case& c : cases) {
    contentServices.activationsCompatible = false;
    EXPECT_EQ(ReportThisPragle(false, index().At(c.i), 0), c.withOldRelay) << c.what;
    contentServices.activationsCompatible = true;
    EXPECT_EQ(ReportThisPragle(false, index().At(c.i), 0), c.withNewRelay) << c.what;
    EXPECT_EQ(DeterminePragleType(index().At(c.i)), c.type) << c.what;
  }
  EXPECT_TRUE(index()[newStyle].Has(MessageFlag::analysis));
}

TEST_F(ReportContentTest, UnsubscribeRecordsTakeTheLowestFreeDigitAndAreHeldPastTen) {
  const std::uint32_t relevant = One(*site, "a.zqf", Msg("a"), kLeaf | kRelevant, 21);
  One(*site, "b.zqf", Msg("b"), kLeaf | kChanged, 22);
  WriteFile(ActionData() + "/__1.usd", "waiting");

  EXPECT_TRUE(UnsubscribeSite(site));
  const std::string record = ReadFile(ActionData() + "/__0.usd");
  EXPECT_NE(record.find("SiteName: news\r\n"), std::string::npos) << record;
  // Both now not relevant and changed: difference lines.
  EXPECT_NE(record.find("-21\r\n-22\r\n"), std::string::npos) << record;
  EXPECT_FALSE(index()[relevant].Has(MessageFlag::relevant));

  for (int d = 2; d < 10; ++d)
    WriteFile(ActionData() + "/__" + std::to_string(d) + ".usd", "waiting");
  // All ten wait: the next two records are held, logged, not lost.
  contentServices.lines.clear();
  EXPECT_FALSE(UnsubscribeSite(site));
  EXPECT_FALSE(UnsubscribeSite(site));
  EXPECT_EQ(contentServices.lines.size(), 2u);
  EXPECT_TRUE(Exists(LocationAt(ActionData() + "/__held0.usd")));
  EXPECT_TRUE(Exists(LocationAt(ActionData() + "/__held1.usd")));

  // A report carried records 3 and 0: the held ones move there, oldest first.
  const std::string held0 = ReadFile(ActionData() + "/__held0.usd");
  ::unlink((ActionData() + "/__3.usd").c_str());
  PlaceHeldUnsubscribeRecords();
  EXPECT_EQ(ReadFile(ActionData() + "/__3.usd"), held0);
  EXPECT_TRUE(Exists(LocationAt(ActionData() + "/__held0.usd")));
  EXPECT_FALSE(Exists(LocationAt(ActionData() + "/__held1.usd")));
  ::unlink((ActionData() + "/__0.usd").c_str());
  PlaceHeldUnsubscribeRecords();
  EXPECT_TRUE(Exists(LocationAt(ActionData() + "/__0.usd")));
  EXPECT_FALSE(Exists(LocationAt(ActionData() + "/__held0.usd")));
}

TEST_F(ReportContentTest, DeletionRemovesTheItemsResultFiles) {
  for (const char* name : {"__5.qtp", "__5.qid", "__2147483653.qtp", "__2147483653.qid", "__6.qid"})
    WriteFile(ActionData() + "/" + name, "x");
  NotifyDeletionAction(5, site);
  for (const char* name : {"__5.qtp", "__5.qid", "__2147483653.qtp", "__2147483653.qid"})
    EXPECT_FALSE(Exists(LocationAt(ActionData() + "/" + name))) << name;
  EXPECT_TRUE(Exists(LocationAt(ActionData() + "/__6.qid")));
}

TEST_F(ReportContentTest, LastActionStateComesFromThePendingResultsFirst) {
  WriteFile(ActionData() + "/__7.qid", "q7: reported state \r\n");
  EXPECT_EQ(GetLastActionStateString(7), "reported state");
  WriteFile(ActionData() + "/__7.qtp", "q7:\tpending\r\n");
  EXPECT_EQ(GetLastActionStateString(7), "pending");
  EXPECT_EQ(GetLastActionStateString(8), "");
}

TEST_F(ReportContentTest, ActionIndexSearchStartsFiveBeforeTheHint) {
  std::vector<std::string> messages;
  for (int k = 0; k < 12; ++k)
    messages.push_back(Msg("m" + std::to_string(k)));
  FileOf(*actions, "a.zqf", messages, 100);  // ids 100..111 at 0..11
  // A second entry with id 102 later in the list.
  One(*actions, "b.zqf", Msg("again"), kLeaf, 102);
  std::uint32_t found = 0;
  ASSERT_TRUE(ActionIndexFromAnalysis(102 | 0x80000000ull, 3, found));
  EXPECT_EQ(found, 2u) << "a hint below 6 searches from 0";
  ASSERT_TRUE(ActionIndexFromAnalysis(102 | 0x80000000ull, 10, found));
  EXPECT_EQ(found, 12u) << "hint 10 searches 5 to the end first";
  ASSERT_TRUE(ActionIndexFromAnalysis(101, 10, found));
  EXPECT_EQ(found, 1u) << "then 0 to 4";
  EXPECT_FALSE(ActionIndexFromAnalysis(999, 10, found));
}

TEST_F(ReportContentTest, OldAnalysesGoOnlyWhileNoFileIsMissing) {
  One(*actions, "a.zqf", Msg("a"), kLeaf, 40);
  WriteFile(ActionData() + "/__40.qid", "x");
  WriteFile(ActionData() + "/__2147483688.qtp", "x");  // 40 with the analysis bit
  WriteFile(ActionData() + "/__41.qid", "x");
  MessageFile* gone = AddFile(*site, "gone.zqf", "x");
  gone->SetFileMissing(true);
  RemoveOldAnalyses();
  EXPECT_TRUE(Exists(LocationAt(ActionData() + "/__41.qid")));
  gone->SetFileMissing(false);
  RemoveOldAnalyses();
  EXPECT_FALSE(Exists(LocationAt(ActionData() + "/__41.qid")));
  EXPECT_TRUE(Exists(LocationAt(ActionData() + "/__40.qid")));
  EXPECT_TRUE(Exists(LocationAt(ActionData() + "/__2147483688.qtp")));
}

TEST_F(ReportContentTest, ItemsOfMissingFilesAreStatedFromTheirNotations) {
  MessageFile* f = FileOf(*site, "gone.zqf", {Msg("a"), Msg("b"), Msg("c")}, 70);
  index().At(0).SetRelevant(true, 0, kRelevanceEvaluated);
  {
    NotationReference never(index().At(2));
    never.Set()->SetDateFalse(Instant());
  }
  NotationCache::TheNotationCache()->ReleaseAll();
  FileOf(*site, "kept.zqf", {Msg("d")}, 80);
  f->SetFileMissing(true);
  const Site* last = nullptr;
  const std::string text = ProblematicFilesReport(*site, contentServices.epoch, last);
  EXPECT_EQ(last, site);
  EXPECT_NE(text.find("SiteName: news\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("=70\r\n!71\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("72"), std::string::npos) << text;
  EXPECT_EQ(text.find("80"), std::string::npos) << text;
}

TEST_F(ReportContentTest, TheReportCarriesChangedAndAbsoluteItemsAndClearsWhatItCarried) {
  const std::uint32_t changed = One(*site, "a.zqf", Msg("a"), kLeaf | kChanged, 90);
  One(*site, "b.zqf", Msg("b"), kLeaf | kRelevant, 91);
  const std::uint32_t c = One(*site, "c.zqf", Msg("c"), kLeaf | kRelevant, 92);
  // Files reported before; c.zqf changed on disk since and is flagged again.
  for (MessageFile* f = site->FirstMessageFile(); f != nullptr; f = f->Next())
    f->SetAbsoluteReport(false);
  MessageFile* flagged = &index()[c].File();
  flagged->SetAbsoluteReport(true);
  WriteFile(StringOf(StoragePath::GetSiteDeletedStoreLocation(site->Name()).PathRef().Ref()),
            "-93\r\n");
  AgentReportContent content;
  ReportScope scope;
  scope.rangeStart = 4;
  scope.sequence = 4;
  scope.now = Instant::Now();
  std::string text;
  {
    ReportFile report(nullptr, contentServices.epoch, 4, 4, scope.now);
    ASSERT_TRUE(content.AddDeletionRecords(report, scope));
    ASSERT_TRUE(content.AddItemStates(report, scope));
    report.ReportClose();
    text = ReadFile(StringOf(report.Location().PathRef().Ref()));
  }
  EXPECT_NE(text.find("-93\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("-90\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("=92\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("91"), std::string::npos) << text;

  // The relay took it: the mark it carried, the store and the flag go.
  ForceDirectoryExistenceWithRetry(StoragePath::GetGlobalLocation());
  content.ReportPosted(scope);
  EXPECT_FALSE(index()[changed].Has(MessageFlag::userNotify));
  EXPECT_FALSE(flagged->AbsoluteReport());
  EXPECT_FALSE(Exists(StoragePath::GetSiteDeletedStoreLocation(site->Name())));
}

TEST_F(ReportContentTest, APostedReportClearsTheFlagOfEveryFileItNamedAndOnlyThose) {
  // Every file flagged, as for a first report; one flagged only after the report was made.
  for (int k = 0; k < 40; ++k)
    One(*site, "f" + std::to_string(k) + ".zqf", Msg("m"), kLeaf | kRelevant, 200 + k);
  for (MessageFile* f = site->FirstMessageFile(); f != nullptr; f = f->Next())
    f->SetAbsoluteReport(true);
  AgentReportContent content;
  ReportScope scope;
  scope.rangeStart = 4;
  scope.sequence = 4;
  scope.now = Instant::Now();
  {
    ReportFile report(nullptr, contentServices.epoch, 4, 4, scope.now);
    ASSERT_TRUE(content.AddItemStates(report, scope));
    report.ReportClose();
  }
  MessageFile* later = &index()[One(*site, "later.zqf", Msg("l"), kLeaf, 300)].File();
  later->SetAbsoluteReport(true);
  ForceDirectoryExistenceWithRetry(StoragePath::GetGlobalLocation());
  content.ReportPosted(scope);
  int flagged = 0;
  for (MessageFile* f = site->FirstMessageFile(); f != nullptr; f = f->Next())
    flagged += f->AbsoluteReport();
  EXPECT_EQ(flagged, 1);
  EXPECT_TRUE(later->AbsoluteReport());
}

// What the disk says of a file after each kind of change, as the file's own look says it,
// and again at the next look (a report that failed is made again from the same looks).
TEST_F(ReportContentTest, DiskLooksSayWhatTheDiskSaysAfterEachChange) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
    int says;  // 0 unchanged, 1 changed, 2 gone (MessageFileError)
  };
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, 0},
      {"written longer", [](const std::string& p) { WriteFile(p, Msg("longer", "more\r\n")); }, 1},
      {"same size, another time",
       [](const std::string& p) {
         const timeval times[2] = {{1000000, 0}, {1000000, 0}};
         ASSERT_EQ(::utimes(p.c_str(), times), 0);
       },
       1},
      {"renamed over",
       [](const std::string& p) {
         WriteFile(p + ".new", Msg("new version"));
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       1},
      {"deleted", [](const std::string& p) { ASSERT_EQ(::remove(p.c_str()), 0); }, 2},
  };
  DiskLooks looks;
  std::vector<MessageFile*> files;
  for (const Case& c : cases)
    files.push_back(AddFile(*site, std::string(c.what) + ".zqf", Msg(c.what)));
  looks.Refresh();
  for (MessageFile* f : files)
    EXPECT_FALSE(looks.Changed(*f));
  looks.WalkDone(true);
  for (std::size_t k = 0; k < files.size(); ++k)
    cases[k].change(StringOf(files[k]->Location().PathRef().Ref()));
  auto says = [&](MessageFile& f) {
    try {
      return looks.Changed(f) ? 1 : 0;
    } catch (const MessageFileError&) {
      return 2;
    }
  };
  for (int round = 0; round < 2; ++round) {
    looks.Refresh();
    for (std::size_t k = 0; k < files.size(); ++k)
      EXPECT_EQ(says(*files[k]), cases[k].says) << cases[k].what << ", look " << round;
    looks.WalkDone(true);
  }
  // Read again, a changed file is unchanged once more, and stays so without a disk change.
  files[1]->FileInSync();
  for (int round = 0; round < 2; ++round) {
    looks.Refresh();
    EXPECT_FALSE(looks.Changed(*files[1])) << "look " << round;
    looks.WalkDone(true);
  }
}

// A folder moved away and made again holds files the watch never saw: each is asked again.
TEST_F(ReportContentTest, DiskLooksAskAgainOnceTheFolderWasReplaced) {
  MessageFile* f = AddFile(*site, "a.zqf", Msg("a"));
  DiskLooks looks;
  looks.Refresh();
  EXPECT_FALSE(looks.Changed(*f));
  looks.WalkDone(true);
  const std::string folder = SiteFolder(StringOf(site->Name()));
  ASSERT_EQ(::rename(folder.c_str(), (folder + ".old").c_str()), 0);
  ForceDirectoryExistenceWithRetry(site->SiteFolder());
  WriteFile(folder + "/a.zqf", Msg("a", "another body\r\n"));
  looks.Refresh();
  EXPECT_TRUE(looks.Changed(*f));
  looks.WalkDone(true);
  // Watched again from here on: the new file read, it is unchanged, then a change shows.
  f->FileInSync();
  looks.Refresh();
  EXPECT_FALSE(looks.Changed(*f));
  looks.WalkDone(true);
  WriteFile(folder + "/a.zqf", Msg("a", "a third, longer body\r\n"));
  looks.Refresh();
  EXPECT_TRUE(looks.Changed(*f));
}

// A report made after small changes, by the content that made every report before, states
// what a new content's first walk (asking the disk about every file) states; a report that
// was not posted leaves its changes for the next one.
TEST_F(ReportContentTest, AReportAfterASmallChangeStatesWhatAFullWalkStates) {
  std::vector<std::uint32_t> items;
  for (int k = 0; k < 24; ++k)
    items.push_back(One(*site, "f" + std::to_string(k) + ".zqf", Msg("m" + std::to_string(k)),
                        kLeaf | (k % 2 == 0 ? kRelevant : 0), 400 + k));
  for (std::uint32_t i : items)
    SetFalseOnce(i);
  NotationCache::TheNotationCache()->ReleaseAll();
  for (MessageFile* f = site->FirstMessageFile(); f != nullptr; f = f->Next())
    f->SetAbsoluteReport(false);
  ForceDirectoryExistenceWithRetry(StoragePath::GetGlobalLocation());
  ReportScope scope;
  scope.rangeStart = 4;
  scope.sequence = 4;
  scope.now = Instant::Now();
  auto states = [&](AgentReportContent& content) {
    ReportFile report(nullptr, contentServices.epoch, 4, 4, scope.now);
    EXPECT_TRUE(content.AddItemStates(report, scope));
    report.ReportClose();
    return ReadFile(StringOf(report.Location().PathRef().Ref()));
  };
  auto fullWalk = [&] {
    AgentReportContent fresh;
    return states(fresh);
  };
  AgentReportContent content;
  EXPECT_EQ(states(content), fullWalk()) << "nothing changed";
  content.ReportPosted(scope);

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* stated;  // a line the report holds
  };
  MessageFile& changedOnDisk = index()[items[5]].File();
  MessageFile& renamedOver = index()[items[8]].File();
  const Step steps[] = {
      {"a file written over",
       [&] { WriteFile(StringOf(changedOnDisk.Location().PathRef().Ref()), Msg("v2", "b\r\n")); },
       "!405\r\n"},
      {"an item marked", [&] { index().At(items[10]).MarkForReport(); }, "+410\r\n"},
      {"a file renamed over",
       [&] {
         const std::string path = StringOf(renamedOver.Location().PathRef().Ref());
         WriteFile(path + ".tmp", Msg("a longer third version"));
         ASSERT_EQ(::rename((path + ".tmp").c_str(), path.c_str()), 0);
       },
       "=408\r\n"},
      {"the first file read again", [&] { changedOnDisk.FileInSync(); }, "=408\r\n"},
  };
  for (const Step& step : steps) {
    step.change();
    const std::string text = states(content);
    EXPECT_EQ(text, fullWalk()) << step.what;
    EXPECT_NE(text.find(step.stated), std::string::npos) << step.what << "\n" << text;
    // Not posted: the next report states it again, as a full walk does.
    const std::string again = states(content);
    EXPECT_EQ(again, text) << step.what << ", after a report that was not posted";
    content.ReportPosted(scope);
    EXPECT_EQ(states(content), fullWalk()) << step.what << ", after the post";
  }
  EXPECT_EQ(states(content).find("405"), std::string::npos) << "read again: not stated";
}

// "<action id> <result text>" of every state the engine was given.
std::vector<std::string> States(const FakeReportActionEngine& engine) {
  std::vector<std::string> states;
  for (const FakeReportActionEngine::State& s : engine.states)
    states.push_back(std::to_string(s.actionId) + " " + s.resultText);
  return states;
}

TEST_F(ReportContentTest, OldKindAnalysisResultsGoToTheirActionWhenTheyChange) {
  const std::uint64_t actionId = 60;
  const std::uint64_t analysisId = actionId | 0x80000000ull;
  One(*actions, "x.zqf", Related("application/x-velkor-devuvazi-action"), kLeaf, actionId);
  const std::string analysis = Typed("application/x-velkor-devuvazi-analysis",
                                     "q" + std::to_string(analysisId) + ": 1 + 1\r\n");
  const std::uint32_t a =
      One(*actions, "o.zqf", analysis, kLeaf | kChanged | kRelevant, analysisId);

  ResampleActionAnalysis(true);
  const std::string pending = ActionData() + "/__" + std::to_string(analysisId) + ".qtp";
  ASSERT_TRUE(Exists(LocationAt(pending))) << ::testing::PrintToString(contentServices.lines);
  EXPECT_EQ(ReadFile(pending), std::to_string(analysisId) + ": 2\r\n");
  EXPECT_EQ(States(engine), std::vector<std::string>{"60 2"});
  EXPECT_TRUE(engine.progress.empty()) << "an action never run shows no progress";
  EXPECT_NE(index()[a].GetCachedNotation(), nullptr);

  // The same results once reported: nothing new for the action.
  ::rename(pending.c_str(), (ActionData() + "/__" + std::to_string(analysisId) + ".qid").c_str());
  ResampleActionAnalysis(true);
  EXPECT_FALSE(Exists(LocationAt(pending)));
  EXPECT_EQ(engine.states.size(), 1u);

  // Without force an inactive action's analysis is not run.
  ::unlink((ActionData() + "/__" + std::to_string(analysisId) + ".qid").c_str());
  ResampleActionAnalysis(false);
  EXPECT_FALSE(Exists(LocationAt(pending)));
}

// Changed results of an action that is running or has run are its progress for the user
// interface: the run counter, one more while the try counter is 0, and the offer flag.
TEST_F(ReportContentTest, AGroupIsAnalysedAgainOnceWhenItsRunEndedWhileItStaysApplicable) {
  constexpr MessageFlags kApplicable = MessageFlag::applicable;
  struct Case {
    const char* what;
    MessageFlags flags;
    std::int64_t dateFalse;  // seconds; the last analysis was at 5, the last change at 6
    bool due;
  };
  const Case cases[] = {
      {"relevant and changed", MessageFlag::beenReceived | kRelevant | kApplicable, 0, true},
      {"applicable, never relevant yet", MessageFlag::beenReceived | kApplicable, 0, false},
      {"ended since its analysis", MessageFlag::beenReceived | kApplicable, 6, true},
      {"ended before its analysis", MessageFlag::beenReceived | kApplicable, 4, false},
      {"no longer applicable", MessageFlag::beenReceived, 4, true},
      {"not received", kApplicable, 6, false},
  };
  unsigned long long id = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    const std::uint32_t i = One(*actions, "g" + std::to_string(id) + ".zqf",
                                Typed("multipart/digest"), c.flags | MessageFlag::beenTargeted, id);
    {
      NotationReference n(index().At(i));
      Notation* set = n.Set();
      set->SetDateFalse(Instant(c.dateFalse * 1000000));
      set->SetDateAnalyzed(Instant(5000000));
      set->SetDateChanged(Instant(6000000));
    }
    EXPECT_EQ(NeedToRunGroupAnalysis(index().At(i), i), c.due);
  }
}

TEST_F(ReportContentTest, ChangedResultsOfAnActionThatRanAreItsProgress) {
  struct Case {
    const char* what;
    std::uint16_t flags;  // the action state's flags
    std::uint16_t runCounter;
    std::uint16_t tryCounter;
    bool offer;
    bool sent;
    std::uint32_t run;
  };
  const Case cases[] = {
      {"never run", 0, 0, 0, false, false, 0},
      {"running its first run", 0x400, 0, 0, false, true, 1},
      {"run twice, a third try", 0, 2, 3, false, true, 2},
      {"ran once, not tried again", 0, 1, 0, false, true, 2},
      {"an accepted offer, running", 0x400 | 0x100, 0, 0, true, true, 1},
  };
  unsigned long long actionId = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    actionId += 2;
    const std::uint64_t analysisId = actionId | 0x80000000ull;
    const std::uint32_t a = One(*actions, "x" + std::to_string(actionId) + ".zqf",
                                Related("application/x-velkor-devuvazi-action"),
                                kLeaf | (c.offer ? MessageFlag::offer : 0u), actionId);
    {
      NotationReference n(index().At(a));
      ActionState& state = n.Set()->GetActionState();
      state.actionFlags = static_cast<std::uint16_t>(state.actionFlags | c.flags);
      state.SetRunCount(c.runCounter);
      state.SetTryCount(c.tryCounter);
    }
    One(*actions, "o" + std::to_string(actionId) + ".zqf",
        Typed("application/x-velkor-devuvazi-analysis",
              "q" + std::to_string(analysisId) + ": \"step \" & \"" + c.what + "\"\r\n"),
        kLeaf | kChanged | kRelevant, analysisId);
    engine.states.clear();
    engine.progress.clear();

    ResampleActionAnalysis(true);
    // Reported, as after a post: the next case's pass finds nothing new here.
    const std::string results = ActionData() + "/__" + std::to_string(analysisId);
    ::rename((results + ".qtp").c_str(), (results + ".qid").c_str());
    ASSERT_EQ(States(engine),
              std::vector<std::string>{std::to_string(actionId) + " step " + c.what})
        << ::testing::PrintToString(contentServices.lines);
    if (!c.sent) {
      EXPECT_TRUE(engine.progress.empty());
      continue;
    }
    ASSERT_EQ(engine.progress.size(), 1u);
    const FakeReportActionEngine::Progress& p = engine.progress.front();
    EXPECT_EQ(p.actionId, actionId);
    EXPECT_EQ(p.run, c.run);
    EXPECT_EQ(p.resultText, std::string("step ") + c.what);
    EXPECT_EQ(p.offer, c.offer);
  }
}

TEST_F(ReportContentTest, ChangedOldKindResultsEvaluateTheItemTheAnalysisNames) {
  using authoring::Leaf;
  using authoring::Relevance;
  struct Case {
    const char* what;
    bool siteContext;  // named by the other site's URL, else by the analysis's own site
  };
  const Case cases[] = {{"by site URL", true}, {"in its own site", false}};
  unsigned long long id = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site& home = c.siteContext ? *site : *actions;
    const unsigned long long item = id;
    const unsigned long long analysisId = id + 1;
    id += 10;
    const std::uint32_t t =
        One(home, "t" + std::to_string(item) + ".zqf", Leaf(item, Relevance("true")), kLeaf, item);
    std::string head =
        "Content-Type: application/x-velkor-devuvazi-analysis\r\n"
        "pragle-context: " +
        std::to_string(item) + "\r\n";
    if (c.siteContext)
      head += "site-context: " + StringOf(site->SiteLocator().Text()) + "\r\n";
    const std::string analysis =
        head + "\r\nq" + std::to_string(analysisId) + ": 1 + " + std::to_string(item) + "\r\n";
    One(*actions, "o" + std::to_string(item) + ".zqf", analysis, kLeaf | kChanged | kRelevant,
        analysisId);
    ASSERT_FALSE(index()[t].Has(MessageFlag::relevant));

    ResampleActionAnalysis(true);
    ASSERT_TRUE(Exists(LocationAt(ActionData() + "/__" + std::to_string(analysisId) + ".qtp")))
        << ::testing::PrintToString(contentServices.lines);
    EXPECT_TRUE(index()[t].Has(MessageFlag::relevant));
  }
}

// An analysis is timed with the low 31 bits of its content id: an old-kind analysis of
// action 60 shows as 60, not as the flagged id.
TEST_F(ReportContentTest, AnAnalysisIsTimedWithTheLow31BitsOfItsId) {
  RecordingEvaluationServices timers;
  const std::uint64_t actionId = 60;
  const std::uint64_t analysisId = actionId | 0x80000000ull;
  One(*actions, "x.zqf", Related("application/x-velkor-devuvazi-action"), kLeaf, actionId);
  One(*actions, "o.zqf",
      Typed("application/x-velkor-devuvazi-analysis",
            "q" + std::to_string(analysisId) + ": 1 + 1\r\n"),
      kLeaf | kChanged | kRelevant, analysisId);
  BackgroundEvaluationServices::Install(&timers);
  ResampleActionAnalysis(true);
  BackgroundEvaluationServices::Install(&services);
  EXPECT_EQ(timers.numbered,
            std::vector<std::string>{"Analysis " + std::to_string(analysisId) + " 60"});
}

}  // namespace

}  // namespace orv::reports
