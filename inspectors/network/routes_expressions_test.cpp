// The routing table through the engine, on a listing written as the kernel writes it: the
// walks, each property of a route, and the messages of the failed reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/inspectors/route_listing_test_support.h"
#include "inspectors/network/route_table.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::network {

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// Builds one listing line with its newline. The metric and the three fields after the mask are
// fixed at 0, and the line is not padded, so the parser also sees lines that end right after the
// last field.
std::string Route(const std::string& interface, const std::string& destination,
                  const std::string& gateway, const char* flags, const char* ref, const char* use,
                  const std::string& mask) {
  return interface + "\t" + destination + "\t" + gateway + "\t" + flags + "\t" + ref + "\t" + use +
         "\t0\t" + mask + "\t0\t0\t0\n";
}

// The listing the table rows read, written once into a folder of the test's own.
const std::string& Listing() {
  // The folder is declared before the path because the path's initialiser writes into it. Both are
  // made on the first call, and later calls return the same file.
  static TempFolder dir;
  static const std::string path = [] {
    const std::string z = ListingAddress(0, 0, 0, 0);
    std::string text =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    text += Route("eth0", z, ListingAddress(192, 168, 1, 254), "0003", "0", "0", z);
    text += Route("eth0", ListingAddress(192, 168, 1, 0), z, "0001", "2", "4294967295",
                  ListingAddress(255, 255, 255, 0));
    // Flags 0007 are up, gateway and host. This is the second route with a gateway flag, and the
    // only one whose mask makes it a host route.
    text += Route("eth1", ListingAddress(10, 1, 2, 3), ListingAddress(192, 168, 1, 1), "0007", "0",
                  "0", ListingAddress(255, 255, 255, 255));
    // Flags 0200 are the reject bit without up, so this route answers both the reject row and the
    // "not up" row, each time with an empty interface.
    text += Route("*", ListingAddress(10, 9, 0, 0), z, "0200", "0", "0",
                  ListingAddress(255, 255, 0, 0));
    text += Route("eth2", ListingAddress(172, 16, 0, 0), z, "0030", "0", "0",
                  ListingAddress(255, 240, 0, 0));
    std::string file = dir.File("route");
    WriteFile(file, text);
    return file;
  }();
  return path;
}

std::string EvaluateOnListing(const std::string& text, const std::vector<std::size_t>& cuts) {
  // The path is one setting for the whole program, so it is set again before each row; a row then
  // does not depend on which test ran before it.
  SetRouteTablePath(Listing());
  return Evaluate(text, cuts);
}

// Each row is an id, an expression and the answer expected for the five routes above, in the
// listing's order. Both walks count 5 because no route here has a broadcast, local or cache flag.
// A filter that matches nothing gives no object, as the row for "eth9" shows.
const Row kRouteRows[] = {
    {"table-1", "exists ipv4 routing table", "boolean: True"},
    {"table-2", "number of routes of ipv4 routing table", "integer: 5"},
    {"table-3", "number of all routes of ipv4 routing table", "integer: 5"},
    {"table-4", "destinations of routes of ipv4 routing table",
     "plural ipv4 address: 0.0.0.0 | 192.168.1.0 | 10.1.2.3 | 10.9.0.0 | 172.16.0.0"},
    {"table-5", "masks of all routes of ipv4 routing table",
     "plural ipv4 address: 0.0.0.0 | 255.255.255.0 | 255.255.255.255 | 255.255.0.0 | "
     "255.240.0.0"},
    {"table-6", "gateways of routes whose (gateway flag of it) of ipv4 routing table",
     "plural ipv4 address: 192.168.1.254 | 192.168.1.1"},
    {"route-1", "interfaces of routes whose (host flag of it) of ipv4 routing table",
     "plural string: eth1"},
    // A route without a device has an empty interface.
    {"route-2", "interfaces of routes whose (reject flag of it) of ipv4 routing table",
     "plural string: "},
    {"route-3", "interfaces of routes whose (not up flag of it) of ipv4 routing table",
     "plural string:  | eth2"},
    {"route-4",
     "use counts of routes whose (mask of it = ipv4 address \"255.255.255.0\") of "
     "ipv4 routing table",
     "plural integer: 4294967295"},
    {"route-5", "reference counts of routes of ipv4 routing table",
     "plural integer: 0 | 2 | 0 | 0 | 0"},
    {"route-6", "default flags of routes of ipv4 routing table",
     "plural boolean: True | False | False | False | False"},
    {"route-7",
     "interfaces of routes whose (dynamic flag of it and modified flag of it) of ipv4 "
     "routing table",
     "plural string: eth2"},
    {"route-8", "destination of route whose (interface of it = \"eth1\") of ipv4 routing table",
     "ipv4 address: 10.1.2.3"},
    {"route-9", "destination of route whose (interface of it = \"eth9\") of ipv4 routing table",
     kNone},
    // The listing has no source for these ten.
    {"route-10",
     "exists routes whose (broadcast flag of it or local flag of it or cache flag of it or "
     "multiroute flag of it or setsrc flag of it or blackhole flag of it or loopback flag of it "
     "or prefix flag of it or static flag of it or private flag of it) of ipv4 routing table",
     "boolean: False"},
};
// The rows run through EvaluateOnListing so that they read the fixture and not the routes of the
// machine running the test.
ORV_EXPRESSION_TABLE_WITH(RoutesOfAListing, kRouteRows, &EvaluateOnListing);

// The three cases fail at different steps, opening, reading and parsing, and each must arrive as
// its own message with the path in it.
TEST(RoutesOfAListing, FailedReadsAreInspectorErrors) {
  TempFolder dir;
  WriteFile(dir.File("bad"), "Iface\tDestination\neth0\tnonsense\n");
  const struct {
    std::string path;
    std::string answer;
  } cases[] = {
      {dir.File("missing"),
       "error: Can not open " + dir.File("missing") + ": No such file or directory"},
      {dir.Path(), "error: read of " + dir.Path() + " failed: Is a directory"},
      {dir.File("bad"), "error: bad route line 2 in " + dir.File("bad")},
  };
  for (const auto& c : cases) {
    SetRouteTablePath(c.path);
    // The whole answer is compared, including the system's wording for the errno, so the test
    // needs English system messages.
    EXPECT_EQ(Evaluate("number of routes of ipv4 routing table", {}), c.answer) << c.path;
  }
  // Puts the shared path back, so it does not go on naming a case of this test.
  SetRouteTablePath(Listing());
}

// Nothing is kept between evaluations: a changed listing is read at once.
TEST(RoutesOfAListing, EachEvaluationReadsTheListingAgain) {
  TempFolder dir;
  const std::string header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n";
  const std::string z = ListingAddress(0, 0, 0, 0);
  WriteFile(dir.File("route"), header);
  SetRouteTablePath(dir.File("route"));
  // A header alone is a valid listing with no routes, so the answer is a count of 0 and not an
  // error.
  EXPECT_EQ(Evaluate("number of routes of ipv4 routing table", {}), "integer: 0");
  // The file is rewritten under the same path and the setting is not touched, so the count can go
  // from 0 to 1 only if the second evaluation reads the file again.
  WriteFile(dir.File("route"), header + Route("eth0", z, z, "0001", "0", "0", z));
  EXPECT_EQ(Evaluate("number of routes of ipv4 routing table", {}), "integer: 1");
  // The listing above is in this test's own folder, so the path is set back before that folder
  // object ends.
  SetRouteTablePath(Listing());
}

}  // namespace

}  // namespace orv::network
