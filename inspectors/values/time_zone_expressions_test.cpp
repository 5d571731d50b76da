// The time zone type end to end (testing/relevance/expression_table.h): reading zones,
// their text, arithmetic with intervals, equality and unique values; and the local zone
// against Python's zoneinfo for zones with daylight saving of an hour and of half an hour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/base/time/instant.h"
#include "inspectors/values/local_time_zone_dependency.h"
#include "inspectors/values/time_zone.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/evaluation_interface.h"
#include "testing/relevance/expression_table.h"

namespace orv::values {

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// The zone of the table: five hours west, no daylight saving time.
class FixedZone : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "EST5", 1);
    RefreshTimeZoneInfo();
  }
};
const ::testing::Environment* const fixedZone = ::testing::AddGlobalTestEnvironment(new FixedZone);

const Row kZoneRows[] = {
    // Reading: a zone alone, numeric or one of the ten names, any case, blanks around.
    {"tz-1", "time zone \"+0100\"", "time zone: +0100"},
    {"tz-2", "\"GMT\" as time zone", "time zone: +0000"},
    {"tz-3", "\"gmt\" as time zone", "time zone: +0000"},
    {"tz-4", "\"UT\" as time zone", "time zone: +0000"},
    {"tz-5", "\"EST\" as time zone", "time zone: -0500"},
    {"tz-6", "\"pdt\" as time zone", "time zone: -0700"},
    {"tz-7", "\"cDt\" as time zone", "time zone: -0500"},
    {"tz-8", "\"mst\" as time zone", "time zone: -0700"},
    {"tz-9", "\"-0530\" as time zone", "time zone: -0530"},
    {"tz-10", "\" \t+0545 \" as time zone", "time zone: +0545"},
    {"tz-11", "\"+9959\" as time zone", "time zone: +9959"},
    {"tz-12", "\":30 +0200\" as time zone", "time zone: +0200"},
    {"tz-13", "\"         +0100\" as time zone", "time zone: +0100"},  // 14 bytes
    {"tz-14", "time zones \"-0800\"", "plural time zone: -0800"},
    // Four digits hhmm, neither pair limited to a clock's range.
    {"tz-14a", "\"+0099\" as time zone", "time zone: +0139"},
    {"tz-14b", "\"+0160\" as time zone", "time zone: +0200"},
    {"tz-14c", "\"-9999\" as time zone", "time zone: -10039"},
    // Not a zone: military letters carry none, unknown names, other shapes, bytes past 14.
    {"tz-15", "\"Z\" as time zone", kNone},
    {"tz-16", "\"A\" as time zone", kNone},
    {"tz-17", "\"+100\" as time zone", kNone},
    {"tz-18", "\"+01:00\" as time zone", kNone},
    {"tz-19", "\"UTC\" as time zone", kNone},
    {"tz-20", "\"          +0100\" as time zone", kNone},  // 15 bytes
    {"tz-21", "\"\" as time zone", kNone},
    {"tz-22", "\"+0100x\" as time zone", kNone},
    {"tz-23", "\"+0100 gmt\" as time zone", kNone},
    {"tz-26", "\"\xc3\xa9\" as time zone", kNone},
    {"tz-27", "\":61 +0100\" as time zone", kNone},
    // Text: sign of the offset, whole minutes, at most 9999 hours.
    {"tz-28", "universal time zone", "time zone: +0000"},
    {"tz-29", "universal time zone - 30 * second", "time zone: +0000"},
    {"tz-30", "universal time zone + 30 * second", "time zone: -0000"},
    {"tz-31", "universal time zone + 90 * second", "time zone: -0001"},
    {"tz-32", "universal time zone - microsecond", "time zone: +0000"},
    {"tz-33", "universal time zone + microsecond", "time zone: -0000"},
    {"tz-34", "universal time zone - (100 * hour + 39 * minute)", "time zone: +10039"},
    {"tz-35", "universal time zone + 9999 * hour", "time zone: -999900"},
    {"tz-36", "universal time zone - (9999 * hour + 59 * minute + 59 * second)",
     "time zone: +999959"},
    {"tz-37", "(universal time zone + 10000 * hour) as string", kNone},
    {"tz-38", "(universal time zone - 10000 * hour) as string", kNone},
    {"tz-39", "(universal time zone + least time interval) as string", kNone},
    {"tz-40", "(universal time zone + greatest time interval) as string", kNone},
    {"tz-40a", "exists (universal time zone + least time interval)", "boolean: True"},
    {"tz-40b", "(universal time zone + 10000 * hour) - (universal time zone + 9999 * hour)",
     "time interval: 01:00:00"},
    // Arithmetic: the count is the reversed offset, so adding moves a zone west.
    {"tz-41", "time zone \"+0100\" + hour", "time zone: +0000"},
    {"tz-42", "hour + time zone \"+0100\"", "time zone: +0000"},
    {"tz-43", "time zone \"+0100\" - hour", "time zone: +0200"},
    {"tz-44", "time zone \"+0100\" - time zone \"+0000\"", "time interval: -01:00:00"},
    {"tz-45", "time zone \"-0500\" - time zone \"+0530\"", "time interval: 10:30:00"},
    {"tz-46", "(universal time zone + greatest time interval) + microsecond", kNone},
    {"tz-47", "(universal time zone - greatest time interval) - hour", kNone},
    {"tz-48", "(universal time zone + greatest time interval) - (universal time zone - hour)",
     kNone},
    {"tz-49", "time zone \"+0100\" + hour = universal time zone", "boolean: True"},
    {"tz-50", "time zone \"EST\" = time zone \"CDT\"", "boolean: True"},
    {"tz-51", "time zone \"EST\" = time zone \"EDT\"", "boolean: False"},
    {"tz-52", "time zone \"+0100\" < time zone \"+0200\"",
     "error: The operator \"less than\" is not defined."},
    // Unique values: ascending counts, from east to west.
    {"tz-53", "unique values of ((\"-0500\"; \"+0100\"; \"+0000\"; \"+0100\") as time zone)",
     "plural time zone with multiplicity: +0100 | +0000 | -0500"},
    {"tz-54",
     "multiplicities of unique values of ((\"-0500\"; \"+0100\"; \"+0000\"; \"+0100\") as "
     "time zone)",
     "plural integer: 2 | 1 | 1"},
    {"tz-55", "unique values of ((\"x\"; \"+0100\") as time zone)",
     "plural time zone with multiplicity: +0100"},
    // The local zone of this table.
    {"tz-56", "local time zone", "time zone: -0500"},
    {"tz-57", "local time zone = time zone \"EST\"", "boolean: True"},
};

