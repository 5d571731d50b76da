# Sources, libraries and tests of this group: the running action (action scripts stepped
# through the executor, shell scripts as one child process) and its completion.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/active_action.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/action_completion.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/action_inspector_data.cpp
)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_actions_launch orv_agent_control orv_content_evaluation)
orv_add_test(actions_engine_active_action_test SOURCES active_action_test.cpp
  LIBS orv_actions_engine orv_relevance_types LABELS processes)
orv_add_test(actions_engine_action_completion_test SOURCES action_completion_test.cpp
  LIBS orv_actions_engine orv_relevance_types LABELS processes)
orv_add_test(actions_engine_inspector_data_test SOURCES action_inspector_data_test.cpp
  LIBS orv_actions_engine)
orv_add_test(actions_engine_notation_records_test SOURCES notation_action_records_test.cpp
  LIBS orv_actions_engine)
orv_add_test(actions_engine_inspector_group_test SOURCES action_inspector_group_test.cpp
  LIBS orv_actions_engine)
