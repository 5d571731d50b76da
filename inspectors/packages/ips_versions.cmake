# Sources, registrations and tests of this group: comparisons of identifiers and versions
# with texts, the dependencies of a package version, its summary, settings and variants.
list(APPEND ORV_INSPECTORS_PACKAGES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_versions.cpp
)
list(APPEND ORV_INSPECTORS_PACKAGES_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_versions_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_dependency_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_summary_registration.cpp
)

# Identifiers, versions with time and version parts against texts, a table in both operand
# orders.
orv_add_test(inspectors_packages_ips_versions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_versions_test.cpp LIBS orv_inspectors_packages)
