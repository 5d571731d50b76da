# Sources and registrations of this group (appended to ORV_INSPECTORS_FILES_SOURCES and
# ORV_INSPECTORS_FILES_REGISTRATIONS) and its tests.
# Lines, sections and keys, variables, content, digests, size and JSON of files.
list(APPEND ORV_INSPECTORS_FILES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/line_reader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_line.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_section.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_variables.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_content.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/text_vocabulary.cpp)
list(APPEND ORV_INSPECTORS_FILES_REGISTRATIONS
  ${CMAKE_CURRENT_SOURCE_DIR}/file_line_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_section_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_variables_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_content_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_digest_registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_size_json_registration.cpp)

orv_add_test(inspectors_files_text_readers_test SOURCES text_readers_test.cpp
  LIBS orv_inspectors_files)
orv_add_test(inspectors_files_text_expressions_test SOURCES text_expressions_test.cpp
  LIBS orv_inspectors_files orv_test_relevance orv_crypto_test_support)
# Every reader of files over a failing file: /proc/self/mem and the nth read made to fail.
orv_add_test(inspectors_files_failed_reads_test
  SOURCES failed_reads_test.cpp ${PROJECT_SOURCE_DIR}/testing/foundation/read_faults.cpp
  LIBS orv_inspectors_files orv_settings orv_base_services orv_test_relevance
       orv_crypto_test_support
  LINK_OPTIONS -Wl,--wrap=read -Wl,--wrap=pread -Wl,--wrap=getline)

# The real vantel's query co-process over files of the kernel and long folder walks.
if(ORV_BUILD_TESTS)
  add_test(NAME inspectors_files_kernel_files_world_test
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/kernel_files_world_test.py
            $<TARGET_FILE:vantel> ${PROJECT_SOURCE_DIR})
  set_tests_properties(inspectors_files_kernel_files_world_test PROPERTIES TIMEOUT 300
    LABELS "process")
endif()
