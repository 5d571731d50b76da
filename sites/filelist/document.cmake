# Sources of this group (appended to ORV_SITES_FILELIST_SOURCES) and its tests.
list(APPEND ORV_SITES_FILELIST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/header_set.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/directory_headers.cpp
)

orv_add_test(sites_filelist_header_set_test SOURCES header_set_test.cpp
  LIBS orv_sites_filelist)
orv_add_test(sites_filelist_directory_headers_test SOURCES directory_headers_test.cpp
  LIBS orv_sites_filelist)
