# Client log: the day files, their entries and roll-over, the fixed log texts and the
# day banner.
list(APPEND ORV_AGENT_CONTROL_SOURCES client_log.cpp client_log_links.cpp log_messages.cpp
     day_banner.cpp)
