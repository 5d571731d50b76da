# The UI processes with their pipes and threads, the record queues and records between the
# main thread and the UI I/O thread, and the session environment of the UI processes.
list(APPEND ORV_UI_AGENT_SOURCES
  ui_message_queue.cpp
  io_channel.cpp
  session_environment.cpp)
list(APPEND ORV_UI_AGENT_LIBS orv_inspectors_system)

if(ORV_BUILD_TESTS)
  orv_add_test(ui_agent_channel_test SOURCES io_channel_test.cpp
    LIBS orv_ui_agent LABELS threads processes
    DEFINITIONS UI_STAND_IN="${PROJECT_SOURCE_DIR}/testing/ui/ui_stand_in.py")
  orv_add_test(ui_agent_records_test SOURCES ui_data_test.cpp LIBS orv_ui_agent LABELS threads)
  orv_add_test(ui_agent_session_environment_test SOURCES session_environment_test.cpp
    LIBS orv_ui_agent)
endif()
