# Sources, registrations and tests of this group.

# Service management: the repository of inspectors/system/smf_* as relevance values, from
# the root "smf" down to the values of a property, with the FMRI and time values.
list(APPEND ORV_INSPECTORS_PROCESSES_SOURCES smf_fmri_time.cpp smf_value.cpp smf_root.cpp
  smf_service.cpp smf_instance.cpp smf_property_group.cpp smf_property.cpp)
list(APPEND ORV_INSPECTORS_PROCESSES_REGISTRATIONS smf_registration.cpp)

orv_add_test(inspectors_processes_smf_fmri_time_test SOURCES smf_fmri_time_test.cpp
  LIBS orv_inspectors_processes orv_test_support)

# A repository tree of the test's own, a machine without one, and the library failing.
orv_add_test(inspectors_processes_smf_test SOURCES smf_expressions_test.cpp
  LIBS orv_inspectors_processes orv_test_relevance orv_test_support)
