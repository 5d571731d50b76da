# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_PACKAGES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_catalog.cpp
)
list(APPEND ORV_INSPECTORS_PACKAGES_REGISTRATIONS
)

# Catalog parts written by the test and checked with Python's json; the order of versions,
# states, absent members, parts of two folders.
orv_add_test(inspectors_packages_ips_catalog_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_catalog_test.cpp
  LIBS orv_inspectors_packages orv_test_support)
