# Sources, libraries and tests of this group: the list of actions waiting for downloads,
# the action file signature checks and the download gate.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/pending_list.cpp
)
orv_add_test(actions_engine_pending_list_test SOURCES pending_list_test.cpp
  LIBS orv_actions_engine)
