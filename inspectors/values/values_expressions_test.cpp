// The value inspectors' types end to end, through the plain-function interface
// (testing/relevance/expression_table.h): each row in one piece, cut at every position and
// one byte at a time. Time intervals and their sums, times, substrings, regular expression
// matches; and the first match's position and length against awk's match().
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/time/clock_offset_file.h"
#include "foundation/base/time/instant.h"
#include "inspectors/values/inspector_errors.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/test_support.h"

namespace orv::values {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// The local zone of these tests: five hours west, no daylight saving time.
class FixedZone : public ::testing::Environment {
 public:
  // The test framework calls this once, before the first test, so the tables below start under
  // this zone. In TZ the number is the hours to add to reach UTC: EST5 is -0500, which is why
  // midnight UTC is written as 19:00 of the day before in time-12.
  void SetUp() override {
    setenv("TZ", "EST5", 1);
    RefreshTimeZoneInfo();
  }
};
// Registered while the program's statics are set up, before the tests are run; the constant exists
// only to make that call happen. The framework takes the object over and deletes it.
const ::testing::Environment* const fixedZone = ::testing::AddGlobalTestEnvironment(new FixedZone);

// Intervals are whole microseconds in 64 signed bits. 106751991 days are 9223372022400000000 of
// them and fit; one day more passes 9223372036854775807, so ti-10 has no value, while the same
// size read from text stops at the limit (ti-51). Division rounds down and mod takes the divisor's
// sign: -90 s / 60 s is -2, and 1 s mod -60 s is -59 s. The least interval mod -1 microsecond must
// be 0, although the matching division would overflow.
const Row kIntervalRows[] = {
    {"ti-1", "second", "time interval: 00:00:01"},
    {"ti-2", "second / microsecond", "integer: 1000000"},
    {"ti-3", "week / microsecond", "integer: 604800000000"},
    {"ti-4", "greatest time interval / microsecond", "integer: 9223372036854775807"},
    {"ti-5", "greatest time interval + microsecond", kNone},
    {"ti-6", "least time interval - microsecond", kNone},
    {"ti-7", "- least time interval", kNone},
    {"ti-8", "absolute value of least time interval", kNone},
    {"ti-9", "absolute value of greatest time interval = greatest time interval", "boolean: True"},
    {"ti-10", "day * 106751992", kNone},
    {"ti-11", "day * 106751991 / microsecond", "integer: 9223372022400000000"},
    {"ti-12", "(-90 * second) / minute", "integer: -2"},
    {"ti-13", "(90 * second) / minute", "integer: 1"},
    {"ti-14", "(- microsecond) / 2", "time interval: -00:00:00.000001"},
    {"ti-15", "hour / 7 / microsecond", "integer: 514285714"},
    {"ti-16", "(- second) mod minute", "time interval: 00:00:59"},
    {"ti-17", "second mod (- minute)", "time interval: -00:00:59"},
    {"ti-18", "second / (0 * second)", kNone},
    {"ti-19", "second mod (0 * second)", kNone},
    {"ti-20", "second / 0", kNone},
    {"ti-21", "least time interval mod (- microsecond)", "time interval: 00:00:00"},
    {"ti-22", "0 * second", "time interval: 00:00:00"},
    {"ti-23", "day", "time interval: 1 day"},
    {"ti-24", "2 * day", "time interval: 2 days"},
    {"ti-25", "59 * second", "time interval: 00:00:59"},
    {"ti-26", "microsecond", "time interval: 00:00:00.000001"},
    {"ti-27", "100 * day + 5 * microsecond", "time interval: 100 days, 00:00:00.000005"},
    {"ti-28", "day + hour + minute + second + millisecond + microsecond",
     "time interval: 1 day, 01:01:01.001001"},
    {"ti-29", "- (day + hour)", "time interval: -1 day, 01:00:00"},
    {"ti-30", "greatest time interval", "time interval: 106751991 days, 04:00:54.775807"},
    {"ti-31", "least time interval", "time interval: -106751991 days, 04:00:54.775808"},
    {"ti-32", "\"1 DAY\" as time interval", "time interval: 1 day"},
    {"ti-33", "\"1days,1:2:3\" as time interval", "time interval: 1 day, 01:02:03"},
    {"ti-34", "time interval \"1 day , 01 : 02 : 03\"", "time interval: 1 day, 01:02:03"},
    {"ti-35", "\"- 1 day, 01:00:00\" as time interval", "time interval: -1 day, 01:00:00"},
    {"ti-36", "\".5 days\" as time interval", "time interval: 12:00:00"},
    {"ti-37", "\". days\" as time interval", "time interval: 00:00:00"},
    {"ti-38", "\"1 day, 25:00:00\" as time interval", "time interval: 2 days, 01:00:00"},
    {"ti-39", "\"99:99:99\" as time interval / second", "integer: 362439"},
    {"ti-40", "\"00:00:00.3\" as time interval / microsecond", "integer: 300000"},
    {"ti-41", "\"\" as time interval", kNone},
    {"ti-42", "\"5\" as time interval", kNone},
    {"ti-43", "\"01:00\" as time interval", kNone},
    {"ti-44", "\"1 hour\" as time interval", kNone},
    {"ti-45", "\"1 day 01:00:00\" as time interval", kNone},
    {"ti-46", "\"--1 day\" as time interval", kNone},
    {"ti-47", "\"1 day, -01:00:00\" as time interval", kNone},
    {"ti-48", "\"1e3 days\" as time interval", kNone},
    {"ti-49", "\"1%c2%a0day\" as time interval", kNone},
    {"ti-50", "\"-00:00:07.882487\" as time interval / microsecond", "integer: -7882486"},
    {"ti-51", "\"106751992 days\" as time interval = greatest time interval", "boolean: True"},
    {"ti-52", "\"-106751992 days\" as time interval = least time interval", "boolean: True"},
    {"ti-53", "unique values of (2 * second; second; 2 * second)",
     "plural time interval with multiplicity: 00:00:01 | 00:00:02"},
    {"ti-54", "multiplicities of unique values of (2 * second; second; 2 * second)",
     "plural integer: 1 | 2"},
    {"ti-55", "extrema of (2 * second; second; 2 * second)",
     "( time interval, time interval ): 00:00:01, 00:00:02"},
    {"ti-56", "minimum of (seconds whose (false))", kNone},
    {"ti-57", "second < minute", "boolean: True"},
    {"ti-58", "2 * minute = 120 * second", "boolean: True"},
    // Sums.
    {"sum-1", "sum of (seconds whose (false))", "time interval: 00:00:00"},
    {"sum-2", "sum of (5 * second; -5 * second)", "time interval: 00:00:00"},
    {"sum-3", "sum of (greatest time interval; microsecond)", kNone},
    {"sum-4", "sum of (least time interval; - microsecond)", kNone},
    {"sum-5", "sum of (greatest time interval; microsecond; - day)", kNone},
    {"sum-6", "sum of (day; hour; microsecond)", "time interval: 1 day, 01:00:00.000001"},
    {"sum-7", "sum of (greatest time interval; - microsecond; microsecond)",
     "time interval: 106751991 days, 04:00:54.775807"},
    {"sum-8", "sums of (second; second)", "plural time interval: 00:00:02"},
};

// In the sum rows each partial sum has to fit: sum-5 passes the greatest interval at its second
// item and has no value, though the day taken off afterwards would bring it back into range; sum-7
// goes down by one first and ends exactly on the limit. An empty list sums to zero, yet has no
// minimum (sum-1, ti-56).
ORV_EXPRESSION_TABLE(TimeIntervalExpressions, kIntervalRows);

// A zone's four digits are hours and minutes added up: +0099 is 99 minutes, so 12:00 becomes 10:21
// UTC, and -0160 equals -0200. A named weekday must fit the date (time-8 says Monday for a
// Tuesday). Parts of a second are dropped towards 1970 when written: 1.5 seconds before it reads
// 23:59:59, half a second before it reads 00:00:00. For text without a zone, "time" has no value,
// "universal time" takes UTC and "local time" the local zone.
const Row kTimeRows[] = {
    {"time-1", "universal time \"1 Jan 2019 00:00:00\" as universal string",
     "string: Tue, 01 Jan 2019 00:00:00 +0000"},
    {"time-2", "time \"Tue, 01 Jan 2019 00:00:00 +0000\" = universal time \"1 Jan 2019 00:00:00\"",
     "boolean: True"},
    {"time-3", "time \"1 Jan 2019 00:00:00\"", kNone},
    {"time-4", "time \"1 Jan 2019 00:00:00 gmt\" = time \"1 Jan 2019 00:00:00 ut\"",
     "boolean: True"},
    {"time-5", "\"1 Jan 2019 00:00:00 z\" as time", kNone},
    {"time-6", "(\"1 Jan 2019 00:00:00 z\" as universal time) as universal string",
     "string: Tue, 01 Jan 2019 00:00:00 +0000"},
    {"time-7", "time \"31 Apr 2019 00:00:00 +0000\"", kNone},
    {"time-8", "time \"Mon, 01 Jan 2019 00:00:00 +0000\"", kNone},
    {"time-9", "time \"1 Jan 2019 24:00:00 +0000\"", kNone},
    {"time-10", "(time \"1 Jan 2019 00:00:00 +0000\" + day) as universal string",
     "string: Wed, 02 Jan 2019 00:00:00 +0000"},
    {"time-11", "time \"2 Jan 2019 00:00:00 +0000\" - time \"1 Jan 2019 12:00:00 +0000\"",
     "time interval: 12:00:00"},
    {"time-12", "time \"1 Jan 2019 00:00:00 +0000\" as string",
     "string: Mon, 31 Dec 2018 19:00:00 -0500"},
    {"time-13", "(time \"1 Jan 1970 00:00:00 +0000\" - 1500 * millisecond) as universal string",
     "string: Wed, 31 Dec 1969 23:59:59 +0000"},
    {"time-14", "(time \"1 Jan 1970 00:00:00 +0000\" - 500 * millisecond) as universal string",
     "string: Thu, 01 Jan 1970 00:00:00 +0000"},
    {"time-15", "time \"01jan2019 00:00:00 +0100\" < time \"1 Jan 2019 00:00:00 +0000\"",
     "boolean: True"},
    {"time-16",
     "number of unique values of (time \"1 Jan 2019 00:00:00 +0000\"; "
     "time \"1 Jan 2019 00:00:00 gmt\"; time \"1 Jan 2019 01:00:00 +0100\")",
     "integer: 1"},
    {"time-17", "time \"1 Jan 2019 00:00:00 +0000\" + greatest time interval", kNone},
    // Times outside the years 1 to 9999 compute, but have no text.
    {"time-19",
     "(time \"1 Jan 2019 00:00:00 +0000\" - greatest time interval) < "
     "time \"1 Jan 2019 00:00:00 +0000\"",
     "boolean: True"},
    {"time-20", "(time \"1 Jan 2019 00:00:00 +0000\" - greatest time interval) as universal string",
     kNone},
    {"time-21", "(time \"31 Dec 9999 23:59:59 +0000\" + second) as universal string", kNone},
    {"time-22", "(time \"1 Jan 0001 00:00:00 +0000\") as universal string",
     "string: Mon, 01 Jan 0001 00:00:00 +0000"},
    {"time-23", "(time \"31 Dec 9999 23:59:59 +0000\") as string",
     "string: Fri, 31 Dec 9999 18:59:59 -0500"},
    {"time-18",
     "item 0 of extrema of time \"1 Jan 2019 00:00:00 +0000\" = "
     "item 1 of extrema of time \"1 Jan 2019 00:00:00 +0000\"",
     "boolean: True"},
    // Text without a zone is local; text with one keeps its instant.
    {"time-24", "local time \"1 Jan 2019 00:00:00\" as universal string",
     "string: Tue, 01 Jan 2019 05:00:00 +0000"},
    {"time-25", "\"1 Jan 2019 00:00:00\" as local time = time \"1 Jan 2019 00:00:00 -0500\"",
     "boolean: True"},
    {"time-26", "local time \"1 Jan 2019 00:00:00 +0100\" = time \"1 Jan 2019 00:00:00 +0100\"",
     "boolean: True"},
    {"time-27", "local time \"1 Jan 2019 00:00:00 z\" = local time \"1 Jan 2019 00:00:00\"",
     "boolean: True"},
    {"time-28", "local time \"1 Jan 2019 24:00:00\"", kNone},
    {"time-29", "\"Mon, 01 Jan 2019 00:00:00\" as local time", kNone},
    {"time-30", "local times \"1 Jan 2019 00:00:00\" as universal string",
     "plural string: Tue, 01 Jan 2019 05:00:00 +0000"},
    {"time-31", "time \"1 Jan 2019 00:00:00 +0000\" as local string",
     "string: Mon, 31 Dec 2018 19:00:00 -0500"},
    {"time-32", "local time zone", "time zone: -0500"},
    // The current time: a whole second, read at each use.
    {"time-33", "(now - time \"1 Jan 1970 00:00:00 +0000\") mod second", "time interval: 00:00:00"},
    {"time-34", "now > time \"1 Jan 2026 00:00:00 +0000\"", "boolean: True"},
    {"time-35", "number of nows", "integer: 1"},
    // A zone is four digits hhmm, neither pair limited to a clock's range.
    {"time-36", "time \"Wed, 01 Jul 2026 12:00:00 +0099\" as universal string",
     "string: Wed, 01 Jul 2026 10:21:00 +0000"},
    {"time-37", "time \"1 Jul 2026 12:00 -0160\" = time \"1 Jul 2026 12:00 -0200\"",
     "boolean: True"},
    {"time-38", "time \"1 Jul 2026 12:00 +099\"", kNone},
};

// The answers with -0500 and 05:00:00 hold only under EST5, so a test that changes TZ has to put
// it back. time-34 reads the real clock and needs it to stand after the start of 2026.
ORV_EXPRESSION_TABLE(TimeExpressions, kTimeRows);

// An expression evaluated once with a fingerprint, to be asked later whether its value
// seems unchanged.
class Fingerprinted {
 public:
  // context_ is declared before e_, so it is built by the time its address is passed on here;
  // swapping the two members would hand over an object not yet built. The text goes in as one
  // piece and is then closed, and only after that is the first value asked for, along with its
  // fingerprint.
  explicit Fingerprinted(const std::string& text) : e_(Create_New_Inspector_Expression(&context_)) {
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(text.data());
    Add_Text_To_Inspector_Expression(e_, UStringRef<UTF8>(p, p + text.size()));
    End_Text_Of_Inspector_Expression(e_);
    // EXPECT and not ASSERT: the framework's ASSERT macros return from the function, which a
    // constructor does not allow. The text is printed because many expressions come through here.
    EXPECT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(e_, &fingerprint_), nullptr)
        << text;
  }
  // The expression is owned here and deleted while context_, which it was given, still exists,
  // since members go only after this body has run. Objects of this class are therefore used in
  // place and not copied.
  ~Fingerprinted() { Delete_Inspector_Expression(e_); }
  bool SeemsUnchanged() { return Inspector_Expression_Seems_Unchanged(e_, &fingerprint_); }
  const InspectionFingerprint& Fingerprint() const { return fingerprint_; }

