# Sources, libraries and tests of this group: the blocking-constraint record and its
# re-test, the constraint tests, the action history and log lines, multiple-action groups.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/group_activation_constraint.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_constraint.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/constraint_tests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/action_log.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/group_actions.cpp
)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_content_evaluation orv_settings orv_agent_control)
orv_add_test(actions_engine_test_constraint_test SOURCES test_constraint_test.cpp
  LIBS orv_actions_engine orv_relevance_types)
orv_add_test(actions_engine_constraint_tests_test SOURCES constraint_tests_test.cpp
  LIBS orv_actions_engine orv_relevance_types)
orv_add_test(actions_engine_action_log_test SOURCES action_log_test.cpp
  LIBS orv_actions_engine)
orv_add_test(actions_engine_group_actions_test SOURCES group_actions_test.cpp
  LIBS orv_actions_engine)
