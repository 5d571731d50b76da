# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_HARDWARE_SOURCES
)
list(APPEND ORV_INSPECTORS_HARDWARE_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/dmi_structures_registration.cpp
)
