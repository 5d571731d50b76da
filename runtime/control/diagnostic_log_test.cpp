/*
 * Checks the event log from outside, by storing settings, firing events and reading back the files
 * that appear. The fixture gives each test its own settings root and folder and resets the log's
 * process-wide state around it; Configure is the usual way from a setting to the running log.
 * LinesOf and TextsOf turn file contents back into stamps and texts, failing on malformed lines,
 * so the tests can compare plain lists. A table of events drives the wording and level test, while
 * the others cover thresholds, re-reading of settings, time zones, rotation and failed writes.
 */
#include "runtime/control/diagnostic_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/instant.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_store.h"
#include "trust/registry/site_map_holder.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::control {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// The site registry reports sites that fail to load through it.
static_assert(
    std::is_convertible_v<decltype(&EMsg::GenericMessage), SiteMapHolder::MessageCallback>);

// One line as the log writes it: the time stamp, a blank, the text, a blank, a line feed.
const std::regex kLine(
    R"(((?:Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d\d (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}) (.*) )");

// One parsed line without its framing blanks and line feed. LinesOf fills it by position from the
// two groups of kLine, so the order of the members matters.
struct Line {
  std::string stamp;
  std::string text;
};

// The lines of a log file; a line that does not have the log's form fails the test.
std::vector<Line> LinesOf(const std::string& contents) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < contents.size()) {
    std::size_t end = contents.find('\n', at);
    // An EXPECT, because gtest's fatal ASSERT forms cannot be used in a function that returns a
    // value; the break below ends the loop instead. Going on would set the position to npos + 1,
    // which is 0, and the loop would never end.
    EXPECT_NE(end, std::string::npos) << "unterminated line in: " << contents;
    if (end == std::string::npos)
      break;
    // The line feed is cut off here, which is why kLine ends with the blank that stands before it.
    std::string raw = contents.substr(at, end - at);
    std::smatch m;
    // The whole line must match. The text group is greedy and gives up only the final blank, so
    // blanks belonging to the text itself are kept and compared.
    if (std::regex_match(raw, m, kLine))
      lines.push_back({m[1], m[2]});
    else
      ADD_FAILURE() << "not a log line: [" << raw << "]";
    // A malformed line is recorded as a failure and skipped, so the lines after it are still
    // collected.
    at = end + 1;
  }
  return lines;
}

// Leaves out the stamps, so that expected lists do not depend on the time of the run. Empty
// contents give an empty list.
std::vector<std::string> TextsOf(const std::string& contents) {
  std::vector<std::string> texts;
  for (const Line& line : LinesOf(contents))
    texts.push_back(line.text);
  return texts;
}

// The log's level, size and file outlive a single test, so this fixture resets them on both sides
// of each one.
class DiagnosticLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireMainThread();
    emsg_internal::ResetState();
    // Makes the next read go to this test's settings root rather than to values cached earlier.
    OptionCache::The().MarkForReload();
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the log has let go of its file by the time the
    // temporary folder goes away.
    emsg_internal::ResetState();
    OptionCache::The().MarkForReload();
  }

  // Writes to the store only; the option cache has to be marked for reload before the log can see
  // the value. A failed ASSERT here leaves this function but not its caller.
  static void Store(const std::string& name, const std::string& value) {
    ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Set(
        U8("Client"), TextRef(name), TextRef(value), Instant::Now(), nullptr));
  }

  // Stores the settings that are given and has the log read them.
  void Configure(std::optional<std::string> detail, std::optional<std::string> file,
                 std::optional<std::string> maxSize = std::nullopt) {
    // A setting that is not given keeps what the test stored before; it does not go back to its
    // default.
    if (detail)
      Store("_ORVClient_EMsg_Detail", *detail);
    if (file)
      Store("_ORVClient_EMsg_File", *file);
    if (maxSize)
      Store("_ORVClient_EMsg_MaxSize", *maxSize);
    // Has to come after storing and before SetLogDetail, which would otherwise work from the
    // cached old values.
    OptionCache::The().MarkForReload();
    EMsg::SetLogDetail();
  }

  // True for folders as well as files.
  bool Exists(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }

  TemporarySettingsRoot root;
  TempFolder folder;
  // Uses folder, so it must be declared after it: members are initialised in order of declaration.
  // This is only a path, and the file appears with the first line written.
  std::string logPath = folder.File("events.txt");
};

