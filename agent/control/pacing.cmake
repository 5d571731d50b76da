# Action lock, site allow-list and quarantine (a region of OptionsManager), the CPU budget
# of the main thread and evaluation pacing.
list(APPEND ORV_AGENT_CONTROL_SOURCES
  options_manager_action_lock.cpp
  client_cpu_budget.cpp
  evaluation_pacing.cpp
  # The agent-state inspectors' record; it moves to their library when that lands.
  ${PROJECT_SOURCE_DIR}/inspectors/agent_state/inspector_system_data.h)
