# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# The relay chain log; the header handlers of relay control exchanges.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_chain_log.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_header_handler.cpp
)

orv_add_test(net_relay_chain_log_test SOURCES relay_chain_log_test.cpp
  LIBS orv_net_relay)
orv_add_test(net_relay_header_handler_test SOURCES relay_header_handler_test.cpp
  LIBS orv_net_relay orv_net_test_support orv_crypto_test_support LABELS threads)
