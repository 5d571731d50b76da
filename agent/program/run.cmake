# Start-up, service loop and shutdown of the agent, and the program ORVClient.
list(APPEND ORV_AGENT_PROGRAM_SOURCES
  agent_startup.cpp service_loop.cpp agent_shutdown.cpp agent_services.cpp pending_calls.cpp)

add_executable(ORVClient orv_agent_main.cpp)
target_link_libraries(ORVClient PRIVATE orv_agent_program)
