/*
 * Hands routing table records to the relevance engine as values and turns reader failures into
 * inspector errors. Making a table value reads the listing at once, and the world property wraps
 * that step so that each reader exception leaves as an error with the path in its text. The walks
 * keep just an index into the table's list, so First and the Next calls after it must be given the
 * same table.
 */
#include "inspectors/network/route_inspectors.h"

#include <cstring>

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

namespace {

std::string SystemText(int errnoValue) {
  char buffer[256] = {};
  // The GNU form: the text may be a static one rather than the buffer.
  const char* text = ::strerror_r(errnoValue, buffer, sizeof buffer);
  return text != nullptr ? text : "";
}

ConstData View(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return ConstData(p, p + s.size());
}

}  // namespace

solaris_ipv4_routing_table::solaris_ipv4_routing_table() {
  table.populate();
}

solaris_ipv4_routing_table solaris_ipv4_routing_table_of_world() {
  const std::string& path = RouteTablePath();
  try {
    return solaris_ipv4_routing_table();
  } catch (const RouteTableReader::OpenFailed& e) {
    // The errno was stored when the exception was made, so work done since then cannot change the
    // text.
    throw RouteTableOpenFailure(path, e.errnoValue());
  } catch (const RouteTableReader::ReadFailed& e) {
    throw RouteTableReadFailure(path, e.errnoValue());
  } catch (const RouteTableReader::BadLine& e) {
    throw BadRouteTableLine(path, e.line());
  }
}

bool solaris_ipv4_route_iterator::First(InspectorResult<solaris_ipv4_route> result,
                                        const solaris_ipv4_routing_table& t) {
  position_ = 0;
  return Next(result, t);
}

bool solaris_ipv4_route_iterator::Next(InspectorResult<solaris_ipv4_route> result,
                                       const solaris_ipv4_routing_table& t) {
  const auto& routes = t.table.routes();
  // Entries at skipped positions are passed over here. With a broadcast entry at 0 and a plain one
  // at 1, the first call gives route 1 and leaves the position at 2.
  while (position_ < routes.size() && Skipped(routes[position_]))
    ++position_;
  // The position stays at the end, so a further call returns false again.
  if (position_ >= routes.size())
    return false;
  result.Set(routes[position_]);
  ++position_;
  return true;
}

bool solaris_ipv4_route_iterator::Skipped(const SolarisIPV4Route& r) const {
  return !all_ && (r.Has(kRouteBroadcast) || r.Has(kRouteLocal) || r.Has(kRouteCache));
}

ipv4_inspector_address makeIPV4InspectorAddress(std::uint32_t stored) {
  unsigned char b[4];
  // Copying the bytes keeps their memory order whatever the machine's byte order; shifting the
  // number would reverse the address on a little-endian one.
  std::memcpy(b, &stored, sizeof b);
  return ipv4_inspector_address(IPAddressUnified(b[0], b[1], b[2], b[3]));
}

RouteTableOpenFailure::RouteTableOpenFailure(const std::string& path, int errnoValue)
    : message_("Can not open " + path + ": " + SystemText(errnoValue)) {}
ConstData RouteTableOpenFailure::Message() const {
  return View(message_);
}

RouteTableReadFailure::RouteTableReadFailure(const std::string& path, int errnoValue)
    : message_("read of " + path + " failed: " + SystemText(errnoValue)) {}
ConstData RouteTableReadFailure::Message() const {
  return View(message_);
}

BadRouteTableLine::BadRouteTableLine(const std::string& path, std::uint64_t line)
    : message_("bad route line " + std::to_string(line) + " in " + path) {}
ConstData BadRouteTableLine::Message() const {
  return View(message_);
}

}  // namespace orv::network
