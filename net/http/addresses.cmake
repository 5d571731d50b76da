# Sources of this group (appended to ORV_NET_HTTP_SOURCES) and its tests.
list(APPEND ORV_NET_HTTP_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_address.cpp
)

orv_add_test(net_http_ip_address_test SOURCES ip_address_test.cpp LIBS orv_net_http)
