# Sources and registrations of this group (appended to ORV_INSPECTORS_NETWORK_SOURCES and
# ORV_INSPECTORS_NETWORK_REGISTRATIONS) and its tests.

# The IPv4 routing table: its reader and its inspectors.
list(APPEND ORV_INSPECTORS_NETWORK_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/route_table.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/route_inspectors.cpp
)
list(APPEND ORV_INSPECTORS_NETWORK_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/route_registration.cpp
)

orv_add_test(inspectors_network_route_table_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/route_table_test.cpp LIBS orv_inspectors_network)
orv_add_test(inspectors_network_routes_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/routes_expressions_test.cpp
  LIBS orv_inspectors_network orv_test_relevance)
# Routes of a network namespace of the test's own against `ip route` and /proc/net/route.
orv_add_test(inspectors_network_routes_namespace_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/routes_namespace_test.cpp
  LIBS orv_inspectors_network orv_test_relevance)
