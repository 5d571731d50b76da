# Sources of this group (appended to ORV_NET_HTTP_SOURCES) and its tests: the threaded
# client's exchanges on worker threads, their TLS, and the GET, POST and PUT entry points.
list(APPEND ORV_NET_HTTP_SOURCES
  tls_cipher_list.cpp
  threaded_tls.cpp
  threaded_request.cpp
  internal/threaded_socket_link.cpp
  internal/request_workers.cpp
  request_entry_points.cpp)

orv_add_test(net_http_threaded_request_test SOURCES threaded_request_test.cpp
  LIBS orv_net_http orv_net_test_support orv_crypto_test_support)
# The peer agents' certificates and revocation lists are those of the file server's tests,
# and its check of computers revoked through carried lists is the one installed.
orv_add_test(net_http_threaded_tls_test SOURCES threaded_tls_test.cpp
  LIBS orv_net_http orv_net_test_support orv_crypto_test_support orv_net_fileserver
    orv_fileserver_test_support
  FIXTURES example_deployment)
orv_add_test(net_http_tls_cipher_list_test SOURCES tls_cipher_list_test.cpp LIBS orv_net_http
  LABELS threads)
orv_add_test(net_http_request_entry_points_test SOURCES request_entry_points_test.cpp
  LIBS orv_net_http orv_net_test_support orv_crypto_test_support)
