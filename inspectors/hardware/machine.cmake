# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_HARDWARE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/uuid.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/machine_sources.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hypervisor.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hardware.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/processors.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/memory_power.cpp
)
list(APPEND ORV_INSPECTORS_HARDWARE_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/uuid_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/machine_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/resources_registration.cpp
)
orv_add_test(inspectors_hardware_machine_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/uuid_expressions_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/hypervisor_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/resources_test.cpp
  LIBS orv_inspectors_hardware orv_test_relevance)
orv_add_test(inspectors_hardware_override_setting_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hypervisor_setting_test.cpp
  LIBS orv_inspectors_hardware orv_test_relevance orv_settings)
# The hypervisor override is a client setting, read through the settings store.
cmake_language(DEFER CALL target_link_libraries orv_inspectors_hardware_library PUBLIC orv_settings)
# The machine files over the read fault layer: a failed read leaves a file unreadable.
orv_add_test(inspectors_hardware_machine_file_reads_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/machine_file_reads_test.cpp
          ${PROJECT_SOURCE_DIR}/testing/foundation/read_faults.cpp
  LIBS orv_inspectors_hardware
  LINK_OPTIONS -Wl,--wrap=read -Wl,--wrap=pread -Wl,--wrap=getline)
