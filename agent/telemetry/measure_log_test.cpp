/*
 * Exercises the measurement log against real files in a temporary folder, checking both the exact
 * bytes written and what the readers make of them. LogFixture supplies a logger with its three
 * files, App writes records with a fixed modification time, and Events walks the log to its end
 * through a fresh stream. Several tests write damaged or half-finished logs directly, and one
 * kills a forked writer in the middle of a record. Expected offsets are byte lengths of the lines
 * shown, with CR and LF included.
 */
#include "agent/telemetry/measure_log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

using namespace orv::system;
using namespace orv::base;

namespace orv::telemetry {

namespace {

Instant At(std::int64_t seconds) {
  return Instant(seconds * 1000000);
}

struct LogFixture {
  // Must stay ahead of log: members are initialised in order and log's paths come from folder.
  // Destruction runs the other way, so the logger's own Shutdown happens while folder still
  // exists.
  TempFolder folder;
  ClientMeasureLogger log{LocationAt(folder.File("measure.log")),
                          LocationAt(folder.File("measure.tmp")),
                          LocationAt(folder.File("measure.tim")), 300};
  std::string Text() const { return ReadFile(folder.File("measure.log")); }
  bool LogExists() const {
    struct stat info;
    // lstat looks at the name itself, so a symbolic link there would count as existing even with
    // its target gone.
    return ::lstat(folder.File("measure.log").c_str(), &info) == 0;
  }
  void App(LogMeasureEventType kind, std::int64_t seconds, unsigned count, const std::string& path,
           const std::string& version = "") {
    log.RecordEventApp(kind, At(seconds), count, TextRef(version), TextRef(path), At(1690000000));
  }
  // Every event of the application from the stream's start, as "kind@seconds:path".
  std::vector<std::string> Events(const std::string& name) {
    // A new stream starts at position 0, so each call replays the log from the base offset. A
    // missing log makes FindAppEvent throw out of here.
    MeasureLoggerStream stream;
    std::vector<std::string> out;
    while (log.FindAppEvent(TextRef(name), stream))
      out.push_back(std::to_string(stream.m_event.m_type) + "@" +
                    std::to_string(stream.m_event.m_time.Microseconds() / 1000000) + ":" +
                    stream.m_event.m_path);
    return out;
  }
};

TEST(MeasureLog, RecordsAreWrittenInTheirFormAndReadBack) {
  LogFixture f;
  f.App(ApplicationStart, 1700000000, 0, "/usr/bin/bash");  // not active: nothing
  EXPECT_FALSE(f.LogExists());
  f.log.Startup();
  f.App(ApplicationStart, 1700000000, 0, "/usr/bin/bash");
  f.App(ApplicationStart, 1700000001, 1, "/usr/bin/bash");
  f.App(ApplicationStart, 1700000001, 0, "/usr/bin/vim");
  f.App(ApplicationEnd, 1700000002, 2, "/usr/bin/bash");
  f.log.RecordEventReport(At(1700000003), 8);
  f.log.RecordEventFinish(At(1700000004));
  EXPECT_EQ(f.Text(),
            "S 1700000000,0,1690000000,0,,13,/usr/bin/bash\r\n"
            "S 1700000001,1,1690000000,0,,13,/usr/bin/bash\r\n"
            "S 1700000001,0,1690000000,0,,12,/usr/bin/vim\r\n"
            "E 1700000002,2,1690000000,0,,13,/usr/bin/bash\r\n"
            "> 1700000003,8\r\n"
            "F 1700000004,0\r\n");
  // The finish record flushes the instance still counted as an end at the latest time.
  EXPECT_EQ(f.Events("BASH"),
            (std::vector<std::string>{"1@1700000000:/usr/bin/bash", "1@1700000001:/usr/bin/bash",
                                      "2@1700000002:/usr/bin/bash", "2@1700000003:/usr/bin/bash",
                                      "3@1700000003:"}));
}

TEST(MeasureLog, AReportWithoutApplicationRecordsWritesNoMarker) {
  LogFixture f;
  f.log.Startup();
  f.App(ApplicationStart, 1700000000, 0, "/usr/bin/bash");
  f.log.RecordEventReport(At(1700000010), 4);
  f.log.RecordEventReport(At(1700000020), 5);  // no record since: marker 4 stands for 5
  EXPECT_EQ(f.Text(),
            "S 1700000000,0,1690000000,0,,13,/usr/bin/bash\r\n"
            "> 1700000010,4\r\n");
  f.log.RewindToMark(5);
  // The start line is 45 characters plus CR and LF, so the marker begins at byte 47.
  EXPECT_EQ(f.log.BaseOffset(), 47u);
  // The place is marker 4's but the time is report 5's, which only the logger's memory holds; the
  // log has no trace of it.
  EXPECT_EQ(f.log.m_startTime, At(1700000020));
  f.log.RewindToMark(0);  // no marker has number 0: the search stops at the first
  EXPECT_EQ(f.log.BaseOffset(), 0u);
  // No marker fits, so the time comes from the start record that precedes marker 4.
  EXPECT_EQ(f.log.m_startTime, At(1700000000));
}

TEST(MeasureLog, PurgeKeepsTheLogFromTheMarker) {
  LogFixture f;
  f.log.Startup();
  f.log.RecordEventReport(At(1700000000), 1);  // first line: purging to it does nothing
  f.App(ApplicationStart, 1700000001, 0, "/usr/bin/bash");
  f.log.RecordEventReport(At(1700000002), 2);
  f.App(ApplicationEnd, 1700000003, 1, "/usr/bin/bash");
  const std::string whole = f.Text();
  // Marker 1 stands at offset 0, which PurgeToMark takes as nothing to cut.
  f.log.PurgeToMark(1);
  EXPECT_EQ(f.Text(), whole);
  f.log.PurgeToMark(2);
  EXPECT_EQ(f.Text(),
            "> 1700000002,2\r\n"
            "E 1700000003,1,1690000000,0,,13,/usr/bin/bash\r\n");
  f.log.RewindToMark(2);
  // After the purge marker 2 is the first line, so its remembered offset has to be 0 and not its
  // former place.
  EXPECT_EQ(f.log.BaseOffset(), 0u);
}

TEST(MeasureLog, RecordFieldsByTheirLengths) {
  struct Case {
    const char* record;
    const char* name;
    bool ok;
    const char* version;
    const char* path;
  };
  // In the second row the lengths 3 and 15 carry commas through both version and path. In the last
  // row the name test passes, as a comma stands before "bash", but the 3 bytes of "/ab" end before
  // the record does, so the path check refuses it.
  const Case cases[] = {
      {"0,1690000000,0,,13,/usr/bin/bash", "bash", true, "", "/usr/bin/bash"},
      {"3,5,3,1,2,15,/opt/a,b/tool,x", "tool,x", true, "1,2", "/opt/a,b/tool,x"},
      {"0,5,0,,13,/usr/bin/bash", "ash", false, "", ""},  // not a whole component
      {"0,5,0,,13,/usr/bin/BASH", "bash", true, "", "/usr/bin/BASH"},
      {"x,5,0,,13,/usr/bin/bash", "bash", false, "", ""},    // count not a number
      {"0,5,0,,99,/usr/bin/bash", "bash", false, "", ""},    // path runs past the end
      {"0,5,4,ab,13,/usr/bin/bash", "bash", false, "", ""},  // version too long
      {"0,99999999999,0,,13,/usr/bin/bash", "bash", false, "", ""},
      {"bash", "bash", false, "", ""},
      {"0,5,0,,3,/ab,bash", "bash", false, "", ""},  // the path is not the tail
  };
  for (const Case& c : cases) {
    MeasureRecordFields f;
    // The fields are compared only on success, since a refused record leaves f at its defaults.
    EXPECT_EQ(ParseMeasureRecord(c.record, c.name, f), c.ok) << c.record;
    if (c.ok) {
      EXPECT_EQ(f.version, c.version) << c.record;
      EXPECT_EQ(f.path, c.path) << c.record;
    }
  }
}

TEST(MeasureLog, RestartClosesWithTheStampedTime) {
  struct Case {
    const char* stamp;
    bool finish;
  };
  // One good stamp, then the ways to be refused: zero, a stray letter, one above the 32-bit range,
  // an empty file, no file at all, and a trailing line feed, which is not a digit.
  const Case cases[] = {{"1700000000", true},   {"0", false}, {"17x", false},
                        {"4294967296", false},  {"", false},  {nullptr, false},
                        {"1700000000\n", false}};
  for (const Case& c : cases) {
    // A fresh folder for each stamp, so that a finish record from one case cannot show up in the
    // next.
    LogFixture f;
    if (c.stamp != nullptr)
      WriteFile(f.folder.File("measure.tim"), c.stamp);
    f.log.Startup();
    f.log.ProcessClientRestart();
    EXPECT_EQ(f.LogExists() ? f.Text() : "", c.finish ? "F 1700000000,0\r\n" : "")
        << (c.stamp ? c.stamp : "(none)");
  }
}

TEST(MeasureLog, TimeStampIsRewrittenOncePerPeriodOrWhenTheClockGoesBack) {
  LogFixture f;
  const std::string stamp = f.folder.File("measure.tim");
  // Startup is not called: stamping does not depend on the logger being active. The first sample
  // lies far more than a period after the unset last write, so it is written.
  f.log.SampleTimeStamp(At(1700000000));
  EXPECT_EQ(ReadFile(stamp), "1700000000");
  f.log.SampleTimeStamp(At(1700000300));  // within the period
  EXPECT_EQ(ReadFile(stamp), "1700000000");
  // One second beyond 1700000000 plus 300, the first moment at which the period has passed.
  f.log.SampleTimeStamp(At(1700000301));
  EXPECT_EQ(ReadFile(stamp), "1700000301");
  f.log.SampleTimeStamp(At(1700000100));  // the clock went back
  EXPECT_EQ(ReadFile(stamp), "1700000100");
}

TEST(MeasureLog, ShutdownEndsTheCountedInstancesAtTheLastSample) {
  LogFixture f;
  f.log.forEachCount = [](const std::function<void(const ClientMeasureLogger::Counted&)>& visit) {
    // Two running instances give two end records, numbered 2 and 1; the entry with count 0 gives
    // none, so vim is absent from the log below.
    visit({2, "", "/usr/bin/bash", At(1690000000)});
    visit({0, "", "/usr/bin/vim", At(1690000000)});
  };
  f.log.Startup();
  f.log.SampleTimeStamp(At(1700000050));
  f.log.Shutdown();
  EXPECT_FALSE(f.log.Active());
  EXPECT_EQ(f.Text(),
            "E 1700000050,2,1690000000,0,,13,/usr/bin/bash\r\n"
            "E 1700000050,1,1690000000,0,,13,/usr/bin/bash\r\n");
}

TEST(MeasureLog, DamagedLinesAreSkippedAndATruncatedTailReadsSafely) {
  LogFixture f;
  WriteFile(f.folder.File("measure.log"),
            "S 1700000000,0,1690000000,0,,13,/usr/bin/bash\r\n"
            "garbage line\r\n"
            "S 0,0,1690000000,0,,13,/usr/bin/bash\r\n"          // seconds 0
            "E 1700000001,9,1690000000,0,,12,/usr/bin/vim\r\n"  // an end never started
            "\xff\xfe\r\n"
            "E 1700000002,1,1690000000,0,,13,/usr/bin/bash\r\n"
            "S 1700000003,0,1690000000,0,,13,/usr/bi");  // cut while written
  // The end at 1700000002 still pairs with the first start, since the damaged lines between them
  // change no count.
  EXPECT_EQ(f.Events("bash"),
            (std::vector<std::string>{"1@1700000000:/usr/bin/bash", "2@1700000002:/usr/bin/bash"}));
  // The only vim record is an end without a start, so there is no count to lower and no event.
  EXPECT_EQ(f.Events("vim"), std::vector<std::string>{});
  ProcessCounts counts;
  std::uint64_t resume = 0;
  Instant first;
  Instant last;
  // True because no finish record stands in the log, so the walk runs to its last complete line.
  EXPECT_TRUE(f.log.EstablishInitialCounts(resume, 0, counts, TextRef("bash"), first, last));
  EXPECT_EQ(first, At(1700000000));
  EXPECT_EQ(last, At(1700000002));  // the cut record is no record
}

// A record whose write was cut short (a killed agent, a full disk) ends without its line
// ending: the readers stop before it, and the next append takes its place, so the half
// record neither counts nor runs into the record after it.
TEST(MeasureLog, ARecordCutWhileWrittenIsNoRecordAndTheNextAppendReplacesIt) {
  const std::string whole =
      "S 1700000000,0,1690000000,0,,13,/usr/bin/bash\r\n"
      "> 1700000001,2\r\n";
  // The second entry is complete but for its line feed and would parse if readers accepted it; the
  // last is a single byte, too short to carry a tag.
  const char* const cuts[] = {
      "> 1700000005,1",                                   // from marker 12: would read as marker 1
      "S 1700000005,0,1690000000,0,,13,/usr/bin/bash\r",  // all but the line feed
      "E 1700000005,1,1690000000,0,,13,/usr/bi",
      "S",
  };
  for (const char* cut : cuts) {
    LogFixture f;
    WriteFile(f.folder.File("measure.log"), whole + cut);
    EXPECT_EQ(f.Events("bash"), std::vector<std::string>{"1@1700000000:/usr/bin/bash"}) << cut;
    f.log.RewindToMark(1);  // the cut marker is not marker 1
    EXPECT_EQ(f.log.BaseOffset(), 0u) << cut;
    // Marker 2 is above 1, so the search ends there with offset 0 and the time of the start
    // record.
    EXPECT_EQ(f.log.m_startTime, At(1700000000)) << cut;
    ProcessCounts counts;
    std::uint64_t resume = 0;
    Instant first;
    Instant last;
    EXPECT_TRUE(f.log.EstablishInitialCounts(resume, 0, counts, TextRef("bash"), first, last));
    // The marker's time, the latest among the complete lines; the cut ones all say 1700000005.
    EXPECT_EQ(last, At(1700000001)) << cut;

    // A walk that stopped before the cut goes on with the record that replaces it.
    MeasureLoggerStream stream;
    ASSERT_TRUE(f.log.FindAppEvent(TextRef("bash"), stream)) << cut;
    // Finds no event but still moves the stream over the marker line, so it stands at byte 63,
    // exactly where the cut begins.
    ASSERT_FALSE(f.log.FindAppEvent(TextRef("bash"), stream)) << cut;
    EXPECT_EQ(stream.m_position, whole.size()) << cut;
    f.log.Startup();
    f.App(ApplicationEnd, 1700000009, 1, "/usr/bin/bash");
    const std::string end = "E 1700000009,1,1690000000,0,,13,/usr/bin/bash\r\n";
    // The cut bytes are gone and the new record starts in their place, which lets the waiting
    // stream read it from its old position.
    EXPECT_EQ(f.Text(), whole + end) << cut;
    ASSERT_TRUE(f.log.FindAppEvent(TextRef("bash"), stream)) << cut;
    EXPECT_EQ(stream.m_event.m_type, ApplicationEnd) << cut;
    EXPECT_EQ(stream.m_event.m_time, At(1700000009)) << cut;
  }
}

// The same with a real writer killed between the two halves of a record.
TEST(MeasureLog, AWriterKilledInTheMiddleOfARecordLeavesNoHalfRecord) {
  LogFixture f;
  f.log.Startup();
  f.App(ApplicationStart, 1700000000, 0, "/usr/bin/bash");
  const std::string before = f.Text();
  const std::string path = f.folder.File("measure.log");
  // The pipe tells the parent when the half record has been written, so the kill cannot come too
  // early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    // One less than sizeof is written below, because the array's closing zero byte is not part of
    // the record.
    const char half[] = "S 1700000001,1,1690000000,0,,13,/us";
    // _exit leaves without running destructors, so a failing child does not tear down its copy of
    // the fixture and touch the folder the parent still uses.
    if (fd < 0 || ::write(fd, half, sizeof half - 1) != static_cast<ssize_t>(sizeof half - 1))
      ::_exit(1);
    (void)!::write(ready[1], "h", 1);
    for (;;)
      ::pause();  // the rest of the record never comes
  }
  ::close(ready[1]);
  char token = 0;
  // The parent has closed its own write end, so if the child exits early this read returns 0 and
  // the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &token, 1), 1);  // the half record is in the file
  ::close(ready[0]);
  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // Confirms that the writer died by the signal rather than leaving through its error exit.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_NE(f.Text(), before);

