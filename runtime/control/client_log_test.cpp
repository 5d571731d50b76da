#include "runtime/control/client_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/control/log_messages.h"
#include "foundation/files/open_file.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/foundation/run_alone.h"

using namespace orv::evaluation;

namespace orv::control {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using Strings = std::vector<std::string>;
// The diagnostic log's free function Log hides the class name in this file.
using EchoLog = class Log;

bool Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

class ClientLogTest : public ClientLogFixture {};

TEST_F(ClientLogTest, FirstEntryMakesTheDayFileWithByteOrderMarkBannerAndEntry) {
  ORV_REQUIRE_TOOL("head", "xxd");
  Log::MakeEntry(U8("Client started"));
  std::string file = DayFile("20261215");
  ASSERT_TRUE(Exists(file));
  EXPECT_EQ(CheckedOutput("head -c3 " + ShellQuote(file) + " | xxd -p"), "efbbbf\n");

  Strings lines = Lines(ReadFile(file));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "\xEF\xBB\xBF");  // the mark, then the banner's empty line
  EXPECT_EQ(lines[1], kSeparatorLine);
  EXPECT_EQ(lines[2], "Current Date: December 15, 2026");
  EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   Client started"}));
  EXPECT_EQ(ReadFile(file).find('\r'), std::string::npos);
}

TEST_F(ClientLogTest, HeadersAreWrittenOnlyWhenTheyChange) {
  struct Step {
    const char* name;
    const char* url;
    const char* text;
    int64_t advance;
  };
  const Step steps[] = {
      {"", "", "one", 0},
      {"", "", "two", 0},  // same second, same site: shares the header
      {"Site A", "http://a.example/a", "three", 0},
      {"Site B", "", "four", 0},
      {"Site B", "", "five\nsix", 0},  // a line feed inside is written as is
      {"", "", "seven", 1},
  };
  for (const Step& s : steps) {
    Advance(s.advance);
    Log::Write(TextRef(std::string(s.name)), TextRef(std::string(s.url)),
               TextRef(std::string(s.text)));
  }
  EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   one", "   two",
                                  "At 10:00:00 +0000 - Site A (http://a.example/a)", "   three",
                                  "At 10:00:00 +0000 - Site B", "   four", "   five", "six",
                                  "At 10:00:01 +0000 - ", "   seven"}));
}

TEST_F(ClientLogTest, SiteEntriesNameTheSiteAndItsDecodedLocator) {
  Site* site = MakeSite("news", OperatorSite(1));
  ASSERT_NE(site, nullptr);
  Log::MakeEntry(*site, U8("Gathering"));
  Log::MakeEntry(U8("plain"));
  EXPECT_EQ(BodyLines(),
            (Strings{"At 10:00:00 +0000 - news (" + StringOf(site->SiteLocatorDecoded()) + ")",
                     "   Gathering", "At 10:00:00 +0000 - ", "   plain"}));
}

TEST_F(ClientLogTest, RollOverBySizeKeepsTheNewestFullFileAsBackup) {
  struct Case {
    uint32_t maxSize;
    bool rolls;
  };
  for (Case c : {Case{0, true}, Case{1, true}, Case{524288, false}}) {
    SCOPED_TRACE(c.maxSize);
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    ::unlink(DayFile("20261215", ".bkg").c_str());
    SetSetting("_ORVClient_Log_MaxSize", c.maxSize);

    Log::MakeEntry(U8("one"));
    Log::MakeEntry(U8("two"));
    Log::MakeEntry(U8("three"));
    std::string day = ReadFile(DayFile("20261215"));
    if (!c.rolls) {
      EXPECT_FALSE(Exists(DayFile("20261215", ".bkg")));
      EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   one", "   two", "   three"}));
      continue;
    }
    // Each fresh file starts with the mark and a banner of its own.
    ASSERT_TRUE(Exists(DayFile("20261215", ".bkg")));
    std::string backup = ReadFile(DayFile("20261215", ".bkg"));
    EXPECT_EQ(day.rfind("\xEF\xBB\xBF\n", 0), 0u);
    EXPECT_EQ(backup.rfind("\xEF\xBB\xBF\n", 0), 0u);
    EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   three"}));
    // The second roll-over of the day replaced the first backup ("one") with "two".
    EXPECT_EQ(BodyLines(DayFile("20261215", ".bkg")), (Strings{"At 10:00:00 +0000 - ", "   two"}));
  }
}

