# The engine's side of the action analyses each report runs.
list(APPEND ORV_ACTIONS_ENGINE_SOURCES action_report.cpp)
list(APPEND ORV_ACTIONS_ENGINE_LIBS orv_reports)
