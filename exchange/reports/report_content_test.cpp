#include "exchange/reports/report_content.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "content/evaluation/background_evaluation_services.h"
#include "testing/exchange/fake_property_manager_services.h"
#include "testing/exchange/fake_report_action_engine.h"
#include "testing/exchange/fake_report_content_services.h"
#include "testing/content/background_evaluation_test_fixture.h"
#include "content/evaluation/analysis_property_list.h"
#include "trust/crypto/startup.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/retry.h"
#include "exchange/reports/disk_looks.h"
#include "exchange/reports/property_manager.h"
#include "exchange/reports/report_content_selection.h"
#include "exchange/reports/report_file.h"
#include "foundation/files/storage_path.h"
#include "testing/foundation/file_system_faults.h"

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

// Each file of a case with a recorded time an hour back, so that a write of the same size
// within the second shows in the modification time.
void Age(MessageFile& f) {
  const std::string path = StringOf(f.Location().PathRef().Ref());
  const timeval times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  f.FileInSync();
}

// One byte of the file written through a shared mapping. Kept: the file's descriptor is closed
// before the write and the mapping left for the caller to unmap, so that no event follows the
// write; else the mapping and then the descriptor are closed after it.
void* WriteThroughMap(const std::string& path, bool keep) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  void* map = ::mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  EXPECT_NE(map, MAP_FAILED) << path;
  if (keep)
    ::close(fd);
  static_cast<char*>(map)[0] = 'c';  // "Content-Type" with a small c
  if (keep)
    return map;
  ::munmap(map, 1);
  ::close(fd);
  return nullptr;
}

// The file's name in the folder.
std::string OtherName(const std::string& path, const std::string& folder) {
  return folder + path.substr(path.rfind('/'));
}

