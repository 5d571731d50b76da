# Start-up, service loop and shutdown of the agent, and the program ORVClient.
list(APPEND ORV_AGENT_PROGRAM_SOURCES
  agent_startup.cpp service_loop.cpp agent_shutdown.cpp agent_services.cpp)
list(APPEND ORV_AGENT_PROGRAM_LIBS orv_inspectors_network orv_inspectors_files)

# The agent: every inspector family is linked whole, so content can ask any of them.
get_property(ORV_AGENT_FAMILIES GLOBAL PROPERTY ORV_INSPECTOR_FAMILIES)
add_executable(ORVClient orv_agent_main.cpp)
target_link_libraries(ORVClient PRIVATE orv_agent_program ${ORV_AGENT_FAMILIES})
