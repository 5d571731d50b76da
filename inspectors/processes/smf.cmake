# Sources, registrations and tests of this group.

# Service management: the repository of inspectors/system/smf_* as relevance values, from
# the root "smf" down to the values of a property, with the FMRI and time values.
list(APPEND ORV_INSPECTORS_PROCESSES_SOURCES smf_fmri_time.cpp)
list(APPEND ORV_INSPECTORS_PROCESSES_REGISTRATIONS smf_registration.cpp)

orv_add_test(inspectors_processes_smf_fmri_time_test SOURCES smf_fmri_time_test.cpp
  LIBS orv_inspectors_processes orv_test_support)
