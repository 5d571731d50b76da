# Sources and registrations of this group (appended to ORV_INSPECTORS_NETWORK_SOURCES and
# ORV_INSPECTORS_NETWORK_REGISTRATIONS) and its tests.

# The operating system: identity, names, boot time, byte order.
list(APPEND ORV_INSPECTORS_NETWORK_SOURCES operating_system.cpp)
list(APPEND ORV_INSPECTORS_NETWORK_REGISTRATIONS operating_system_registration.cpp)

# Environment variables of this process and of others.
list(APPEND ORV_INSPECTORS_NETWORK_SOURCES environment.cpp)
list(APPEND ORV_INSPECTORS_NETWORK_REGISTRATIONS environment_registration.cpp)

# The system locale and language.
list(APPEND ORV_INSPECTORS_NETWORK_SOURCES system_locale.cpp)
list(APPEND ORV_INSPECTORS_NETWORK_REGISTRATIONS system_locale_registration.cpp)

orv_add_test(inspectors_network_system_values_test SOURCES system_values_test.cpp
  LIBS orv_inspectors_network orv_test_support)
orv_add_test(inspectors_network_system_expressions_test SOURCES system_expressions_test.cpp
  LIBS orv_inspectors_network orv_test_relevance)
orv_add_test(inspectors_network_environment_process_test SOURCES environment_process_test.cpp
  LIBS orv_inspectors_network orv_test_support)
orv_add_test(inspectors_network_computer_name_dependency_test
  SOURCES computer_name_dependency_test.cpp LIBS orv_inspectors_network orv_test_support)

# The real vantel answering a question file under set locale environments.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_network_system_locale_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/system_locale_world_test.py
            $<TARGET_FILE:vantel>)
  set_tests_properties(inspectors_network_system_locale_world_test PROPERTIES TIMEOUT 300
    LABELS "process")
endif()
