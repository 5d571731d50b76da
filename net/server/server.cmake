# (group file: its sources, libraries and tests)
orv_add_library(orv_net_server
  SOURCES
    http_headers.cpp
    content_types.cpp
    server_configuration.cpp
    server_logger.cpp
    server_tls.cpp
    server_sockets.cpp
    request_reader.cpp
    http_response.cpp
    throttle.cpp
    throttle_log.cpp
    writing_pool.cpp
    thread_group.cpp
    plugin_registry.cpp
    connection_admission.cpp
    http_server.cpp
  LIBS orv_net_http orv_crypto)

orv_add_test(net_server_units_test
  SOURCES http_headers_test.cpp request_reader_test.cpp throttle_test.cpp
    connection_admission_test.cpp
    server_sockets_test.cpp content_types_test.cpp throttle_log_test.cpp
  LIBS orv_net_server orv_test_support orv_crypto_test_support FIXTURES example_deployment)
orv_add_test(net_server_loopback_test
  SOURCES http_server_loopback_test.cpp
  LIBS orv_net_server orv_net_test_support orv_fileserver_test_support LABELS threads)
