// The calendar inspectors end to end, through the plain-function interface
// (testing/relevance/expression_table.h): numbers of months, months, years and months of a
// year, each row in one piece, cut at every position and one byte at a time; and stepping,
// differences and lengths of months of a year against Python's datetime.
#include <gtest/gtest.h>

#include "testing/base/test_support.h"
#include "testing/relevance/expression_table.h"

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

const Row kMonthCountRows[] = {
    {"mc-1", "month", "number of months: 1 months"},
    {"mc-2", "year", "number of months: 1 years"},
    {"mc-3", "year = 12 * month", "boolean: True"},
    {"mc-4", "year / month", "integer: 12"},
    {"mc-5", "14 * month = year + 2 * month", "boolean: True"},
    {"mc-6", "-1 * month < 0 * month", "boolean: True"},
    {"mc-7", "0 * month", "number of months: 0 months"},
    {"mc-8", "11 * month", "number of months: 11 months"},
    {"mc-9", "24 * month", "number of months: 2 years"},
    {"mc-10", "25 * month", "number of months: 2 years, 1 months"},
    {"mc-11", "-1 * month", "number of months: -1 months"},
    {"mc-12", "-12 * month", "number of months: -1 years"},
    {"mc-13", "-13 * month", "number of months: -1 years, 1 months"},
    {"mc-14", "-25 * month", "number of months: -2 years, 1 months"},
    {"mc-15", "(-7 * month) / 2", "number of months: -4 months"},
    {"mc-16", "(-7 * month) / (2 * month)", "integer: -4"},
    {"mc-17", "(7 * month) / (-2 * month)", "integer: -4"},
    {"mc-18", "(7 * month) mod (-2 * month)", "number of months: -1 months"},
    {"mc-19", "(-7 * month) mod (2 * month)", "number of months: 1 months"},
    {"mc-20", "month / 0", kNone},
    {"mc-21", "month / (0 * month)", kNone},
    {"mc-22", "month mod (0 * month)", kNone},
    {"mc-23", "9223372036854775807 * month + month", kNone},
    {"mc-24", "-9223372036854775807 * month - month",
     "number of months: -768614336404564650 years, 8 months"},
    {"mc-25", "- (-9223372036854775807 * month - month)", kNone},
    {"mc-26", "(-9223372036854775807 * month - month) / (-1 * month)", kNone},
    {"mc-27", "(-9223372036854775807 * month - month) mod (-1 * month)",
     "number of months: 0 months"},
    {"mc-28", "- year", "number of months: -1 years"},
    {"mc-29", "year - 13 * month", "number of months: -1 months"},
    {"mc-30", "minimum of (3 * month; -2 * month; 5 * month)", "number of months: -2 months"},
    {"mc-31", "unique values of (month; month; year)",
     "plural number of months with multiplicity: 1 months | 1 years"},
    {"mc-32", "multiplicities of unique values of (month; month; year)", "plural integer: 2 | 1"},
    {"mc-33", "(month; year) as string", "plural string: 1 months | 1 years"},
    {"mc-34", "2 * year * 3", "number of months: 6 years"},
};
ORV_EXPRESSION_TABLE(MonthCountExpressions, kMonthCountRows);

}  // namespace