// Every event with its words and level. Rows whose text is empty must write nothing.
struct Event {
  const char* name;
  // The lowest detail level at which the line must appear.
  unsigned level;
  // The exact text between the stamp and the closing blank, including any double blanks.
  std::string text;
  std::function<void()> emit;
};

// The order of the rows is the order in which the lines are expected in the file. The folder is
// needed because one event writes a full path.
std::vector<Event> AllEvents(const std::string& folder) {
  // Static, since the callables run after this function has returned and refer to the arrays by
  // pointer. The inner zero must survive in the text and the last one must not.
  static const uint32_t kParts[] = {12, 4, 0, 7, 0};
  // No non-zero part, so the event has to fall back to the plain version number.
  static const uint32_t kZeros[] = {0, 0, 0};
  // The callables copy this and the two values below; captured by reference they would be gone
  // when the events are fired.
  URL url(U8("http://relay.example/gather"));
  FileLocation file(TextRef(folder + "/a.txt"));
  FileName name = file.Name();
  return {
      {"permissions", 1, "Velkor needs a minimal set of access privileges to operate.",
       [] { EMsg::DoesntHaveRequiredPermissions(); }},
      {"running", 3, "Running", [] { EMsg::SetStateRunning(); }},
      {"failed site", 2, "FailedToLoadSite siteA",
       [url] { EMsg::FailedToLoadSite(U8("siteA"), url); }},
      {"gathering", 9, "GatheringFromSite siteA", [] { EMsg::GatheringFromSite(U8("siteA")); }},
      {"gather file", 9, "Gathering file a.txt",
       [name] { EMsg::GatherSiteFile(U8("Gathering"), U8("file "), name); }},
      {"not relevant site", 2, "MastheadNotRelevant siteA",
       [url] { EMsg::MastheadNotRelevant(U8("siteA"), url); }},
      {"not relevant", 2, "MastheadNotRelevant", [] { EMsg::MastheadNotRelevant(); }},
      {"action site", 1, "FailedToLoadActionSite", [] { EMsg::FailedToLoadActionSite(); }},
      {"pausing", 3, "Pausing", [] { EMsg::Pausing(); }},
      {"resuming", 3, "Resuming", [] { EMsg::Resuming(); }},
      {"evaluation exception", 1, "UnexpectedEvaluationException",
       [] { EMsg::UnexpectedEvaluationException(); }},
      {"relay select", 4, "Relay Selection:  probing", [] { EMsg::RelaySelect(U8("probing")); }},
      {"relay select two", 4, "Relay Selection:  chose relay2",
       [] { EMsg::RelaySelect(U8("chose"), U8("relay2")); }},
      {"relay authentication", 4, "Relay Authentication:  refused",
       [] { EMsg::RelayAuthentication(U8("refused")); }},
      {"masthead load", 2, "MastheadLoadFailure", [] { EMsg::MastheadLoadFailure(); }},
      {"masthead incompatible", 2, "MastheadIncompatible", [] { EMsg::MastheadIncompatible(); }},
      {"masthead signature", 2, "MastheadInvalidSignature",
       [] { EMsg::MastheadInvalidSignature(); }},
      {"masthead signature text", 2, "MastheadInvalidSignature expired",
       [] { EMsg::MastheadInvalidSignature(U8("expired")); }},
      {"disk full", 1, "DiskFullError", [] { EMsg::DiskFullError(); }},
      {"file permission", 1, "FilePermissionError", [] { EMsg::FilePermissionError(); }},
      {"format", 2, "FormatError", [] { EMsg::FormatError(); }},
      {"file io", 2, "FileIOError", [] { EMsg::FileIOError(); }},
      {"unexpected", 1, "UnexpectedError", [] { EMsg::UnexpectedError(); }},
      {"debug", 10, "DebugMessage hello", [] { EMsg::DebugMessage(U8("hello")); }},
      {"debug two", 10, "DebugMessage  first second",
       [] { EMsg::DebugMessage(U8("first"), U8("second")); }},
      {"debug location", 10, "DebugMessage  at " + folder + "/a.txt",
       [file] { EMsg::DebugMessage(U8("at"), file); }},
      {"debug name", 10, "DebugMessage  named a.txt",
       [name] { EMsg::DebugMessage(U8("named"), name); }},
      {"post report", 5, "PostReportError 503", [] { EMsg::PostReportError(U8("503")); }},
      {"registration url", 1, "MissingRegistrationUrl", [] { EMsg::MissingRegistrationUrl(); }},
      {"action error", 2, "ActionError bad", [] { EMsg::ActionError(U8("bad")); }},
      {"replace masthead", 2, "ReplaceMastheadFailed", [] { EMsg::ReplaceMastheadFailed(); }},
      {"registration", 5, "RegistrationFailed", [] { EMsg::RegistrationFailed(); }},
      {"synchronisation", 3, "SiteSynchronization: siteA 17",
       [] { EMsg::SiteSynchronization(U8("siteA"), U8("17")); }},
      {"download success", 3, "Download success: a.bin 42",
       [] { EMsg::DownloadSuccess(U8("a.bin"), U8("42")); }},
      {"download error", 3, "Download error: a.bin 404",
       [] { EMsg::DownloadError(U8("a.bin"), U8("404")); }},
      {"unregistered", 5, "Running Unregistered", [] { EMsg::Unregistered(); }},
      {"command", 10, "NewCommandArrived 7 0 4294967295",
       [] { EMsg::NewCommandUsed(7, 0, 4294967295u); }},
      {"action debug", 10, "ActionDebugMessage: (action:18446744073709551615) step",
       [] { EMsg::ActionDebugMessage(18446744073709551615ull, U8("step")); }},
      {"plain version", 10, "New action site version 42",
       [] { EMsg::NewActionSiteVersion(42, ConstManyVersionRef()); }},
      {"zero many version", 10, "New action site version 43",
       [] { EMsg::NewActionSiteVersion(43, ConstManyVersionRef(kZeros, kZeros + 3)); }},
      {"many version", 10, "New action site many version 12,4,0,7",
       [] { EMsg::NewActionSiteVersion(44, ConstManyVersionRef(kParts, kParts + 5)); }},
      {"verbose", 1000, "VerboseMessage chatter", [] { EMsg::VerboseMessage(U8("chatter")); }},
      {"finished site", 2000, "Evaluation complete for site: siteA",
       [] { EMsg::EvaluationFinishedSite(U8("siteA")); }},
      {"finished no site", 2000, "", [] { EMsg::EvaluationFinishedSite(U8("")); }},
      {"suspend empty", 20,
       "Evaluation stopped, saving site and file: <no site>, <no file>, offset = 12",
       [] { EMsg::EvaluationSuspend(U8(""), U8(""), 12, false); }},
      {"suspend action site", 20,
       "Evaluation stopped, saving site and file: siteA, 5.fxq, offset = 0 (Action site "
       "resume point)",
       [] { EMsg::EvaluationSuspend(U8("siteA"), U8("5.fxq"), 0, true); }},
      {"skip site", 20, "Evaluation resuming, skipping site: <no site>",
       [] { EMsg::EvaluationResumeSkipSite(U8("")); }},
      {"skip file", 20, "Evaluation resuming, skipping file: 5.fxq",
       [] { EMsg::EvaluationResumeSkipFile(U8("5.fxq")); }},
      {"no site", 20,
       "Evaluation resuming, Saved site not found or changed, resuming at start of site loop",
       [] { EMsg::EvaluationResumeNoSite(); }},
      {"no file", 20,
       "Evaluation resuming, Saved file not found or changed, resuming at start of file loop",
       [] { EMsg::EvaluationResumeNoFile(); }},
      {"at site", 20, "Evaluation resuming at site: <no site>",
       [] { EMsg::EvaluationResumeAtSite(U8("")); }},
      {"at file", 20, "Evaluation resuming at file: <no file>",
       [] { EMsg::EvaluationResumeAtFile(U8("")); }},
      {"unsidelined", 5, "UnSideLined file: a.txt",
       [file] { EMsg::EvaluationUnSideLinedFile(file); }},
      {"sidelined", 5, "SideLined file: a.txt", [file] { EMsg::EvaluationSideLinedFile(file); }},
      {"not marked", 20, "Evaluation resume postponed, site not marked for evaluation: <no site>",
       [] { EMsg::EvaluationResumeSiteNotMarked(U8("")); }},
      {"at offset", 20, "Evaluation resuming at 5000000000",
       [] { EMsg::EvaluationResumeAtOffset(5000000000ull); }},
      {"file time", 2000, "5.fxq 12ms", [] { EMsg::EvaluationFileTime(U8("5.fxq"), U8("12ms")); }},
      {"file time no name", 2000, "", [] { EMsg::EvaluationFileTime(U8(""), U8("12ms")); }},
      {"file time no time", 2000, "", [] { EMsg::EvaluationFileTime(U8("5.fxq"), U8("")); }},
      {"reset resume", 20, "Evaluation resume state reset", [] { EMsg::ResetResumeState(); }},
      {"connection", 100, "Client detected possible network connection event.",
       [] { EMsg::ConnectionEvent(); }},
      {"download debug", 500, "Download debug (action 9) chunk",
       [] { EMsg::DownloadDebug(U8("chunk"), 9); }},
      {"safe log no action", 10, "DebugMessage chunk",
       [] { EMsg::ActionDownloadSafeLog(U8("chunk"), 0); }},
      {"safe log action", 500, "Download debug (action 3) chunk",
       [] { EMsg::ActionDownloadSafeLog(U8("chunk"), 3); }},
      {"generic", 7, "siteB cannot load",
       [] { EMsg::GenericMessage(U8("siteB"), U8("cannot load"), 7); }},
      {"one part", 1, "plain", [] { Log(U8("plain"), 1); }},
      {"three parts", 3, "a b c", [] { Log(U8("a"), U8("b"), U8("c"), 3); }},
  };
}

