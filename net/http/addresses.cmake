# Sources of this group (appended to ORV_NET_HTTP_SOURCES) and its tests.
list(APPEND ORV_NET_HTTP_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_address.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/socket_capabilities.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/socket_address.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/host_address_resolver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_subnet.cpp
)

orv_add_test(net_http_ip_address_test SOURCES ip_address_test.cpp LIBS orv_net_http)
orv_add_test(net_http_host_address_resolver_test SOURCES host_address_resolver_test.cpp
  LIBS orv_net_http)
orv_add_test(net_http_ip_subnet_test SOURCES ip_subnet_test.cpp LIBS orv_net_http)
