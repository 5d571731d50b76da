# Sources, registrations and tests of this group.
# The SVR4 package database with its packages and patches.
list(APPEND ORV_INSPECTORS_PACKAGES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/svr4_packages.cpp
)
list(APPEND ORV_INSPECTORS_PACKAGES_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/svr4_registration.cpp
)

# The pkginfo reader and the patch order as a table; package directories of the test's own,
# rebuilt under a test, a directory read that fails, values that outlive a rebuild.
orv_add_test(inspectors_packages_svr4_packages_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svr4_packages_test.cpp
  LIBS orv_inspectors_packages orv_test_relevance orv_test_support)
# The vocabulary over package directories of the test's own.
orv_add_test(inspectors_packages_svr4_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svr4_expressions_test.cpp
  LIBS orv_inspectors_packages orv_test_relevance orv_test_support)
