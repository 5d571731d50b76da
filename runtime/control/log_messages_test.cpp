/*
 * Checks three things against fixed tables: how a LogDate is computed, named and parsed back, how
 * the scheme of a logged URL is rewritten, and which text a relevance change gets. The date tests
 * set the fixture's clock or build file names under the log folder, so their results do not depend
 * on the day they run. The pretty-name test instead takes its expected texts from the external
 * date command. Each table row is one case, and a failing row prints its own input.
 */
#include "runtime/control/log_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/files/storage_path.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/foundation/test_support.h"

namespace orv::control {

using namespace orv::base;
using namespace orv::files;

namespace {

class LogDateTest : public ClientLogFixture {};

TEST_F(LogDateTest, DaysAgoCrossMonthsAndLeapDays) {
  struct Case {
    int64_t now;
    unsigned daysAgo;
    LogDate expected;
  };
  // The rows cover the Gregorian leap rule: 2024 and 2000 have a 29 February, while 2023 and 2100
  // do not, 2100 being divisible by 100 but not by 400. In the last row, 365 days back from 1
  // January 2027 is 1 January 2026, so 366 gives 31 December 2025.
  const Case cases[] = {
      {GmtSeconds(2024, March, 1), 0, LogDate(1, March, 2024)},
      {GmtSeconds(2024, March, 1), 1, LogDate(29, February, 2024)},
      {GmtSeconds(2023, March, 1), 1, LogDate(28, February, 2023)},
      {GmtSeconds(2100, March, 1), 1, LogDate(28, February, 2100)},
      {GmtSeconds(2000, March, 1), 1, LogDate(29, February, 2000)},
      {GmtSeconds(2027, January, 1), 1, LogDate(31, December, 2026)},
      {GmtSeconds(2027, January, 1), 366, LogDate(31, December, 2025)},
  };
  for (const Case& c : cases) {
    // The clock must be set before the next line, because this LogDate constructor counts its days
    // back from the current time.
    client_log_fixture::gNowSeconds = c.now;
    LogDate date(c.daysAgo);
    EXPECT_TRUE(date == c.expected) << StringOf(date.PrettyName()) << " from " << c.now;
  }
}

TEST_F(LogDateTest, DayFilesAreNamedAndReadBack) {
  LogDate date(15, December, 2026);
  EXPECT_EQ(StringOf(date.PathLocation().GetDisplayPath()), LogFolder() + "/20261215.log");
  EXPECT_EQ(StringOf(date.BackupPathLocation().GetDisplayPath()), LogFolder() + "/20261215.bkg");
  // A year below 1000 is padded to four digits, so the name keeps its eight-digit form.
  EXPECT_EQ(StringOf(LogDate(5, March, 987).PathLocation().Name().NameURef()), "09870305.log");

  struct Case {
    const char* name;
    bool parses;
    LogDate date;
  };
  // A sentinel that no parsing row yields: a refused name must leave the caller's date exactly as
  // it was.
  const LogDate untouched(9, September, 1999);
  // Years 1971 and 9998 are accepted while 1970 and 9999 are refused. Leading zeros do no harm,
  // since the digits are taken as one number. The long name equals 100000 x 2^32 + 20261204, so
  // arithmetic cut to 32 bits would accept it.
  const Case cases[] = {
      {"20261215.log", true, LogDate(15, December, 2026)},
      {"20261215.bkg", true, LogDate(15, December, 2026)},
      {"19710101.log", true, LogDate(1, January, 1971)},
      {"20260231.log", true, LogDate(31, February, 2026)},  // the month's length is not checked
      {"99981231.log", true, LogDate(31, December, 9998)},
      {"0020261215.log", true, LogDate(15, December, 2026)},
      {"19700101.log", false, untouched},
      {"99990101.log", false, untouched},
      {"20261315.log", false, untouched},
      {"20261200.log", false, untouched},
      {"20261232.log", false, untouched},
      {"20260015.log", false, untouched},
      {"2026121x.log", false, untouched},
      {"notadate.log", false, untouched},
      {".log", false, untouched},
      {"429496749861204.log", false, untouched},  // 2026-12-04 only after a 32-bit wrap
  };
  for (const Case& c : cases) {
    // Starts from the sentinel for each row, so that a date parsed by an earlier row cannot hide a
    // write made on failure.
    LogDate date = untouched;
    bool parsed =
        LogDate::ConvertFileLocationToLogDate(LocationAt(LogFolder() + "/" + c.name), date);
    EXPECT_EQ(parsed, c.parses) << c.name;
    EXPECT_TRUE(date == c.date) << c.name << ": " << StringOf(date.PrettyName());
  }
}

TEST(LogDatePrettyName, MatchesTheDateCommandOverLeapYears) {
  ORV_REQUIRE_TOOL("date");
  const LogDate dates[] = {
      LogDate(5, December, 2026),  LogDate(29, February, 2024), LogDate(28, February, 2100),
      LogDate(29, February, 2000), LogDate(1, March, 2000),     LogDate(31, January, 1999),
      LogDate(1, January, 2027),   LogDate(30, June, 2026),     LogDate(10, October, 2010),
  };
  for (const LogDate& d : dates) {
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04u-%02u-%02u", d.year, unsigned(d.month), unsigned(d.day));
    std::string expected =
        CheckedOutput(std::string("LC_TIME=C TZ=GMT date -d ") + iso + " +'%B %-d, %Y'");
    // The command ends its output with a newline, which the pretty name lacks.
    EXPECT_EQ(StringOf(d.PrettyName()) + "\n", expected) << iso;
  }
  // A month outside 1 to 12 has no name, so the text begins with the space that would follow it.
  EXPECT_EQ(StringOf(LogDate(5, Month(13), 2026).PrettyName()), " 5, 2026");
}

TEST(LogMessageTexts, SchemeFollowsHowTheTransferWent) {
  struct Case {
    const char* url;
    bool secure;
    const char* expected;
  };
  // Only a scheme with its colon is replaced: "http:" changes but "http" does not. A scheme that
  // already fits is left alone, capitals included, and other schemes such as ftp pass through.
  const Case cases[] = {
      {"http://relay.example/a", true, "https://relay.example/a"},
      {"HTTP://relay.example/a", true, "https://relay.example/a"},
      {"HTTP://relay.example/a", false, "HTTP://relay.example/a"},
      {"https://relay.example/a", false, "http://relay.example/a"},
      {"HtTpS://relay.example/a", false, "http://relay.example/a"},
      {"https://relay.example/a", true, "https://relay.example/a"},
      {"http://relay.example/a", false, "http://relay.example/a"},
      {"ftp://relay.example/a", true, "ftp://relay.example/a"},
      {"http:", true, "https:"},
      {"http", true, "http"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    std::string url = c.url;
    EXPECT_EQ(StringOf(LogMessage::SubstituteUrlPrefix(URLPath(TextRef(url)), c.secure)),
              c.expected)
        << c.url << " " << c.secure;
  }
}

TEST(LogMessageTexts, RelevanceChangeTexts) {
  struct Case {
    bool relevant;
    bool fixed;
    uint32_t reason;
    const char* expected;
  };
  // For a relevant action only reason 3 changes the text; for one that is not relevant, reason 0
  // lets the fixed flag choose between "Fixed" and "Not Relevant". Reason 4 is outside the known
  // values and gives an empty text.
  const Case cases[] = {
      {true, false, 0, "Relevant - "},
      {true, true, 1, "Relevant - "},
      {true, false, 2, "Relevant - "},
      {true, false, 3, "Start monitoring action - "},
      {false, true, 0, "Fixed - "},
      {false, false, 0, "Not Relevant - "},
      {false, true, 1, "Deleted - "},
      {false, false, 2, "Restricted - "},
      {false, true, 3, "End monitoring action - "},
      {true, false, 4, ""},
      {false, false, 4, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        StringOf(LogMessage::RelevanceText(c.relevant, c.fixed, RelevanceLogReason(c.reason))),
        c.expected)
        << c.relevant << c.fixed << c.reason;
}

}  // namespace

}  // namespace orv::control
