# Sources, libraries and tests of this group: the program commands "run" and "wait", and
# the commands with bodies, "createfile until" and "override".
list(APPEND ORV_ACTIONS_COMMANDS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/run_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/script_blocks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/executable_location.cpp
)
list(APPEND ORV_ACTIONS_COMMANDS_LIBS orv_actions_launch orv_charsets)
# Real programs started and waited for; a second user made with useradd among accounts of
# the test's own (copies of /etc and /home in a mount namespace of its own).
orv_add_test(actions_commands_run_commands_test SOURCES run_commands_test.cpp
  LIBS orv_actions_commands orv_relevance_types LABELS threads)
orv_add_test(actions_commands_script_blocks_test SOURCES script_blocks_test.cpp
  LIBS orv_actions_commands orv_relevance_types)
orv_add_test(actions_commands_executable_location_test SOURCES executable_location_test.cpp
  LIBS orv_actions_commands)
