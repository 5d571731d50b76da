# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_HARDWARE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/cloud_context.cpp
)
list(APPEND ORV_INSPECTORS_HARDWARE_REGISTRATIONS
)

orv_add_test(inspectors_hardware_cloud_context_test
  SOURCES cloud_context_test.cpp
  LIBS orv_inspectors_hardware orv_net_test_support orv_settings)
