# (sources and tests of this group: list(APPEND ORV_AGENT_CONTROL_SOURCES ...), orv_add_test(...))
