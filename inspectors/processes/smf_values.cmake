# Sources, registrations and tests of this group.

# Service management: the snapshots of an instance and their parts (smf.cmake holds the
# rest of the service vocabulary).
list(APPEND ORV_INSPECTORS_PROCESSES_SOURCES smf_snapshot.cpp)
list(APPEND ORV_INSPECTORS_PROCESSES_REGISTRATIONS smf_snapshot_registration.cpp)

# A repository tree of the test's own with snapshots of none, one, two and three levels,
# and the library failing underneath.
orv_add_test(inspectors_processes_smf_snapshot_test SOURCES smf_snapshot_expressions_test.cpp
  LIBS orv_inspectors_processes orv_test_relevance orv_test_support)
