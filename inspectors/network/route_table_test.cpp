// The routing table reader on listings written as the kernel writes them: the fields of
// each route, its flags, the lines it refuses, and the read of a file (a missing one, a
// folder, and a failed second read that keeps the first).
#include "inspectors/network/route_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/inspectors/route_listing_test_support.h"
#include "testing/foundation/test_support.h"

namespace orv::network {

namespace {

// The odd spacing, a blank after Gateway and two tabs after Mask, does not matter to the parser,
// which compares only the first five characters of the header.
const char kHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// One listing line, padded with spaces as the kernel pads it.
std::string Line(const std::string& fields) {
  // Padding to 127 characters plus the newline makes 128 bytes, and it checks that trailing blanks
  // add no field. resize() would cut a longer line, so keep the fields shorter than that.
  std::string line = fields;
  line.resize(127, ' ');
  return line + "\n";
}

// Whole records are compared in order, so a wrong field, a lost route or a changed order fails the
// test.
TEST(RouteTableReader, FieldsAndFlagsOfEachRoute) {
  std::string text = kHeader;
  text += Line("eth0\t" + ListingAddress(0, 0, 0, 0) + "\t" + ListingAddress(192, 168, 1, 254) +
               "\t0003\t0\t0\t100\t" + ListingAddress(0, 0, 0, 0) + "\t0\t0\t0");
  // The use count is 4294967295, the largest value ReadCount accepts.
  text += Line("eth0\t" + ListingAddress(192, 168, 1, 0) + "\t" + ListingAddress(0, 0, 0, 0) +
               "\t0001\t7\t4294967295\t0\t" + ListingAddress(255, 255, 255, 0) + "\t0\t0\t0");
  // Flags 0005 are the kernel's up and host bits; the last line has the same mask with 0001, and
  // both must come out as host routes.
  text += Line("eth1\t" + ListingAddress(10, 1, 2, 3) + "\t" + ListingAddress(0, 0, 0, 0) +
               "\t0005\t0\t0\t0\t" + ListingAddress(255, 255, 255, 255) + "\t0\t0\t0");
  text += Line("*\t" + ListingAddress(10, 9, 0, 0) + "\t" + ListingAddress(0, 0, 0, 0) +
               "\t0201\t0\t0\t0\t" + ListingAddress(255, 255, 0, 0) + "\t0\t0\t0");
  // The metric of -1 must be accepted. Flags 0030 are the dynamic and modified bits without up, so
  // up must stay clear in the result.
  text += Line("br-x\t" + ListingAddress(172, 16, 0, 0) + "\t" + ListingAddress(0, 0, 0, 0) +
               "\t0030\t0\t0\t-1\t" + ListingAddress(255, 240, 0, 0) + "\t0\t0\t0");
  // A host mask makes a host route whatever the kernel flags say.
  text += Line("eth1\t" + ListingAddress(10, 1, 2, 4) + "\t" + ListingAddress(0, 0, 0, 0) +
               "\t0001\t0\t0\t0\t" + ListingAddress(255, 255, 255, 255) + "\t0\t0\t0");

  // The flags follow from both the kernel bits and the addresses: the first route has 0003 for up
  // and gateway, and its zero destination and mask add default. The "*" interface becomes an empty
  // name.
  const std::vector<SolarisIPV4Route> expected = {
      {StoredAddress(0, 0, 0, 0), StoredAddress(192, 168, 1, 254), StoredAddress(0, 0, 0, 0),
       "eth0", 0, 0, kRouteUp | kRouteGateway | kRouteDefault},
      {StoredAddress(192, 168, 1, 0), 0, StoredAddress(255, 255, 255, 0), "eth0", 7, 4294967295u,
       kRouteUp},
      {StoredAddress(10, 1, 2, 3), 0, StoredAddress(255, 255, 255, 255), "eth1", 0, 0,
       kRouteUp | kRouteHost},
      {StoredAddress(10, 9, 0, 0), 0, StoredAddress(255, 255, 0, 0), "", 0, 0,
       kRouteUp | kRouteReject},
      {StoredAddress(172, 16, 0, 0), 0, StoredAddress(255, 240, 0, 0), "br-x", 0, 0,
       kRouteDynamic | kRouteModified},
      {StoredAddress(10, 1, 2, 4), 0, StoredAddress(255, 255, 255, 255), "eth1", 0, 0,
       kRouteUp | kRouteHost},
  };
  EXPECT_EQ(ParseRouteTable(text), expected);
}

TEST(RouteTableReader, ListingsWithoutRoutes) {
  EXPECT_TRUE(ParseRouteTable("").empty());
  EXPECT_TRUE(ParseRouteTable(kHeader).empty());
  // The empty line and the line of three blanks after the header are skipped, not refused.
  EXPECT_TRUE(ParseRouteTable(std::string(kHeader) + "\n   \n").empty());
}

struct BadCase {
  const char* id;
  std::string line;  // after the header, so line 2
};

// Each line breaks one rule and is otherwise well formed, so a refusal points to that rule.
TEST(RouteTableReader, RefusedLinesNameTheirNumber) {
  const std::string z = ListingAddress(0, 0, 0, 0);
  // Some cases sit right at a limit: nine hex digits are refused for their length although the
  // value is still zero, 4294967296 is one above the largest count, and the interface name is one
  // byte over 15.
  const BadCase cases[] = {
      {"seven-fields", "eth0\t" + z + "\t" + z + "\t0001\t0\t0\t0"},
      {"nine-hex-digits", "eth0\t0" + z + "\t" + z + "\t0001\t0\t0\t0\t" + z},
      {"not-hex", "eth0\t" + z + "\t0000000G\t0001\t0\t0\t0\t" + z},
      {"negative-reference-count", "eth0\t" + z + "\t" + z + "\t0001\t-1\t0\t0\t" + z},
      {"use-count-above-32-bits", "eth0\t" + z + "\t" + z + "\t0001\t0\t4294967296\t0\t" + z},
      {"metric-not-a-number", "eth0\t" + z + "\t" + z + "\t0001\t0\t0\tx\t" + z},
      {"interface-of-16-bytes", "abcdefghijklmnop\t" + z + "\t" + z + "\t0001\t0\t0\t0\t" + z},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.id);
    try {
      ParseRouteTable(std::string(kHeader) + c.line + "\n");
      // Reached only when the parser did not throw; without it an accepted line would pass the
      // test unnoticed.
      ADD_FAILURE() << "read";
    } catch (const RouteTableReader::BadLine& e) {
      EXPECT_EQ(e.line(), 2u);
    }
  }
  // The first line is the header.
  try {
    // This is a valid route line in the header's place. It must be refused, since the first line
    // is never read as a route and the route would otherwise be lost without a sign.
    ParseRouteTable("eth0\t" + z + "\t" + z + "\t0001\t0\t0\t0\t" + z + "\n");
    ADD_FAILURE() << "read";
  } catch (const RouteTableReader::BadLine& e) {
    EXPECT_EQ(e.line(), 1u);
  }
}

TEST(RouteTableReader, FileFailuresCarryTheirErrno) {
  TempFolder dir;
  SolarisIPV4RoutingTable table;
  try {
    table.populate(dir.File("missing"));
    ADD_FAILURE() << "read";
  } catch (const RouteTableReader::OpenFailed& e) {
    // The errno is the one from open(), taken when the exception was made.
    EXPECT_EQ(e.errnoValue(), ENOENT);
  }
  // A folder opens but cannot be read.
  try {
    table.populate(dir.Path());
    ADD_FAILURE() << "read";
  } catch (const RouteTableReader::ReadFailed& e) {
    // On Linux a read-only open() of a folder succeeds and read() then fails with EISDIR, so this
    // reaches the second kind of failure.
    EXPECT_EQ(e.errnoValue(), EISDIR);
  }
}

TEST(RouteTableReader, AFailedReadKeepsTheRoutesOfTheLastOne) {
  TempFolder dir;
  const std::string z = ListingAddress(0, 0, 0, 0);
  WriteFile(dir.File("good"),
            std::string(kHeader) + Line("eth0\t" + z + "\t" + z + "\t0001\t0\t0\t0\t" + z));
  // The second line has two fields where eight are needed, so the file is read in full and fails
  // in the parser.
  WriteFile(dir.File("bad"), std::string(kHeader) + "eth0\tnonsense\n");
  SolarisIPV4RoutingTable table;
  table.populate(dir.File("good"));
  // An ASSERT stops the test here, so the index below is not used on an empty list.
  ASSERT_EQ(table.routes().size(), 1u);
  EXPECT_THROW(table.populate(dir.File("bad")), RouteTableReader::BadLine);
  ASSERT_EQ(table.routes().size(), 1u);
  EXPECT_EQ(table.routes()[0].interface, "eth0");
}

}  // namespace

}  // namespace orv::network