TEST_F(DiagnosticLogTest, EachEventIsWordedAndWrittenOnlyUpToTheDetailLevel) {
  std::vector<Event> events = AllEvents(folder.Path());
  // The values include pairs on either side of a threshold, such as 19 and 20, 499 and 500, 1999
  // and 2000, and end with the largest 32-bit number.
  for (unsigned detail : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 10u, 19u, 20u, 100u, 499u, 500u, 1000u, 1999u,
                          2000u, 4294967295u}) {
    SCOPED_TRACE("detail " + std::to_string(detail));
    // Leaves only this round's lines in the file. In the first round there is nothing to remove
    // and the failure is ignored.
    unlink(logPath.c_str());
    Configure(std::to_string(detail), logPath);
    ASSERT_EQ(EMsg::GetLogDetail(), detail);
    std::vector<std::string> expected;
    // Every event is fired at every detail level, so one that writes when it should stay silent
    // shows up as an extra line.
    for (const Event& event : events) {
      event.emit();
      // Restates the log's level rule independently and leaves out rows that must write nothing.
      // At detail 4 the list holds the non-empty rows of levels 1 to 4.
      if (detail != 0 && event.level <= detail && !event.text.empty())
        expected.push_back(event.text);
    }
    // Happens at detail 0 only, as level 1 already has events. The log must then not even create
    // the file.
    if (expected.empty()) {
      EXPECT_FALSE(Exists(logPath));
      continue;
    }
    std::vector<std::string> written = TextsOf(ReadFile(logPath));
    // Compares whole lists, so a wrong order or a line written twice also fails.
    EXPECT_EQ(written, expected);
  }
}

