# Sources, libraries and tests of this group: the state evaluation of a single action and of
# a multiple-action group.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/action_state_evaluation.cpp
)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_content_evaluation orv_agent_control orv_sites_registry)
orv_add_test(actions_engine_state_evaluation_test SOURCES action_state_evaluation_test.cpp
  LIBS orv_actions_engine)