 private:
  struct Context : InspectorContext {
  } context_;
  InspectorExpression* e_;
  InspectionFingerprint fingerprint_;
};

// TZ belongs to the whole process: the zone set here stays for every later test until it is set
// back to EST5.
void SetZone(const char* zone) {
  setenv("TZ", zone, 1);
  RefreshTimeZoneInfo();
}

// Only the phrases that read the local zone make a remembered result change with it: "string"
// writes the same text as "local string" but is remembered by its time alone.
TEST(TimeFingerprints, OnlyTheLocalPhrasesDependOnTheLocalZone) {
  struct Case {
    const char* expression;
    bool unchangedAfterZoneChange;
  } cases[] = {
      {"time \"1 Jan 2019 00:00:00 +0000\" as string", true},
      {"time \"1 Jan 2019 00:00:00 +0000\" as universal string", true},
      {"time \"1 Jan 2019 00:00:00 +0000\" as local string", false},
      {"local time \"1 Jan 2019 00:00:00\"", false},
      {"\"1 Jan 2019 00:00:00\" as local time", false},
      {"universal time \"1 Jan 2019 00:00:00\"", true},
      {"\"1 Jan 2019 00:00:00 +0000\" as time", true},
      {"first 3 of \"abcdef\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Fingerprinted e(c.expression);
    // The check before the zone moves shows that a later false comes from the zone and not from a
    // fingerprint that never matched.
    EXPECT_TRUE(e.SeemsUnchanged());
    // One hour east of UTC, the sign in TZ being the reverse of the usual one. The local text 1
    // Jan 2019 00:00:00 was 05:00 UTC under EST5 and is 23:00 UTC of the day before here, so a
    // remembered instant would no longer be right.
    SetZone("CET-1");
    EXPECT_EQ(e.SeemsUnchanged(), c.unchangedAfterZoneChange);
    // Reached even when the check above fails, since EXPECT goes on; the next expression and the
    // later tests rely on EST5.
    SetZone("EST5");
  }
}

// The wall-clock seam, moved by the tests below.
std::atomic<std::int64_t> clockShift{0};
// The shift is in seconds. It is read afresh at each call, so a new value in clockShift takes
// effect without installing the source again.
std::int64_t ShiftedClock() {
  return clockShift.load();
}

// "now" is read anew at every use, so a remembered result that used it changes with the clock.
// Every remembered result is also checked anew once a week, at a moment of the week its sum
// chooses; the clock is first moved by whole days to where the fixed result's week does not
// turn within the hour moved below, so the verdict does not hang on the time of the run.
TEST(TimeFingerprints, NowChangesWithTheClock) {
  const char* const kFixed = "time \"1 Jan 2019 00:00:00 +0000\" + day";
  SetWallClockOffsetSource(&ShiftedClock);
  clockShift = 0;
  // Taken by value: the temporary and its fingerprint_ are gone at the end of this statement. Only
  // the sum and the globals are used, to find the weekly moment before the three expressions under
  // test are evaluated.
  const InspectionFingerprint probe = Fingerprinted(kFixed).Fingerprint();
  ASSERT_EQ(probe.globals, 0u);  // so its weekly moment follows from its sum alone
  // TimeDependentPartAt is given microseconds while clockShift holds seconds, so the factor
  // belongs only in the loop below.
  constexpr std::int64_t kSecond = 1000000;
  const std::int64_t start = Instant::Now().Microseconds();
  // Whole days to move ahead, 0 or 1. Each try compares the weekly part at both ends of a two-hour
  // window: the hour the test moves, and another hour for the run itself. If the turn falls into
  // today's window, tomorrow's starts 24 hours later and the next turn is a week away, so the
  // second day will do.
  std::int64_t day = 0;
  // The week turns once in seven days: one of two days will do.
  while (TimeDependentPartAt(probe.sum, start + day * 86400 * kSecond) !=
         TimeDependentPartAt(probe.sum, start + (day * 86400 + 7200) * kSecond))
    ASSERT_LT(++day, 2);
  // Set before the three evaluations, so their fingerprints are taken at the start of the chosen
  // window. With day at 1 the shift goes from 86400 here to 90000 seconds below.
  clockShift = day * 86400;
  Fingerprinted now("now");
  Fingerprinted later("(now + day) as universal string");
  Fingerprinted fixed(kFixed);
  clockShift = day * 86400 + 3600;
  EXPECT_FALSE(now.SeemsUnchanged());
  EXPECT_FALSE(later.SeemsUnchanged());
  // The counterpart of the two checks above: without it, an answer that called every result
  // changed would pass.
  EXPECT_TRUE(fixed.SeemsUnchanged());
  // The source and the shift outlive this test, so both are put back for the tests that follow.
  SetWallClockOffsetSource(nullptr);
  clockShift = 0;
}

// The seam moves "now": here to the first minute of the year 2000.
TEST(Now, FollowsTheWallClockSeam) {
  // 946684800 is the number of seconds from 1970 to the start of 2000 in UTC. Less the present
  // time it gives a negative shift, so the moved clock starts at 1 Jan 2000 00:00:00 and runs on
  // from there. The shift is stored before the source is installed, so no reading gets an old one.
  clockShift = 946684800 - std::int64_t(::time(nullptr));
  SetWallClockOffsetSource(&ShiftedClock);
  // The window is a full minute because the real clock keeps running under the shift; both uses of
  // "now" have to fall inside it.
  std::string answer = Evaluate(
      "now >= time \"1 Jan 2000 00:00:00 +0000\" and now < time \"1 Jan 2000 00:01:00 +0000\"", {});
  SetWallClockOffsetSource(nullptr);
  clockShift = 0;
  EXPECT_EQ(answer, "boolean: True");
  EXPECT_EQ(Evaluate("now > time \"1 Jan 2026 00:00:00 +0000\"", {}), "boolean: True");
}

// Slicing strings, in characters: "h\xc3\xa9llo" is h, \xc3\xa9 (one character), l, l, o.
const Row kSubstringRows[] = {
    {"cut-1", "first 3 of \"abcdef\"", "substring: abc"},
    {"cut-2", "first 0 of \"abc\"", "substring: "},
    {"cut-3", "following text of first 0 of \"abc\"", "substring: abc"},
    {"cut-4", "first 3 of \"abc\"", "substring: abc"},
    {"cut-5", "first 4 of \"abc\"", kNone},
    {"cut-6", "last 0 of \"abc\"", "substring: "},
    {"cut-7", "preceding text of last 0 of \"abc\"", "substring: abc"},
    {"cut-8", "last 4 of \"abc\"", kNone},
    {"cut-9", "first 2 of \"h\xc3\xa9llo\"", "substring: h\xc3\xa9"},
    {"cut-10", "last 4 of \"h\xc3\xa9llo\"", "substring: \xc3\xa9llo"},
    {"cut-11", "character 1 of \"h\xc3\xa9llo\"", "substring: \xc3\xa9"},
    {"cut-12", "character 5 of \"h\xc3\xa9llo\"", kNone},
    {"cut-13", "substring (3, 2) of \"h\xc3\xa9llo\"", "substring: lo"},
    {"cut-14", "substring (3, 3) of \"h\xc3\xa9llo\"", kNone},
    {"cut-15", "characters of \"h\xc3\xa9llo\"", "plural substring: h | \xc3\xa9 | l | l | o"},
    {"cut-16", "number of characters of \"h\xc3\xa9llo\"", "integer: 5"},
    {"cut-17", "preceding text of character 2 of \"h\xc3\xa9llo\"", "substring: h\xc3\xa9"},
    {"cut-18", "substring (1, 2) of \"abcd\"", "substring: bc"},
    {"cut-19", "substring (4, 0) of \"abcd\"", "substring: "},
    {"cut-20", "preceding text of substring (4, 0) of \"abcd\"", "substring: abcd"},
    {"cut-21", "substring (-1, 2) of \"abcd\"", kNone},
    {"cut-22", "substring (1, -1) of \"abcd\"", kNone},
    {"cut-23", "substring (1, 9223372036854775807) of \"abcd\"", kNone},
    {"cut-24", "substring (0, 5) of \"abcd\"", kNone},
    {"cut-25", "start of first \"b\" of \"abcb\"", "string position: 1"},
    {"cut-26", "start of last \"b\" of \"abcb\"", "string position: 3"},
    {"cut-27", "first \"B\" of \"abcb\"", kNone},
    {"cut-28", "first \"\" of \"abc\"", kNone},
    {"cut-29", "first \"\" of \"\"", kNone},
    {"cut-30", "first \"abcd\" of \"abc\"", kNone},
    {"cut-31", "start of last \"\" of \"abc\"", "string position: 3"},
    {"cut-32", "start of last \"\" of \"\"", "string position: 0"},
    {"cut-33", "last \"x\" of \"abc\"", kNone},
    {"cut-34", "last \"abcd\" of \"abc\"", kNone},
    {"cut-35", "start of first \"l\" of \"h\xc3\xa9llo\"", "string position: 2"},
    {"cut-36", "start of last \"l\" of \"h\xc3\xa9llo\"", "string position: 3"},
    {"cut-37", "substrings \"aa\" of \"aaaa\"", "plural substring: aa | aa"},
    {"cut-38", "starts of substrings \"aa\" of \"aaaa\"", "plural string position: 0 | 2"},
    {"cut-39", "substrings \"\" of \"abc\"", "plural substring:"},
    {"cut-40", "substrings \"x\" of \"abc\"", "plural substring:"},
    {"cut-41",
     "preceding texts of substrings \"\xc3\xa9\" of \"\xc3\xa9"
     "a\xc3\xa9\"",
     "plural substring:  | \xc3\xa9"
     "a"},
    {"cut-42",
     "starts of substrings \"\xc3\xa9\" of \"\xc3\xa9"
     "a\xc3\xa9\"",
     "plural string position: 0 | 2"},
    {"cut-43", "characters of \"\"", "plural substring:"},
    {"cut-44", "character 0 of \"\"", kNone},
    // The cuts stay in their source; slicing a substring restarts the positions.
    {"cut-45", "preceding text of first \"b\" of \"abcb\"", "substring: a"},
    {"cut-46", "following text of first \"b\" of \"abcb\"", "substring: cb"},
    {"cut-47", "following text of preceding text of first \"b\" of \"abcb\"", "substring: bcb"},
    {"cut-48", "following text of first \"a\" of \"xacxc\"", "substring: cxc"},
    {"cut-49", "start of first \"c\" of following text of first \"a\" of \"xacxc\"",
     "string position: 0"},
    {"cut-50", "preceding text of first \"c\" of following text of first \"a\" of \"xacxc\"",
     "substring: "},
    {"cut-51", "first 2 of last 3 of \"abcde\"", "substring: cd"},
    {"cut-52", "following text of first 2 of last 3 of \"abcde\"", "substring: e"},
    {"cut-53", "characters of last 2 of \"abcd\"", "plural substring: c | d"},
    {"cut-54", "preceding texts of characters of last 2 of \"abcd\"", "plural substring:  | c"},
    {"cut-55", "substrings \"b\" of last 3 of \"abcb\"", "plural substring: b | b"},
    {"cut-56", "starts of substrings \"b\" of last 3 of \"abcb\"", "plural string position: 0 | 2"},
    // The neighbouring phrases keep their meaning.
    {"cut-57", "character 65", "string: A"},
    {"cut-58", "first 2 of binary_string \"616263\" as string", "string: ab"},
    {"cut-59", "substring after \"b\" of \"abc\"", "substring: c"},
    {"cut-60", "substrings separated by \",\" of \"a,b\"", "plural substring: a | b"},
    {"cut-61", "(first 2 of \"abc\") as string", "string: ab"},
    {"cut-62", "first 2 of \"abc\" = \"ab\"", "boolean: True"},
    {"cut-63", "last 5 of \"hello\"", "substring: hello"},
};
// Substrings found do not overlap: "aa" is in "aaaa" at 0 and 2, not at 1. An empty search text
// has no first occurrence, yet a last one at the end, position 3 of "abc". Searching a cut takes
// the cut as the whole text: in "xacxc" the text after "a" is "cxc", whose first "c" is at 0 with
// nothing before it. In cut-23 start plus length would pass 64 signed bits, and the answer must
// still be no value.
ORV_EXPRESSION_TABLE(SubstringExpressions, kSubstringRows);

// The value types' texts as the user sees them: two-digit years, the rounding and the
// limit of standard notation, and the sentence for an inspector without its context area.
const Row kValueTextRows[] = {
    {"text-1", "time \"1 Jan 19 00:00:00 +0000\" as universal string",
     "string: Wed, 01 Jan 1919 00:00:00 +0000"},
    {"text-2", "time \"1 Jan 05 00:00:00 +0000\" as universal string",
     "string: Sun, 01 Jan 1905 00:00:00 +0000"},
    {"text-3", "time \"1 Jan 99 00:00:00 +0000\" as universal string",
     "string: Fri, 01 Jan 1999 00:00:00 +0000"},
    {"text-4", "time \"1 Jan 019 00:00:00 +0000\" as universal string",
     "string: Tue, 01 Jan 0019 00:00:00 +0000"},
    {"text-5", "floating point \"1e16\" as string", "error: TooLargeForStandardNotation"},
    {"text-6", "floating point \"1e15\" as string", "error: TooLargeForStandardNotation"},
    {"text-7", "floating point \"999999999999999\" as string", "string: 999999999999999.0"},
    {"text-8", "floating point \"1e23\" as string", "string: 1.0e+23"},
    {"text-9", "floating point \"1e16\" as scientific notation", "string: 1.0e+16"},
    {"text-10", "significance place 0 of floating point \"2.3\"", "floating point: 3.0"},
    {"text-11", "significance place 0 of floating point \"2.0\"", "floating point: 2.0"},
    {"text-12", "significance place 1 of floating point \"123.4\"", "floating point: 124.0"},
    {"text-13", "less significance 1 of floating point \"0.75\"", "floating point: 0.7"},
    {"text-14", "less significance 1 of floating point \"6.75\"", "floating point: 6.7"},
    {"text-15", "less significance 1 of floating point \"6.76\"", "floating point: 6.8"},
    {"text-16", "less significance 1 of floating point \"0.125\"", "floating point: 0.12"},
    {"text-17", "sha1 of \"abc\"", "error: No inspector context."},
};
// Two digits mean 19xx ("05" is 1905), while the three digits "019" mean the year 19. In these
// rows "significance place" rounds up whatever is left over (2.3 to 3.0, 123.4 to 124.0), but
// "less significance" drops a last 5 downwards: 6.75 becomes 6.7, and 6.76 becomes 6.8. As a
// string 999999999999999 still has a text and 1e15, the next whole number, is an error; yet 1e23
// is written in scientific form.
ORV_EXPRESSION_TABLE(ValueTextExpressions, kValueTextRows);

// Each start position gives at most one match, the longest there, so matches overlap: "a+" in
// "aaa" gives aaa, aa and a. The end of a text is not a start position ("x*" in "ab" matches at 0
// and 1), but the empty text has one match. Parts count from 1, and a group that took no part has
// no value and is left out of the plural. In match-28 "33.4" matches again from its second 3,
// which adds the pair 3 and 4.
const Row kMatchRows[] = {
    {"match-1", "matches (regex \"a+\") of \"aaa\"",
     "plural regular expression match: aaa | aa | a"},
    {"match-2", "number of matches (regex \"ab\") of \"abab\"", "integer: 2"},
    {"match-3", "lengths of preceding texts of matches (regex \"ab\") of \"abab\"",
     "plural integer: 0 | 2"},
    {"match-4", "number of matches (regex \"^a\") of \"aaa\"", "integer: 1"},
    {"match-5", "lengths of preceding texts of matches (regex \"x*\") of \"ab\"",
     "plural integer: 0 | 1"},
    {"match-6", "number of matches (regex \"x*\") of \"\"", "integer: 1"},
    {"match-7", "first match (regex \"b+\") of \"abbcbb\"", "regular expression match: bb"},
    {"match-8", "preceding text of first match (regex \"b+\") of \"abbcbb\"", "substring: a"},
    {"match-9", "number of first matches (regex \"b+\") of \"abbcbb\"", "integer: 1"},
    {"match-10", "parenthesized part 1 of match (regex \"(a)(b)\") of \"ab\"", "substring: a"},
    {"match-11", "parenthesized part 2 of match (regex \"(a)(b)\") of \"ab\"", "substring: b"},
    {"match-12", "parenthesized part 0 of match (regex \"(a)(b)\") of \"ab\"", kNone},
    {"match-13", "parenthesized part 3 of match (regex \"(a)(b)\") of \"ab\"", kNone},
    {"match-14", "parenthesized parts of match (regex \"a\") of \"a\"", "plural substring:"},
    {"match-15", "parenthesized parts of match (regex \"(a)(b)\") of \"ab\"",
     "plural substring: a | b"},
    {"match-16", "parenthesized part 1 of match (regex \"(a)|(b)\") of \"b\"", kNone},
    {"match-17", "parenthesized parts of match (regex \"(a)|(b)\") of \"b\"",
     "plural substring: b"},
    {"match-18", "parenthesized part (-1) of match (regex \"(a)\") of \"a\"", kNone},
    {"match-19", "first match (regex \"z\") of \"abc\"", kNone},
    {"match-20", "matches (regex \"z\") of \"abc\"", "plural regular expression match:"},
    // A match is positioned in the searched string's whole text.
    {"match-21",
     "preceding text of first match (regex \"c\") of parenthesized part 1 of "
     "first match (regex \"x(abc)\") of \"zxabc\"",
     "substring: zxab"},
    {"match-22", "following text of first match (regex \"b\") of \"abc\"", "substring: c"},
    {"match-23", "(first match (regex \"b\") of \"abc\") as string", "string: b"},
    {"match-24", "length of first match (regex \"b+\") of \"abbbc\"", "integer: 3"},
    {"match-25", "first match (regex \"b\") of \"abc\" = \"b\"", "boolean: True"},
    {"match-26", "matches (case insensitive regex \"b\") of \"aBcb\"",
     "plural regular expression match: B | b"},
    {"match-27",
     "lengths of preceding texts of matches (regex \"b\") of \"\xc3\xa9"
     "b\xc3\xa9"
     "b\"",
     "plural integer: 1 | 3"},
    {"match-28", "parenthesized parts of matches (regex \"([0-9]+)%5c.([0-9]+)\") of \"1.22 33.4\"",
     "plural substring: 1 | 22 | 33 | 4 | 3 | 4"},
    {"match-29", "matches (regex \"(\") of \"a\"", "error: Regex Error - Parenthesis imbalance."},
    {"match-30", "(first match (regex \"b\") of \"abc\") as substring", "substring: b"},
    {"match-31", "exists first match (regex \"a%0ab\") of \"xa%0ab\"", "boolean: True"},
    {"match-32", "preceding text of preceding text of first match (regex \"c\") of \"abc\"",
     "substring: "},
    {"match-33", "following text of preceding text of first match (regex \"c\") of \"abcd\"",
     "substring: cd"},
};

// match-21 shows where a match inside a part is placed: "abc" was cut out of "zxabc", and the text
// before its "c" is "zxab", back to the start of the whole string. The substring searches restart
// at the cut instead (cut-50), so the two rules have to stay apart.
ORV_EXPRESSION_TABLE(MatchExpressions, kMatchRows);

// The first match of random patterns in random texts, as the character position and the
// length awk's match() gives (RSTART, RLENGTH: leftmost-longest). GNU awk: mawk, Debian's
// default awk, gives neither the leftmost empty match nor always the longest one.
TEST(MatchesAgainstAwk, FirstMatchPositionAndLength) {
  ORV_REQUIRE_TOOL("gawk");
  // A fixed seed: each run of a build draws the same 300 cases, so a failure can be repeated.
  std::mt19937 rng(4216);
  // None of the pieces holds a tab, a newline, a double quote or a percent sign. A tab or newline
  // would break the file of cases, and a quote or percent would have to be escaped inside the
  // expression.
  const char* atoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "(ab|c)", "(a|bc)"};
  const char* quantifiers[] = {"", "", "*", "+", "?"};
  std::vector<std::pair<std::string, std::string>> cases;
  for (int n = 0; n < 300; ++n) {
    std::string pattern;
    if (rng() % 8 == 0)
      pattern += '^';
    int length = 1 + int(rng() % 3);
    for (int k = 0; k < length; ++k)
      pattern += std::string(atoms[rng() % 8]) + quantifiers[rng() % 5];
    if (rng() % 8 == 0)
      pattern += '$';
    std::string text;
    // 0 to 9 characters; the empty text counts too, since a pattern such as "a*" still matches it,
    // at 0 with length 0.
    int size = int(rng() % 10);
    for (int k = 0; k < size; ++k)
      text += "abcabx"[rng() % 6];
    cases.emplace_back(pattern, text);
  }
  TempFolder folder;
  std::string input;
  for (const auto& c : cases)
    input += c.first + "\t" + c.second + "\n";
  // One case to a line: pattern, tab, text. A single gawk run reads them all, and its answers come
  // back in the same order.
  WriteFile(folder.File("cases"), input);
  // LC_ALL=C keeps the locale out of gawk's matching. RSTART counts from 1 and the expression
  // below from 0, hence the - 1: "b+" in "abbc" gives RSTART 2 and RLENGTH 2 and prints "1 2".
  // match() returns 0 only when nothing matches, so an empty match at the start still prints "0
  // 0".
  std::istringstream expected(
      CommandOutput("LC_ALL=C gawk -F '\\t' '{ if (match($2, $1)) print RSTART - 1, RLENGTH; "
                    "else print \"none\" }' " +
                    ShellQuote(folder.File("cases"))));
  for (const auto& c : cases) {
    std::string line;
    // Case and line are paired only by their order, so after a missing line the rest would have no
    // partner; the test stops there.
    ASSERT_TRUE(std::getline(expected, line));
    std::string expression =
        "(length of preceding text of it, length of it) of first match "
        "(regex \"" +
        c.first + "\") of \"" + c.second + "\"";
    std::string answer = Evaluate(expression, {});
    std::string ours;
    if (answer == kNone) {
      ours = "none";
    } else {
      std::string prefix = "( integer, integer ): ";
      ASSERT_EQ(answer.compare(0, prefix.size(), prefix), 0) << answer;
      ours = answer.substr(prefix.size());
      // Turns the tuple's ", " into the blank that gawk's print puts between its values: "1, 2"
      // becomes "1 2".
      ours.replace(ours.find(", "), 2, " ");
    }
    EXPECT_EQ(ours, line) << c.first << " in \"" << c.second << "\"";
  }
}

