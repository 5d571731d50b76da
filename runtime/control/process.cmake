# Process entry, signals, the control manager and the service-control adapter.
list(APPEND ORV_AGENT_CONTROL_SOURCES
  control_manager.cpp
  control_commands.cpp
  control_triggers.cpp
  process_entry.cpp
  service_control.cpp)

if(ORV_BUILD_TESTS)
  # A small program over the entry, run by the entry's tests.
  add_executable(control_test_program ${PROJECT_SOURCE_DIR}/testing/agent/control_test_program.cpp)
  target_link_libraries(control_test_program PRIVATE orv_agent_control)
endif()

orv_add_test(agent_control_control_manager_test SOURCES control_manager_test.cpp
  LIBS orv_agent_control LABELS threads)
orv_add_test(agent_control_control_triggers_test SOURCES control_triggers_test.cpp
  LIBS orv_agent_control)
orv_add_test(agent_control_save_changed_sites_test SOURCES save_changed_sites_test.cpp
  LIBS orv_agent_control LABELS processes)
orv_add_test(agent_control_service_control_test SOURCES service_control_test.cpp
  LIBS orv_agent_control)
orv_add_test(agent_control_process_entry_test SOURCES process_entry_test.cpp
  LIBS orv_agent_control LABELS threads
  DEFINITIONS CONTROL_TEST_PROGRAM="$<TARGET_FILE:control_test_program>")
if(TARGET agent_control_process_entry_test)
  add_dependencies(agent_control_process_entry_test control_test_program)
endif()
orv_add_test(agent_control_control_commands_test SOURCES control_commands_test.cpp
  LIBS orv_agent_control LABELS threads)
