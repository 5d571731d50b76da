# Administrators, manual and server-based groups, the evaluation cycle's statistics and the
# client's report cryptography.
list(APPEND ORV_INSPECTORS_AGENT_STATE_SOURCES administrator.cpp group.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_REGISTRATIONS
  administrator_registration.cpp group_registration.cpp)
list(APPEND ORV_INSPECTORS_AGENT_STATE_LIBS orv_content_evaluation orv_relevance_types orv_files)

orv_add_test(inspectors_agent_groups_test SOURCES group_expressions_test.cpp
  LIBS orv_inspectors_agent_state orv_inspectors_values orv_test_relevance)
