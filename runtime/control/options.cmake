# Options manager: cached controls, locations, listen port, and the agent's persistent state.
list(APPEND ORV_AGENT_CONTROL_SOURCES options_manager.cpp options_manager_state.cpp)

orv_add_test(agent_control_options_manager_test
  SOURCES options_manager_test.cpp
  LIBS orv_agent_control)
orv_add_test(agent_control_options_state_test
  SOURCES options_state_test.cpp
  LIBS orv_agent_control)
