# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# DNS messages as the exchange form of relay lists, the relay list file's candidates, and
# host name lookups.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/dns_message.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/host_name_lookups.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dns_service_list.cpp
)

orv_add_test(net_relay_dns_message_test SOURCES dns_message_test.cpp LIBS orv_net_relay)
orv_add_test(net_relay_host_name_lookups_test SOURCES host_name_lookups_test.cpp
  LIBS orv_net_relay)
# Relay list files written by dnspython, and the agent's replies read back by it.
orv_add_test(net_relay_dns_service_list_test SOURCES dns_service_list_test.cpp
  LIBS orv_net_relay)
