# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_HARDWARE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/data_counter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/smbios_tables.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/smbios_values.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/smbios_inspectors.cpp
)
list(APPEND ORV_INSPECTORS_HARDWARE_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/smbios_registration.cpp
)

orv_add_test(inspectors_hardware_data_counter_test
  SOURCES data_counter_test.cpp
  LIBS orv_inspectors_hardware)
orv_add_test(inspectors_hardware_smbios_tables_test
  SOURCES smbios_tables_test.cpp
  LIBS orv_inspectors_hardware)
orv_add_test(inspectors_hardware_smbios_tables_dmidecode_test
  SOURCES smbios_tables_dmidecode_test.cpp
  LIBS orv_inspectors_hardware)
orv_add_test(inspectors_hardware_smbios_values_test
  SOURCES smbios_values_test.cpp
  LIBS orv_inspectors_hardware)
orv_add_test(inspectors_hardware_smbios_inspectors_test
  SOURCES smbios_inspectors_test.cpp
  LIBS orv_inspectors_hardware orv_test_relevance orv_settings)
