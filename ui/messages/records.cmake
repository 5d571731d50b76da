# The UI message records with their XML forms, the value encodings, the file transfers and
# the initialization info.
list(APPEND ORV_UI_MESSAGES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/xml_values.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_transfer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui_messages.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/initialization_info.cpp)
list(APPEND ORV_UI_MESSAGES_LIBS orv_files)

orv_add_test(ui_messages_records_test SOURCES ui_messages_test.cpp
  LIBS orv_ui_messages orv_test_support)
orv_add_test(ui_messages_values_test SOURCES xml_values_test.cpp
  LIBS orv_ui_messages orv_test_support)
