# Sources, libraries and tests of this group: the download file record and its names, the
# download list, the extraction pre-pass that collects an action's download list, and the
# download commands.
list(APPEND ORV_ACTIONS_COMMANDS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/download_file_info.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_list.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mirror_download_action_parser.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_commands.cpp
)
list(APPEND ORV_ACTIONS_COMMANDS_LIBS orv_files orv_trust orv_net_http)
orv_add_test(actions_commands_download_list_test SOURCES download_list_test.cpp
  LIBS orv_actions_commands)
orv_add_test(actions_commands_mirror_download_test SOURCES mirror_download_action_parser_test.cpp
  LIBS orv_actions_commands)
orv_add_test(actions_commands_download_commands_test SOURCES download_commands_test.cpp
  LIBS orv_actions_commands orv_relevance_types orv_net_test_support LABELS network)
