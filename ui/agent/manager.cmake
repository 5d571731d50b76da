# The UI I/O manager: its thread, the logins and channels it keeps, the routing of the main
# thread's records, the target groups, and the agent's functions around it.
list(APPEND ORV_UI_AGENT_SOURCES
  ui_target_groups.cpp
  io_man.cpp)
list(APPEND ORV_UI_AGENT_LIBS orv_agent_control)
