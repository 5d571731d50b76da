# Action lock, site allow-list and quarantine (a region of OptionsManager), the CPU budget
# of the main thread and evaluation pacing.
list(APPEND ORV_AGENT_CONTROL_SOURCES
  options_manager_action_lock.cpp
  client_cpu_budget.cpp
  evaluation_pacing.cpp)

orv_add_test(agent_control_action_lock_test SOURCES options_manager_action_lock_test.cpp
  LIBS orv_agent_control)
orv_add_test(agent_control_evaluation_pacing_test SOURCES evaluation_pacing_test.cpp
  LIBS orv_agent_control)
orv_add_test(agent_control_client_cpu_budget_test SOURCES client_cpu_budget_test.cpp
  LIBS orv_agent_control)
