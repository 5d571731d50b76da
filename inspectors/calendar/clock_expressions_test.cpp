// The clock types end to end, through the plain-function interface
// (testing/relevance/expression_table.h): times of day, times of day with a zone and time
// ranges, each row in one piece, cut at every position and one byte at a time.
#include <gtest/gtest.h>

#include "testing/relevance/expression_table.h"

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

const Row kTimeOfDayRows[] = {
    {"tod-1", "midnight", "time of day: 00:00:00"},
    {"tod-2", "noon as string", "string: 12:00:00"},
    {"tod-3", "(noon - midnight; midnight - noon)", "plural time interval: 12:00:00 | 12:00:00"},
    {"tod-4", "time_of_day \"23:59:59\" + second", "time of day: 00:00:00"},
    {"tod-5", "midnight - second", "time of day: 23:59:59"},
    {"tod-7", "second_of_minute of (midnight - microsecond)", "integer: 59"},
    {"tod-8", "midnight - microsecond", "time of day: 23:59:59"},
    {"tod-9", "(midnight + 25 * hour; midnight - 25 * hour)",
     "plural time of day: 01:00:00 | 23:00:00"},
    {"tod-10", "25 * hour + midnight", "time of day: 01:00:00"},
    {"tod-11", "(\"01:00\" as time_of_day) - (\"23:00\" as time_of_day)",
     "time interval: 02:00:00"},
    {"tod-12", "(\"23:00\" as time_of_day) - (\"01:00\" as time_of_day)",
     "time interval: 22:00:00"},
    {"tod-13", "noon - noon", "time interval: 00:00:00"},
    {"tod-14", "(\"7:05\"; \"07:05:09\"; \" \t7 : 05 \") as time_of_day",
     "plural time of day: 07:05:00 | 07:05:09 | 07:05:00"},
    {"tod-15",
     "(\"7:5\"; \"007:05\"; \"24:00\"; \"12:60\"; \"10:00:60\"; \"10:00:00.5\"; \"10:00 pm\"; "
     "\"10:00 +0100\"; \"\"; \"10\"; \"10:00:00:00\"; \"10:00%00\"; \"-1:00\") as time_of_day",
     "plural time of day:"},
    {"tod-16", "time_of_day \"24:00\"", kNone},
    {"tod-17", "times_of_day \"23:59\"", "plural time of day: 23:59:00"},
    {"tod-18", "hour_of_day of time_of_day \"23:30\"", "integer: 23"},
    {"tod-19", "(two digit hour of it, two digit minute of it, two digit second of it) of "
               "time_of_day \"5:07:09\"",
     "( string, string, string ): 05, 07, 09"},
    {"tod-20", "(hour_of_day of it, minute_of_hour of it, second_of_minute of it) of "
               "time_of_day \"5:07:09\"",
     "( integer, integer, integer ): 5, 7, 9"},
    {"tod-21", "minimum of (time_of_day \"10:00\"; time_of_day \"09:00\"; time_of_day \"11:00\")",
     "time of day: 09:00:00"},
    {"tod-22", "unique values of (noon; noon; midnight)",
     "plural time of day with multiplicity: 00:00:00 | 12:00:00"},
    {"tod-23", "multiplicities of unique values of (noon; noon; midnight)", "plural integer: 1 | 2"},
    {"tod-24", "time_of_day \"10:00\" + greatest time interval", kNone},
    {"tod-25", "time_of_day \"10:00\" - least time interval", kNone},
    {"tod-26", "time_of_day \"10:00\" + (greatest time interval - 10 * hour)",
     "time of day: 04:00:54"},
    {"tod-27", "extrema of (noon; midnight)", "( time of day, time of day ): 00:00:00, 12:00:00"},
    {"tod-28", "midnight < noon", "boolean: True"},
    {"tod-29", "midnight - microsecond > noon", "boolean: True"},
    {"tod-30", "noon = time_of_day \"12:00:00\"", "boolean: True"},
    {"tod-31", "hours_of_day of (midnight; noon)", "plural integer: 0 | 12"},
    {"tod-32", "(midnight + 1000 * day) = midnight", "boolean: True"},
    {"tod-33", "noon * 2", "error: The operator \"times\" is not defined."},
};
ORV_EXPRESSION_TABLE(TimeOfDayExpressions, kTimeOfDayRows);

}  // namespace
