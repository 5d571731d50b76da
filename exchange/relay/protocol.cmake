# Sources of this group (appended to ORV_NET_RELAY_SOURCES) and its tests.
# The relay control vocabulary and the formats of the relay's answer headers; the registration
# state with the server's capabilities and clock; certificate refresh settings; the
# deployment data record.
list(APPEND ORV_NET_RELAY_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/relay_control_vocabulary.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/registration_headers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/registration_manager.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/deployment_data.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/certificate_refresh_settings.cpp
)

orv_add_test(net_relay_vocabulary_test SOURCES relay_control_vocabulary_test.cpp
  LIBS orv_net_relay)
orv_add_test(net_relay_registration_headers_test SOURCES registration_headers_test.cpp
  LIBS orv_net_relay)
orv_add_test(net_relay_registration_manager_test SOURCES registration_manager_test.cpp
  LIBS orv_net_relay)
orv_add_test(net_relay_deployment_data_test SOURCES deployment_data_test.cpp LIBS orv_net_relay)
# Over the example deployment's mastheads, some signed again here with the openssl command line.
orv_add_test(net_relay_certificate_refresh_settings_test
  SOURCES certificate_refresh_settings_test.cpp
  LIBS orv_net_relay orv_masthead_test_support
  FIXTURES masthead_fixtures)
