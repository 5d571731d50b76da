// The kernel's route listing as the routing table reader reads it (inspectors/network/
// route_table.h). Checks:
// - the reader raises nothing but a refused line, and names a line the input has;
// - each route's interface is at most 15 bytes without a blank or a line break, and "*"
//   is never kept;
// - the host flag is set exactly for the mask 255.255.255.255, the default flag exactly
//   for destination and mask 0.0.0.0, and no flag without a source in the listing is set;
// - a listing written back from the routes reads to the same routes.
#include <net/route.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inspectors/network/route_table.h"

using namespace orv::network;

namespace {

constexpr std::uint32_t kFromListing = kRouteUp | kRouteGateway | kRouteHost | kRouteDynamic |
                                       kRouteModified | kRouteReject | kRouteDefault;

std::string Hex(std::uint32_t v, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", width, v);
  return text;
}

std::string Written(const std::vector<SolarisIPV4Route>& routes) {
  std::string text = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
  for (const SolarisIPV4Route& r : routes) {
    std::uint32_t kernel = 0;
    if (r.Has(kRouteUp))
      kernel |= RTF_UP;
    if (r.Has(kRouteGateway))
      kernel |= RTF_GATEWAY;
    if (r.Has(kRouteDynamic))
      kernel |= RTF_DYNAMIC;
    if (r.Has(kRouteModified))
      kernel |= RTF_MODIFIED;
    if (r.Has(kRouteReject))
      kernel |= RTF_REJECT;
    text += (r.interface.empty() ? std::string("*") : r.interface) + "\t" + Hex(r.destination, 8) +
            "\t" + Hex(r.gateway, 8) + "\t" + Hex(kernel, 4) + "\t" +
            std::to_string(r.referenceCount) + "\t" + std::to_string(r.useCount) + "\t0\t" +
            Hex(r.mask, 8) + "\t0\t0\t0\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<SolarisIPV4Route> routes;
  try {
    routes = ParseRouteTable(input);
  } catch (const RouteTableReader::BadLine& e) {
    std::uint64_t lines = 1;
    for (char c : input)
      lines += c == '\n' ? 1 : 0;
    fuzz::Check(e.line() >= 1 && e.line() <= lines, "refused line within the input",
                std::to_string(e.line()), std::to_string(lines));
    return 0;
  }
  for (const SolarisIPV4Route& r : routes) {
    fuzz::Check(r.interface.size() <= 15 &&
                    r.interface.find_first_of(" \t\r\n") == std::string::npos && r.interface != "*",
                "interface name", r.interface, std::string());
    fuzz::Check(r.Has(kRouteHost) == (r.mask == 0xffffffffu), "host flag from the mask",
                Hex(r.mask, 8), Hex(r.flags, 8));
    fuzz::Check(r.Has(kRouteDefault) == (r.destination == 0 && r.mask == 0),
                "default flag from destination and mask", Hex(r.destination, 8), Hex(r.flags, 8));
    fuzz::Check((r.flags & ~kFromListing) == 0, "flags the listing has no source for",
                Hex(r.flags, 8), Hex(kFromListing, 8));
  }
  std::vector<SolarisIPV4Route> again = ParseRouteTable(Written(routes));
  fuzz::Check(again == routes, "written back and read again", Written(again), Written(routes));
  return 0;
}
