# Administrators, manual and server-based groups, the evaluation cycle's statistics and the
# client's report cryptography.
list(APPEND ORV_INSPECTORS_AGENT_STATE_SOURCES administrator.cpp group.cpp
  evaluation_cycle.cpp client_cryptography.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_REGISTRATIONS
  administrator_registration.cpp group_registration.cpp evaluation_cycle_registration.cpp
  client_cryptography_registration.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_LIBS orv_inspectors_agent orv_content_evaluation
  orv_inspectors_values orv_relevance_types orv_files)

orv_add_test(inspectors_agent_groups_test SOURCES group_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_values orv_test_relevance)
orv_add_test(inspectors_agent_cycle_test SOURCES cycle_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_values orv_test_relevance)

# The agent as a real process against the test relay, then vantel over the folder it made.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_agent_groups_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/groups_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel> ${ORV_EXAMPLE_DEPLOYMENT_BASE}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_agent_groups_world_test PROPERTIES TIMEOUT 300
    LABELS "process;threads" COST 30)
endif()
