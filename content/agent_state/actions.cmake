# Sources, registrations, libraries and tests of this group.
# Actions with their text form, the current analysis and the current action's download
# folder.
list(APPEND ORV_INSPECTORS_AGENT_STATE_SOURCES action.cpp analysis.cpp download_folder.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_REGISTRATIONS action_registration.cpp
  analysis_registration.cpp download_folder_registration.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_LIBS orv_inspectors_agent orv_content_evaluation
  orv_inspectors_values orv_inspectors_files orv_inspectors_encoding orv_relevance_types orv_files)

orv_add_test(inspectors_agent_action_record_test SOURCES action_record_test.cpp
  LIBS orv_inspectors_agent_state)
orv_add_test(inspectors_agent_actions_test SOURCES action_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_values orv_sites_registry orv_test_relevance)
orv_add_test(inspectors_agent_analysis_test SOURCES analysis_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_values orv_content_evaluation
       orv_test_relevance)
orv_add_test(inspectors_agent_download_folder_test SOURCES download_folder_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_files orv_inspectors_encoding
       orv_inspectors_values orv_sites_registry orv_test_relevance)

# The agent as a real process against the test relay, then vantel over the folder it made.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_agent_actions_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/actions_world_test.py
            $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel> ${ORV_EXAMPLE_DEPLOYMENT_BASE}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_agent_actions_world_test PROPERTIES TIMEOUT 300
    LABELS "process;threads" COST 30)
endif()
