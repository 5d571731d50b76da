#include "foundation/base/time/time_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

UStringRef<UTF8> Text(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// "Y M D h m s offset" of a parse (into zone when one is given), or the class name of what
// it threw.
std::string Outcome(const std::string& text, const TimeZone* zone = nullptr) {
  try {
    TimeObject t = zone ? TextToTime(Text(text), *zone) : TextToTime(Text(text));
    std::ostringstream out;
    out << t.date.year << ' ' << unsigned(t.date.month) << ' ' << unsigned(t.date.day) << ' '
        << unsigned(t.time.hour) << ' ' << unsigned(t.time.minute) << ' ' << unsigned(t.time.second)
        << ' ' << t.zone.offsetSeconds;
    return out.str();
  } catch (const DebuggableException& e) {
    return e.what();
  }
}

// The same fields from Python's email.utils.parsedate_tz, one line per text; "None" when
// Python refuses the text.
std::vector<std::string> PythonOutcomes(const std::vector<std::string>& texts) {
  std::string script =
      "import sys, email.utils\n"
      "for line in sys.stdin.read().split(\"\\n\")[:-1]:\n"
      "  r = email.utils.parsedate_tz(line)\n"
      "  print(\"None\" if r is None else \" \".join(str(v) for v in r[:6]) + \" \" + "
      "str(r[9]))\n";
  TempFolder folder;
  std::string input;
  for (const std::string& t : texts)
    input += t + "\n";
  WriteFile(folder.File("texts"), input);
  std::string output =
      CheckedOutput("python3 -c " + ShellQuote(script) + " < " + ShellQuote(folder.File("texts")));
  std::vector<std::string> lines;
  for (size_t start = 0, nl; (nl = output.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(output.substr(start, nl - start));
  return lines;
}

// Python with its RFC 5322 reader, which a minimal Python may lack.
#define REQUIRE_PYTHON_EMAIL()                                                           \
  do {                                                                                   \
    ORV_REQUIRE_TOOL("python3");                                                         \
    ORV_REQUIRE_PEER(RunCommand("python3 -c 'import email.utils' >/dev/null 2>&1") == 0, \
                     "the python3 module email.utils");                                  \
  } while (0)

// Texts on which we and Python's RFC 5322 reader agree exactly.
TEST(TimeText, AgreesWithPythonParsedate) {
  REQUIRE_PYTHON_EMAIL();
  std::vector<std::string> texts = {
      "Sun, 06 Nov 1994 08:49:37 GMT",
      "06 Nov 1994 08:49:37 +0130",
      "6 Nov 94 08:49 -0500",
      "Wed, 04 Mar 2009 07:05:09 +0100",
      "04 mar 2009 07:05:09 EST",
      "04 Mar 2009 07:05:09 pdt",
      "04 Mar 2009 07:05:09 ut",
      "29 Feb 2008 23:59:59 +1345",
      "31 Dec 1999 23:59:59 CDT",
      "06 Nov 69 08:49 GMT",
      "01 Jan 2000 00:00:00 -0000",
      "06 Nov 1994 08:49:37 +2400",
      "06 Nov 1994 08:49:37 -9959",
      "06 Nov 1994 08:49:37 +0099",
      "06 Nov 1994 08:49:37 +0199",
      "06 Nov 1994 08:49:37 -9974",
      "Sat, 01 Jan 2000 00:00:00 -1200",
      "  Tue,  1 Jul 2003 10:52:37 +0200 ",
      "1 Jan 0100 00:00 mdt",
  };
  std::vector<std::string> python = PythonOutcomes(texts);
  ASSERT_EQ(python.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(Outcome(texts[i]), python[i]) << texts[i];
  }
}

// Where we differ from Python on purpose. Python's answer (Debian 12) is given for the
// record; the test only requires that it is not ours.
TEST(TimeText, DeliberateDifferencesFromPython) {
  REQUIRE_PYTHON_EMAIL();
  struct Case {
    const char* text;
    const char* ours;
    const char* python;  // for the record
    const char* why;
  } cases[] = {
      {"06 Nov 1994 08:49:37", "NoTimeZone", "... 0", "a missing zone is not GMT"},
      {"Mon, 06 Nov 1994 08:49:37 GMT", "WrongDayOfWeek", "accepted", "day name is checked"},
      {"06 Nov 1994 08:49:37 UTC", "ParsingFailure", "zone 0", "utc is not a zone name"},
      {"06 Nov 1994 08:49:37 Z", "NoTimeZone", "zone 0", "military letters carry no zone"},
      {"31 Apr 2009 10:00 GMT", "NoSuchDate", "2009 4 31", "dates are validated"},
      {"06 Nov 1994 24:00 GMT", "NoSuchTimeOfDay", "hour 24", "times are validated"},
      {"6 Nov 94 8:49 -0500", "ParsingFailure", "accepted", "the hour has two digits"},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", "ParsingFailure", "accepted", "names of 3 letters"},
      {"06 Nov 094 08:49 GMT", "94 11 6 8 49 0 0", "1994", "three-digit years are literal"},
      {"06 Nov 00 08:49 GMT", "1900 11 6 8 49 0 0", "2000", "two-digit years are 19xx"},
      {"06 Nov 05 08:49 GMT", "1905 11 6 8 49 0 0", "2005", "two-digit years are 19xx"},
      {"06 Nov 19 08:49 GMT", "1919 11 6 8 49 0 0", "2019", "two-digit years are 19xx"},
      {"06 Nov 49 08:49 GMT", "1949 11 6 8 49 0 0", "2049", "two-digit years are 19xx"},
      {"06 Nov 50 08:49 GMT", "1950 11 6 8 49 0 0", "2050", "two-digit years are 19xx"},
      {"06 Nov 68 08:49 GMT", "1968 11 6 8 49 0 0", "2068", "two-digit years are 19xx"},
      {"06Nov1994 08:49:37 GMT", "1994 11 6 8 49 37 0", "None", "blanks are never required"},
  };
  std::vector<std::string> texts;
  for (const Case& c : cases)
    texts.push_back(c.text);
  std::vector<std::string> python = PythonOutcomes(texts);
  ASSERT_EQ(python.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(Outcome(cases[i].text), cases[i].ours) << cases[i].text << ": " << cases[i].why;
    EXPECT_NE(python[i], cases[i].ours) << cases[i].text << " (python " << cases[i].python << ")";
  }
}

TEST(TimeText, SyntaxErrors) {
  const char* texts[] = {
      "",
      "   ",
      "06 Nov 1994",                     // ends early
      "06 Nov 1994 08:49:37 GMT GMT",    // after a complete sentence
      "06 Nov 1994 08:49:37 GMT x",      //
      "06 Nov 1994 08:49:37 +130",       // zone of three digits
      "06 Nov 1994 08:49:37 +01:00",     //
      "06 Nov 19940 08:49:37 GMT",       // five digits
      "06 Nov 1994 08:49:7 GMT",         // one-digit seconds
      "06 Nov 1994 08.49.37 GMT",        // another character
      "Sun 06 Nov 1994 08:49:37 GMT",    // no comma after the day name
      "06 Foo 1994 08:49:37 GMT",        // not a reserved word
      "1 2 3 4 5 6 7",                   // numbers piling up
      "06 Nov 1994 08:49:37 G\xc3\xa9",  // not ASCII
      "Nov 06 1994 08:49:37 GMT",        //
      "08:49:37 06 Nov 1994 GMT",        //
  };
  for (const char* t : texts)
    EXPECT_EQ(Outcome(t), "ParsingFailure") << t;
}

TEST(TimeText, ZoneArgument) {
  TimeObject t = TextToTime(U8("06 Nov 1994 08:49:37 +0100"), TimeZone());
  EXPECT_EQ(t.time, (TimeOfDay{7, 49, 37}));
  EXPECT_EQ(t.zone, TimeZone());
  TimeObject local = TextToTime(U8("06 Nov 1994 08:49:37"), TimeZone(-18000));
  EXPECT_EQ(local.time, (TimeOfDay{8, 49, 37}));
  EXPECT_EQ(local.zone.offsetSeconds, -18000);
  EXPECT_EQ(local.zone.offset.Microseconds(), -18000000000LL);
  // A military letter counts as no zone.
  TimeObject z = TextToTime(U8("06 Nov 1994 08:49:37 z"), TimeZone(3600));
  EXPECT_EQ(z.zone.offsetSeconds, 3600);
  EXPECT_EQ(z.time.hour, 8);
  EXPECT_THROW(TextToTime(U8("31 Apr 2009 10:00"), TimeZone()), NoSuchDate);
}

TEST(TimeText, Dates) {
  EXPECT_EQ(TextToDate(U8("Tue, 03 Mar 2009")), (DateRecord{3, March, 2009}));
  EXPECT_EQ(TextToDate(U8("3 Mar 09")), (DateRecord{3, March, 1909}));
  EXPECT_EQ(TextToDate(U8("3 Mar 99")), (DateRecord{3, March, 1999}));
  EXPECT_THROW(TextToDate(U8("Wed, 03 Mar 2009")), WrongDayOfWeek);
  EXPECT_THROW(TextToDate(U8("29 Feb 2009")), NoSuchDate);
  EXPECT_THROW(TextToDate(U8("0 Feb 2009")), NoSuchDate);
  EXPECT_THROW(TextToDate(U8("3 Mar 2009 10:00")), ParsingFailure);
}

TEST(TimeText, TimesOfDay) {
  EXPECT_EQ(TextToTimeOfDay(U8("8:05")), (TimeOfDay{8, 5, 0}));
  EXPECT_EQ(TextToTimeOfDay(U8("08:05:09")), (TimeOfDay{8, 5, 9}));
  EXPECT_THROW(TextToTimeOfDay(U8("8:5")), ParsingFailure);
  EXPECT_THROW(TextToTimeOfDay(U8("08:05 GMT")), ParsingFailure);
  EXPECT_THROW(TextToTimeOfDay(U8("23:60")), NoSuchTimeOfDay);

  ZonedTimeOfDay z = TextToZonedTimeOfDay(U8("8:05 -0530"));
  EXPECT_EQ(z.time, (TimeOfDay{8, 5, 0}));
  EXPECT_EQ(z.zone.offsetSeconds, -19800);
  EXPECT_THROW(TextToZonedTimeOfDay(U8("8:05")), NoTimeZone);
  EXPECT_THROW(TextToZonedTimeOfDay(U8("8:05 a")), NoTimeZone);
  ZonedTimeOfDay moved = TextToZonedTimeOfDay(U8("23:30 gmt"), TimeZone(3600));
  EXPECT_EQ(moved.time, (TimeOfDay{0, 30, 0}));
  EXPECT_EQ(moved.zone.offsetSeconds, 3600);
  ZonedTimeOfDay kept = TextToZonedTimeOfDay(U8("23:30"), TimeZone(3600));
  EXPECT_EQ(kept.time, (TimeOfDay{23, 30, 0}));
}

TEST(TimeText, ValidationOrder) {
  // The date is checked before the time, and both before the day name and the zone.
  EXPECT_EQ(Outcome("Mon, 31 Apr 2009 24:00"), "NoSuchDate");
  EXPECT_EQ(Outcome("Mon, 30 Apr 2009 24:00"), "NoSuchTimeOfDay");
  EXPECT_EQ(Outcome("Mon, 30 Apr 2009 23:00"), "WrongDayOfWeek");
  EXPECT_EQ(Outcome("Mon, 30 Apr 2009 23:00 +0160"), "WrongDayOfWeek");
  EXPECT_EQ(Outcome("Thu, 30 Apr 2009 23:00 +0160"), "2009 4 30 23 0 0 7200");
  EXPECT_EQ(Outcome("Thu, 30 Apr 2009 23:00"), "NoTimeZone");
}

// A zone is four digits hhmm, neither pair limited to a clock's range: hh hours and mm
// minutes east or west, also read into another zone.
TEST(TimeText, ZoneDigitsAreNotLimitedToAClocksRange) {
  const TimeZone gmt;
  struct Case {
    const char* text;
    const char* expected;
    const char* inGmt;
  } cases[] = {
      {"3 Dec 1999 11:54 +0099", "1999 12 3 11 54 0 5940", "1999 12 3 10 15 0 0"},
      {"3 Dec 1999 11:54 -0099", "1999 12 3 11 54 0 -5940", "1999 12 3 13 33 0 0"},
      {"3 Dec 1999 11:54 +0060", "1999 12 3 11 54 0 3600", "1999 12 3 10 54 0 0"},
      {"3Dec99 11:54-9974", "1999 12 3 11 54 0 -360840", "1999 12 7 16 8 0 0"},
      {"3 Dec 1999 11:54 +0059", "1999 12 3 11 54 0 3540", "1999 12 3 10 55 0 0"},
      {"3 Dec 1999 11:54 -9959", "1999 12 3 11 54 0 -359940", "1999 12 7 15 53 0 0"},
      {"3 Dec 1999 11:54 +2400", "1999 12 3 11 54 0 86400", "1999 12 2 11 54 0 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(c.text), c.expected) << c.text;
    EXPECT_EQ(Outcome(c.text, &gmt), c.inGmt) << c.text;
  }
  EXPECT_EQ(TextToZonedTimeOfDay(U8("11:54 -9974")).zone.offsetSeconds, -360840);
  EXPECT_EQ(TextToZonedTimeOfDay(U8("11:54 +0160"), TimeZone()).time, (TimeOfDay{9, 54, 0}));
  EXPECT_EQ(TextToZonedTimeOfDay(U8("11:54 +0099")).zone.offsetSeconds, 5940);
  // Too many or too few digits are no zone.
  EXPECT_EQ(Outcome("3 Dec 1999 11:54 +099"), "ParsingFailure");
  EXPECT_EQ(Outcome("3 Dec 1999 11:54 +00099"), "ParsingFailure");
}

// Day numbers start at year 0: a moment before it in the zone asked for is no date.
TEST(TimeText, ConversionBeforeYearZeroIsNoSuchDate) {
  struct Case {
    const char* text;
    int32_t zone;
    const char* expected;
  } cases[] = {
      {"1Jan000 00:00+1400", 0, "NoSuchDate"},
      {"1 Jan 0000 00:00 GMT", -1, "NoSuchDate"},
      {"1 Jan 0000 00:00:00 +0000", -99 * 3600 - 59 * 60, "NoSuchDate"},
      {"1 Jan 0000 13:59:59 +1400", 0, "NoSuchDate"},
      {"1 Jan 0000 14:00 +1400", 0, "0 1 1 0 0 0 0"},
      {"1 Jan 0000 00:00 GMT", 0, "0 1 1 0 0 0 0"},
      {"1 Jan 0000 00:00 -0100", 0, "0 1 1 1 0 0 0"},
      {"1 Jan 0000 00:00 EST", 3600, "0 1 1 6 0 0 3600"},
      {"2 Jan 0000 00:00 +1400", 0, "0 1 1 10 0 0 0"},
      {"31 Dec 9999 23:59 -9959", 99 * 3600 + 59 * 60, "10000 1 9 7 57 0 359940"},
  };
  for (const Case& c : cases) {
    TimeZone zone(c.zone);
    EXPECT_EQ(Outcome(c.text, &zone), c.expected) << c.text << " into " << c.zone;
  }
}

// Every zone text read is written back in hours and minutes of the hour and reads back to
// the same moment, in its own zone and converted to GMT; an offset of 100 hours or more,
// which four digits of hours and minutes cannot hold, converted to GMT only.
TEST(TimeText, EveryZoneReadIsWrittenBackAsTheSameMoment) {
  struct Moment {
    const char* text;
    int step;  // through the four zone digits: every one in the middle, a sample at the ends
  } moments[] = {{"Fri, 03 Dec 1999 11:54:07 ", 1},
                 {"Sat, 01 Jan 0000 00:00:00 ", 37},
                 {"Fri, 31 Dec 9999 23:59:59 ", 37}};
  const TimeZone gmt;
  for (const Moment& moment : moments) {
    std::vector<std::string> zones = {"UT",  "GMT", "EST", "EDT", "CST",
                                      "CDT", "MST", "MDT", "PST", "PDT"};
    for (const char* sign : {"+", "-"}) {
      for (int hhmm = 0; hhmm <= 9999; hhmm += moment.step) {
        char digits[16];
        snprintf(digits, sizeof digits, "%04d", hhmm);
        zones.push_back(sign + std::string(digits));
      }
      zones.push_back(sign + std::string("9959"));
    }
    for (const std::string& zone : zones) {
      const std::string text = moment.text + zone;
      const bool numeric = zone[0] == '+' || zone[0] == '-';
      const int hhmm = numeric ? std::stoi(zone.substr(1)) : 0;
      const int minutes = hhmm / 100 * 60 + hhmm % 100;
      TimeObject read;
      ASSERT_NO_THROW(read = TextToTime(Text(text))) << text;
      if (minutes < 100 * 60) {
        USAsciiStringOfCapacity<31> textForm = TimeToText(read);
        ConstData bytes = textForm;
        const std::string written(reinterpret_cast<const char*>(bytes.Start()), bytes.Length());
        if (numeric) {
          // Zero is written with a plus sign.
          char normal[32];
          snprintf(normal, sizeof normal, "%c%02d%02d", minutes == 0 ? '+' : zone[0], minutes / 60,
                   minutes % 60);
          ASSERT_EQ(written, moment.text + std::string(normal));
        }
        TimeObject back = TextToTime(Text(written));
        ASSERT_EQ(Instant(back), Instant(read)) << text << " written " << written;
        ASSERT_EQ(back.zone, read.zone) << text;
      }

      // Into GMT: the same moment as a valid value, or NoSuchDate before year 0.
      try {
        TimeObject converted = TextToTime(Text(text), gmt);
        ASSERT_TRUE(converted.Valid()) << text;
        ASSERT_EQ(Instant(converted), Instant(read)) << text;
      } catch (const NoSuchDate&) {
        ASSERT_LT(Instant(read), Instant(TimeObject(DateRecord{1, January, 0}, {}, gmt))) << text;
      }
    }
  }
  for (const char* text : {"11:54:07 +0000", "11:54:07 -0059", "11:54:07 +0100", "11:54:07 -1359",
                           "11:54:07 +2400", "11:54:07 -9959"}) {
    ZonedTimeOfDay z = TextToZonedTimeOfDay(Text(text));
    USAsciiStringOfCapacity<14> textForm = ZonedTimeOfDayToText(z);
    ConstData bytes = textForm;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Start()), bytes.Length()), text);
  }
}

// A text that the writer of foundation/base/time/instant.h produced reads back to the same moment.
TEST(TimeText, ReadsWhatTheWriterWrites) {
  for (int64_t s = -2208988800; s < 4102444800; s += 123456789) {
    for (int32_t zone : {0, 3600, -19800, 49500}) {
      TimeObject t(Instant(s * 1000000), TimeZone(zone));
      USAsciiStringOfCapacity<31> textForm = TimeToText(t);
      ConstData written = textForm;
      std::string text(reinterpret_cast<const char*>(written.Start()), written.Length());
      TimeObject back = TextToTime(Text(text));
      ASSERT_EQ(Instant(back), Instant(t)) << text;
      ASSERT_EQ(back.zone, t.zone) << text;
    }
  }
}

}  // namespace

}  // namespace orv::base
