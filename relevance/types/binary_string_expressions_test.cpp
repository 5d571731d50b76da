// Binary strings, site version lists and timed values end to end, through the
// plain-function interface (expression_table.h): each row in one piece, cut in two at
// every position, and one byte at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/binary_string.h"
#include "testing/relevance/expression_table.h"
#include "relevance/engine/inspector_string.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;

namespace {

using expression_table::kNone;
using expression_table::Row;

// The content encoding of these rows, as the agent sets it at start-up.
class ContentEncoding : public ::testing::Environment {
 public:
  // googletest calls this once, before the first test runs. The rows that use the zqf conversions
  // depend on the encoding named here: text-16 expects byte 80 to become the euro sign and text-15
  // expects e9 to become é. Byte 80 is the telling one, because ISO-8859-1 has a control character
  // there, so another name would need other expected results.
  void SetUp() override { InitializeEncoding("windows-1252", false); }
};
// The initialiser runs before main, which registers the environment in time for the test run.
// googletest takes ownership of the object, so it must come from new and must not be deleted here.
// The pointer itself is not read again.
const ::testing::Environment* const contentEncoding =
    ::testing::AddGlobalTestEnvironment(new ContentEncoding);

// A stand-in for the calendar inspectors' "time range": the timed-value operators only
// point at their operand, so any value of that name will do.
struct TestTimeRange {
  // This name is visible in the results: the timed rows expect "timed( time range, integer )", so
  // the spelling has to match them exactly.
  static const char* TypeName() { return "time range"; }
};
// Takes no argument because it serves a global property, which is evaluated without an object.
TestTimeRange MakeTimeRange() {
  return TestTimeRange();
}
// The type has no state, so a fixed word is enough. It is the part before the comma in "range, 5"
// and the whole text of timed-6, and changing it means changing the timed rows.
inspector_string TimeRangeText(const TestTimeRange&) {
  return inspector_string(MakeUString(U8("range")));
}
// Objects at namespace scope in one file are built in the order they are declared, so the type
// comes before the property and the cast that use it. It asks for no fingerprinting, and no
// fingerprint operator is defined here for TestTimeRange.
Type<TestTimeRange, FingerprintingChoice::None> testTimeRangeType;
// Gives the rows an expression that produces the value. The dependency argument holds because
// MakeTimeRange reads nothing that could change between evaluations.
GlobalProperty<TestTimeRange> testTimeRange("test time range", "test time ranges", &MakeTimeRange,
                                            DependsOnlyOnParameters);
// Lets timed-6 write "as string" on the first item of a timed value. Like the property, it depends
// on nothing outside its operand, since TimeRangeText ignores even that.
Cast<TestTimeRange, inspector_string> testTimeRangeText("string", &TimeRangeText,
                                                        DependsOnlyOnParameters);

// Expected where bytes that are not UTF-8 are cast to a string, as in text-1: byte ff cannot occur
// anywhere in UTF-8.
const char* const kNotUTF8 = "error: Unrepresentable binary data in binary_string. Not UTF-8.";
// Two different faults give this one text. In text-8 three bytes cannot be divided into two-byte
// units; in text-10 the bytes 00 d8 form the unit d800, a high surrogate with no low one after it.
const char* const kNotUTF16 = "error: Unrepresentable binary data in binary_string. Not UTF-16.";
// The general kind, expected when a list yields no usable encoding: list-8 has no names to try,
// and in list-9 byte 233 lies outside ASCII. The two texts above begin with the same words, so
// only their endings tell the kinds apart.
const char* const kUnrepresentable = "error: Unrepresentable binary data in binary_string.";
// Covers an odd count of digits ("abc"), letters that are not digits ("zz") and a blank between
// pairs ("12 34").
const char* const kNotHex = "error: Input is not valid hexadecimal.";

// Each row holds a name, an expression and the expected result, written as type and value. Escapes
// are undone in the literal first: in make-10 "a%20b" reaches the property as "a b", which has no
// "%" left and so fails as hexadecimal. A missing value shows differently by number: "byte 256"
// expects kNone, but "bytes 256" expects an empty plural. The utf16 rows assume a little-endian
// machine, with "A" as 41 00. The local rows use only "x", so that they hold in any local encoding
// that extends ASCII.
const Row kRows[] = {
    // Making binary strings.
    {"make-1", "binary_string \"48656c6c6f\"", "binary_string: Hello"},
    {"make-2", "binary_string \"48656C6C6F\" = binary_string \"48656c6c6f\"", "boolean: True"},
    {"make-3", "length of binary_string \"\"", "integer: 0"},
    {"make-4", "binary_string \"abc\"", kNotHex},
    {"make-5", "binary_string \"zz\"", kNotHex},
    {"make-6", "binary_string \"12 34\"", kNotHex},
    // A literal's own %-sequences are decoded first: "%25" is the "%" the property sees.
    {"make-7", "binary_string \"a%2520b\"", "binary_string: a b"},
    {"make-8", "binary_string \"100%25\"", "binary_string: 100%"},
    {"make-9", "binary_string \"%25zz\"", "binary_string: %zz"},
    {"make-10", "binary_string \"a%20b\"", kNotHex},
    {"make-11", "binary_strings \"6869\"", "plural binary_string: hi"},
    {"byte-1", "length of byte 0", "integer: 1"},
    {"byte-2", "byte 255 = binary_string \"ff\"", "boolean: True"},
    {"byte-3", "byte 256", kNone},
    {"byte-4", "byte (-1)", kNone},
    {"byte-5", "bytes 256", "plural binary_string:"},
    {"byte-6", "byte 72 & byte 105", "binary_string: Hi"},

    // Validity and conversions to text.
    {"text-1", "byte 255 as string", kNotUTF8},
    {"text-2", "representable of byte 255", "boolean: False"},
    {"text-3", "representable in utf8 of byte 255", "boolean: False"},
    {"text-4", "representable of binary_string \"c3a9\"", "boolean: True"},
    {"text-5", "binary_string \"c3a9\" as utf8 string", "string: \xc3\xa9"},
    {"text-6", "length of (binary_string \"65cc81\" as string)", "integer: 2"},
    {"text-7", "(byte 65 & byte 0) as utf16 string", "string: A"},
    {"text-8", "(byte 65 & byte 0 & byte 66) as utf16 string", kNotUTF16},
    {"text-9", "representable in utf16 of (byte 65 & byte 0 & byte 66)", "boolean: False"},
    {"text-10", "(byte 0 & byte 216) as utf16 string", kNotUTF16},
    {"text-11", "representable in utf16 of (byte 0 & byte 216)", "boolean: False"},
    {"text-12", "representable in utf16 of binary_string \"\"", "boolean: True"},
    {"text-13", "binary_string \"\" as utf16 string", "string: "},
    {"text-14", "binary_string \"78\" as local string", "string: x"},
    {"text-15", "binary_string \"636166e9\" as zqf string", "string: caf\xc3\xa9"},
    {"text-16", "binary_string \"80\" as zqf string", "string: \xe2\x82\xac"},

    // Encoding lists.
    {"list-1", "representable in \" utf-8 ; latin1 \" of byte 233", "boolean: True"},
    {"list-2", "representable in \" utf-8 \" of byte 233", "boolean: False"},
    {"list-3", "representable in \"\" of byte 233", "boolean: False"},
    {"list-4", "representable in \";;\" of byte 233", "boolean: False"},
    {"list-5", "representable in \"no-such-encoding\" of byte 233", "boolean: False"},
    {"list-6", "representation in \"UTF-8;ISO-8859-1\" of byte 233", "string: \xc3\xa9"},
    {"list-7", "representation in \"UTF-8;ISO-8859-1\" of binary_string \"c3a9\"",
     "string: \xc3\xa9"},
    {"list-8", "representation in \"\" of byte 233", kUnrepresentable},
    {"list-9", "representation in \"us-ascii\" of byte 233", kUnrepresentable},

    // Conversions from text.
    {"from-1", "\"A\" as utf16 binary_string = (byte 65 & byte 0)", "boolean: True"},
    {"from-2", "length of (\"\" as utf16 binary_string)", "integer: 0"},
    {"from-3", "\"caf%c3%a9\" as binary_string", "binary_string: caf\xc3\xa9"},
    {"from-4", "length of (\"caf%c3%a9\" as utf8 binary_string)", "integer: 5"},
    {"from-5", "\"caf%c3%a9\" as zqf binary_string = binary_string \"636166e9\"", "boolean: True"},
    {"from-6", "(\"caf%c3%a9\" as zqf binary_string) as zqf string", "string: caf\xc3\xa9"},
    {"from-7", "\"x\" as local binary_string", "binary_string: x"},
    {"from-8", "length of (\"%f0%9f%98%80\" as utf16 binary_string)", "integer: 4"},

    // Relations and concatenation.
    {"rel-1", "binary_string \"\" < byte 0", "boolean: True"},
    {"rel-2", "byte 0 contains binary_string \"\"", "boolean: True"},
    {"rel-3", "binary_string \"616263\" starts with binary_string \"61\"", "boolean: True"},
    {"rel-4", "binary_string \"616263\" ends with binary_string \"6263\"", "boolean: True"},
    {"rel-5", "binary_string \"616263\" contains byte 98", "boolean: True"},
    {"rel-6", "binary_string \"616263\" contains byte 100", "boolean: False"},
    {"rel-7", "binary_string \"ff\" > binary_string \"7f\"", "boolean: True"},
    {"rel-8", "binary_string \"61\" <= binary_string \"6100\"", "boolean: True"},
    {"rel-9", "binary_string \"6869\" = \"hi\" as binary_string", "boolean: True"},
    {"rel-10", "binary_string \"41\" = \"A\"", "error: The operator \"equal\" is not defined."},
    {"rel-11", "binary_string \"41\" != byte 65", "boolean: False"},

    // Site version lists.
    {"svl-1", "\"1,2,3\" as site version list as string", "string: 1,2,3"},
    {"svl-2", "site version list \"1, 2 ,3\"", "site version list: 1,2,3"},
    {"svl-3", "site version list \"1 2 3\"", "site version list: 1,2,3"},
    {"svl-4", "site version list \"1,,2\"", "site version list: 1,2"},
    {"svl-5", "site version list \"1.2.3\"", "site version list: 1"},
    {"svl-6", "site version list \"5,0,0\"", "site version list: 5"},
    {"svl-7", "site version list \"x1,2\"", "site version list: "},
    {"svl-8", "site version list \"4294967295\"", "site version list: 4294967295"},
    {"svl-9", "component 0 of site version list \"5,6\"", "integer: 5"},
    {"svl-10", "component 1 of site version list \"5,6\"", "integer: 6"},
    {"svl-11", "component 2 of site version list \"5,6\"", "integer: 0"},
    {"svl-12", "component 127 of site version list \"5,6\"", "integer: 0"},
    {"svl-13", "component 1000 of site version list \"5,6\"", "integer: 0"},
    {"svl-14", "component (-1) of site version list \"5,6\"", kNone},
    {"svl-15", "site version list \"1,2\" = site version list \"1,2,0\"", "boolean: True"},
    {"svl-16", "site version list \"1,2\" < site version list \"1,10\"", "boolean: True"},
    {"svl-17", "site version list \"1,2,3\" < site version list \"1,3\"", "boolean: True"},
    {"svl-18", "site version list \"2\" > site version list \"1,99\"", "boolean: True"},
    {"svl-19", "site version list \"1,5\" contains site version list \"1,2\"", "boolean: True"},
    {"svl-20", "site version list \"1,5\" contains site version list \"1,5\"", "boolean: True"},
    {"svl-21", "site version list \"1,5\" contains site version list \"2,1\"", "boolean: False"},
    {"svl-22", "site version list \"2,1\" contains site version list \"1,5\"", "boolean: False"},
    {"svl-23", "site version list \"1,5\" < site version list \"2,1\"", "boolean: True"},
    {"svl-24", "minimum of (site version list \"1,5\"; site version list \"2,1\")",
     "site version list: 1,5"},
    {"svl-25", "maximum of (site version list \"1,5\"; site version list \"2,1\")",
     "site version list: 2,1"},
    {"svl-26", "extrema of (site version list \"1,5\"; site version list \"2,1\")",
     "( site version list, site version list ): ( 1,5 ), ( 2,1 )"},
    {"svl-27",
     "multiplicities of unique values of (site version list \"1\"; site version list "
     "\"1,0\"; site version list \"2\")",
     "plural integer: 2 | 1"},
    {"svl-28", "unique values of (site version list \"2\"; site version list \"1\")",
     "plural site version list with multiplicity: 1 | 2"},
    {"svl-29", "site version list \"1,5\" as string = \"1,5\"", "boolean: True"},
    {"svl-30", "unique values of (site version lists \"1\" whose (false))",
     "plural site version list with multiplicity:"},
    {"svl-31", "minimum of (site version lists \"1\" whose (false))", kNone},
    {"svl-32", "maximum of (site version lists \"1\" whose (false))", kNone},
    {"svl-33", "extrema of (site version lists \"1\" whose (false))", kNone},
    {"svl-34", "extrema of site version list \"3,1\"",
     "( site version list, site version list ): ( 3,1 ), ( 3,1 )"},
    {"svl-35",
     "multiplicities of unique values of (site version list \"1,0,0\"; site version list "
     "\"1\"; site version list \"1,0\"; site version list \"0,1\")",
     "plural integer: 1 | 3"},
    {"svl-36", "components (0; 1; -1; 2) of site version list \"7,8\"",
     "plural integer: 7 | 8 | 0"},

    // Timed values.
    {"timed-1", "test time range * 5", "timed( time range, integer ): range, 5"},
    {"timed-2", "5 * test time range", "timed( time range, integer ): range, 5"},
    {"timed-3", "true * test time range", "timed( time range, boolean ): range, True"},
    {"timed-4", "test time range * false", "timed( time range, boolean ): range, False"},
    {"timed-5", "item 1 of (5 * test time range)", "integer: 5"},
    {"timed-6", "item 0 of (5 * test time range) as string", "string: range"},
    {"timed-7", "test time range * \"a\"", "error: The operator \"times\" is not defined."},
};

// Comes after the rows and the registrations they rely on. A row has one expected result for every
// way of cutting its expression, so a cut inside "<=", a quoted literal or an escape such as "%25"
// must change nothing. A row that passes whole and fails when cut therefore points to state lost
// between pieces rather than to the operator it names.
ORV_EXPRESSION_TABLE(BinaryStringExpressions, kRows);

}  // namespace

}  // namespace orv::types