TEST_F(DiagnosticLogTest, ThresholdsAndFilePathFollowTheDetailLevel) {
  struct Case {
    const char* detail;
    bool relaySelect;
    bool udp;
    bool pathShown;
  };
  // 3 and 4 enclose the relay threshold, 9 and 10 the UDP one. With "0" the file is still
  // configured, yet its path must not be shown.
  const Case cases[] = {{"0", false, false, false}, {"3", false, false, true},
                        {"4", true, false, true},   {"9", true, false, true},
                        {"10", true, true, true},   {"4294967295", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    Configure(c.detail, logPath);
    EXPECT_EQ(EMsg::GetRelaySelectMessageEnabled(), c.relaySelect);
    EXPECT_EQ(EMsg::GetUDPMessagesEnabled(), c.udp);
    EXPECT_EQ(StringOf(EMsg::GetLogFilePath()), c.pathShown ? logPath : "");
  }
}

TEST_F(DiagnosticLogTest, NothingIsWrittenWithoutLevelFileOrSize) {
  struct Case {
    const char* what;
    std::string detail;
    std::string file;
    std::string maxSize;
  };
  // Each row spoils one condition and keeps the others usable, so the silence can be put down to
  // that condition. A detail that is not a number has to behave like an off switch.
  const Case cases[] = {
      {"detail 0", "0", logPath, "1000"},
      {"no file", "2000", "", "1000"},
      {"size 0", "2000", logPath, "0"},
      {"detail not a number", "many", logPath, "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed for each row: SetLogDetail leaves size and file alone at level 0, so values from the
    // row before could otherwise carry over.
    emsg_internal::ResetState();
    Configure(c.detail, c.file, c.maxSize);
    // One event of level 1 and one of level 10; with detail 2000 both would pass the level test.
    EMsg::DoesntHaveRequiredPermissions();
    EMsg::DebugMessage(U8("x"));
    EXPECT_FALSE(Exists(logPath));
  }
}

TEST_F(DiagnosticLogTest, ChangedSettingsTakeEffectAtTheNextRead) {
  Configure("3", logPath);
  EMsg::Pausing();
  // Stored and marked for reload, but the log keeps its own level, still 3, until SetLogDetail
  // runs.
  Store("_ORVClient_EMsg_Detail", "2");
  OptionCache::The().MarkForReload();
  EMsg::Resuming();  // not read yet: still detail 3
  EMsg::SetLogDetail();
  EMsg::SetStateRunning();  // level 3 > 2
  std::string other = folder.File("other.txt");
  // Raises the level again and changes the file in one step; the following line must go to the new
  // file and leave the old one as it is.
  Configure("3", other);
  EMsg::SetStateRunning();
  // "Running" is missing here because it was fired once while the level was 2 and once after the
  // file had changed.
  EXPECT_EQ(TextsOf(ReadFile(logPath)), (std::vector<std::string>{"Pausing", "Resuming"}));
  EXPECT_EQ(TextsOf(ReadFile(other)), (std::vector<std::string>{"Running"}));
}

TEST_F(DiagnosticLogTest, LinesCarryTheLocalTimeOfWriting) {
  ORV_REQUIRE_TOOL("date");
  const char* previous = getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. The pointer's null test is still
  // used at the end to tell an unset variable from an empty one.
  std::string saved = previous != nullptr ? previous : "";
  // One zone with a half-hour offset, one west of UTC with daylight saving time, and UTC itself.
  for (const char* zone : {"Asia/Kolkata", "America/New_York", "UTC"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    // Called after each change of TZ, so that the stamp is made with the new zone.
    RefreshTimeZoneInfo();
    unlink(logPath.c_str());
    Configure("3", logPath);
    // The clock may pass into the next second during the write, so the seconds on both sides are
    // noted and each one between them is accepted. With 100 before and 101 after, two stamps would
    // be valid.
    int64_t before = Instant::Now().Microseconds() / 1000000;
    EMsg::SetStateRunning();
    int64_t after = Instant::Now().Microseconds() / 1000000;
    std::string contents = ReadFile(logPath);
    // The last 10 characters are a blank, the 7 letters, a blank and the line feed.
    EXPECT_EQ(contents.substr(contents.size() - 10), " Running \n");
    // These three bytes are the UTF-8 byte-order mark.
    EXPECT_NE(contents.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<Line> lines = LinesOf(contents);
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::string> accepted;
    // LC_ALL=C makes date print English day and month names, as the log does. Its output ends with
    // a line feed, so one is added to the stamp in the comparison below.
    for (int64_t second = before; second <= after; ++second)
      accepted.push_back(CheckedOutput("LC_ALL=C TZ=" + std::string(zone) + " date -d @" +
                                       std::to_string(second) + " +'%a, %d %b %Y %H:%M:%S %z'"));
    bool matched = false;
    for (const std::string& text : accepted)
      matched = matched || text == lines[0].stamp + "\n";
    EXPECT_TRUE(matched) << lines[0].stamp << " vs " << accepted.front();
  }
  // The environment belongs to the whole process, so the zone is put back for later tests and then
  // refreshed.
  if (previous != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  RefreshTimeZoneInfo();
}

// ---------------------------------------------------------------------------------------
// Rotation.

TEST_F(DiagnosticLogTest, AFileBeyondTheLimitMovesToTheNumberedBackups) {
  // One byte over the limit of 100 set below, so the first event must already move the file.
  WriteFile(logPath, std::string(101, 'L'));
  // Fills all ten backup places, so the rotation has to discard one.
  for (int generation = 0; generation <= 9; ++generation)
    WriteFile(logPath + "." + std::to_string(generation), "gen " + std::to_string(generation));
  Configure("3", logPath, "100");

  EMsg::SetStateRunning();

  EXPECT_EQ(TextsOf(ReadFile(logPath)), (std::vector<std::string>{"Running"}));
  EXPECT_EQ(ReadFile(logPath + ".0"), std::string(101, 'L'));
  // Each backup has moved up by one: ".1" holds "gen 0" and ".9" holds "gen 8", while the former
  // "gen 9" is gone.
  for (int generation = 1; generation <= 9; ++generation)
    EXPECT_EQ(ReadFile(logPath + "." + std::to_string(generation)),
              "gen " + std::to_string(generation - 1));
  EXPECT_FALSE(Exists(logPath + ".10"));
}

TEST_F(DiagnosticLogTest, AFileUpToTheLimitIsAppendedTo) {
  Configure("3", logPath, "100");
  WriteFile(logPath, std::string(100, 'L'));
  EMsg::Pausing();  // exactly at the limit: appended, now beyond it
  std::string contents = ReadFile(logPath);
  EXPECT_EQ(contents.substr(0, 100), std::string(100, 'L'));
  // The filler has no line feed and so runs straight into the stamp; it is cut off before the rest
  // is parsed as a log line.
  EXPECT_EQ(TextsOf(contents.substr(100)), (std::vector<std::string>{"Pausing"}));
  EXPECT_FALSE(Exists(logPath + ".0"));

  EMsg::Resuming();  // beyond: rotated first; only the live file and ".0" so far
  EXPECT_EQ(TextsOf(ReadFile(logPath)), (std::vector<std::string>{"Resuming"}));
  // The backup is the whole former file, the filler and the "Pausing" line together.
  EXPECT_EQ(ReadFile(logPath + ".0"), contents);
  EXPECT_FALSE(Exists(logPath + ".1"));
}

TEST_F(DiagnosticLogTest, RepeatedRotationsKeepTheTenNewestBackups) {
  // With a limit of 1 byte any written line is too much, so each write after the first one
  // rotates.
  Configure("3", logPath, "1");
  for (int i = 0; i < 13; ++i) {
    std::string text = "line " + std::to_string(i);
    Log(TextRef(text), 3);
  }
  EXPECT_EQ(TextsOf(ReadFile(logPath)), (std::vector<std::string>{"line 12"}));
  for (int generation = 0; generation <= 9; ++generation)
    EXPECT_EQ(TextsOf(ReadFile(logPath + "." + std::to_string(generation))),
              (std::vector<std::string>{"line " + std::to_string(11 - generation)}));
  EXPECT_FALSE(Exists(logPath + ".10"));
}

TEST_F(DiagnosticLogTest, TheSizeLimitNeverExceedsTheOptionsMaximum) {
  // Written out again instead of shared with the log, so that a change of the limit there makes
  // this test fail.
  constexpr uint64_t kMaximum = 104857600;
  EXPECT_EQ(emsg_internal::LogSize(), kMaximum);  // before any settings were read

  // A larger configured size is taken as the maximum: a sparse file one byte beyond it is
  // rotated, one exactly at it is not.
  Configure("3", logPath, "4294967295");
  EXPECT_EQ(emsg_internal::LogSize(), kMaximum);
  ASSERT_EQ(truncate(logPath.c_str(), 0), -1);  // not there yet
  // truncate does not create a file, so an empty one is made before it is stretched to the full
  // size.
  WriteFile(logPath, "");
  ASSERT_EQ(truncate(logPath.c_str(), kMaximum), 0);
  // The file is exactly at the limit, so this line is appended and takes it beyond; the next event
  // then has to rotate.
  EMsg::Pausing();
  EXPECT_FALSE(Exists(logPath + ".0"));
  EMsg::Resuming();
  EXPECT_TRUE(Exists(logPath + ".0"));
  EXPECT_EQ(TextsOf(ReadFile(logPath)), (std::vector<std::string>{"Resuming"}));

  Configure("3", logPath, "2048");
  EXPECT_EQ(emsg_internal::LogSize(), 2048u);
  // 4096 is stored, but SetLogDetail returns at level 0 before it reads the size, so 2048 stays.
  Configure("0", logPath, "4096");  // level 0 leaves the size as it was
  EXPECT_EQ(emsg_internal::LogSize(), 2048u);
}

// ---------------------------------------------------------------------------------------
// Failures.

TEST_F(DiagnosticLogTest, LinesThatCannotBeWrittenAreDroppedAndTheLogGoesOn) {
  std::string missing = folder.File("gone/events.txt");
  Configure("3", missing);
  EXPECT_NO_THROW(EMsg::SetStateRunning());  // no folder: dropped
  // Creating the folder is enough: the log kept its file location after the failed write, and no
  // new SetLogDetail is needed.
  ASSERT_EQ(mkdir(folder.File("gone").c_str(), 0755), 0);
  EMsg::Pausing();
  ASSERT_EQ(unlink(missing.c_str()), 0);  // moved away by someone: the next line makes it anew
  EMsg::Resuming();
  // "Pausing" went away with the deleted file, so only the line written afterwards is found.
  EXPECT_EQ(TextsOf(ReadFile(missing)), (std::vector<std::string>{"Resuming"}));

  // A folder where the file should be: nothing can be written, nothing is thrown.
  Configure("3", folder.Path());
  EXPECT_NO_THROW(EMsg::SetStateRunning());
}

}  // namespace

}  // namespace orv::control
