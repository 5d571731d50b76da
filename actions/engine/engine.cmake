# Sources, libraries and tests of this group: the action engine object, its list of
# relevant actions, its main step and the restart seam.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/action_manager.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/restart_command.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/action_engine_services.cpp
)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_settings orv_agent_control)
orv_add_test(actions_engine_action_manager_test SOURCES action_manager_test.cpp
  LIBS orv_actions_engine orv_test_support)
orv_add_test(actions_engine_restart_command_test SOURCES restart_command_test.cpp
  LIBS orv_actions_engine LABELS processes)
orv_add_test(actions_engine_services_test SOURCES action_engine_services_test.cpp
  LIBS orv_actions_engine)
