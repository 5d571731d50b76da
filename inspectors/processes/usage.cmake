# Sources, registrations and tests of this group.

# Application usage summaries of the statistics files and their instances.
list(APPEND ORV_INSPECTORS_PROCESSES_SOURCES usage_summaries.cpp)
list(APPEND ORV_INSPECTORS_PROCESSES_REGISTRATIONS usage_summaries_registration.cpp)

# Executions: the application events of the application-usage log.
list(APPEND ORV_INSPECTORS_PROCESSES_SOURCES executions.cpp)
list(APPEND ORV_INSPECTORS_PROCESSES_REGISTRATIONS executions_registration.cpp)

# Walks over an in-memory measurement log and fixture process folders, through the agent's
# evaluation context with a content-item area of the test's own.
orv_add_test(inspectors_processes_executions_test SOURCES executions_test.cpp
  LIBS orv_inspectors_processes orv_content_evaluation orv_test_relevance orv_test_support)

# Statistics files written by the table and by the test, through the agent's evaluation
# context over fixture process folders.
orv_add_test(inspectors_processes_usage_test SOURCES usage_summaries_test.cpp
  LIBS orv_inspectors_processes orv_content_evaluation orv_test_relevance orv_test_support)
