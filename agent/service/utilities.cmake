# The main-module utilities, client reset, client authentication set-up and the
# configuration of the background workers.
list(APPEND ORV_AGENT_SERVICE_SOURCES
  main_utilities.cpp client_reset.cpp client_authentication_setup.cpp
  worker_configuration.cpp)
list(APPEND ORV_AGENT_SERVICE_LIBS orv_inspectors_system)

orv_add_test(agent_service_main_utilities_test SOURCES main_utilities_test.cpp
  LIBS orv_agent_service orv_site_test_support)
orv_add_test(agent_service_client_authentication_setup_test
  SOURCES client_authentication_setup_test.cpp
  LIBS orv_agent_service orv_relay_test_support orv_crypto_test_support orv_masthead_test_support
  FIXTURES masthead_fixtures LABELS threads)
orv_add_test(agent_service_client_reset_test SOURCES client_reset_test.cpp
  LIBS orv_agent_service orv_masthead_test_support FIXTURES masthead_fixtures)
orv_add_test(agent_service_worker_configuration_test SOURCES worker_configuration_test.cpp
  LIBS orv_agent_service LABELS threads)