TEST_F(ClientLogTest, NewDayOpensItsOwnFileAndCleansUpWithTheNewDate) {
  // Ten days before the 15th is kept on the 15th and is eleven days old on the 16th; the
  // first entry of the process already cleans up.
  WriteFile(DayFile("20261205"), "old");
  WriteFile(DayFile("20261204", ".bkg"), "older");
  Log::MakeEntry(U8("first day"));
  EXPECT_TRUE(Exists(DayFile("20261205")));
  EXPECT_FALSE(Exists(DayFile("20261204", ".bkg")));

  Advance(24 * 3600);
  Log::MakeEntry(U8("second day"));
  EXPECT_FALSE(Exists(DayFile("20261205")));
  EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   first day"}));
  std::string next = DayFile("20261216");
  EXPECT_EQ(ReadFile(next).rfind("\xEF\xBB\xBF\n", 0), 0u);
  EXPECT_EQ(BannerLines(next).at(1), "Current Date: December 16, 2026");
  EXPECT_EQ(BodyLines(next), (Strings{"At 10:00:00 +0000 - ", "   second day"}));
}

TEST_F(ClientLogTest, ChangedSettingsTakeEffectAtTheNextDay) {
  Log::MakeEntry(U8("one"));
  SetSetting("_ORVClient_Log_MaxSize", 1);
  Log::MakeEntry(U8("two"));  // still the limit read at the first entry
  EXPECT_FALSE(Exists(DayFile("20261215", ".bkg")));
  Advance(24 * 3600);
  Log::MakeEntry(U8("three"));
  Log::MakeEntry(U8("four"));  // the new day read the limit of 1 byte
  EXPECT_TRUE(Exists(DayFile("20261216", ".bkg")));
  EXPECT_EQ(BodyLines(DayFile("20261216")), (Strings{"At 10:00:00 +0000 - ", "   four"}));
  EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   one", "   two"}));
}

TEST_F(ClientLogTest, CleanUpDeletesOnlyDatedFilesOlderThanTheDaysKept) {
  // Today is 15 December 2026.
  const Strings names = {
      "20261204.log", "20261204.bkg",       "20261205.log", "20261205.bkg", "20261215.log",
      "20261215.bkg", "19700101.log",       "20261300.log", "20261200.log", "notadate.log",
      "20261204.txt", "429496749861204.log"};  // wraps to 2026-12-04 in 32 bits
  struct Case {
    unsigned days;
    Strings deleted;
  };
  const Case cases[] = {
      {10, {"20261204.log", "20261204.bkg"}},
      {0, {"20261204.log", "20261204.bkg", "20261205.log", "20261205.bkg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    for (const std::string& name : names)
      WriteFile(LogFolder() + "/" + name, "x");
    ::mkdir((LogFolder() + "/20200101.log").c_str(), 0755);  // a folder is left alone
    FileLocation folder = LocationAt(LogFolder());
    Log::CleanUpDirectoryByDate(folder, AdviceFileTypes::Log(), c.days);
    Log::CleanUpDirectoryByDate(folder, AdviceFileTypes::BackLog(), c.days);
    for (const std::string& name : names) {
      bool expectDeleted = std::count(c.deleted.begin(), c.deleted.end(), name) != 0;
      EXPECT_EQ(Exists(LogFolder() + "/" + name), !expectDeleted) << name;
    }
    EXPECT_TRUE(Exists(LogFolder() + "/20200101.log"));
  }
}

TEST_F(ClientLogTest, AgentStartIntoExistingFileAddsEmptyLineAndBanner) {
  Log::MakeEntry(U8("first run"));
  client_log_internal::ResetForTesting();  // as a new process
  Log::MakeEntry(U8("second run"));
  std::string text = ReadFile(DayFile("20261215"));
  EXPECT_NE(text.find("   first run\n\n" + std::string(kSeparatorLine) + "\n"), std::string::npos);
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 1), std::string::npos);  // one mark, at the start
  EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   second run"}));

  // Close and reopen within the process: no new banner, the header is written again.
  Log::Close();
  Log::MakeEntry(U8("after close"));
  EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   second run", "At 10:00:00 +0000 - ",
                                  "   after close"}));
}

TEST_F(ClientLogTest, EntryThatCannotBeWrittenIsDroppedAndTheNextOneWorks) {
  ASSERT_EQ(RunCommand("rm -r " + ShellQuote(LogFolder())), 0);
  EXPECT_NO_THROW(Log::MakeEntry(U8("lost")));
  EXPECT_NO_THROW(Log::MakeL8BitEntry("lost too"));
  ASSERT_EQ(::mkdir(LogFolder().c_str(), 0755), 0);
  Log::MakeEntry(U8("kept"));
  EXPECT_EQ(BannerLines(DayFile("20261215")).at(1), "Current Date: December 15, 2026");
  EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   kept"}));
}

