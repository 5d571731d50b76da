# The conversion of UI records into the documents of the UI processes, what the I/O manager
# keeps of them for later UI processes, and the handling of the documents the UI processes
# send back.
list(APPEND ORV_UI_AGENT_SOURCES
  ui_record_conversion.cpp
  ui_kept_records.cpp
  ui_message_handling.cpp)

if(ORV_BUILD_TESTS)
  orv_add_test(ui_agent_conversion_test SOURCES ui_record_conversion_test.cpp
    LIBS orv_ui_agent orv_test_support)
  orv_add_test(ui_agent_message_handling_test SOURCES ui_message_handling_test.cpp
    LIBS orv_ui_agent orv_test_support)
  orv_add_test(ui_agent_kept_records_test SOURCES ui_kept_records_test.cpp
    LIBS orv_ui_agent orv_test_support)
endif()
