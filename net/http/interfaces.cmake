# Sources of this group (appended to ORV_NET_HTTP_SOURCES) and its tests.
# The computer's network interfaces and its address list; relay candidate records.
list(APPEND ORV_NET_HTTP_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/internal/ifaces_records.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/network_interfaces.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_address_list.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_candidate.cpp
)

orv_add_test(net_http_network_interfaces_test SOURCES network_interfaces_test.cpp
  LIBS orv_net_http)
orv_add_test(net_http_ip_address_list_test SOURCES ip_address_list_test.cpp LIBS orv_net_http)
# Lists interfaces it makes in a network namespace of its own (as root), against ip(8).
orv_add_test(net_http_network_namespace_test SOURCES network_namespace_test.cpp
  LIBS orv_net_http LABELS threads)
orv_add_test(net_http_relay_candidate_test SOURCES relay_candidate_test.cpp LIBS orv_net_http)
