# Sites and the site allow-list.
list(APPEND ORV_INSPECTORS_AGENT_STATE_SOURCES site.cpp allowed_sites.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_REGISTRATIONS site_registration.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_LIBS orv_inspectors_agent orv_content_evaluation
  orv_inspectors_files orv_inspectors_values orv_relevance_types orv_files)

orv_add_test(inspectors_agent_sites_test SOURCES site_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_files orv_inspectors_values orv_sites_registry
       orv_test_relevance)

# The agent as a real process against the test relay, then vantel over the folder it made.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_agent_site_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/site_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel> ${ORV_EXAMPLE_DEPLOYMENT_BASE}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_agent_site_world_test PROPERTIES TIMEOUT 300
    LABELS "process;threads" COST 30)
endif()
