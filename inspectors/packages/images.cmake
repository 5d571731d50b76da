# Sources, registrations and tests of this group.
list(APPEND ORV_INSPECTORS_PACKAGES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_fmri.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_defs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_image.cpp
)
list(APPEND ORV_INSPECTORS_PACKAGES_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/ips_image_registration.cpp
)

orv_add_test(inspectors_packages_ips_fmri_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_fmri_test.cpp LIBS orv_inspectors_packages)
orv_add_test(inspectors_packages_ips_defs_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_defs_test.cpp
  LIBS orv_inspectors_packages orv_test_support)
# Images and repositories located in trees of the test's own; their configuration files.
orv_add_test(inspectors_packages_ips_image_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_image_test.cpp
  LIBS orv_inspectors_packages orv_test_support)
# The image and repository vocabulary over trees of the test's own.
orv_add_test(inspectors_packages_ips_image_expressions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ips_image_expressions_test.cpp
  LIBS orv_inspectors_packages orv_test_relevance orv_test_support)
