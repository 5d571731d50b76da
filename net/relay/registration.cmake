# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# The relay chain log.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_chain_log.cpp
)

orv_add_test(net_relay_chain_log_test SOURCES relay_chain_log_test.cpp
  LIBS orv_net_relay)
