# Sources and registrations of this group (appended to ORV_INSPECTORS_FILES_SOURCES and
# ORV_INSPECTORS_FILES_REGISTRATIONS) and its tests: symbolic links, the special files, the
# mounted filesystem table and the filesystems. The links register before the special files.
list(APPEND ORV_INSPECTORS_FILES_SOURCES symbolic_link.cpp special_files.cpp mount_table.cpp
  filesystem.cpp)
list(APPEND ORV_INSPECTORS_FILES_REGISTRATIONS symbolic_link_registration.cpp
  special_files_registration.cpp filesystem_registration.cpp)
# The block-id library is loaded by its full path in the system's library folder.
set_source_files_properties(mount_table.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORV_MULTIARCH=\"${CMAKE_LIBRARY_ARCHITECTURE}\"")

orv_add_test(inspectors_files_mount_table_test SOURCES mount_table_test.cpp
  LIBS orv_inspectors_files)
orv_add_test(inspectors_files_links_expressions_test SOURCES links_expressions_test.cpp
  LIBS orv_inspectors_files orv_test_relevance)
orv_add_test(inspectors_files_filesystem_test SOURCES filesystem_test.cpp
  LIBS orv_inspectors_files)
orv_add_test(inspectors_files_symbolic_link_test SOURCES symbolic_link_test.cpp
  LIBS orv_inspectors_files orv_test_relevance)
