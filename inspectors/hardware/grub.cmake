# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_HARDWARE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/grub/grub_config.cpp
)
list(APPEND ORV_INSPECTORS_HARDWARE_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/grub/grub_config_registration.cpp
)

orv_add_test(inspectors_hardware_grub_test
  SOURCES grub/grub_config_test.cpp
  LIBS orv_inspectors_hardware orv_test_relevance)
