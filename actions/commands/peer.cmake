# Sources, libraries and tests of this group: the commands that talk to the co-installed
# endpoint-security agent through the agent-to-agent interface.
list(APPEND ORV_ACTIONS_COMMANDS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/peer_commands.cpp
)
list(APPEND ORV_ACTIONS_COMMANDS_LIBS orv_net_http)
orv_add_test(actions_commands_peer_commands_test SOURCES peer_commands_test.cpp
  LIBS orv_actions_commands orv_relevance_types)
