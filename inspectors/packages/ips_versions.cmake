# Sources, registrations and tests of this group: comparisons of identifiers and versions
# with texts, the dependencies of a package version, its summary, settings and variants.
list(APPEND ORV_INSPECTORS_PACKAGES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_relations.cpp
)
list(APPEND ORV_INSPECTORS_PACKAGES_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_relations_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_dependency_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_summary_registration.cpp
)

# Identifiers, versions with time and version parts against texts, a table in both operand
# orders.
orv_add_test(inspectors_packages_ips_relations_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_relations_test.cpp LIBS orv_inspectors_packages)
# Dependencies, summaries, settings and variants of package versions over image trees of
# the test's own, and every written relation form of versions and identifiers with strings.
orv_add_test(inspectors_packages_ips_dependency_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_dependency_expressions_test.cpp
  LIBS orv_inspectors_packages orv_test_relevance orv_test_support)