// What the disk says of a file after each kind of change, as the file's own look says it,
// and again at the next look (a report that failed is made again from the same looks); on
// the build's disk, then with the site folder on a tmpfs (/dev/shm, where it can be written),
// where a write through a mapping leaves the file's times as they were: there the file's own
// look decides.
TEST_F(ReportContentTest, DiskLooksSayWhatTheDiskSaysAfterEachChange) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& elsewhere);
    int says;  // 0 unchanged, 1 changed, 2 gone (MessageFileError)
    // Made before the first look: the file's name in another folder, or the file moved there
    // and reached through a link.
    enum { plain, linkedElsewhere, reachedThroughLink } shape = plain;
  };
  const Case cases[] = {
      {"untouched", [](const std::string&, const std::string&) {}, 0},
      {"written longer",
       [](const std::string& p, const std::string&) { WriteFile(p, Msg("longer", "more\r\n")); },
       1},
      {"same size, another time",
       [](const std::string& p, const std::string&) {
         const timeval times[2] = {{1000000, 0}, {1000000, 0}};
         ASSERT_EQ(::utimes(p.c_str(), times), 0);
       },
       1},
      {"one byte written in place",
       [](const std::string& p, const std::string&) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "c", 1, 0), 1);
         ::close(fd);
       },
       1},
      {"appended to",
       [](const std::string& p, const std::string&) {
         std::FILE* f = std::fopen(p.c_str(), "ab");
         ASSERT_NE(f, nullptr);
         std::fputs("\r\n", f);
         std::fclose(f);
       },
       1},
      {"written through a shared mapping, then closed",
       [](const std::string& p, const std::string&) { WriteThroughMap(p, false); }, 1},
      {"renamed over",
       [](const std::string& p, const std::string&) {
         WriteFile(p + ".new", Msg("new version"));
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       1},
      {"deleted",
       [](const std::string& p, const std::string&) { ASSERT_EQ(::remove(p.c_str()), 0); }, 2},
      {"written through its name in another folder",
       [](const std::string& p, const std::string& e) {
         WriteFile(OtherName(p, e), Msg("written elsewhere"));
       },
       1, Case::linkedElsewhere},
      {"its link's target written in another folder",
       [](const std::string& p, const std::string& e) {
         WriteFile(OtherName(p, e), Msg("target written"));
       },
       1, Case::reachedThroughLink},
  };
  const auto table = [&](const std::string& elsewhere, const std::string& prefix, bool tmpfs) {
    ForceDirectoryExistenceWithRetry(LocationAt(elsewhere));
    DiskLooks looks;
    std::vector<MessageFile*> files;
    for (const Case& c : cases) {
      MessageFile* f = AddFile(*site, prefix + c.what + ".zqf", Msg(c.what));
      const std::string path = StringOf(f->Location().PathRef().Ref());
      if (c.shape == Case::linkedElsewhere) {
        ASSERT_EQ(::link(path.c_str(), OtherName(path, elsewhere).c_str()), 0);
      }
      if (c.shape == Case::reachedThroughLink) {
        ASSERT_EQ(::rename(path.c_str(), OtherName(path, elsewhere).c_str()), 0);
        ASSERT_EQ(::symlink(OtherName(path, elsewhere).c_str(), path.c_str()), 0);
      }
      Age(*f);
      files.push_back(f);
    }
    for (int round = 0; round < 2; ++round) {
      looks.Refresh();
      for (std::size_t k = 0; k < files.size(); ++k)
        EXPECT_FALSE(looks.Changed(*files[k])) << cases[k].what << ", first look " << round;
      looks.WalkDone(true);
    }
    for (std::size_t k = 0; k < files.size(); ++k)
      cases[k].change(StringOf(files[k]->Location().PathRef().Ref()), elsewhere);
    auto says = [&](MessageFile& f) {
      try {
        return looks.Changed(f) ? 1 : 0;
      } catch (const MessageFileError&) {
        return 2;
      }
    };
    auto ownLook = [&](MessageFile& f) {
      try {
        return f.FileChanged() ? 1 : 0;
      } catch (const MessageFileError&) {
        return 2;
      }
    };
    for (int round = 0; round < 2; ++round) {
      looks.Refresh();
      for (std::size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(says(*files[k]), tmpfs ? ownLook(*files[k]) : cases[k].says)
            << prefix << cases[k].what << ", look " << round;
      looks.WalkDone(true);
    }
    // Read again, a changed file is unchanged once more, and stays so without a disk change.
    files[1]->FileInSync();
    for (int round = 0; round < 2; ++round) {
      looks.Refresh();
      EXPECT_FALSE(looks.Changed(*files[1])) << prefix << "look " << round;
      looks.WalkDone(true);
    }
  };
  table(root.Path() + "/elsewhere", "", false);
  // The site folder moved onto a tmpfs, its path a link there.
  char shm[] = "/dev/shm/orv-looks-XXXXXX";
  if (::access("/dev/shm", W_OK) != 0 || ::mkdtemp(shm) == nullptr)
    GTEST_SKIP() << "no tmpfs to write at /dev/shm";
  const std::string folder = SiteFolder(StringOf(site->Name()));
  ASSERT_EQ(std::system(("cp -a '" + folder + "' '" + shm + "/site'").c_str()), 0);
  ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
  ASSERT_EQ(::symlink((std::string(shm) + "/site").c_str(), folder.c_str()), 0);
  table(std::string(shm) + "/elsewhere", "tmpfs ", true);
  std::system(("rm -rf '" + std::string(shm) + "'").c_str());
}

// A file recorded in sync with a time too recent to trust gets no watch token: the look
// after its window passed asks the disk and answers changed, though no event came.
TEST_F(ReportContentTest, DiskLooksAskAFileRecordedWithARecentTimeAgain) {
  MessageFile* recent = AddFile(*site, "recent.zqf", Msg("recent"));
  MessageFile* old = AddFile(*site, "old.zqf", Msg("old"));
  Age(*old);
  ASSERT_TRUE(recent->SyncUncertain());
  DiskLooks looks(std::chrono::milliseconds(1600));
  looks.Refresh();
  EXPECT_FALSE(looks.Changed(*recent)) << "within its window";
  EXPECT_FALSE(looks.Changed(*old));
  looks.WalkDone(true);
  EXPECT_EQ(recent->UnchangedUnder(), 0u) << "no token while uncertain";
  EXPECT_NE(old->UnchangedUnder(), 0u);
  log.Pass(MessageFile::kUncertainWindow);
  looks.Refresh();
  EXPECT_TRUE(looks.Changed(*recent)) << "the window passed";
  EXPECT_FALSE(looks.Changed(*old));
  looks.WalkDone(true);
  recent->FileInSync();
  looks.Refresh();
  EXPECT_FALSE(looks.Changed(*recent)) << "read again, the same stamp is certain";
  looks.WalkDone(true);
}

