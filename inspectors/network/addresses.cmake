# Sources and registrations of this group (appended to ORV_INSPECTORS_NETWORK_SOURCES and
# ORV_INSPECTORS_NETWORK_REGISTRATIONS) and its tests.

# IP versions, address values with their texts, comparisons and aggregates, subnet text.
list(APPEND ORV_INSPECTORS_NETWORK_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_version.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_address_values.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/subnet_text.cpp
)
list(APPEND ORV_INSPECTORS_NETWORK_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_version_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_address_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ip_address_comparisons_registration.cpp
)

orv_add_test(inspectors_network_addresses_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/addresses_expressions_test.cpp
  LIBS orv_inspectors_network orv_test_relevance)
orv_add_test(inspectors_network_subnet_text_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/subnet_text_test.cpp LIBS orv_inspectors_network)
