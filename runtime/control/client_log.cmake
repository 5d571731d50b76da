# Client log: the day files, their entries and roll-over, the fixed log texts and the
# day banner.
list(APPEND ORV_AGENT_CONTROL_SOURCES client_log.cpp client_log_links.cpp log_messages.cpp
     day_banner.cpp)

orv_add_test(agent_control_client_log_test SOURCES client_log_test.cpp
  LIBS orv_agent_control)
orv_add_test(agent_control_day_banner_test SOURCES day_banner_test.cpp
  LIBS orv_agent_control)
orv_add_test(agent_control_log_messages_test SOURCES log_messages_test.cpp
  LIBS orv_agent_control)
