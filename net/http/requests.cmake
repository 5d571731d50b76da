# Sources of this group (appended to ORV_NET_HTTP_SOURCES) and its tests.
# Transfer status, request heads, header handlers, the response-head reader and
# proxy and server authentication.
list(APPEND ORV_NET_HTTP_SOURCES
  transport_status.cpp
  request_head.cpp
  header_handler.cpp
  response_head_reader.cpp
  authentication_handler.cpp
  internal/requests_challenges.cpp
)
# The user agent line carries the project version.
set_property(SOURCE header_handler.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS ORV_PRODUCT_VERSION="${PROJECT_VERSION}")

orv_add_test(net_http_transport_status_test SOURCES transport_status_test.cpp LIBS orv_net_http)
orv_add_test(net_http_request_head_test SOURCES request_head_test.cpp LIBS orv_net_http)
orv_add_test(net_http_header_handler_test SOURCES header_handler_test.cpp LIBS orv_net_http)
orv_add_test(net_http_response_head_reader_test SOURCES response_head_reader_test.cpp
  LIBS orv_net_http)
orv_add_test(net_http_authentication_handler_test SOURCES authentication_handler_test.cpp
  LIBS orv_net_http)
orv_add_test(net_http_requests_loopback_test SOURCES requests_loopback_test.cpp
  LIBS orv_net_http orv_net_test_support LABELS network)
