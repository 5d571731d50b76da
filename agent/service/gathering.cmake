# Gather scheduling (GatherManager) and the action-site checks the gatherer asks for.
list(APPEND ORV_AGENT_SERVICE_SOURCES gather_manager.cpp action_site_checks.cpp)

# Gather passes over sites served by the test relay on loopback.
orv_add_test(agent_service_gather_manager_test SOURCES gather_manager_test.cpp
  LIBS orv_agent_service orv_site_test_support orv_relay_test_support orv_crypto_test_support
       orv_masthead_test_support
  FIXTURES masthead_fixtures)

# The epoch file, the new-version flag and the running action against staged files, some
# of whose reads are made to fail.
orv_add_test(agent_service_action_site_checks_test
  SOURCES action_site_checks_test.cpp ${PROJECT_SOURCE_DIR}/testing/foundation/read_faults.cpp
  LIBS orv_agent_service orv_site_test_support
  LINK_OPTIONS -Wl,--wrap=read -Wl,--wrap=pread -Wl,--wrap=getline)
