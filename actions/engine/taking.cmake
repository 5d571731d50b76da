# Sources, libraries and tests of this group: taking an action (the call the agent's engine
# host makes for TakeAction) and the action data the inspectors read.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/action_taking.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/action_inspectors.cpp
)
orv_add_test(actions_engine_action_taking_test SOURCES action_taking_test.cpp
  LIBS orv_actions_engine orv_masthead_test_support FIXTURES masthead_fixtures)