// A write that fails part-way (here the file-size limit, as a full disk would) leaves no
// part of its entry; the next entry is written whole after the text before it.
TEST_F(ClientLogTest, AnEntryCutOffByAFailedWriteLeavesNothing) {
  Log::MakeEntry(U8("before"));
  const std::string file = DayFile("20261215");
  const std::string before = ReadFile(file);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit tight = saved;
  tight.rlim_cur = before.size() + 16;
  void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  Advance(1);  // a header and a body: more than fits
  EXPECT_NO_THROW(Log::MakeEntry(TextRef(std::string(200, 'x'))));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(ReadFile(file), before);
  Log::MakeEntry(U8("after"));
  const std::string after = ReadFile(file);
  ASSERT_EQ(after.compare(0, before.size(), before), 0);
  EXPECT_EQ(after.substr(before.size()), "At 10:00:01 +0000 - \n   after\n");
}

TEST_F(ClientLogTest, EightBitEntryAndShutdownEntry) {
  Log::MakeL8BitEntry("plain ascii");
  Log::ClientShutdown(U8("Requested by service"));
  EXPECT_EQ(BodyLines(), (Strings{"At 10:00:00 +0000 - ", "   plain ascii",
                                  "   Client shutdown (Requested by service)"}));
  AutoUString<UTF8> saved;
  bool found = false;
  GetSettingValueString(U8("_ORVClient_LastShutdown_Reason"), saved, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(StringOf(saved), "Requested by service");
}

TEST_F(ClientLogTest, HeaderTimeAndDayFollowTheLocalZone) {
  ORV_REQUIRE_TOOL("date");
  ORV_REQUIRE_PEER(
      Exists("/usr/share/zoneinfo/America/New_York") && Exists("/usr/share/zoneinfo/Asia/Kolkata"),
      "the zone files of tzdata");
  const char* zones[] = {"America/New_York", "Asia/Kolkata"};
  const int64_t moments[] = {
      GmtSeconds(2026, January, 15, 12),   // standard time
      GmtSeconds(2026, July, 15, 12),      // summer time in New York
      GmtSeconds(2026, December, 15, 3),   // still the 14th in New York
      GmtSeconds(2026, December, 15, 20),  // already the 16th in Kolkata
      GmtSeconds(2024, February, 29, 23, 59, 59),
  };
  for (const char* zone : zones) {
    for (int64_t moment : moments) {
      std::string when = std::to_string(moment);
      std::string expectedHeader =
          CheckedOutput("TZ=" + std::string(zone) + " date -d @" + when + " +'At %H:%M:%S %z'");
      std::string expectedDay =
          CheckedOutput("TZ=" + std::string(zone) + " date -d @" + when + " +%Y%m%d");
      SCOPED_TRACE(std::string(zone) + " @" + when);
      RunAlone([&] {
        ::setenv("TZ", zone, 1);
        ::tzset();
        client_log_fixture::gNowSeconds = moment;
        CopiedUString<UTF8> header;
        Log::TimestampStartMsg(header);
        ORV_CHILD_REQUIRE(StringOf(header) + "\n" == expectedHeader);
        ORV_CHILD_REQUIRE(StringOf(LogDate(0).PathLocation().Name().BaseNameString()) + "\n" ==
                          expectedDay);
        return std::string();
      });
    }
  }
}

// ---- the action echo ------------------------------------------------------------------

class FakeActionServices : public ClientLogActionServices {
 public:
  bool CommandKeyword(ActionCommandType type, std::string& keyword) const override {
    static const std::map<ActionCommandType, std::string> table = {{7, "wait"}, {9, "delete"}};
    auto it = table.find(type);
    if (it == table.end())
      return false;
    keyword = it->second;
    return true;
  }
  void ActionIds(uint32_t actionIndex, uint64_t& contentId, bool& subAction,
                 uint64_t& leaderContentId) const override {
    contentId = actionIndex == 2 ? 812 : 4711;
    subAction = actionIndex == 2;
    leaderContentId = 800;
  }
  const Site* ActionSite() const override { return site; }
  const Site* site = nullptr;
};

class ClientLogEchoTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    SetClientLogActionServices(&services);
  }
  void TearDown() override {
    SetClientLogActionServices(nullptr);
    ClientLogFixture::TearDown();
  }
  // The body lines without headers.
  Strings Echoes() const {
    Strings out;
    for (const std::string& line : BodyLines())
      if (line.rfind("At ", 0) != 0)
        out.push_back(line);
    return out;
  }
  FakeActionServices services;
};

