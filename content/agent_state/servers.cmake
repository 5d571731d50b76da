# The registration server, the current relay, the download server, the root server, the
# computer id and the action lock.
list(APPEND ORV_INSPECTORS_AGENT_STATE_SOURCES servers.cpp action_lock.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_REGISTRATIONS
  servers_registration.cpp action_lock_registration.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_LIBS orv_inspectors_agent orv_content_evaluation
  orv_inspectors_values orv_relevance_types)

orv_add_test(inspectors_agent_servers_test SOURCES servers_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_values orv_test_relevance)
orv_add_test(inspectors_agent_action_lock_test SOURCES action_lock_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_values orv_test_relevance)

# The agent as a real process against the test relay, then vantel over the folder it made.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_agent_servers_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/servers_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel> ${ORV_EXAMPLE_DEPLOYMENT_BASE}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_agent_servers_world_test PROPERTIES TIMEOUT 300
    LABELS "process;threads")
endif()
