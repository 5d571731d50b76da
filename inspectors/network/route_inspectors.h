#pragma once
// The relevance "ipv4 routing table" and "ipv4 route" (route_table.h read through the
// engine), the states of their two walks and the inspector errors a failed read becomes.
//
// A table value reads the routing table when it is made; every evaluation of the world
// property makes a new one. "route" walks the routes without the broadcast, local and
// cache entries, "all route" walks every route; both keep the table's order. A route is a
// copy, independent of its table.
//
// Example:
//   solaris_ipv4_routing_table t = solaris_ipv4_routing_table_of_world();  // may raise
//   solaris_ipv4_route_iterator walk;   // First/Next; false when no route is left

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "inspectors/network/ip_address_values.h"
#include "inspectors/network/route_table.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::network {

class solaris_ipv4_routing_table {
 public:
  solaris_ipv4_routing_table();  // reads the table; raises RouteTableReader failures
  static const char* TypeName() { return "ipv4 routing table"; }
  static const char* PluralTypeName() { return "ipv4 routing tables"; }

  SolarisIPV4RoutingTable table;
};

class solaris_ipv4_route {
 public:
  solaris_ipv4_route() = default;
  explicit solaris_ipv4_route(const SolarisIPV4Route& r) : route(r) {}
  static const char* TypeName() { return "ipv4 route"; }

  SolarisIPV4Route route;
};

// The world property: the table read now, each read failure as its inspector error.
solaris_ipv4_routing_table solaris_ipv4_routing_table_of_world();

// A position in the table's list.
class solaris_ipv4_route_iterator {
 public:
  solaris_ipv4_route_iterator() = default;
  bool First(relevance_engine::InspectorResult<solaris_ipv4_route> result,
             const solaris_ipv4_routing_table& t);
  bool Next(relevance_engine::InspectorResult<solaris_ipv4_route> result,
            const solaris_ipv4_routing_table& t);

 protected:
  explicit solaris_ipv4_route_iterator(bool all) : all_(all) {}

 private:
  bool Skipped(const SolarisIPV4Route& r) const;

  bool all_ = false;  // walks the broadcast, local and cache entries too
  std::uint64_t position_ = 0;
};

class solaris_ipv4_all_route_iterator : public solaris_ipv4_route_iterator {
 public:
  solaris_ipv4_all_route_iterator() : solaris_ipv4_route_iterator(true) {}
};

// The address of four bytes in memory order (network order).
ipv4_inspector_address makeIPV4InspectorAddress(std::uint32_t stored);

// Inspector errors of a failed read; Message() names the listing's path.
class RouteTableOpenFailure : public types::InspectorDefinedError {
 public:
  RouteTableOpenFailure(const std::string& path, int errnoValue);
  base::ConstData Message() const override;

 private:
  std::string message_;
};

class RouteTableReadFailure : public types::InspectorDefinedError {
 public:
  RouteTableReadFailure(const std::string& path, int errnoValue);
  base::ConstData Message() const override;

 private:
  std::string message_;
};

class BadRouteTableLine : public types::InspectorDefinedError {
 public:
  BadRouteTableLine(const std::string& path, std::uint64_t line);
  base::ConstData Message() const override;

 private:
  std::string message_;
};

}  // namespace orv::network
