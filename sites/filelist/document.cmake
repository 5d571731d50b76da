# Sources of this group (appended to ORV_SITES_FILELIST_SOURCES) and its tests.
list(APPEND ORV_SITES_FILELIST_SOURCES
  header_set.cpp
  directory_headers.cpp
  file_list_reader.cpp
  file_list_entry.cpp
)

orv_add_test(sites_filelist_header_set_test SOURCES header_set_test.cpp
  LIBS orv_sites_filelist)
orv_add_test(sites_filelist_directory_headers_test SOURCES directory_headers_test.cpp
  LIBS orv_sites_filelist)
# One list at a time, over documents written here.
orv_add_test(sites_filelist_file_list_reader_test SOURCES file_list_reader_test.cpp
  LIBS orv_sites_filelist)