// What no watch sees (a write through a mapping kept open, one through a name made in another
// folder after the look) shows within the bound, and at once at a full report's walk. Files
// nothing changed are asked at their own turns over the bound, never all at one look.
TEST_F(ReportContentTest, DiskLooksAskEveryFileWithinTheBoundAndAtAFullWalk) {
  using Clock = std::chrono::steady_clock;
  const auto bound = std::chrono::milliseconds(1600);
  const std::string elsewhere = root.Path() + "/elsewhere";
  ForceDirectoryExistenceWithRetry(LocationAt(elsewhere));
  MessageFile* mapped = AddFile(*site, "mapped.zqf", Msg("mapped"));
  MessageFile* linked = AddFile(*site, "linked.zqf", Msg("linked"));
  std::vector<MessageFile*> quiet;
  for (int k = 0; k < 256; ++k)
    quiet.push_back(AddFile(*site, "q" + std::to_string(k) + ".zqf", Msg("q")));
  // Files written just now are asked again once their time is no longer recent.
  for (MessageFile* f : quiet)
    Age(*f);
  const std::string mappedPath = StringOf(mapped->Location().PathRef().Ref());
  const std::string linkedPath = StringOf(linked->Location().PathRef().Ref());
  const std::string otherName = elsewhere + "/linked.zqf";

  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "a full walk" : "looks within the bound");
    for (MessageFile* f : {mapped, linked})
      Age(*f);
    DiskLooks looks(bound);
    looks.Refresh();
    for (MessageFile* f : {mapped, linked})
      EXPECT_FALSE(looks.Changed(*f));
    for (MessageFile* f : quiet)
      EXPECT_FALSE(looks.Changed(*f));
    looks.WalkDone(true);
    const Clock::time_point asked = Clock::now();
    void* map = WriteThroughMap(mappedPath, true);
    ASSERT_EQ(::link(linkedPath.c_str(), otherName.c_str()), 0);
    WriteFile(otherName, Msg("written elsewhere"));
    std::size_t mostAsked = 0;
    std::vector<std::uint64_t> tokens(quiet.size());
    std::vector<bool> askedAgain(quiet.size());
    std::size_t quietAsked = 0;
    bool mappedSeen = false, linkedSeen = false;
    // Until both were seen and every quiet file was asked again, or well past the bound.
    while (!(mappedSeen && linkedSeen && (full || quietAsked == quiet.size())) &&
           Clock::now() < asked + bound + std::chrono::seconds(5)) {
      for (std::size_t k = 0; k < quiet.size(); ++k)
        tokens[k] = quiet[k]->UnchangedUnder();
      looks.Refresh(full);
      mappedSeen = looks.Changed(*mapped) || mappedSeen;
      linkedSeen = looks.Changed(*linked) || linkedSeen;
      std::size_t askedNow = 0;
      for (std::size_t k = 0; k < quiet.size(); ++k) {
        EXPECT_FALSE(looks.Changed(*quiet[k]));
        if (quiet[k]->UnchangedUnder() == tokens[k])
          continue;
        ++askedNow;
        quietAsked += !askedAgain[k];
        askedAgain[k] = true;
      }
      looks.WalkDone(true);
      mostAsked = std::max(mostAsked, askedNow);
      if (full)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto took = Clock::now() - asked;
    ::munmap(map, 1);
    ::unlink(otherName.c_str());
    EXPECT_TRUE(mappedSeen) << "written through a mapping kept open";
    EXPECT_TRUE(linkedSeen) << "written through a name made in another folder after the look";
    if (full) {
      EXPECT_EQ(mostAsked, quiet.size()) << "a full walk asks every file";
    } else {
      EXPECT_LE(took, bound + std::chrono::seconds(1));
      EXPECT_EQ(quietAsked, quiet.size()) << "quiet files asked again within the bound";
      EXPECT_LE(mostAsked, quiet.size() / 4) << "quiet files asked at one look";
    }
    mapped->FileInSync();
    linked->FileInSync();
  }
}

