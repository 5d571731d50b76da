# Sources, libraries and tests of this group: the agent-state and control commands (pause,
# continue, exit, restart, locks, settings, sites, client restart) and the file content
# commands (appendfile, file encoding, extract, utility).
list(APPEND ORV_ACTIONS_COMMANDS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/agent_state_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_content_commands.cpp
)
list(APPEND ORV_ACTIONS_COMMANDS_LIBS orv_actions_launch orv_reports orv_settings orv_charsets)
orv_add_test(actions_commands_agent_state_test SOURCES agent_state_commands_test.cpp
  LIBS orv_actions_commands orv_relevance_types orv_inspectors_files LABELS threads)
orv_add_test(actions_commands_file_content_test SOURCES file_content_commands_test.cpp
  LIBS orv_actions_commands orv_relevance_types)
