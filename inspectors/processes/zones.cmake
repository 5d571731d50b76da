# Sources, registrations and tests of this group.

# Zones: the zone lister and configuration files of inspectors/system as "zone" values, the
# zone of a process and a zone's init process.
list(APPEND ORV_INSPECTORS_PROCESSES_SOURCES zones.cpp facility_roots.cpp)
list(APPEND ORV_INSPECTORS_PROCESSES_REGISTRATIONS zones_registration.cpp)

# Zone index and configuration files of the test's own, live zones of a test kernel layer,
# and the machine's own global zone with processes of the test.
orv_add_test(inspectors_processes_zones_test SOURCES zones_expressions_test.cpp
  LIBS orv_inspectors_processes orv_test_relevance orv_test_support)
