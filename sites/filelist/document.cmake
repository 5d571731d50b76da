# Sources of this group (appended to ORV_SITES_FILELIST_SOURCES) and its tests.
list(APPEND ORV_SITES_FILELIST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/header_set.cpp
)

orv_add_test(sites_filelist_header_set_test SOURCES header_set_test.cpp
  LIBS orv_sites_filelist)
