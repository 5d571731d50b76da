# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_PACKAGES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_catalog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_dependency.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_summary.cpp
)
list(APPEND ORV_INSPECTORS_PACKAGES_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_publishers_registration.cpp
)

# Catalog parts written by the test and checked with Python's json; the order of versions,
# states, absent members, parts of two folders.
orv_add_test(inspectors_packages_ips_catalog_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_catalog_test.cpp
  LIBS orv_inspectors_packages orv_test_support)
# The dependency and summary parts beside a base part, their actions and their matching to
# the base catalog's packages.
orv_add_test(inspectors_packages_ips_dependency_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_dependency_test.cpp
  LIBS orv_inspectors_packages orv_test_support)
# The publishers of an image and their settings through the engine, over image trees of the
# test's own.
orv_add_test(inspectors_packages_ips_publishers_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_publishers_expressions_test.cpp
  LIBS orv_inspectors_packages orv_test_relevance orv_test_support)