// The folder above the site's moved aside and its path made again, the site folder copied
// into it as it was: the site's watch follows the folder moved aside and sees no event of the
// one at the site's path, which is watched anew. The file is written after the look that
// watches the new folder (its watch tells), or before it (no watch saw the write: the file's
// token from the old folder's watch no longer holds).
TEST_F(ReportContentTest, DiskLooksWatchAnewAFolderWhosePathLeadsElsewhere) {
  for (const bool writtenBeforeTheLook : {false, true}) {
    SCOPED_TRACE(writtenBeforeTheLook ? "written before the look" : "written after the look");
    const std::string name = writtenBeforeTheLook ? "b.zqf" : "a.zqf";
    MessageFile* f = AddFile(*site, name, Msg(name.c_str()));
    Age(*f);
    DiskLooks looks;
    looks.Refresh();
    EXPECT_FALSE(looks.Changed(*f));
    looks.WalkDone(true);
    const std::string data = Data();
    // Kept aside: its removal would tell the old watch.
    const std::string aside = data + ".aside-" + name;
    ASSERT_EQ(::rename(data.c_str(), aside.c_str()), 0);
    ASSERT_EQ(std::system(("cp -a '" + aside + "' '" + data + "'").c_str()), 0);
    const auto write = [&] {
      WriteFile(SiteFolder(StringOf(site->Name())) + "/" + name,
                Msg(name.c_str(), "another body\r\n"));
    };
    if (writtenBeforeTheLook) {
      write();
    } else {
      looks.Refresh();
      EXPECT_FALSE(looks.Changed(*f)) << "copied as it was";
      looks.WalkDone(true);
      write();
    }
    looks.Refresh();
    EXPECT_TRUE(looks.Changed(*f));
    looks.WalkDone(true);
  }
}