  EXPECT_EQ(f.Events("bash"), std::vector<std::string>{"1@1700000000:/usr/bin/bash"});
  f.App(ApplicationStart, 1700000002, 1, "/usr/bin/bash");
  // The half record is cut off before the append, so the log holds just the two whole lines.
  EXPECT_EQ(f.Text(), before + "S 1700000002,1,1690000000,0,,13,/usr/bin/bash\r\n");
  EXPECT_EQ(f.Events("bash"),
            (std::vector<std::string>{"1@1700000000:/usr/bin/bash", "1@1700000002:/usr/bin/bash"}));
}

TEST(MeasureLog, InitialCountsStopAtAFinishRecord) {
  LogFixture f;
  WriteFile(f.folder.File("measure.log"),
            "F 1700000000,0\r\n"
            "S 1700000001,0,1690000000,0,,13,/usr/bin/bash\r\n");
  ProcessCounts counts;
  std::uint64_t resume = 0;
  Instant first;
  Instant last;
  EXPECT_FALSE(f.log.EstablishInitialCounts(resume, 0, counts, TextRef("bash"), first, last));
  // The finish line is 14 characters plus CR and LF; resume points right behind it, at the start
  // record that has not been counted.
  EXPECT_EQ(resume, 16u);
}

TEST(MeasureLog, ResetDeletesTheLogAndAMissingLogFailsTheReaders) {
  LogFixture f;
  f.log.Startup();
  f.App(ApplicationStart, 1700000000, 0, "/usr/bin/bash");
  f.log.Reset();
  EXPECT_FALSE(f.LogExists());
  MeasureLoggerStream stream;
  // Unlike the recording calls, this reader lets the failure out, so a missing log is not mistaken
  // for one without events.
  EXPECT_THROW(f.log.FindAppEvent(TextRef("bash"), stream), MeasureLogError);
  f.log.RewindToMark(3);  // a missing log reads as empty here
  EXPECT_EQ(f.log.BaseOffset(), 0u);
}

TEST(MeasureLog, LinkPlantedAtTheLogIsNotFollowed) {
  LogFixture f;
  const std::string victim = f.folder.File("victim");
  WriteFile(victim, "keep");
  ASSERT_EQ(::symlink(victim.c_str(), f.folder.File("measure.log").c_str()), 0);
  f.log.Startup();
  // Opening the link fails because of O_NOFOLLOW, and RecordEventApp swallows the error, so the
  // call returns normally and the record is lost.
  f.App(ApplicationStart, 1700000000, 0, "/usr/bin/bash");
  EXPECT_EQ(ReadFile(victim), "keep");
}

}  // namespace

}  // namespace orv::telemetry
