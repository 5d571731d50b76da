# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# Host selection by hop distance: IPv4 and ICMP packets, the ICMP sockets, the selector's log.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/icmp_packets.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/icmp_socket.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/host_selector_log.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/host_selector.cpp
)

orv_add_test(net_relay_icmp_packets_test SOURCES icmp_packets_test.cpp LIBS orv_net_relay)
orv_add_test(net_relay_host_selector_log_test SOURCES host_selector_log_test.cpp
  LIBS orv_net_relay)
orv_add_test(net_relay_host_selector_test SOURCES host_selector_test.cpp LIBS orv_net_relay)
orv_add_test(net_relay_host_selector_namespace_test SOURCES host_selector_namespace_test.cpp
  LIBS orv_net_relay LABELS threads)
orv_add_test(net_relay_host_selector_answers_test SOURCES host_selector_answers_test.cpp
  LIBS orv_net_relay)
orv_add_test(net_relay_icmp_socket_test SOURCES icmp_socket_test.cpp LIBS orv_net_relay)
