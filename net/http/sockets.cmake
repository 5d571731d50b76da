# Sources of this group (appended to ORV_NET_HTTP_SOURCES) and its tests.
# Sockets and their errors, the exchange handler and stop test, the direct path's response
# head scanner and the chunked body reader.
list(APPEND ORV_NET_HTTP_SOURCES
  socket_error.cpp
  socket_helpers.cpp
  socket_unified.cpp
  socket_reader_writer.cpp
  stop_test.cpp
  http_handler_base.cpp
  direct_response_head.cpp
  chunked_body.cpp)

orv_add_test(net_http_handler_test SOURCES http_handler_base_test.cpp stop_test_test.cpp
  LIBS orv_net_http)
orv_add_test(net_http_response_head_test SOURCES direct_response_head_test.cpp chunked_body_test.cpp
  LIBS orv_net_http)
orv_add_test(net_http_sockets_test SOURCES socket_unified_test.cpp socket_reader_writer_test.cpp
  LIBS orv_net_http orv_net_test_support LABELS threads)
