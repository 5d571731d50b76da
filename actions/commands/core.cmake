# Sources and tests of this group: the file retry log's link to the client log, the
# evaluation context through which every command reaches the agent, relevance substitution of
# argument texts, the command executor and the file and folder commands.
list(APPEND ORV_ACTIONS_COMMANDS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/file_retry_log_writer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/evaluation_context.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/relevance_substitution.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/action_shell_command.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_text_encoding.cpp
)
list(APPEND ORV_ACTIONS_COMMANDS_LIBS orv_actions_script orv_agent_control orv_crypto)
orv_add_test(actions_commands_file_retry_log_test SOURCES file_retry_log_test.cpp
  LIBS orv_actions_commands LABELS threads)
orv_add_test(actions_commands_evaluation_context_test SOURCES evaluation_context_test.cpp
  LIBS orv_actions_commands)
orv_add_test(actions_commands_executor_test SOURCES action_shell_command_test.cpp
  LIBS orv_actions_commands orv_relevance_types)
orv_add_test(actions_commands_file_commands_test SOURCES file_commands_test.cpp
  LIBS orv_actions_commands orv_relevance_types)
# Relevance substitution, expression evaluation to a string and command-line splitting.
orv_add_test(actions_commands_relevance_substitution_test SOURCES relevance_substitution_test.cpp
  LIBS orv_actions_commands orv_relevance_types)
