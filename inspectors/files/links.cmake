# Sources and registrations of this group (appended to ORV_INSPECTORS_FILES_SOURCES and
# ORV_INSPECTORS_FILES_REGISTRATIONS) and its tests: the mounted filesystem table and the
# filesystems.
list(APPEND ORV_INSPECTORS_FILES_SOURCES mount_table.cpp filesystem.cpp)
list(APPEND ORV_INSPECTORS_FILES_REGISTRATIONS filesystem_registration.cpp)
# The block-id library is loaded by its full path in the system's library folder.
set_source_files_properties(mount_table.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORV_MULTIARCH=\"${CMAKE_LIBRARY_ARCHITECTURE}\"")

orv_add_test(inspectors_files_mount_table_test SOURCES mount_table_test.cpp
  LIBS orv_inspectors_files)
orv_add_test(inspectors_files_links_expressions_test SOURCES links_expressions_test.cpp
  LIBS orv_inspectors_files orv_test_relevance)
