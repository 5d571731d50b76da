# (sources, tests and programs of this group: list(APPEND ORV_QUERY_TOOLS_SOURCES ...), orv_add_test(...), add_executable(...))
