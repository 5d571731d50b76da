# Retry timer, the skip counter for an accelerated user interface, diagnostic event log.
list(APPEND ORV_AGENT_CONTROL_SOURCES diagnostic_log.cpp retry_timer.cpp skip_for_child_ui.cpp)

orv_add_test(agent_control_diagnostic_log_test SOURCES diagnostic_log_test.cpp
  LIBS orv_agent_control)
orv_add_test(agent_control_retry_timer_test SOURCES retry_timer_test.cpp LIBS orv_agent_control)
orv_add_test(agent_control_diagnostic_log_threads_test SOURCES diagnostic_log_threads_test.cpp
  LIBS orv_agent_control LABELS threads)
orv_add_test(agent_control_skip_for_child_ui_test SOURCES skip_for_child_ui_test.cpp
  LIBS orv_agent_control)
