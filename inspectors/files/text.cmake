# Sources and registrations of this group (appended to ORV_INSPECTORS_FILES_SOURCES and
# ORV_INSPECTORS_FILES_REGISTRATIONS) and its tests.
# Lines, sections and keys, variables, content, digests, size and JSON of files.
list(APPEND ORV_INSPECTORS_FILES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/line_reader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_line.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_section.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_variables.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_content.cpp)

orv_add_test(inspectors_files_text_readers_test SOURCES text_readers_test.cpp
  LIBS orv_inspectors_files)
