# Process entry, signals, the control manager and the service-control adapter.
list(APPEND ORV_AGENT_CONTROL_SOURCES
  control_manager.cpp)
