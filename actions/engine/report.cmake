# The engine's side of the action analyses each report runs.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES action_report.cpp)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_reports orv_ui_agent)
orv_add_test(actions_engine_action_report_test SOURCES action_report_test.cpp
  LIBS orv_actions_engine orv_test_support)