ORV_EXPRESSION_TABLE(TimeZoneExpressions, kZoneRows);

// Python's offset of the zone now, as +hhmm.
std::string PythonOffsetNow(const char* zone) {
  std::string command = std::string(
                            "python3 -c 'import datetime, zoneinfo; print(datetime.datetime.now("
                            "zoneinfo.ZoneInfo(\"") +
                        zone + "\")).strftime(\"%z\"))'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return "";
  char line[64] = {};
  std::string out = fgets(line, sizeof line, pipe) != nullptr ? line : "";
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// The local zone is the offset in force now, daylight saving included, and it is read
// anew when the zone setting changes; the fingerprint carries the same count.
TEST(LocalTimeZone, AgreesWithZoneinfoNow) {
  const char* kZones[] = {"America/New_York", "Asia/Kolkata", "Australia/Lord_Howe", "UTC"};
  for (const char* zone : kZones) {
    setenv("TZ", zone, 1);
    RefreshTimeZoneInfo();
    std::string before = PythonOffsetNow(zone);
    std::string answer = Evaluate("local time zone", {}, nullptr);
    std::string after = PythonOffsetNow(zone);
    ASSERT_FALSE(before.empty()) << zone;
    // A change of offset between the two readings leaves either answer right.
    EXPECT_TRUE(answer == "time zone: " + before || answer == "time zone: " + after)
        << zone << ": " << answer << " against " << before;

    Fingerprinter expected;
    expected << local_time_zone_of();
    Fingerprinter actual;
    DependsOnLocalTimeZone(actual);
    EXPECT_EQ(expected.sum, actual.sum) << zone;
  }
  setenv("TZ", "EST5", 1);
  RefreshTimeZoneInfo();
}

void SetZone(const char* zone) {
  setenv("TZ", zone, 1);
  RefreshTimeZoneInfo();
}

// The fingerprint of the expression's first value, with its check word.
InspectionFingerprint FingerprintOf(const std::string& text) {
  InspectorExpression* e = Create_New_Inspector_Expression(nullptr);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + text.size()));
  End_Text_Of_Inspector_Expression(e);
  InspectionFingerprint f;
  EXPECT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(e, &f), nullptr) << text;
  Delete_Inspector_Expression(e);
  return f;
}

// A stored answer of the local zone stops checking out when the offset changes, and
// checks out again for another zone of the same offset; the universal zone never changes.
TEST(LocalTimeZone, StoredAnswersFollowTheOffset) {
  struct Case {
    const char* expression;
    bool followsTheZone;
  };
  const Case kCases[] = {{"local time zone", true},
                         {"local time zone as string", true},
                         {"universal time zone", false},
                         {"time zone \"+0100\" + hour", false}};
  for (const Case& c : kCases) {
    SetZone("EST5");
    InspectionFingerprint f = FingerprintOf(c.expression);
    EXPECT_EQ(FingerprintGlobalBits(f.globals, f.sum), f.check) << c.expression;
    SetZone("<XYZ>5");
    EXPECT_EQ(FingerprintGlobalBits(f.globals, f.sum), f.check) << c.expression;
    SetZone("IST-5:30");
    EXPECT_EQ(FingerprintGlobalBits(f.globals, f.sum) != f.check, c.followsTheZone) << c.expression;
  }
  SetZone("EST5");
}

}  // namespace

}  // namespace orv::values