// A file with a mount over it (another file system's file bound over its name, in a mount
// namespace of the test's own) is asked at every look: its writes tell the watch of the other
// file system's folder, never the site folder's.
TEST_F(ReportContentTest, DiskLooksAskAFileWithAMountOverItAtEveryLook) {
  MessageFile* f = AddFile(*site, "mounted.zqf", Msg("mounted"));
  const std::string path = StringOf(f->Location().PathRef().Ref());
  const std::string other = root.Path() + "/other";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  PrivateTmpfs disk(other, "1m");
  ORV_REQUIRE_PEER(disk.Mounted(),
                   "a mount namespace of the test's own, to mount a tmpfs: " + disk.Why());
  WriteFile(other + "/mounted.zqf", Msg("mounted"));
  ASSERT_EQ(::mount((other + "/mounted.zqf").c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{path};
  Age(*f);
  DiskLooks looks;
  for (int round = 0; round < 2; ++round) {
    looks.Refresh();
    EXPECT_FALSE(looks.Changed(*f)) << "look " << round;
    looks.WalkDone(true);
    EXPECT_EQ(f->UnchangedUnder(), 0u) << "no token, look " << round;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "c", 1, 0), 1);
  ::close(fd);
  looks.Refresh();
  EXPECT_TRUE(looks.Changed(*f)) << "written through the mount";
  looks.WalkDone(true);
}

// More changes at once than the watch's queue holds: the change made once it was full has no
// event, and the overflow takes a new token.
TEST_F(ReportContentTest, DiskLooksAskEveryFileAgainAfterTheQueueOverflowed) {
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  long most = 0;
  if (!(limit >> most) || most <= 0 || most > 1000000)
    GTEST_SKIP() << "no inotify queue limit to fill (max_queued_events " << most << ")";
  MessageFile* f = AddFile(*site, "a.zqf", Msg("a"));
  Age(*f);
  const std::string folder = SiteFolder(StringOf(site->Name()));
  WriteFile(folder + "/x", "x");
  WriteFile(folder + "/y", "y");
  DiskLooks looks;
  looks.Refresh();
  EXPECT_FALSE(looks.Changed(*f));
  looks.WalkDone(true);
  // Two names in turn, so that no event is folded into the one before it.
  for (long k = 0; k <= most; ++k)
    ASSERT_EQ(::utimes((folder + (k % 2 == 0 ? "/x" : "/y")).c_str(), nullptr), 0);
  WriteFile(folder + "/a.zqf", Msg("a", "another body\r\n"));
  looks.Refresh();
  EXPECT_TRUE(looks.Changed(*f));
  looks.WalkDone(true);
}

// A walk that answers as the last look did (the test build's check, right after the report
// step's look) finds a file that look found unchanged unchanged, whatever was written since:
// one the watch holds and one it cannot (a second name), asked the disk at every look. It
// asks the disk about a file that look never asked. The next look sees every change.
TEST_F(ReportContentTest, DiskLooksAnswerAsTheLastLookWhileAskedTo) {
  MessageFile* watched = AddFile(*site, "a.zqf", Msg("a"));
  MessageFile* linked = AddFile(*site, "c.zqf", Msg("c"));
  MessageFile* unasked = AddFile(*site, "b.zqf", Msg("b"));
  const std::string folder = SiteFolder(StringOf(site->Name()));
  ASSERT_EQ(::link((folder + "/c.zqf").c_str(), (folder + "/c.zqf.second").c_str()), 0);
  DiskLooks looks;
  looks.Refresh();
  EXPECT_FALSE(looks.Changed(*watched));
  EXPECT_FALSE(looks.Changed(*linked));
  looks.WalkDone(false);
  for (const char* name : {"a", "c", "b"})
    WriteFile(folder + "/" + name + ".zqf", Msg(name, "another body\r\n"));
  looks.AnswerAsLastLook(true);
  for (int walk = 0; walk < 2; ++walk) {
    SCOPED_TRACE(walk);
    looks.Refresh();
    EXPECT_FALSE(looks.Changed(*watched));
    EXPECT_FALSE(looks.Changed(*linked));
    EXPECT_TRUE(looks.Changed(*unasked));
    looks.WalkDone(true);
  }
  // What the watch told meanwhile is the next look's.
  looks.AnswerAsLastLook(false);
  looks.Refresh();
  for (MessageFile* f : {watched, linked, unasked})
    EXPECT_TRUE(looks.Changed(*f)) << StringOf(f->Location().PathRef().Ref());
}

// A walk cut short (a stop) keeps the names the folders reported for the files it never
// reached: the next walk asks them.
TEST_F(ReportContentTest, DiskLooksKeepTheNamesAWalkCutShortNeverAsked) {
  MessageFile* first = AddFile(*site, "a.zqf", Msg("a"));
  MessageFile* second = AddFile(*site, "b.zqf", Msg("b"));
  DiskLooks looks;
  looks.Refresh();
  EXPECT_FALSE(looks.Changed(*first));
  EXPECT_FALSE(looks.Changed(*second));
  looks.WalkDone(true);
  WriteFile(SiteFolder(StringOf(site->Name())) + "/b.zqf", Msg("b", "another body\r\n"));
  looks.Refresh();
  EXPECT_FALSE(looks.Changed(*first));
  looks.WalkDone(false);
  looks.Refresh();
  EXPECT_TRUE(looks.Changed(*second));
}

// The report's walk of changed files ended by a file gone from the disk ("Non fatal issue")
// keeps the names of the files after it: once the file is back, the next report states the
// change of the file the cut walk never reached.
TEST_F(ReportContentTest, AReportWhoseWalkWasCutShortLeavesItsChangesForTheNextOne) {
  // The newest file of a site is walked first.
  const std::uint32_t changed = One(*site, "b1.zqf", Msg("changed"), kLeaf | kRelevant, 602);
  const std::uint32_t gone = One(*site, "a0.zqf", Msg("gone"), kLeaf | kRelevant, 601);
  for (std::uint32_t i : {gone, changed})
    Age(index()[i].File());
  NotationCache::TheNotationCache()->ReleaseAll();
  for (MessageFile* f = site->FirstMessageFile(); f != nullptr; f = f->Next())
    f->SetAbsoluteReport(false);
  ASSERT_EQ(&index()[gone].File(), site->FirstMessageFile()) << "the walk's order";
  ForceDirectoryExistenceWithRetry(StoragePath::GetGlobalLocation());
  ReportScope scope;
  scope.rangeStart = 4;
  scope.sequence = 4;
  scope.now = Instant::Now();
  AgentReportContent content;
  auto states = [&] {
    ReportFile report(nullptr, contentServices.epoch, 4, 4, scope.now);
    EXPECT_TRUE(content.AddItemStates(report, scope));
    report.ReportClose();
    return ReadFile(StringOf(report.Location().PathRef().Ref()));
  };
  EXPECT_EQ(states(), states()) << "nothing changed";
  const std::string gonePath = StringOf(index()[gone].File().Location().PathRef().Ref());
  const std::string kept = ReadFile(gonePath);
  ASSERT_EQ(::rename(gonePath.c_str(), (gonePath + ".aside").c_str()), 0);
  WriteFile(StringOf(index()[changed].File().Location().PathRef().Ref()), Msg("v2", "b\r\n"));
  const std::string cut = states();
  EXPECT_EQ(cut.find("602"), std::string::npos) << "reached past the gone file\n" << cut;
  ASSERT_EQ(::rename((gonePath + ".aside").c_str(), gonePath.c_str()), 0);
  const std::string next = states();
  EXPECT_NE(next.find("=602\r\n"), std::string::npos) << next;
  EXPECT_EQ(next.find("601"), std::string::npos) << next;
}

// The once-a-second check for waiting changes takes in what the watches saw: a change of a
// file found unchanged before shows at the check, not only at the next report's walk.
TEST_F(ReportContentTest, TheCheckForWaitingChangesSeesAChangeTheWatchReported) {
  MessageFile* f = AddFile(*site, "a.zqf", Msg("a"));
  Age(*f);
  f->SetFileMissing(false);  // as a gather leaves it
  AgentReportContent content;
  const Instant now = Instant::Now();
  // No property is due: only the files tell of waiting changes.
  FakePropertyManagerServices properties;
  SetPropertyManagerServices(&properties);
  PropertyManager::The().PrepareToEvaluateProperties(now, true);
  SetPropertyManagerServices(nullptr);
  // A report's walk first, which watches the site's folder and finds the file unchanged.
  ForceDirectoryExistenceWithRetry(StoragePath::GetGlobalLocation());
  ReportScope scope;
  scope.rangeStart = scope.sequence = 4;
  scope.now = now;
  {
    ReportFile report(nullptr, contentServices.epoch, 4, 4, now);
    EXPECT_TRUE(content.AddItemStates(report, scope));
    report.ReportClose();
  }
  for (int round = 0; round < 2; ++round)
    EXPECT_FALSE(content.ChangesWaiting(now, true)) << "look " << round;
  WriteFile(SiteFolder(StringOf(site->Name())) + "/a.zqf", Msg("a", "another body\r\n"));
  EXPECT_FALSE(content.ChangesWaiting(now, false)) << "the disk not asked";
  EXPECT_TRUE(content.ChangesWaiting(now, true));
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

// An analysis whose evaluation asked the engine a state it held back (runs known only to a
// history that cannot be read now) keeps no result: the report states nothing of it, the
// engine gets nothing, and it stays due, so that a report after the history reads states it.
TEST_F(ReportContentTest, AnAnalysisThatAskedAStateHeldBackKeepsNoResult) {
  struct Case {
    const char* what;
    bool single;  // the action's own analysis; else an old-kind analysis of it
  };
  const Case cases[] = {{"the action's own analysis", true}, {"an old-kind analysis", false}};
  unsigned long long actionId = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    actionId += 2;
    const std::uint64_t analysisId = actionId | 0x80000000ull;
    One(*actions, "x" + std::to_string(actionId) + ".zqf",
        Related("application/x-velkor-devuvazi-action"),
        kLeaf | (c.single ? MessageFlag::actionContent70 | MessageFlag::beenTargeted : 0u),
        actionId);
    if (!c.single)
      One(*actions, "o" + std::to_string(actionId) + ".zqf",
          Typed("application/x-velkor-devuvazi-analysis",
                "q" + std::to_string(analysisId) + ": 1 + 1\r\n"),
          kLeaf | kChanged | kRelevant, analysisId);
    const std::string pending = ActionData() + "/__" + std::to_string(analysisId) + ".qtp";
    const auto statesOfIt = [&] {
      return std::count_if(
          engine.states.begin(), engine.states.end(),
          [&](const FakeReportActionEngine::State& s) { return s.actionId == actionId; });
    };
    engine.heldBack = true;
    ResampleActionAnalysis(true);
    EXPECT_FALSE(Exists(LocationAt(pending)));
    EXPECT_EQ(statesOfIt(), 0);
    engine.heldBack = false;
    ResampleActionAnalysis(true);
    EXPECT_TRUE(Exists(LocationAt(pending))) << ::testing::PrintToString(contentServices.lines);
    EXPECT_EQ(statesOfIt(), 1) << ::testing::PrintToString(States(engine));
  }
}

// The test build's report check runs the analyses with the engine answering as its last step
// found the history (asLastLook), for every state they ask, and leaves it answering afresh
// after; a report of its own has it answer afresh throughout.
TEST_F(ReportContentTest, TheChecksAnalysesAskTheEngineAsItsLastStepFoundTheHistory) {
  One(*actions, "x.zqf", Related("application/x-velkor-devuvazi-action"),
      kLeaf | MessageFlag::actionContent70 | MessageFlag::beenTargeted, 80);
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check ? "the check" : "a report");
    engine.heldBackAskedAsLastLook.clear();
    ResampleActionAnalysis(true, check);
    ASSERT_FALSE(engine.heldBackAskedAsLastLook.empty()) << "no state asked";
    for (const bool asked : engine.heldBackAskedAsLastLook)
      EXPECT_EQ(asked, check);
    EXPECT_FALSE(engine.asLastLook);
  }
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
