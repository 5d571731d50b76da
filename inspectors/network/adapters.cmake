# Sources and registrations of this group (appended to ORV_INSPECTORS_NETWORK_SOURCES and
# ORV_INSPECTORS_NETWORK_REGISTRATIONS) and its tests.

# The network snapshot, its adapters and its interfaces.
list(APPEND ORV_INSPECTORS_NETWORK_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/network_adapters.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_interfaces.cpp
)
list(APPEND ORV_INSPECTORS_NETWORK_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/network_registration.cpp
)

orv_add_test(inspectors_network_adapters_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/adapters_expressions_test.cpp
  LIBS orv_inspectors_network orv_test_relevance)
# Reads interfaces it makes in a network namespace of its own (as root), against ip(8).
orv_add_test(inspectors_network_adapters_namespace_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/adapters_namespace_test.cpp
  LIBS orv_inspectors_network orv_test_relevance LABELS threads)
