// The IP versions and the address values end to end, through the plain-function interface
// (testing/relevance/expression_table.h): texts read by each type, the text forms, the
// casts between the types, the parts of an address, the relations and the aggregates. Then
// one table of address texts whose answers are checked against Python's ipaddress.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/inspectors/address_text_questions.h"
#include "testing/relevance/expression_table.h"

namespace orv::network {

using namespace orv::evaluation;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// The number after "ip version" is an index, not a protocol number: 0 is ipv4, 1 is ipv6 and 2 is
// any ip version. So "ip version 4" is a value, but differs from ipv4 and has no string form,
// while a negative number gives no value. 4294967297 is 2^32 + 1, whose low 32 bits are 1, and is
// expected to equal ipv6. Versions compare for equality but have no order.
const Row kVersionRows[] = {
    {"ver-1", "ipv4 = ip version 0", "boolean: True"},
    {"ver-2", "ipv6 = ip version 1", "boolean: True"},
    {"ver-3", "any ip version = ip version 2", "boolean: True"},
    {"ver-4", "ipv4", "ip version: ipv4"},
    {"ver-5", "ipv6 as string", "string: ipv6"},
    {"ver-6", "any ip version", "ip version: any ip version"},
    {"ver-7", "any ip version = ipv4", "boolean: False"},
    {"ver-8", "any ip version = ipv6", "boolean: False"},
    {"ver-9", "ip version 4 = ipv4", "boolean: False"},
    {"ver-10", "ip version 4 as string", kNone},
    {"ver-11", "ip version 4294967297 = ipv6", "boolean: True"},
    {"ver-12", "ip version 4294967297 != ipv4", "boolean: True"},
    {"ver-13", "ip version (0 - 1)", kNone},
    {"ver-14", "ipv4 < ipv6", "error: The operator \"less than\" is not defined."},
};
ORV_EXPRESSION_TABLE(IPVersions, kVersionRows);

const Row kAddressRows[] = {
    // Texts each type reads.
    {"read-1", "ipv4 address \"192.0.2.1\"", "ipv4 address: 192.0.2.1"},
    {"read-2", "ipv4 address \"192.000.002.001\" = ipv4 address \"192.0.2.1\"", "boolean: True"},
    {"read-3", "ipv4 address \"255.255.255.255\"", "ipv4 address: 255.255.255.255"},
    {"read-4", "ipv6 address \"255.255.255.255\"", "ipv6 address: 255.255.255.255"},
    {"read-5", "ipv4or6 address \"255.255.255.255\"", "ipv4or6 address: 255.255.255.255"},
    {"read-6", "ipv4 address \"1.2.3\"", kNone},
    {"read-7", "ipv4 address \"::ffff:192.0.2.1\"", kNone},
    {"read-8", "ipv4 address \"192.0.2.1 \"", kNone},
    {"read-9", "ipv4 address \"192.0.2.1%25x\"", "ipv4 address: 192.0.2.1"},
    {"read-10", "ipv4 address \"::\"", kNone},
    {"read-11", "ipv6 address \"::\" as compressed string", "string: ::"},
    {"read-12", "\"::\" as ipv6 address", "ipv6 address: 0:0:0:0:0:0:0:0"},
    {"read-13", "ipv6 address \"1:2:3\"", kNone},
    {"read-14", "ipv6 address \"::1::2\"", kNone},
    {"read-15", "ipv6 address \"192.0.2.1\"", "ipv6 address: 192.0.2.1"},
    {"read-16", "ipv6 address \"192.0.2.1\" as compressed string with ipv4 with zone index",
     "string: 192.0.2.1"},
    {"read-17", "ip version of ipv6 address \"192.0.2.1\" = ipv4", "boolean: True"},
    {"read-18", "hexadecet 0 of ipv6 address \"192.0.2.1\"", kNone},
    // 51 bytes with the zone: too long even for an address; 50 bytes are read.
    {"read-19", "ipv6 address \"1234:1234:1234:1234:1234:1234:1234:1234%25abcdefghijk\"", kNone},
    {"read-20",
     "ipv6 address \"1234:1234:1234:1234:1234:1234:1234:1234%25abcdefghij\" as string with zone "
     "index",
     "string: 1234:1234:1234:1234:1234:1234:1234:1234%abcdefghij"},
    {"read-21", "\"1234:1234:1234:1234:1234:1234:1234:1234%25abcdefghijk\" as ipv4or6 address",
     kNone},
    {"read-22", "ipv4 address \"1.2.3.4%25abcdefghijklmnopqrstuvwx\"", kNone},
    {"read-23", "ipv4 address \"1.2.3.4%25abcdefghijklmnopqrstuvw\"", "ipv4 address: 1.2.3.4"},
    {"read-24", "\"fe80::1%25e1000g0\" as ipv6 address as compressed string", "string: fe80::1"},
    {"read-25", "\"fe80::1%25e1000g0\" as ipv6 address as compressed string with zone index",
     "string: fe80::1%e1000g0"},
    {"read-26", "\"fe80::1%25e1000g0\" as ipv6 address as string with zone index",
     "string: fe80:0:0:0:0:0:0:1%e1000g0"},
    {"read-27",
     "\"fe80::1%25abcdefghijkl\" as ipv4or6 address as compressed string with zone index",
     "string: fe80::1%abcdefghij"},
    // A zone cut at its tenth byte keeps whole characters only.
    {"read-32",
     "\"fe80::1%25a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\" as ipv6 address as compressed string "
     "with "
     "zone index",
     "string: fe80::1%a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
    {"read-28", "\"192.0.2.1\" as ipv4 address",
     "error: The operator \"ipv4 address\" is not defined."},
    {"read-29", "ipv4or6 address \"\"", kNone},
    {"read-30", "ipv4or6 address \"1\"", kNone},
    {"read-31", "ipv4or6 address \"1.2.3.4%00\"", kNone},
    // The text forms.
    {"text-1", "ipv6 address \"2001:db8::1\" as string", "string: 2001:db8:0:0:0:0:0:1"},
    {"text-2", "ipv6 address \"2001:db8::1\" as string with leading zeros",
     "string: 2001:0db8:0000:0000:0000:0000:0000:0001"},
    {"text-3", "ipv6 address \"2001:db8::1\" as string with ipv4",
     "string: 2001:db8:0:0:0:0:0.0.0.1"},
    {"text-4", "ipv6 address \"2001:db8::1\" as compressed string", "string: 2001:db8::1"},
    {"text-5", "ipv6 address \"2001:db8::1\" as compressed string with ipv4",
     "string: 2001:db8::0.0.0.1"},
    {"text-6", "ipv4or6 address \"::ffff:192.0.2.1\" as string", "string: 0:0:0:0:0:ffff:c000:201"},
    {"text-7", "ipv4or6 address \"::ffff:192.0.2.1\" as string with leading zeros",
     "string: 0000:0000:0000:0000:0000:ffff:c000:0201"},
    {"text-8", "ipv4or6 address \"::ffff:192.0.2.1\" as string with ipv4",
     "string: 0:0:0:0:0:ffff:192.0.2.1"},
    {"text-9", "ipv4or6 address \"::ffff:192.0.2.1\" as compressed string",
     "string: ::ffff:c000:201"},
    {"text-10", "ipv6 address \"::ffff:192.0.2.1\" as compressed string with ipv4",
     "string: ::ffff:192.0.2.1"},
    {"text-11", "ipv6 address \"2001:db8:0:1:1:1:1:1\" as compressed string",
     "string: 2001:db8::1:1:1:1:1"},
    {"text-12", "ipv6 address \"fe80::\" as compressed string", "string: fe80::"},
    {"text-13", "ipv6 address \"::\" as compressed string with ipv4", "string: ::0.0.0.0"},
    {"text-14", "ipv6 address \"1:0:0:2:0:0:3:4\" as compressed string", "string: 1::2:0:0:3:4"},
    {"text-15", "ipv6 address \"fe80::1%25e1000g0\" as string", "string: fe80:0:0:0:0:0:0:1"},
    {"text-16", "ipv4 address \"192.0.2.1\" as string with leading zeros with zone index",
     "string: 192.0.2.1"},
    {"text-17", "ipv4 address \"192.0.2.1\" as compressed string", "string: 192.0.2.1"},
    {"text-18", "ipv6 address \"ABCD::EF\" as compressed string", "string: abcd::ef"},
    // Casts between the types.
    {"cast-1", "ipv4 address \"192.0.2.1\" as ipv6 address as string with ipv4",
     "string: 0:0:0:0:0:ffff:192.0.2.1"},
    {"cast-2", "ip version of (ipv4 address \"192.0.2.1\" as ipv6 address) = ipv6",
     "boolean: True"},
    // Cast to either family, an IPv4 address takes its mapped IPv6 form, as to "ipv6 address".
    {"cast-3", "ip version of (ipv4 address \"192.0.2.1\" as ipv4or6 address) = ipv6",
     "boolean: True"},
    {"cast-4", "ipv4 address \"192.0.2.1\" as ipv4or6 address = ipv4or6 address \"192.0.2.1\"",
     "boolean: False"},
    {"cast-7", "(ipv4 address \"192.0.2.1\") as ipv4or6 address",
     "ipv4or6 address: 0:0:0:0:0:ffff:c000:201"},
    {"cast-8", "ipv4 address \"192.0.2.1\" as ipv4or6 address = \"192.0.2.1\"", "boolean: True"},
    {"cast-9",
     "ipv4 address \"192.0.2.1\" as ipv4or6 address = ipv4 address \"192.0.2.1\" as ipv6 address",
     "boolean: True"},
    {"cast-5", "ipv6 address \"192.0.2.1\" as ipv4or6 address", "ipv4or6 address: 192.0.2.1"},
    {"cast-6", "ipv6 address \"fe80::1%25a\" as ipv4or6 address as string with zone index",
     "string: fe80:0:0:0:0:0:0:1%a"},
    // Parts.
    {"part-1", "ipv4 part of ipv6 address \"2001:db8::1\"", "ipv4 address: 0.0.0.1"},
    {"part-2", "ipv4 part of ipv4 address \"192.0.2.1\"", "ipv4 address: 192.0.2.1"},
    {"part-3", "ipv4 part of ipv4or6 address \"::ffff:192.0.2.1%25z\"", "ipv4 address: 192.0.2.1"},
    {"part-4", "hexadecet 0 of ipv6 address \"2001:db8::1\"", "integer: 8193"},
    {"part-5", "hexadecet 1 of ipv6 address \"2001:db8::1\"", "integer: 3512"},
    {"part-6", "hexadecet 7 of ipv6 address \"2001:db8::1\"", "integer: 1"},
    {"part-7", "hexadecet 8 of ipv6 address \"2001:db8::1\"", kNone},
    {"part-8", "hexadecet (0 - 1) of ipv6 address \"2001:db8::1\"", kNone},
    {"part-9", "hexadecet 6 of ipv4or6 address \"::ffff:255.254.0.1\"", "integer: 65534"},
    {"part-10", "ip version of ipv4 address \"192.0.2.1\"", "ip version: ipv4"},
    {"part-11", "ip version of ipv6 address \"::ffff:192.0.2.1\"", "ip version: ipv6"},
    // Relations between addresses: the plain order.
    {"rel-1", "ipv4 address \"9.255.255.255\" < ipv4 address \"10.0.0.0\"", "boolean: True"},
    {"rel-2", "ipv4or6 address \"255.255.255.254\" < ipv4or6 address \"::\"", "boolean: True"},
    {"rel-3", "ipv4 address \"192.0.2.1\" = ipv6 address \"::ffff:192.0.2.1\"", "boolean: False"},
    {"rel-4", "ipv6 address \"fe80::1\" < ipv6 address \"fe80::1%25a\"", "boolean: True"},
    {"rel-5", "ipv6 address \"fe80::1%25a\" < ipv6 address \"fe80::1%25b\"", "boolean: True"},
    {"rel-6", "ipv6 address \"fe80::1\" = ipv6 address \"fe80::1%25a\"", "boolean: False"},
    {"rel-7", "ipv6 address \"fe80::1%25b\" <= ipv6 address \"fe80::1%25a\"", "boolean: False"},
    {"rel-8", "ipv4 address \"10.0.0.2\" > ipv4 address \"10.0.0.1\"", "boolean: True"},
    {"rel-9", "ipv4 address \"10.0.0.1\" >= ipv4 address \"10.0.0.1\"", "boolean: True"},
    {"rel-10", "ipv4 address \"10.0.0.1\" != ipv4 address \"10.0.0.1\"", "boolean: False"},
    {"rel-11", "ipv4or6 address \"10.0.0.1\" < ipv6 address \"::ffff:10.0.0.0\"", "boolean: True"},
    {"rel-12", "ipv4 address \"10.0.0.1\" is not less than ipv4or6 address \"10.0.0.1\"",
     "boolean: True"},
    // Relations with a string: the mapped order, the string read as the type reads text.
    {"str-1", "ipv4or6 address \"192.0.2.1\" = \"::ffff:192.0.2.1\"", "boolean: True"},
    {"str-2", "ipv6 address \"::ffff:192.0.2.1\" = \"192.0.2.1\"", "boolean: True"},
    {"str-3", "\"192.0.2.1\" = ipv6 address \"::ffff:192.0.2.1\"", "boolean: True"},
    {"str-4", "ipv4 address \"192.0.2.1\" = \"::ffff:192.0.2.1\"", kNone},
    {"str-5", "ipv4 address \"192.0.2.1\" = \"not an address\"", kNone},
    {"str-6", "ipv4 address \"192.0.2.1\" != \"not an address\"", kNone},
    {"str-7", "ipv4or6 address \"192.0.2.1\" = \"255.255.255.255\"", "boolean: False"},
    {"str-8", "ipv4or6 address \"10.0.0.1\" < \"::ffff:10.0.0.2\"", "boolean: True"},
    {"str-9", "\"::ffff:10.0.0.2\" < ipv4or6 address \"10.0.0.1\"", "boolean: False"},
    {"str-10", "ipv4 address \"10.0.0.1\" <= \"10.0.0.1\"", "boolean: True"},
    {"str-11", "\"10.0.0.2\" <= ipv4 address \"10.0.0.1\"", "boolean: False"},
    {"str-12", "ipv4 address \"10.0.0.2\" > \"10.0.0.1\"", "boolean: True"},
    {"str-13", "\"10.0.0.1\" >= ipv4 address \"10.0.0.2\"", "boolean: False"},
    {"str-14", "ipv6 address \"::ffff:10.0.0.1\" <= \"10.0.0.1\"", "boolean: True"},
    {"str-15", "\"10.0.0.1\" is greater than ipv4or6 address \"::ffff:10.0.0.1\"",
     "boolean: False"},
    {"str-16", "ipv4or6 address \"::1\" = \"::1 \"", kNone},
    {"str-17", "ipv4or6 address \"fe80::1%25a\" = \"fe80::1\"", "boolean: False"},
    // Aggregates: the plain order.
    {"agg-1", "minimum of (ipv4or6 address \"::1\"; ipv4or6 address \"10.0.0.1\")",
     "ipv4or6 address: 10.0.0.1"},
    {"agg-2", "maximum of (ipv4or6 address \"::1\"; ipv4or6 address \"10.0.0.1\")",
     "ipv4or6 address: 0:0:0:0:0:0:0:1"},
    {"agg-3", "extrema of (ipv4or6 address \"::1\"; ipv4or6 address \"10.0.0.1\")",
     "( ipv4or6 address, ipv4or6 address ): 10.0.0.1, 0:0:0:0:0:0:0:1"},
    {"agg-4",
     "multiplicities of unique values of (ipv4 address \"10.0.0.2\"; ipv4 address "
     "\"10.0.0.1\"; ipv4 address \"10.0.0.2\")",
     "plural integer: 1 | 2"},
    {"agg-5",
     "unique values of (ipv4 address \"10.0.0.2\"; ipv4 address \"10.0.0.1\"; ipv4 address "
     "\"10.0.0.2\")",
     "plural ipv4 address with multiplicity: 10.0.0.1 | 10.0.0.2"},
    {"agg-6",
     "unique values of (ipv4or6 address \"192.0.2.1\"; ipv4or6 address \"::ffff:192.0.2.1\")",
     "plural ipv4or6 address with multiplicity: 192.0.2.1 | 0:0:0:0:0:ffff:c000:201"},
    {"agg-7",
     "minimum of (ipv4 address \"10.0.0.1\"; ipv4 address \"10.0.0.2\") whose (it = \"1.1.1.1\")",
     kNone},
    {"agg-8",
     "unique values of (ipv4 address \"10.0.0.1\"; ipv4 address \"10.0.0.2\") whose (it = "
     "\"1.1.1.1\")",
     "plural ipv4 address with multiplicity:"},
    {"agg-9",
     "maximum of (ipv6 address \"fe80::1\"; ipv6 address \"fe80::1%25b\"; ipv6 address "
     "\"fe80::1%25a\") as string with zone index",
     "string: fe80:0:0:0:0:0:0:1%b"},
    {"agg-10", "minimum of (ipv4 address \"10.0.0.9\"; ipv4 address \"10.0.0.10\")",
     "ipv4 address: 10.0.0.9"},
    {"agg-11", "(unique value of (ipv4 address \"10.0.0.1\")) = \"10.0.0.1\"", "boolean: True"},
};
ORV_EXPRESSION_TABLE(IPAddresses, kAddressRows);

// A zone index directly after a closing "::" makes no address, in none of the ten text
// forms; the same address with its last zero group written reads, and its compressed text
// with the zone is that very text.
std::vector<Row> ZoneAfterAClosingMarkerRows() {
  // Owns the texts behind the c_str() pointers the rows are built from. It is static so that they
  // outlive this call, and a deque because push_back there leaves existing elements in place; a
  // vector could move its strings when it grows and leave earlier pointers dangling.
  static std::deque<std::string> texts;
  std::vector<Row> rows;
  // Appends one row and numbers it by its position, from "zone-1" on. A question added in the
  // middle therefore shifts the ids of the rows after it.
  auto add = [&](const std::string& expression, const char* answer) {
    texts.push_back("zone-" + std::to_string(rows.size() + 1));
    // Taken before the next push_back, which is fine for a deque, and needed because back() then
    // names the expression instead of the id.
    const char* id = texts.back().c_str();
    texts.push_back(expression);
    rows.push_back({id, texts.back().c_str(), answer});
  };
  // A question marked exists must answer False, as no address is made; the others ask for the
  // value itself and must give none.
  for (const address_text_questions::Question& q :
       address_text_questions::ZoneAfterAClosingMarker())
    add(q.text, q.exists ? "boolean: False" : kNone);
  // The same rule for a named address and for a cast, with exists around them: the failed reading
  // has to show as False and not as an error.
  add("exists ipv4or6 address \"fe80::%25x\"", "boolean: False");
  add("exists (\"1::%25x\" as ipv4or6 address)", "boolean: False");
  // The left side is a good address, so the missing value comes from the string on the right,
  // which can't be read as an address.
  add("ipv4or6 address \"fe80::1\" = \"fe80::%25x\"", kNone);
  // With the zero group written out the text reads, and compression drops that group again. The
  // result "fe80::%x" is thus a text that the reader itself would refuse, so this form does not
  // survive a round trip.
  add("(ipv6 address \"fe80::0%25x\") as compressed string with zone index", "string: fe80::%x");
  // A group after the "::" is enough for the zone to be accepted, and here the compressed text
  // equals the input.
  add("(ipv6 address \"1::1%25x\") as compressed string with zone index", "string: 1::1%x");
  return rows;
}
// Filled when the program starts, not at compile time. It has to stand before the table that uses
// it, because objects of one source file are initialised in the order they are defined.
const std::vector<Row> kZoneAfterAClosingMarkerRows = ZoneAfterAClosingMarkerRows();
ORV_EXPRESSION_TABLE(IPAddressZones, kZoneAfterAClosingMarkerRows);

// Address texts in the forms both readers take, and a few neither takes. For each text
// the engine's reading as an "ipv4or6 address" (its exploded form, version, IPv4 part and
// third group) and as an "ipv4 address",
// and, for each text with the next one, the plain "<" between the two values and the
// mapped "=" of the first with the second as a string, all against Python's ipaddress.
const char* const kPeerTexts[] = {
    "0.0.0.0",
    "10.0.0.1",
    "9.255.255.255",
    "10.0.0.0",
    "255.255.255.255",
    "255.255.255.254",
    "::",
    "::1",
    "2001:db8::1",
    "2001:DB8:0:0:0:0:0:1",
    "::ffff:192.0.2.1",
    "192.0.2.1",
    "::ffff:c000:201",
    "fe80::",
    "1:2:3:4:5:6:7:8",
    "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
    "::ffff:255.255.255.255",
    "255.255.255.255",
    "1:0:0:2::3",
    "1::2:0:0:3",
    "64:ff9b::192.0.2.33",
    "::192.0.2.33",
    "1.2.3",
    "1.2.3.256",
    "1:2:3:4:5:6:7",
    "1::2::3",
    "12345::",
    "0.0.0.0",
};

std::string Answer(const std::string& expression) {
  const std::string answer = Evaluate(expression, {});
  // Searches for a colon with a space after it. The colons inside an IPv6 address have none, so in
  // "string: 2001:0db8:..." the match is the one that ends the type name.
  const std::size_t colon = answer.find(": ");
  // The test for no value comes first, so that kNone is never cut like an ordinary answer. An
  // answer without a type prefix is passed on whole and shows up in the failed comparison.
  return answer == kNone ? "none" : colon == std::string::npos ? answer : answer.substr(colon + 2);
}

// Python reads the same texts with ipaddress.ip_address and prints two blocks, first a line per
// text, then a line per neighbouring pair. The script models the plain order as the pair of
// version and number, and the mapped equality by replacing a mapped IPv6 address with its IPv4
// address before comparing. The engine's answers are joined with spaces into the same shape, so
// each check compares one whole line.
TEST(IPAddressesAgainstPython, ReadingOrderAndMappedEquality) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  std::string input;
  // One text per line; the script strips just the line end, so the text reaches ipaddress
  // unchanged.
  for (const char* t : kPeerTexts)
    input += std::string(t) + "\n";
  WriteFile(dir.File("texts"), input);
  // Per text: "exploded version ipv4-part hexadecet-2 ipv4-reading" or "none"; then per text and
  // its successor, both readable: "less mapped-equal" as "True"/"False".
  WriteFile(dir.File("peer.py"), R"(
import ipaddress, sys
texts = [line.rstrip('\n') for line in open(sys.argv[1])]
def read(t):
    try:
        return ipaddress.ip_address(t)
    except ValueError:
        return None
def unmapped(a):
    return a.ipv4_mapped if a.version == 6 and a.ipv4_mapped else a
values = [read(t) for t in texts]
for a in values:
    if a is None:
        print('none')
    else:
        part = a if a.version == 4 else ipaddress.IPv4Address(a.packed[12:])
        group = int.from_bytes(a.packed[4:6], 'big') if a.version == 6 else 'none'
        print(a.exploded, 'ipv%d' % a.version, part, group, a if a.version == 4 else 'none')
for a, b in zip(values, values[1:]):
    if a is None or b is None:
        print('skip')
        continue
    less = (a.version, int(a)) < (b.version, int(b))
    ua, ub = unmapped(a), unmapped(b)
    print(less, (ua.version, int(ua)) == (ub.version, int(ub)))
)");
  // Both paths are quoted for the shell, as the temporary folder's name is not under this test's
  // control.
  std::istringstream answers(CheckedOutput("python3 " + ShellQuote(dir.File("peer.py")) + " " +
                                           ShellQuote(dir.File("texts"))));
  const std::size_t n = std::size(kPeerTexts);
  std::vector<std::string> lines;
  for (std::string line; std::getline(answers, line);)
    lines.push_back(line);
  // n lines for the texts and n - 1 for the pairs: 28 texts make 55 lines. An unreadable text
  // still prints "none" and its pairs "skip", so the count holds and lines[n + i] is the pair of
  // texts i and i + 1. Asserted before any indexing.
  ASSERT_EQ(lines.size(), 2 * n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string a = std::string("ipv4or6 address \"") + kPeerTexts[i] + "\"";
    // The form with leading zeros corresponds to Python's exploded form: all eight groups with
    // four digits for IPv6, and the usual dotted text for IPv4.
    std::string ours = Answer(a + " as string with leading zeros");
    if (ours != "none")
      ours += " " + Answer("ip version of " + a + " as string") + " " +
              Answer("ipv4 part of " + a + " as string") + " " + Answer("hexadecet 2 of " + a) +
              " " + Answer(std::string("ipv4 address \"") + kPeerTexts[i] + "\"");
    // A mismatch doesn't end the loop, so one run reports all texts on which the two readers
    // differ.
    EXPECT_EQ(ours, lines[i]) << kPeerTexts[i];
  }
  // Stops one short of the end, since the last text has no successor. The order of kPeerTexts thus
  // decides which pairs are compared, and moving a text changes the coverage.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Python could not read one of the two texts. The first loop has already checked that the
    // engine agrees on that, so nothing is left to compare.
    if (lines[n + i] == "skip")
      continue;
    const std::string a = std::string("ipv4or6 address \"") + kPeerTexts[i] + "\"";
    const std::string b = std::string("ipv4or6 address \"") + kPeerTexts[i + 1] + "\"";
    const std::string ours =
        Answer(a + " < " + b) + " " + Answer(a + " = \"" + kPeerTexts[i + 1] + "\"");
    EXPECT_EQ(ours, lines[n + i]) << kPeerTexts[i] << " and " << kPeerTexts[i + 1];
  }
}

}  // namespace

}  // namespace orv::network
