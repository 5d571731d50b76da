# Sources, registrations and tests of this group.

# Logged-on users (sessions and login records), the current user and the run level.
list(APPEND ORV_INSPECTORS_PROCESSES_SOURCES logged_on_users.cpp)
list(APPEND ORV_INSPECTORS_PROCESSES_REGISTRATIONS logged_on_users_registration.cpp)

# Login-record files and X socket folders of the test's own, against who(1) on them.
orv_add_test(inspectors_processes_sessions_test SOURCES sessions_expressions_test.cpp
  LIBS orv_inspectors_processes orv_test_relevance orv_test_support)
