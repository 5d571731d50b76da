# Temporary: the masthead files of this branch until the masthead library's own list exists.
orv_add_library(orv_sites_masthead_parts
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/operator_set.cpp
  LIBS orv_base)
orv_add_test(sites_masthead_operator_set_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/operator_set_test.cpp
  LIBS orv_sites_masthead_parts)
