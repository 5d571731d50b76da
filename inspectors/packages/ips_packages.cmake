# Sources, registrations and tests of this group: the package versions of an image or
# repository, and the parts of their identifiers and versions.
list(APPEND ORV_INSPECTORS_PACKAGES_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_packages_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_versions_registration.cpp
)

# Package lists and states through the engine over image and repository trees of the
# test's own, their catalog parts checked with Python's json.
orv_add_test(inspectors_packages_ips_packages_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_packages_expressions_test.cpp
  LIBS orv_inspectors_packages orv_test_relevance orv_test_support)
# The parts of package identifiers and versions through the engine: on the packages of an
# image tree of the test's own, and on identifier values the test makes itself.
orv_add_test(inspectors_packages_ips_versions_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_versions_expressions_test.cpp
  LIBS orv_inspectors_packages orv_test_relevance orv_test_support)
