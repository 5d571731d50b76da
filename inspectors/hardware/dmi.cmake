# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_HARDWARE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/dmi_reader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dmi_inspector.cpp
)
list(APPEND ORV_INSPECTORS_HARDWARE_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/dmi_registration.cpp
)
orv_add_test(inspectors_hardware_dmi_reader_test
  SOURCES dmi_reader_test.cpp dmi_structure_types_test.cpp
  LIBS orv_inspectors_hardware)
orv_add_test(inspectors_hardware_dmi_inspector_test
  SOURCES dmi_inspector_test.cpp
  LIBS orv_inspectors_hardware orv_test_relevance orv_settings)
