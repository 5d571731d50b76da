# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# The registration request and the registration answer.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/registration_exchange.cpp
)

orv_add_test(net_relay_registration_exchange_test SOURCES registration_exchange_test.cpp
  LIBS orv_net_relay orv_relay_test_support orv_crypto_test_support LABELS threads)
