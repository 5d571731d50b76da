# The UI message records with their XML forms, the value encodings, the file transfers and
# the initialization info.
list(APPEND ORV_UI_MESSAGES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/xml_values.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_transfer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui_messages.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/initialization_info.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/io_channel_status.cpp)
list(APPEND ORV_UI_MESSAGES_LIBS orv_files)
