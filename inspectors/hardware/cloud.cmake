# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_HARDWARE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/cloud_context.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cloud_provider.cpp
)
list(APPEND ORV_INSPECTORS_HARDWARE_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/cloud_registration.cpp
)

orv_add_test(inspectors_hardware_cloud_context_test
  SOURCES cloud_context_test.cpp
  LIBS orv_inspectors_hardware orv_net_test_support orv_settings)
orv_add_test(inspectors_hardware_cloud_provider_test
  SOURCES cloud_provider_test.cpp
  LIBS orv_inspectors_hardware orv_test_relevance orv_net_test_support orv_settings)
# The cloud area of the evaluation context is declared with the agent-state areas.
cmake_language(DEFER CALL target_link_libraries orv_inspectors_hardware_library PUBLIC orv_inspectors_agent)