TEST_F(ClientLogEchoTest, EchoTextsUnderNormalAndCommandOnlyLogging) {
  struct Case {
    std::function<void(EchoLog&)> call;
    const char* expected;  // null: nothing written
  };
  const UStringRef<UTF8> cmd = U8("wait /bin/true");
  const Case cases[] = {
      {[&](EchoLog& l) { l.BaseLogEchoStarted(cmd, 1, 7, NormalActionLogging); },
       "   Command started - wait wait /bin/true (action:4711)"},
      {[&](EchoLog& l) { l.BaseLogEchoStarted(cmd, 1, 7, CommandOnlyActionLogging); },
       "   Command started - wait (action:4711)"},
      {[&](EchoLog& l) { l.BaseLogEchoSuccess(cmd, 2, 7, CommandOnlyActionLogging); },
       "   Command succeeded wait (group:800,action:812)"},
      {[&](EchoLog& l) {
         l.BaseLogEchoSuccess(U8("exit code=0"), cmd, 1, 7, CommandOnlyActionLogging);
       },
       "   Command succeeded (exit code=0) wait (action:4711)"},
      {[&](EchoLog& l) {
         l.BaseLogEchoSuccess(U8(""), cmd, kNoActionIndex, 7, CommandOnlyActionLogging);
       },
       "   Command succeeded wait "},
      {[&](EchoLog& l) { l.BaseLogEchoFailure(U8(""), cmd, 1, 9, CommandOnlyActionLogging); },
       "   Command failed delete (action:4711)"},
      {[&](EchoLog& l) { l.BaseLogEchoSubstitutionFailure(cmd, 1, 9, CommandOnlyActionLogging); },
       "   Command failed (Relevance substitution failed) delete (action:4711)"},
      {[&](EchoLog& l) { l.BaseLogEcho(U8(""), cmd, 1, 9, NormalActionLogging); },
       "   delete wait /bin/true (action:4711)"},
      {[&](EchoLog& l) { l.BaseLogEchoNotPaused(cmd, 1, 9, CommandOnlyActionLogging); },
       "   Not paused delete (action:4711)"},
      {[&](EchoLog& l) { l.BaseLogEchoStarted(cmd, 1, 12345, NormalActionLogging); }, nullptr},
  };
  EchoLog echo;
  for (const Case& c : cases) {
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    c.call(echo);
    if (c.expected == nullptr) {
      EXPECT_FALSE(Exists(DayFile("20261215")));
      continue;
    }
    EXPECT_EQ(Echoes(), (Strings{c.expected}));
  }
}

TEST_F(ClientLogEchoTest, PausedIsWrittenOnceUntilAnotherEchoFollows) {
  Site* site = MakeSite("ActionSite", OperatorSite(1));
  services.site = site;
  EchoLog echo;
  const UStringRef<UTF8> cmd = U8("pause while {true}");
  for (int i = 0; i < 3; ++i)
    echo.BaseLogEchoPaused(cmd, 1, 7, CommandOnlyActionLogging);
  echo.BaseLogEchoSuccess(cmd, 1, 7, CommandOnlyActionLogging);
  echo.BaseLogEchoPaused(cmd, 1, 7, CommandOnlyActionLogging);
  EXPECT_EQ(
      BodyLines(),
      (Strings{"At 10:00:00 +0000 - ActionSite (" + StringOf(site->SiteLocatorDecoded()) + ")",
               "   Paused wait (action:4711)", "   Command succeeded wait (action:4711)",
               "   Paused wait (action:4711)"}));
}

// ---- content items --------------------------------------------------------------------

struct FakeItem {
  LoggedContentItem item;
};

class FakeContentItems : public ClientLogContentItems {
 public:
  LoggedContentItem Describe(const MessageLocation& location) const override {
    return reinterpret_cast<const FakeItem*>(&location)->item;
  }
};

const MessageLocation& AsLocation(const FakeItem& item) {
  return *reinterpret_cast<const MessageLocation*>(&item);
}

