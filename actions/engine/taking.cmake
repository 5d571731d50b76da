# Sources, libraries and tests of this group: taking an action (the call the agent's engine
# host makes for TakeAction) and the action data the inspectors read.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/action_taking.cpp
)
