# Sources and registrations of this group (appended to ORV_INSPECTORS_FILES_SOURCES and
# ORV_INSPECTORS_FILES_REGISTRATIONS) and its tests.

# Filesystem objects, files and folders.
list(APPEND ORV_INSPECTORS_FILES_SOURCES filesystem_object.cpp)
list(APPEND ORV_INSPECTORS_FILES_REGISTRATIONS filesystem_object_registration.cpp)
orv_add_test(inspectors_files_file_fingerprint_test SOURCES file_fingerprint_test.cpp
  LIBS orv_inspectors_files orv_test_support)

# Folder contents.
list(APPEND ORV_INSPECTORS_FILES_REGISTRATIONS folder_contents_registration.cpp)
orv_add_test(inspectors_files_folder_listing_test SOURCES folder_listing_test.cpp
  LIBS orv_inspectors_files orv_test_support)
# The real vantel and its co-process listing folders in the order of every locale.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_files_folder_order_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/folder_order_world_test.py
            $<TARGET_FILE:vantel> ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_files_folder_order_world_test PROPERTIES TIMEOUT 300
    LABELS "process")
endif()

# Mode values; owners, times and permission bits.
list(APPEND ORV_INSPECTORS_FILES_SOURCES mode.cpp posix_acl.cpp object_status.cpp)
list(APPEND ORV_INSPECTORS_FILES_REGISTRATIONS mode_registration.cpp
  object_status_registration.cpp)
orv_add_test(inspectors_files_object_status_test SOURCES object_status_test.cpp
  LIBS orv_inspectors_files orv_test_support)

# Ancestors and descendants.
list(APPEND ORV_INSPECTORS_FILES_SOURCES tree_walk.cpp)
list(APPEND ORV_INSPECTORS_FILES_REGISTRATIONS tree_walk_registration.cpp)

# Root, system and download storage folders.
list(APPEND ORV_INSPECTORS_FILES_SOURCES storage_folders.cpp)
list(APPEND ORV_INSPECTORS_FILES_REGISTRATIONS storage_folders_registration.cpp)

orv_add_test(inspectors_files_objects_expressions_test SOURCES objects_expressions_test.cpp
  LIBS orv_inspectors_files orv_test_relevance)
orv_add_test(inspectors_files_status_record_test SOURCES status_record_test.cpp
  LIBS orv_files orv_test_support)

# Names that are not ASCII as the real agent and vantel answer them under every locale.
if(ORV_BUILD_TESTS)
  orv_add_world_test_classes(inspectors_files_local_names_world_test
    ${CMAKE_CURRENT_SOURCE_DIR}/local_names_world_test.py
    ARGS $<TARGET_FILE:ORVClient> $<TARGET_FILE:vantel>
         ${ORV_EXAMPLE_DEPLOYMENT_BASE} ${PROJECT_SOURCE_DIR}
    TIMEOUT 600 LABELS process network COST 40)
endif()

# A file name and an environment value past ASCII as the real vantel reads them under every
# locale: in the local encoding of each.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_files_local_bytes_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/local_bytes_world_test.py $<TARGET_FILE:vantel>
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_files_local_bytes_world_test PROPERTIES TIMEOUT 300
    LABELS "process")
endif()