TEST_F(ClientLogTest, ContentItemEntries) {
  std::string emsg = root.Path() + "/emsg.log";
  SetTextSetting("_ORVClient_EMsg_Detail", "10");
  SetTextSetting("_ORVClient_EMsg_File", emsg);
  EMsg::SetLogDetail();
  FakeContentItems items;
  SetClientLogContentItems(&items);
  Site* site = MakeSite("patches", OperatorSite(1));
  FakeItem withSite{{true, "Update the widget", 99, site}};
  FakeItem statusItem{{true, "Status Of Action 12", 100, site}};
  FakeItem noSite{{true, "Lonely item", 101, nullptr}};
  FakeItem noSubject{{false, "", 102, site}};

  LogMessage::LocationRelevant(AsLocation(withSite), true, false, RelevanceChanged);
  LogMessage::LocationRelevant(AsLocation(statusItem), true, false, RelevanceChanged);
  LogMessage::LocationRelevant(AsLocation(noSite), true, false, RelevanceChanged);
  LogMessage::LocationRelevant(AsLocation(withSite), false, false, RelevanceLogReason(4));
  LogMessage::LocationRelevant(AsLocation(withSite), false, true, RelevanceChanged);
  LogMessage::LocationUserRead(AsLocation(noSubject), false);
  LogMessage::LocationDelete(AsLocation(withSite), false);
  SetClientLogContentItems(nullptr);

  EXPECT_EQ(BodyLines(),
            (Strings{"At 10:00:00 +0000 - patches (" + StringOf(site->SiteLocatorDecoded()) + ")",
                     "   Relevant - Update the widget (pragle:99)",
                     "   Fixed - Update the widget (pragle:99)", "   UnRead -  (pragle:102)",
                     "   Restored - Update the widget (pragle:99)"}));
  // An item without a site reaches only the diagnostic log; status items neither log.
  std::string diagnostic = ReadFile(emsg);
  EXPECT_NE(diagnostic.find("Relevant - Lonely item (pragle:101)"), std::string::npos);
  EXPECT_NE(diagnostic.find("Relevant - Update the widget (pragle:99)"), std::string::npos);
  EXPECT_EQ(diagnostic.find("Status Of Action"), std::string::npos);
}

TEST_F(ClientLogTest, DownloadEntriesShowTheSchemeThatWasUsed) {
  Site* site = MakeSite("files", OperatorSite(1));
  LogMessage::SuccessfullDownload(*site, URLPath(U8("http://relay.example/a/b.zip")), true,
                                  LocationAt(root.Path() + "/x/stored.zip"));
  LogMessage::UnsuccessfullDownload(*site, URLPath(U8("https://relay.example/c")), false,
                                    LocationAt(root.Path() + "/x/c.bin"));
  LogMessage::SiteUnsubscribe(*site);
  Strings body = BodyLines();
  ASSERT_EQ(body.size(), 4u);
  EXPECT_EQ(body[1], "   Downloaded 'https://relay.example/a/b.zip' as 'stored.zip'");
  EXPECT_EQ(body[2], "   Failed downloading 'http://relay.example/c' as 'c.bin'");
  EXPECT_EQ(body[3], "   Unsubscribed from PragSite and delete pragles.");
}

TEST_F(ClientLogTest, DaysKeptAreSavedAsFourNativeBytesAndStayInRange) {
  EchoLog log;
  log.BaseLogDays(37);
  {
    FileWritingPath out(LocationAt(root.Path() + "/days"), OpenNewFileOrAsNewFile);
    FileWriter writer(out, 0);
    log.BaseSaveOptions(writer);
  }
  EXPECT_EQ(ReadFile(root.Path() + "/days"), std::string("\x25\x00\x00\x00", 4));
  log.BaseDefaults();
  EXPECT_EQ(log.BaseLogDays(), 90u);
  {
    FileReadingPath in(LocationAt(root.Path() + "/days"), false);
    FileReader reader(in, 0);
    log.BaseLoadOptions(reader);
  }
  EXPECT_EQ(log.BaseLogDays(), 37u);

  struct Case {
    unsigned start;
    bool increment;
    unsigned after;
  };
  for (Case c : {Case{365, true, 366}, Case{366, true, 366}, Case{400, true, 400},
                 Case{1, false, 0}, Case{0, false, 0}}) {
    log.BaseLogDays(c.start);
    c.increment ? log.BaseIncrementLogDays() : log.BaseDecrementLogDays();
    EXPECT_EQ(log.BaseLogDays(), c.after) << c.start;
  }
}

}  // namespace

}  // namespace orv::control
