# Sources of this group (appended to ORV_NET_HTTP_SOURCES) and its tests.
# The direct client of download jobs: TLS set-up and peer checks, the GET exchange with its
# watchdog, and the URL transfers to files.
list(APPEND ORV_NET_HTTP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/direct_tls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/direct_response_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/direct_http_get.cpp
  ${CMAKE_CURRENT_LIST_DIR}/internal/direct_header_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_transfer.cpp)

# Tests that talk to `openssl s_server` on loopback.
# The peer agents' certificates and revocation lists are those of the file server's tests,
# and its check of computers revoked through carried lists is the one installed.
orv_add_test(net_http_direct_tls_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/direct_tls_test.cpp
  LIBS orv_net_http orv_crypto_test_support orv_net_fileserver orv_fileserver_test_support
  LABELS threads FIXTURES example_deployment)

orv_add_test(net_http_url_transfer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_transfer_test.cpp
  LIBS orv_net_http)

orv_add_test(net_http_direct_response_reader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/direct_response_reader_test.cpp
  LIBS orv_net_http)

# Exchanges with the scripted loopback peer, openssl s_server and a CONNECT proxy.
orv_add_test(net_http_direct_http_get_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/direct_http_get_test.cpp
  LIBS orv_net_http orv_net_test_support orv_crypto_test_support
  LABELS threads)

orv_add_test(net_http_url_download_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_download_test.cpp
  LIBS orv_net_http orv_net_test_support orv_crypto_test_support
  LABELS threads)

# Both clients reaching a peer over IPv6 link-local in a network namespace of the test's own
# (root); the TLS case uses the file server's peer certificates.
orv_add_test(net_http_link_local_peer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_local_peer_test.cpp
  LIBS orv_net_http orv_crypto_test_support orv_fileserver_test_support
  LABELS threads FIXTURES example_deployment)
