# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# Client identification and authentication at registration.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/registration_authentication.cpp
)

orv_add_test(net_relay_registration_authentication_test
  SOURCES registration_authentication_test.cpp
  LIBS orv_net_relay orv_crypto_test_support orv_masthead_test_support
  FIXTURES masthead_fixtures)
orv_add_test(net_relay_registration_authentication_test_relay_test
  SOURCES registration_authentication_test_relay_test.cpp
  LIBS orv_net_relay orv_relay_test_support orv_crypto_test_support LABELS threads)

# The client certificate from the relay: key exchange, refresh and the local relay's notice.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/client_certificate_exchange.cpp
)
orv_add_test(net_relay_client_certificate_exchange_test
  SOURCES client_certificate_exchange_test.cpp
  LIBS orv_net_relay orv_relay_test_support orv_crypto_test_support orv_masthead_test_support
  FIXTURES masthead_fixtures LABELS threads)
