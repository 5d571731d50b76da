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

#include "testing/base/test_support.h"

namespace {

const char kHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// The address bytes a.b.c.d as the kernel prints them: the number whose bytes in memory
// they are, as eight upper-case hexadecimal digits.
std::string Hex(unsigned a, unsigned b, unsigned c, unsigned d) {
  unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                            static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
  std::uint32_t n;
  std::memcpy(&n, bytes, 4);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", n);
  return text;
}

std::uint32_t Stored(unsigned a, unsigned b, unsigned c, unsigned d) {
  unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                            static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
  std::uint32_t n;
  std::memcpy(&n, bytes, 4);
  return n;
}

// One listing line, padded with spaces as the kernel pads it.
std::string Line(const std::string& fields) {
  std::string line = fields;
  line.resize(127, ' ');
  return line + "\n";
}

TEST(RouteTableReader, FieldsAndFlagsOfEachRoute) {
  std::string text = kHeader;
  text += Line("eth0\t" + Hex(0, 0, 0, 0) + "\t" + Hex(192, 168, 1, 254) + "\t0003\t0\t0\t100\t" +
               Hex(0, 0, 0, 0) + "\t0\t0\t0");
  text += Line("eth0\t" + Hex(192, 168, 1, 0) + "\t" + Hex(0, 0, 0, 0) +
               "\t0001\t7\t4294967295\t0\t" + Hex(255, 255, 255, 0) + "\t0\t0\t0");
  text += Line("eth1\t" + Hex(10, 1, 2, 3) + "\t" + Hex(0, 0, 0, 0) + "\t0005\t0\t0\t0\t" +
               Hex(255, 255, 255, 255) + "\t0\t0\t0");
  text += Line("*\t" + Hex(10, 9, 0, 0) + "\t" + Hex(0, 0, 0, 0) + "\t0201\t0\t0\t0\t" +
               Hex(255, 255, 0, 0) + "\t0\t0\t0");
  text += Line("br-x\t" + Hex(172, 16, 0, 0) + "\t" + Hex(0, 0, 0, 0) + "\t0030\t0\t0\t-1\t" +
               Hex(255, 240, 0, 0) + "\t0\t0\t0");
  // A host mask makes a host route whatever the kernel flags say.
  text += Line("eth1\t" + Hex(10, 1, 2, 4) + "\t" + Hex(0, 0, 0, 0) + "\t0001\t0\t0\t0\t" +
               Hex(255, 255, 255, 255) + "\t0\t0\t0");

  const std::vector<SolarisIPV4Route> expected = {
      {Stored(0, 0, 0, 0), Stored(192, 168, 1, 254), Stored(0, 0, 0, 0), "eth0", 0, 0,
       kRouteUp | kRouteGateway | kRouteDefault},
      {Stored(192, 168, 1, 0), 0, Stored(255, 255, 255, 0), "eth0", 7, 4294967295u, kRouteUp},
      {Stored(10, 1, 2, 3), 0, Stored(255, 255, 255, 255), "eth1", 0, 0, kRouteUp | kRouteHost},
      {Stored(10, 9, 0, 0), 0, Stored(255, 255, 0, 0), "", 0, 0, kRouteUp | kRouteReject},
      {Stored(172, 16, 0, 0), 0, Stored(255, 240, 0, 0), "br-x", 0, 0,
       kRouteDynamic | kRouteModified},
      {Stored(10, 1, 2, 4), 0, Stored(255, 255, 255, 255), "eth1", 0, 0, kRouteUp | kRouteHost},
  };
  EXPECT_EQ(ParseRouteTable(text), expected);
}

TEST(RouteTableReader, ListingsWithoutRoutes) {
  EXPECT_TRUE(ParseRouteTable("").empty());
  EXPECT_TRUE(ParseRouteTable(kHeader).empty());
  EXPECT_TRUE(ParseRouteTable(std::string(kHeader) + "\n   \n").empty());
}

struct BadCase {
  const char* id;
  std::string line;  // after the header, so line 2
};

TEST(RouteTableReader, RefusedLinesNameTheirNumber) {
  const std::string z = Hex(0, 0, 0, 0);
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
      ADD_FAILURE() << "read";
    } catch (const RouteTableReader::BadLine& e) {
      EXPECT_EQ(e.line(), 2u);
    }
  }
  // The first line is the header.
  try {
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
    EXPECT_EQ(e.errnoValue(), ENOENT);
  }
  // A folder opens but cannot be read.
  try {
    table.populate(dir.Path());
    ADD_FAILURE() << "read";
  } catch (const RouteTableReader::ReadFailed& e) {
    EXPECT_EQ(e.errnoValue(), EISDIR);
  }
}

TEST(RouteTableReader, AFailedReadKeepsTheRoutesOfTheLastOne) {
  TempFolder dir;
  const std::string z = Hex(0, 0, 0, 0);
  WriteFile(dir.File("good"),
            std::string(kHeader) + Line("eth0\t" + z + "\t" + z + "\t0001\t0\t0\t0\t" + z));
  WriteFile(dir.File("bad"), std::string(kHeader) + "eth0\tnonsense\n");
  SolarisIPV4RoutingTable table;
  table.populate(dir.File("good"));
  ASSERT_EQ(table.routes().size(), 1u);
  EXPECT_THROW(table.populate(dir.File("bad")), RouteTableReader::BadLine);
  ASSERT_EQ(table.routes().size(), 1u);
  EXPECT_EQ(table.routes()[0].interface, "eth0");
}

}  // namespace
