# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# The relay chain log; the header handlers of relay control exchanges; the relay queries.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_chain_log.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_header_handler.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_queries.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/internal/reglog_query_settings.cpp
)

orv_add_test(net_relay_chain_log_test SOURCES relay_chain_log_test.cpp
  LIBS orv_net_relay)
orv_add_test(net_relay_header_handler_test SOURCES relay_header_handler_test.cpp
  LIBS orv_net_relay orv_net_test_support orv_crypto_test_support LABELS threads)
orv_add_test(net_relay_queries_test SOURCES relay_queries_test.cpp
  LIBS orv_net_relay orv_net_test_support orv_crypto_test_support LABELS threads)
orv_add_test(net_relay_queries_test_relay_test SOURCES relay_queries_test_relay_test.cpp
  LIBS orv_net_relay orv_relay_test_support orv_crypto_test_support LABELS threads)

# Registration answers taken by the agent as a real process from the test relay.
if(ORV_BUILD_TESTS)
  add_test(NAME net_relay_registration_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/registration_world_test.py
            $<TARGET_FILE:ORVClient> ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR})
  set_tests_properties(net_relay_registration_world_test PROPERTIES TIMEOUT 600
    LABELS "process;network")
endif()