TEST(InspectorInternalError, NamesFileAndLine) {
  InspectorInternalError e("x", 35);
  ConstData m = e.Message();
  EXPECT_EQ(std::string(m.begin(), m.end()), "Inspector internal error (file: x line: 35)");
  InspectorInternalError zero("y", 0);
  // begin() and end() come from two calls of Message(), so both calls must give the same stored
  // text and not a new copy each time.
  EXPECT_EQ(std::string(zero.Message().begin(), zero.Message().end()),
            "Inspector internal error (file: y line: 0)");
  // The line number is cut to 32 bits: 4294967296 + 7 comes out as 7.
  InspectorInternalError big("z", 4294967296UL + 7);
  EXPECT_EQ(std::string(big.Message().begin(), big.Message().end()),
            "Inspector internal error (file: z line: 7)");
  EXPECT_STREQ(e.what(), "InspectorInternalError");
  try {
    // Caught as the base class and by reference, so the thrown object stays whole; MessageOf has
    // to reach the full message through that base, where what() gives only the type's name.
    throw InspectorInternalError("inspectors/values/x.cpp", 12);
  } catch (const std::exception& thrown) {
    EXPECT_EQ(MessageOf(thrown),
              "Inspector internal error (file: inspectors/values/x.cpp line: 12)");
  }
}

}  // namespace

}  // namespace orv::values
