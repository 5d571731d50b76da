# Sources, registrations, libraries and tests of this group.
# Content items and their headers, site groups, pending restarts, the evaluator's kind and
# upload progress.
list(APPEND ORV_INSPECTORS_AGENT_STATE_SOURCES pragle.cpp site_group.cpp pending_restart.cpp
  client_pending_restart_context.cpp
  context_flags.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_REGISTRATIONS pragle_registration.cpp
  site_group_registration.cpp context_flags_registration.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_LIBS orv_inspectors_agent orv_content_evaluation
  orv_relevance_types orv_settings)

orv_add_test(inspectors_agent_content_test SOURCES pragle_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_values orv_sites_registry orv_test_relevance)
orv_add_test(inspectors_agent_context_flags_test SOURCES context_flags_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_values orv_test_relevance)

# The agent as a real process against the test relay, then vantel's query co-process over
# the site database it saved.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_agent_content_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/content_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel> ${ORV_EXAMPLE_DEPLOYMENT_BASE}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_agent_content_world_test PROPERTIES TIMEOUT 300
    LABELS "process;threads" COST 30)
endif()
