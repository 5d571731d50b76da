# The client and the loaded modules.
list(APPEND ORV_INSPECTORS_AGENT_STATE_SOURCES client.cpp inspector_library.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_REGISTRATIONS
  client_registration.cpp inspector_library_registration.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_LIBS orv_inspectors_agent orv_content_evaluation
  orv_inspectors_hardware orv_inspectors_network orv_inspectors_values orv_inspectors_files
  orv_relevance_types orv_files)

orv_add_test(inspectors_agent_client_test SOURCES client_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_hardware orv_inspectors_network
       orv_inspectors_files orv_inspectors_values orv_test_relevance)

# The agent as a real process against the test relay, then vantel over the folder it made.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_agent_client_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/client_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel> ${ORV_EXAMPLE_DEPLOYMENT_BASE}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_agent_client_world_test PROPERTIES TIMEOUT 300
    LABELS "process;threads" COST 30)
endif()
