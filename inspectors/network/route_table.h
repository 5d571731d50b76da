#pragma once
// The computer's IPv4 routing table, read from the kernel's route listing each time it is
// asked for (nothing is kept between reads).
//
// The listing (RouteTablePath(), "/proc/net/route" unless a test points it at a fixture)
// is a header line and then one line per route of whitespace-separated fields:
//   Iface Destination Gateway Flags RefCnt Use Metric Mask [MTU Window IRTT]
// Destination, gateway and mask are eight hexadecimal digits that the kernel prints from
// the address in network order read as a host number, so the number's bytes in memory are
// the address bytes; the flags are hexadecimal, the counts decimal. An interface "*" is a
// route without a device (an unreachable or prohibited one): its interface is empty.
//
// The 17 route flags of a record, from what the listing shows:
//   up, gateway, dynamic, modified, reject   the kernel's RTF_UP, RTF_GATEWAY, RTF_DYNAMIC,
//                                            RTF_MODIFIED and RTF_REJECT bits
//   host                                     the mask is 255.255.255.255
//   default                                  destination and mask are both 0.0.0.0
//   the other ten                            never set: the listing holds only the main
//                                            table's routes and has no field for them
//
// Example:
//   SolarisIPV4RoutingTable table;
//   table.populate();                       // raises a RouteTableReader failure
//   for (const SolarisIPV4Route& r : table.routes()) ...
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::network {

// One bit per route flag.
enum RouteFlag : std::uint32_t {
  kRouteUp = 1u << 0,
  kRouteGateway = 1u << 1,
  kRouteHost = 1u << 2,
  kRouteDynamic = 1u << 3,
  kRouteModified = 1u << 4,
  kRouteBroadcast = 1u << 5,
  kRouteLocal = 1u << 6,
  kRouteMultiroute = 1u << 7,
  kRouteSetsrc = 1u << 8,
  kRouteReject = 1u << 9,
  kRouteBlackhole = 1u << 10,
  kRouteDefault = 1u << 11,
  kRouteLoopback = 1u << 12,
  kRoutePrefix = 1u << 13,
  kRouteCache = 1u << 14,
  kRouteStatic = 1u << 15,
  kRoutePrivate = 1u << 16,
};

struct SolarisIPV4Route {
  SolarisIPV4Route() = default;
  SolarisIPV4Route(std::uint32_t destination, std::uint32_t gateway, std::uint32_t mask,
                   const char* interface, std::uint64_t referenceCount, std::uint64_t useCount,
                   std::uint32_t flags);

  // The address bytes in network order, as the kernel keeps them.
  std::uint32_t destination = 0;
  std::uint32_t gateway = 0;
  std::uint32_t mask = 0;
  std::string interface;
  std::uint64_t referenceCount = 0;
  std::uint64_t useCount = 0;
  std::uint32_t flags = 0;

  bool Has(RouteFlag f) const { return (flags & f) != 0; }
  bool operator==(const SolarisIPV4Route&) const = default;
};

// The failures of a read. Their own small hierarchy, apart from the program's exceptions:
// the inspector turns each into an error with a message.
namespace RouteTableReader {
class Error {
 public:
  virtual ~Error() = default;
};
class FailureWithErrno : public Error {
 public:
  FailureWithErrno();  // takes the errno current when it is made
  int errnoValue() const { return errno_; }

 private:
  int errno_;
};
class OpenFailed : public FailureWithErrno {};
class ReadFailed : public FailureWithErrno {};
// A line that is not a route line; line numbers count from 1, the header being line 1.
class BadLine : public Error {
 public:
  explicit BadLine(std::uint64_t line) : line_(line) {}
  std::uint64_t line() const { return line_; }

 private:
  std::uint64_t line_;
};
}  // namespace RouteTableReader

// The listing read and where it is read from. Set the path before evaluations begin (tests
// point it at fixture files); it is read without a lock.
const std::string& RouteTablePath();
void SetRouteTablePath(std::string path);

// The routes of a listing's text, in its order; raises RouteTableReader::BadLine. An
// empty text or a header alone gives no routes.
std::vector<SolarisIPV4Route> ParseRouteTable(std::string_view text);

class SolarisIPV4RoutingTable {
 public:
  // Reads RouteTablePath() into this table. A failure propagates and leaves the table as
  // it was.
  void populate();
  void populate(const std::string& path);

  const std::vector<SolarisIPV4Route>& routes() const { return routes_; }

 private:
  std::vector<SolarisIPV4Route> routes_;
};

}  // namespace orv::network
