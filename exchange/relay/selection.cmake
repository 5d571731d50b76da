# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# Relay selection: host lists and proxies, registration attempts, stages, the selector,
# quarantine mode and the registration driver.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_selection_services.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_host_lists.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_registration_attempts.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_selection_stages.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_selector.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_quarantine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/register_agent.cpp
)

# Against test relays on loopback (one test_relay.py per relay): the stage table, automatic
# selection over a relay list file, the selector's steps, the loop check, quarantine mode and
# the registration driver.
orv_add_test(net_relay_relay_selection_stages_test SOURCES relay_selection_stages_test.cpp
  LIBS orv_net_relay orv_relay_test_support orv_crypto_test_support LABELS threads)
orv_add_test(net_relay_relay_selector_test SOURCES relay_selector_test.cpp
  LIBS orv_net_relay orv_relay_test_support orv_crypto_test_support LABELS threads)
orv_add_test(net_relay_relay_registration_attempts_test SOURCES relay_registration_attempts_test.cpp
  LIBS orv_net_relay orv_relay_test_support orv_crypto_test_support LABELS threads)
orv_add_test(net_relay_relay_quarantine_test SOURCES relay_quarantine_test.cpp
  LIBS orv_net_relay orv_relay_test_support orv_crypto_test_support LABELS threads)
orv_add_test(net_relay_register_agent_test SOURCES register_agent_test.cpp
  LIBS orv_net_relay orv_relay_test_support orv_crypto_test_support LABELS threads)
# The client's own answers to relay selection.
orv_add_test(net_relay_client_relay_selection_test SOURCES client_relay_selection_test.cpp
  LIBS orv_net_relay orv_relay_test_support)
# Names from the action site, candidates of a relay URL, the relay list check, proxy lists.
orv_add_test(net_relay_relay_host_lists_test SOURCES relay_host_lists_test.cpp LIBS orv_net_relay)
